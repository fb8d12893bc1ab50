// What a command-line job does to the main window: the job's server as the
// only one, the fixed fields locked, the job's selection and window, and the
// automatic run started from the event loop.
#include "mainwin_fixture.h"

#include "settings/gretcode.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

using mwtest::MainWinTest;

namespace {

const char* const kJob = "-s=127.0.0.1:1:ISI:!ABC:BHZ::!XX_DEF:LHZ:00:2011-03-11-05-46-00:2h";

QStringList selection(korblinDlg& w)
{
  QStringList out;
  for (CNRTSSTAINFO* s : w.nrtsinfo.stations)
    for (CNRTSCHANINFO* c : s->chans)
      if (s->selected && c->selected)
        out << s->net + "." + s->name + "." + c->chan + "." + c->lcode;
  return out;
}

} // namespace

TEST_F(MainWinTest, JobLocksTheServerChoiceAndShowsItsSelection)
{
  writeIni("[-config-]\nlang=0\nserverind=1\n[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=saved\n"
           "server2=127.0.0.1\nserver2_name=other\n");
  auto w = make({kJob, "-d=m"});
  EXPECT_TRUE(krsets.cmd_times);
  EXPECT_FALSE(krsets.autorun);  // no output named
  ASSERT_EQ(w->servers->rowCount(), 1);
  EXPECT_EQ(w->svs->currentText(), "127.0.0.1:1:ISI");
  EXPECT_FALSE(w->svs->isEnabled());
  EXPECT_FALSE(w->editServ->isEnabled());
  EXPECT_FALSE(w->queryButton->isEnabled());
  EXPECT_FALSE(w->dest->isEnabled());
  EXPECT_EQ(w->dest->currentIndex(), 2);
  EXPECT_EQ(selection(*w), (QStringList{".ABC.BHZ.", "XX.DEF.LHZ.00"}));
  EXPECT_EQ(w->IDC_CHAN->rowCount(), 2);
  EXPECT_EQ(w->GetStartTime(), 1299822360.0);
  EXPECT_EQ(w->GetEndTime(), 1299822360.0 + 7200);
  EXPECT_TRUE(mwtest::queries.ids.isEmpty());
}

TEST_F(MainWinTest, AutomaticRunWithAFailedCheckEndsByItselfWithExitCodeOne)
{
  // END before START is a job; "Get data" refuses its window. Nobody is
  // there to close a box: none is shown, the window closes by itself.
  gretcode = 0;
  auto w = make({"-s=127.0.0.1:1:ISI:!ABC:BHZ::2011-03-11-05-46-00:2011-03-11-05-00-00", "-d=w", "out/run1"});
  ASSERT_TRUE(krsets.autorun);
  EXPECT_EQ(krsets.destpath, "out/run1");
  w->show();
  QElapsedTimer t;
  t.start();
  while (w->isVisible() && t.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(mwtest::messages.texts.isEmpty()) << mwtest::messages.texts.join('\n').toStdString();
  EXPECT_EQ(gretcode, 1);
  EXPECT_TRUE(mwtest::queries.ids.isEmpty());
  gretcode = 0;
}
