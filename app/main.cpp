// The program's entry: identity, codecs and locale, the settings folder,
// the main window and the exit code.
#include "gretcode.h"
#include "korblinDlg.h"
#include "krsets.h"
#include "support/files.h"
#include "support/wholetextstyle.h"

#include <QApplication>
#include <QLocale>
#include <QTextCodec>

#include <clocale>

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("korblin_Qt"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.5.0.26"));
  QCoreApplication::setOrganizationName(QStringLiteral("VORNA"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("vorna.local"));
  useWholeTextStyle();

  krsets.codec1251 = QTextCodec::codecForName("windows-1251");
  // Qt 5 keeps UTF-8 for string literals and translatable text; the locale
  // codec is the one left to set.
  krsets.codecutf8 = QTextCodec::codecForName("UTF-8");
  QTextCodec::setCodecForLocale(krsets.codecutf8);

  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  QLocale::setDefault(locale);
  std::setlocale(LC_ALL, "C");

  krsets.appdir = QCoreApplication::applicationDirPath();
  complpath(krsets.appdir);
  initkrsets();
  krsets.inidir = krsets.appdir;

  int code = 0;
  {
    korblinDlg window;
    window.show();
    code = app.exec();
    if (gretcode != 0)
      code = gretcode;
  }
  return code;
}
