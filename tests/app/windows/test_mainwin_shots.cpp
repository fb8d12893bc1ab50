// Renders the windows offscreen into PNG files in both languages, so they
// can be looked at (scripts/screenshots DIR); without KORBLIN_SHOTS_DIR the
// pictures go to a temporary folder and only their rendering is checked.
#include "mainwin_fixture.h"

#include "windows/editSrvDlg.h"
#include "shots_dir.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

using mwtest::MainWinTest;

namespace {

void expectPicture(const QString& file)
{
  QImage img(file);
  ASSERT_FALSE(img.isNull()) << file.toStdString();
  EXPECT_GT(img.width(), 600) << file.toStdString();
}

} // namespace

TEST_F(MainWinTest, ShotsOfTheMainWindow)
{
  QTemporaryDir out;
  const QString dirName = shotsDir(out);
  writeIni("[-config-]\nserverind=1\nserver=127.0.0.1\nport=39136\nprotocol=0\nch_mask=BH?\n"
           "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=local ISI\nserver1_port=39136\n"
           "server2=127.0.0.1\nserver2_name=local SeedLink\nserver2_port=18000\nserver2_protocol=2\n");
  for (int lang : {0, 1}) {
    QByteArray ini = readFile("dremol.ini");
    ini.replace(QByteArray("lang=") + (lang ? "0" : "1") + "\n", "");
    ini.replace("[-config-]\n", QByteArray("[-config-]\nlang=") + (lang ? "1" : "0") + "\n");
    writeIni(ini);
    auto w = make({"-s=2"});
    w->resize(1100, 640);
    w->show();
    if (w->IDC_STA->rowCount() > 0)
      w->IDC_STA->item(0, 1)->setCheckState(Qt::Checked);
    QApplication::processEvents();
    const QString file = dirName + (lang ? "/mainwin_ru.png" : "/mainwin_en.png");
    ASSERT_TRUE(w->grab().save(file, "PNG"));
    expectPicture(file);

    {
      editSrvDlg editor(w.get(), w->servers);
      editor.resize(w->width() * 3 / 4, w->height() * 3 / 4);
      editor.show();
      QApplication::processEvents();
      const QString efile = dirName + (lang ? "/editsrv_ru.png" : "/editsrv_en.png");
      ASSERT_TRUE(editor.grab().save(efile, "PNG"));
      expectPicture(efile);
      // The protocol cell being edited, with its combo box.
      editor.tab->setCurrentCell(1, 4);
      QApplication::processEvents();
      const QString pfile = dirName + (lang ? "/editsrv_protocol_ru.png" : "/editsrv_protocol_en.png");
      ASSERT_TRUE(editor.grab().save(pfile, "PNG"));
      expectPicture(pfile);
    }
    w.reset();
  }
}
