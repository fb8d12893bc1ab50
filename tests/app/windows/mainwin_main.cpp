// main() of the main-window test programs: the application over the
// changeable arguments of mainwin_fixture.h, named as the program names
// itself.
#include "mainwin_fixture.h"

#include <QApplication>
#include <gtest/gtest.h>

// Under the sanitizers: the platform plugin keeps its screen objects for the
// life of the process, which the suppressions name.
extern "C" const char* __lsan_default_options()
{
  return "print_suppressions=0";
}

extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libqoffscreen\nleak:QGuiApplicationPrivate::createPlatformIntegration\nleak:libfontconfig\n";
}

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  mwtest::g_argv[0] = argv[0];
  QApplication app(mwtest::g_argc, mwtest::g_argv);
  QCoreApplication::setApplicationName("korblin_Qt");
  QCoreApplication::setApplicationVersion("1.5.0.26");
  QCoreApplication::setOrganizationName("VORNA");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
