/*
 * Checks that setQtLanguage switches the default QLocale and that a QFileDialog passed through
 * localizeFileDialog writes its size and date columns in that locale. The language is process-wide
 * state, so both tests finish on 0 to leave later tests a known setting. The dialog test needs the
 * event loop, because the folder listing reaches the model through it.
 */
#include "support/qtlanguage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QAbstractProxyModel>
#include <QLocale>
#include <QTemporaryDir>

TEST(QtLanguage, TheLocaleFollowsTheLanguage)
{
  setQtLanguage(1);
  EXPECT_EQ(QLocale().name(), "ru_RU");
  EXPECT_EQ(QLocale().toString(1.5), "1,5");
  EXPECT_EQ(QLocale().toString(1234567), "1234567");  // no group separators, as before
  setQtLanguage(0);
  EXPECT_NE(QLocale().language(), QLocale::Russian);
  EXPECT_EQ(QLocale().toString(1.5), "1.5");
  EXPECT_EQ(QLocale().toString(1234567), "1234567");
  // What the program writes is untouched either way.
  setQtLanguage(1);
  // These conversions use the C locale whatever the default is; with arg(), only a %L1 marker
  // would bring in the comma.
  EXPECT_EQ(QString::number(1.5), "1.5");
  EXPECT_EQ(QByteArray::number(1.5), "1.5");
  EXPECT_EQ(QString("%1").arg(1.5), "1.5");
  setQtLanguage(0);
}

TEST(QtLanguage, TheFileDialogWritesSizesAndDatesInTheProgramsLocale)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    // The inner scope closes the file, so its 852 bytes and final time are on disk before they are
    // read.
    QFile f(dir.filePath("a.wfdisc"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(852, 'x'));
  }
  const QDateTime modified = QFileInfo(dir.filePath("a.wfdisc")).lastModified();
  for (int lang : {1, 0}) {
    SCOPED_TRACE(lang);
    setQtLanguage(lang);
    QFileDialog dialog(nullptr, "choose", dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    localizeFileDialog(dialog);
    QAbstractProxyModel* view = dialog.proxyModel();
    ASSERT_NE(view, nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(view->sourceModel());
    ASSERT_NE(files, nullptr);
    // The dialog reads its folder on a thread of its own.
    QModelIndex row;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      const QModelIndex source = files->index(dir.filePath("a.wfdisc"));
      // An index can be valid before the file's details have arrived, hence the wait for the size.
      if (source.isValid() && files->size(source) == 852) {
        row = view->mapFromSource(source);
        break;
      }
    }
    ASSERT_TRUE(row.isValid());
    // QFileSystemModel keeps the size in column 1 and the modification time in column 3.
    EXPECT_EQ(row.sibling(row.row(), 1).data().toString(), QLocale().formattedDataSize(852));
    EXPECT_EQ(row.sibling(row.row(), 3).data().toString(), QLocale().toString(modified, QLocale::ShortFormat));
    if (lang == 1) {
      EXPECT_NE(row.sibling(row.row(), 1).data().toString(), QLocale::c().formattedDataSize(852));
    }
  }
}
