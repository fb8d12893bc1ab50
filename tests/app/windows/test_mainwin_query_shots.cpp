// Renders the main window after a query (with data times) with ticked
// channels and masks, and the wildcard dialog, in both languages
// (scripts/screenshots DIR); without KORBLIN_SHOTS_DIR the pictures go to a
// temporary folder and only their rendering is checked.
#include "mainwin_fixture.h"

#include "windows/korblinWcard.h"
#include "shots_dir.h"

#include <QDir>
#include <QImage>
#include <QPushButton>

using mwtest::MainWinTest;

TEST_F(MainWinTest, ShotsOfTheQueriedInventoryAndTheWildcardDialog)
{
  QTemporaryDir fallback;
  const QString out = shotsDir(fallback);
  for (int lang : {0, 1}) {
    writeIni(QByteArray("[-config-]\nlang=") + (lang ? "1" : "0") +
             "\nserverind=1\nserver=127.0.0.1\nport=39136\nprotocol=0\nch_mask=BH?\nsh_mask=\n"
             "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=local ISI\nserver1_port=39136\n");
    auto w = make();
    w->resize(1100, 640);
    w->show();
    w->queryButton->click();
    // Data times as "Update times" brings them.
    for (CNRTSSTAINFO* s : w->nrtsinfo.stations)
      for (CNRTSCHANINFO* c : s->chans) {
        c->tbeg = 1765800000.0;
        c->tend = 1765888496.0;
      }
    w->LoadStaList();
    w->SelectAllStaButton->click();
    if (w->IDC_CHAN->rowCount() > 1)
      w->IDC_CHAN->item(1, 0)->setCheckState(Qt::Checked);
    QApplication::processEvents();
    const QString main = out + (lang ? "/mainwin_query_ru.png" : "/mainwin_query_en.png");
    ASSERT_TRUE(w->grab().save(main, "PNG"));
    EXPECT_GT(QImage(main).width(), 600);

    korblinWcard dlg(w.get());
    dlg.setWcard("BH?");
    dlg.show();
    QApplication::processEvents();
    const QString wc = out + (lang ? "/wildcard_ru.png" : "/wildcard_en.png");
    ASSERT_TRUE(dlg.grab().save(wc, "PNG"));
    EXPECT_GT(QImage(wc).width(), 100);
  }
}
