// The station and channel tables: ticks written through into the
// inventory, the buttons, the wildcard masks and the counts in the titles.
#include "mainwin_fixture.h"
#include "../../common/qt_print.h"

#include "windows/korblinWcard.h"

#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <ostream>

namespace {

// XX.AAA (BHE, BHN, BHZ, HHZ), YY.AAA (BHZ, LHZ) and XX.BBB (BHZ, LHZ).
int twoNetworks(CNRTSINFO* info, const tnrts_server&)
{
  info->Clear();
  // The channels are not in alphabetical order here, so a table reading BHE, BHN, BHZ shows that
  // the sort keys were applied and not the order of insertion.
  const char* const rows[][3] = {{"AAA", "XX", "BHZ"}, {"AAA", "XX", "BHN"}, {"AAA", "XX", "BHE"},
                                 {"AAA", "XX", "HHZ"}, {"AAA", "YY", "LHZ"}, {"AAA", "YY", "BHZ"},
                                 {"BBB", "XX", "BHZ"}, {"BBB", "XX", "LHZ"}};
  for (const auto& r : rows)
    info->AddStaChan(r[0], r[1], r[2], "", 20.0, false, false, nullptr);
  return 1;
}

// Starts each test with a window that has already run a query: 8 channels in 3 station rows, all
// stations unticked. The helpers work through the widgets as a user would. The checks read two
// sides: rows() what the channel table shows, flags() what the inventory holds.
class Tables : public mwtest::MainWinTest
{
protected:
  void SetUp() override
  {
    MainWinTest::SetUp();
    // The stub has to be in place before the click below, which runs the query through this
    // pointer.
    korblinDlg::serverquery_g = twoNetworks;
    writeIni("[-config-]\nlang=0\nchan_sort=1,asc,0,asc,2,asc\nsta_sort=1,asc,0,asc\n");
    w = make();
    w->queryButton->click();
    // AAA counts twice, once for each network, and BBB once.
    ASSERT_EQ(w->IDC_STA->rowCount(), 3);
  }

  // Gives -1 for an unknown pair. tickStation and flagIcon pass the row straight to item(), so
  // they need one of the three stations of the stub.
  int staRow(const QString& net, const QString& sta)
  {
    for (int r = 0; r < w->IDC_STA->rowCount(); ++r)
      if (w->IDC_STA->item(r, 0)->text() == net && w->IDC_STA->item(r, 1)->text() == sta)
        return r;
    return -1;
  }
  void tickStation(const QString& net, const QString& sta, bool on)
  {
    // The tick sits in column 1 (station code) here, but in column 0 (network) of the channel
    // table.
    w->IDC_STA->item(staRow(net, sta), 1)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  // Works only while the station is ticked, since the channel table has no rows for unticked
  // stations.
  void tickChannel(const QString& net, const QString& sta, const QString& chan, bool on)
  {
    // LookupChannel takes the station before the network, the reverse of this helper's own order.
    const int r = w->LookupChannel(sta, net, chan, "");
    ASSERT_GE(r, 0) << chan.toStdString();
    w->IDC_CHAN->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  // "NET.STA.CHAN" of every channel row, top down, "+" for a ticked one.
  QStringList rows()
  {
    QStringList out;
    for (int r = 0; r < w->IDC_CHAN->rowCount(); ++r)
      out << (w->IDC_CHAN->item(r, 0)->checkState() == Qt::Checked ? "+" : "") + w->IDC_CHAN->item(r, 0)->text() +
                 "." + w->IDC_CHAN->item(r, 1)->text() + "." + w->IDC_CHAN->item(r, 2)->text();
    return out;
  }
  // Channel flags of the inventory, whatever the station's tick.
  QStringList flags()
  {
    QStringList out;
    for (CNRTSSTAINFO* s : w->nrtsinfo.stations)
      for (CNRTSCHANINFO* c : s->chans)
        if (c->selected)
          out << s->net + "." + s->name + "." + c->chan;
    return out;
  }
  bool flagIcon(const QString& net, const QString& sta)
  {
    // Asking for the pixmap at the flag's own size avoids scaling, so the two images can be
    // compared pixel by pixel.
    const QImage shown = w->IDC_STA->item(staRow(net, sta), 0)->icon().pixmap(w->pxflag.size()).toImage();
    return shown == w->pxflag.toImage();
  }
  // Answers the wildcard dialog of the button with text (null: Cancel).
  void mask(QPushButton* button, const QString& text)
  {
    // The timer must be set before the click: click() does not return until the modal dialog is
    // closed, and the dialog's own event loop is what fires the timer.
    QTimer::singleShot(0, w.get(), [text]() {
      auto* d = qobject_cast<korblinWcard*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      // Null and empty differ here: QString() cancels, while an empty text that is not null is
      // entered and confirmed with OK.
      if (text.isNull()) {
        // Text is typed before cancelling so that a dialog which took it over anyway would show up
        // in the mask.
        d->wc->setText("typed, then cancelled");
        d->ButtonCANCEL->click();
        return;
      }
      d->wc->setText(text);
      d->ButtonOK->click();
    });
    button->click();
  }

  std::unique_ptr<korblinDlg> w;
};

} // namespace

TEST_F(Tables, UntickingAStationKeepsItsChannelFlags)
{
  // Without a flag picture, a station with no icon would compare equal to it in flagIcon, and the
  // icon checks would prove nothing.
  ASSERT_FALSE(w->pxflag.isNull());
  tickStation("XX", "AAA", true);
  EXPECT_EQ(rows(), (QStringList{"XX.AAA.BHE", "XX.AAA.BHN", "XX.AAA.BHZ", "XX.AAA.HHZ"}));
  // The doubled ampersand is how Qt escapes a literal one in a title; title() returns it
  // unconverted.
  EXPECT_EQ(w->groupBox2->title(), "Stations && Channels (4)");
  EXPECT_FALSE(flagIcon("XX", "AAA"));
  tickChannel("XX", "AAA", "BHZ", true);
  EXPECT_TRUE(flagIcon("XX", "AAA"));
  EXPECT_EQ(w->NumOfSelectedChan(), 1);

  // Unticking removes the rows but not the flag in the inventory, which is why the tick is back
  // once the station is ticked again.
  tickStation("XX", "AAA", false);
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(flags(), QStringList{"XX.AAA.BHZ"});
  EXPECT_TRUE(flagIcon("XX", "AAA"));
  EXPECT_EQ(w->NumOfSelectedChan(), 0);  // not retrieved while unticked

  tickStation("XX", "AAA", true);
  EXPECT_TRUE(rows().contains("+XX.AAA.BHZ"));
  EXPECT_EQ(w->NumOfSelectedChan(), 1);
}

TEST_F(Tables, OneStationCodeInTwoNetworks)
{
  tickStation("YY", "AAA", true);
  EXPECT_EQ(rows(), (QStringList{"YY.AAA.BHZ", "YY.AAA.LHZ"}));
  tickStation("XX", "AAA", true);
  tickChannel("YY", "AAA", "BHZ", true);
  EXPECT_EQ(flags(), QStringList{"YY.AAA.BHZ"});
  EXPECT_TRUE(flagIcon("YY", "AAA"));
  EXPECT_FALSE(flagIcon("XX", "AAA"));
  // Both stations are called AAA, so matching rows by station code alone would take the YY rows
  // away too.
  tickStation("XX", "AAA", false);
  EXPECT_EQ(rows(), (QStringList{"+YY.AAA.BHZ", "YY.AAA.LHZ"}));
}

TEST_F(Tables, SelectAllUnselectAllAndClearSelection)
{
  w->SelectAllStaButton->click();
  EXPECT_EQ(w->IDC_CHAN->rowCount(), 8);
  EXPECT_EQ(w->groupBox2->title(), "Stations && Channels (8)");
  tickChannel("XX", "AAA", "BHZ", true);
  tickChannel("XX", "BBB", "LHZ", true);
  tickStation("XX", "BBB", false);
  // Two channels are flagged, but XX.BBB is unticked, so only XX.AAA.BHZ counts.
  EXPECT_EQ(w->NumOfSelectedChan(), 1);

  // Only the ticked stations' channels are cleared.
  w->resetButton3->click();
  EXPECT_EQ(flags(), QStringList{"XX.BBB.LHZ"});
  EXPECT_FALSE(flagIcon("XX", "AAA"));
  EXPECT_TRUE(flagIcon("XX", "BBB"));
  EXPECT_FALSE(rows().join(' ').contains('+'));

  w->UnSelectAllStaButton->click();
  EXPECT_EQ(w->IDC_CHAN->rowCount(), 0);
  for (CNRTSSTAINFO* s : w->nrtsinfo.stations)
    EXPECT_FALSE(s->selected);
  // Unticking all the stations clears their own ticks only; the channel flag of XX.BBB survives
  // this as well.
  EXPECT_EQ(flags(), QStringList{"XX.BBB.LHZ"});
}

TEST_F(Tables, WildcardSelectAddsToTheShownChannels)
{
  tickStation("XX", "AAA", true);
  tickChannel("XX", "AAA", "HHZ", true);
  // The lower-case mask has to match BHE, BHN and BHZ, so matching ignores case. HHZ does not
  // match and keeps its earlier tick, as selecting only adds.
  mask(w->selectWildButton, "bh?");
  EXPECT_EQ(w->ch_mask, "bh?");
  EXPECT_EQ(w->selectWildButton->text(), "Wildcard Select:\nbh?");
  EXPECT_EQ(rows(), (QStringList{"+XX.AAA.BHE", "+XX.AAA.BHN", "+XX.AAA.BHZ", "+XX.AAA.HHZ"}));
  EXPECT_EQ(flags().size(), 4);  // channels of unticked stations untouched

  mask(w->selectWildButton, QString());  // cancelled: mask and ticks stay
  EXPECT_EQ(w->ch_mask, "bh?");

  tickStation("XX", "BBB", true);
  mask(w->selectWildButton, "");  // empty: every shown channel
  EXPECT_EQ(w->selectWildButton->text(), "Wildcard Select:\n<not set>");
  // Four channels of XX.AAA plus two of XX.BBB; YY.AAA is unticked and stays out.
  EXPECT_EQ(w->NumOfSelectedChan(), 6);
  EXPECT_FALSE(flags().contains("YY.AAA.BHZ"));
}

TEST_F(Tables, WildcardShowHidesAndClears)
{
  tickStation("XX", "AAA", true);
  tickStation("YY", "AAA", true);
  tickChannel("XX", "AAA", "HHZ", true);
  tickChannel("YY", "AAA", "LHZ", true);
  tickChannel("XX", "AAA", "BHN", true);
  // Hiding a channel also drops its flag: of the three ticks set above, HHZ and LHZ go and BHN
  // stays. YY.AAA thereby loses its only flagged channel and its icon.
  mask(w->showWildButton, "BH*");
  EXPECT_EQ(w->showWildButton->text(), "Wildcard Show:\nBH*");
  EXPECT_EQ(rows(), (QStringList{"XX.AAA.BHE", "+XX.AAA.BHN", "XX.AAA.BHZ", "YY.AAA.BHZ"}));
  EXPECT_EQ(flags(), QStringList{"XX.AAA.BHN"});
  EXPECT_FALSE(flagIcon("YY", "AAA"));
  EXPECT_EQ(w->groupBox2->title(), "Stations && Channels (4)");

  mask(w->showWildButton, "");  // everything of the ticked stations again
  // Four rows of XX.AAA and two of YY.AAA. The hidden channels return unticked, since their flags
  // were cleared and not merely masked.
  EXPECT_EQ(rows().size(), 6);
  EXPECT_EQ(flags(), QStringList{"XX.AAA.BHN"});
}

TEST_F(Tables, SortingMovesNoTick)
{
  w->SelectAllStaButton->click();
  tickChannel("XX", "BBB", "LHZ", true);
  auto* h = static_cast<QEHeaderView*>(w->IDC_CHAN->horizontalHeader());
  // The keys are channel, then station. The row expected first is that of a descending sort: LHZ
  // is the highest code, and among the LHZ rows BBB comes before AAA.
  h->sortcols = {tabsorting{2, 0, false}, tabsorting{1, 0, false}};
  h->applySorting();
  EXPECT_EQ(rows().first(), "+XX.BBB.LHZ");
  EXPECT_EQ(flags(), QStringList{"XX.BBB.LHZ"});
  auto* sh = static_cast<QEHeaderView*>(w->IDC_STA->horizontalHeader());
  // Reordering the station rows must not be taken for unticking, which would empty the channel
  // table; hence the check for all 8 rows and all stations still selected.
  sh->sortcols = {tabsorting{0, 0, false}};
  sh->applySorting();
  EXPECT_EQ(w->IDC_CHAN->rowCount(), 8);
  for (CNRTSSTAINFO* s : w->nrtsinfo.stations)
    EXPECT_TRUE(s->selected);
}

TEST_F(Tables, CountWithoutClosingParenthesis)
{
  w->groupBox1->setTitle("Stations (abc");
  w->cntStaChan(true);
  // Only the part in parentheses is replaced, and without a closing one the count becomes question
  // marks. The backslashes keep the compiler from reading two question marks and a parenthesis as
  // a trigraph.
  EXPECT_EQ(w->groupBox1->title(), "Stations (?\?\?)");
  w->groupBox1->setTitle("Stations (abc)");
  w->cntStaChan(true);
  EXPECT_EQ(w->groupBox1->title(), "Stations (3)");
}
