// Renders the five pages of the configuration dialog offscreen into PNG
// files in both languages (scripts/screenshots DIR); without
// KORBLIN_SHOTS_DIR the pictures go to a temporary folder and only their
// rendering is checked.
#include "windows/configDlg.h"

#include "settings/krsets.h"
#include "shots_dir.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

TEST(ConfigDlgShots, ShotsOfTheFivePages)
{
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString out = shotsDir(tmp);
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(tmp.path()));
  const QString oldName = QCoreApplication::applicationName();
  QCoreApplication::setApplicationName("korblin_Qt");

  initkrsets();
  krsets.codec1251 = QTextCodec::codecForName("windows-1251");
  krsets.codecutf8 = QTextCodec::codecForName("UTF-8");
  krsets.appdir = tmp.path() + "/";
  krsets.inidir = krsets.appdir;
  krsets.useglobalini = false;
  krsets.alyear1 = 2010;
  krsets.alyear2 = 2020;
  const char* const pages[5] = {"general", "kvrdb", "output1", "output2", "arclink"};
  for (int lang : {0, 1}) {
    krsets.lang = lang;
    configDlg d(nullptr, nullptr, true);
    d.show();
    for (int i = 0; i < 5; ++i) {
      d.pg->setCurrentIndex(i);
      QApplication::processEvents();
      const QString file = out + "/config_" + pages[i] + (lang ? "_ru.png" : "_en.png");
      ASSERT_TRUE(d.grab().save(file, "PNG")) << file.toStdString();
      QImage img(file);
      ASSERT_FALSE(img.isNull()) << file.toStdString();
      EXPECT_GE(img.width(), img.height()) << file.toStdString();
    }
  }
  qputenv("HOME", oldHome);
  QCoreApplication::setApplicationName(oldName);
}
