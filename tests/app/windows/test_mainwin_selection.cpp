// The inventory's selection files: the last inventory in dremol.ini, the
// per-server selection with its time window and older file name, and the
// station list of a command-line job.
#include "settings/krsets.h"
#include "inventory/nrtsinfo.h"
#include "settings/servers.h"
#include "support/qnsettings.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the inventory's save and load against ini files in a temporary folder, comparing the exact
// text written and the marks that come back. Tests typically seed a file with write(), build a
// CNRTSINFO by AddStaChan or fill(), save it, then load into a second inventory, so that a mark
// found there can only come from the file. The global krsets is shared by the tests and the code
// under test: it gives the folder, the time window and the command-line switch, which is why SetUp
// resets it first.
class SelectionFiles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    initkrsets();
    krsets.inidir = dir.path() + "/";
    server.id = 1;
    server.address = "127.0.0.1";
    server.port = 40001;
    server.protocol = 0;
  }

  QString path(const QString& name) const { return dir.path() + "/" + name; }

  void write(const QString& name, const QByteArray& text)
  {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  // The file's lines without the blank ones the writer puts between
  // sections.
  QByteArray read(const QString& name) const
  {
    QFile f(path(name));
    QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // One pass is not enough for longer runs: four newlines become two, which the next round makes
    // one.
    while (text.contains("\n\n"))
      text.replace("\n\n", "\n");
    return text;
  }

  // IU:ANMO selected with BHZ/00 selected and BHN/"  " not; XYZ (no
  // network) not selected, its HHZ selected.
  static void fill(CNRTSINFO& info)
  {
    CNRTSCHANINFO* c = nullptr;
    // The two flags are the station's mark, then the channel's. BHZ goes in before BHN on purpose,
    // so the saved order shows sorting and not insertion.
    info.AddStaChan("ANMO", "IU", "BHZ", "00", 20.0, true, true, &c);
    info.AddStaChan("ANMO", "IU", "BHN", "  ", 20.5, true, false, &c);
    info.AddStaChan("XYZ", "", "HHZ", "", -1.0, false, true, &c);
  }

  QTemporaryDir dir;
  tnrts_server server;
};

} // namespace

TEST_F(SelectionFiles, LastInventoryRoundTripsThroughTheCommonFile)
{
  // Sections of every fate: -config- and window must survive, -stations- is rewritten, and OLD
  // goes with the station list that named it, as does old, which differs only in case.
  write("dremol.ini", "; old comment\n[-config-]\nlang=1\n[old]\nx=1\n[-stations-]\nn=1\nstation0=OLD\n"
                      "[OLD]\nn=0\n[window]\nwinx=5\n");
  {
    // The block destroys ini before read() opens the same file.
    CNRTSINFO info;
    fill(info);
    QNSettings ini(path("dremol.ini"));
    info.SaveChannelListToIni(nullptr, &ini);
  }
  const QByteArray text = read("dremol.ini");
  // The common file keeps unselected stations and channels too, with rate and mark. BHN comes
  // before BHZ, and its two-blank location is stored as an empty value.
  EXPECT_EQ(text, "[-config-]\nlang=1\n[-stations-]\nn=2\nstation0=IU:ANMO\nstation1=XYZ\n[window]\nwinx=5\n"
                  "[IU:ANMO]\nselected=1\nn=2\nch0=BHN\nch0.lcode=\nch0.sps=20.5\nch0.selected=0\n"
                  "ch1=BHZ\nch1.lcode=00\nch1.sps=20\nch1.selected=1\n"
                  "[XYZ]\nselected=0\nn=1\nch0=HHZ\nch0.lcode=\nch0.sps=-1\nch0.selected=1\n")
      << text.toStdString();

  CNRTSINFO back;
  // A station absent from the file: the count of 2 after loading shows that the list is replaced,
  // not merged.
  back.AddStaChan("GONE", "", "X", "", 1, true, true, nullptr);
  back.LoadChannelListFromIni(true, false, nullptr, nullptr);
  ASSERT_EQ(back.stations.size(), 2);
  CNRTSSTAINFO* anmo = back.stations[0];
  EXPECT_EQ(anmo->net, "IU");
  EXPECT_EQ(anmo->name, "ANMO");
  EXPECT_TRUE(anmo->selected);
  ASSERT_EQ(anmo->chans.size(), 2);
  EXPECT_EQ(anmo->chans[0]->chan, "BHN");
  EXPECT_EQ(anmo->chans[0]->lcode, "");
  EXPECT_EQ(anmo->chans[0]->sps, 20.5);
  EXPECT_FALSE(anmo->chans[0]->selected);
  EXPECT_EQ(anmo->chans[1]->lcode, "00");
  EXPECT_TRUE(anmo->chans[1]->selected);
  // The file holds no data times, so a restored channel has -1 here.
  EXPECT_EQ(anmo->chans[1]->tbeg, -1.0);
  EXPECT_EQ(back.stations[1]->net, "");
  EXPECT_FALSE(back.stations[1]->selected);
  EXPECT_TRUE(back.stations[1]->chans[0]->selected);
}

TEST_F(SelectionFiles, ServerFileKeepsOnlyTheSelectionAndReappliesIt)
{
  write("korblin_serv1.ini", "; note\n[database]\ntype=3\n[other]\nk=v\n[-config-]\ntimebeg=1\n");
  // With indivbe set, the time window travels in the server's own file: saving writes it to
  // -config- and loading puts it back into krsets.
  krsets.indivbe = 1;
  krsets.timebeg = 1300000000;
  krsets.timeend = 1300000600.25;
  CNRTSINFO info;
  fill(info);
  info.SaveChannelListToIni(&server, nullptr);
  // XYZ is missing although its HHZ is selected, because the station itself is not. Channels carry
  // no rate or mark here, since being listed means selected.
  EXPECT_EQ(read("korblin_serv1.ini"), "[-config-]\ntimebeg=1300000000\ntimeend=1300000600.25\n"
                                       "[database]\ntype=3\n"
                                       "[-stations-]\nn=1\nstation0=IU:ANMO\n"
                                       "[IU:ANMO]\nn=1\nch0=BHZ\nch0.lcode=00\n");

  // A fresh inventory from the server, with one mark of its own.
  CNRTSINFO fresh;
  // The lower-case name must still match the saved IU:ANMO.
  fresh.AddStaChan("anmo", "IU", "BHZ", "00", 20, false, false, nullptr);
  fresh.AddStaChan("anmo", "IU", "BHN", "", 20, false, true, nullptr);
  // Cleared so that the values checked below can only come from the file.
  krsets.timebeg = krsets.timeend = 0;
  fresh.LoadChannelListFromIni(false, false, &server, nullptr);
  EXPECT_EQ(krsets.timebeg, 1300000000.0);
  EXPECT_EQ(krsets.timeend, 1300000600.25);
  EXPECT_TRUE(fresh.stations[0]->selected);
  EXPECT_TRUE(fresh.LookupStation("ANMO", "IU")->LookupChannel("BHZ", "00")->selected);
  EXPECT_TRUE(fresh.LookupStation("ANMO", "IU")->LookupChannel("BHN", "")->selected) << "marks are never cleared";

  // Without per-server windows the next save drops "-config-" and a load
  // leaves the time window alone; times only marks nothing.
  krsets.indivbe = 0;
  info.SaveChannelListToIni(&server, nullptr);
  EXPECT_FALSE(read("korblin_serv1.ini").contains("-config-"));
  CNRTSINFO other;
  other.AddStaChan("ANMO", "IU", "BHZ", "00", 20, false, false, nullptr);
  krsets.timebeg = 5;
  // The file still lists BHZ of IU:ANMO, so the unmarked station shows that the second argument
  // suppresses the selection.
  other.LoadChannelListFromIni(false, true, &server, nullptr);
  EXPECT_EQ(krsets.timebeg, 5.0);
  EXPECT_FALSE(other.stations[0]->selected);
}

TEST_F(SelectionFiles, TwoBlankLocationIsStoredEmptyAndMatchesAgain)
{
  CNRTSINFO info;
  info.AddStaChan("AAA", "", "BHZ", "  ", 20, true, true, nullptr);
  info.SaveChannelListToIni(&server, nullptr);
  EXPECT_TRUE(read("korblin_serv1.ini").contains("ch0.lcode=\n"));
  CNRTSINFO fresh;
  // The inventory holds two blanks while the file holds an empty value; the two must count as the
  // same location.
  fresh.AddStaChan("AAA", "", "BHZ", "  ", 20, false, false, nullptr);
  fresh.LoadChannelListFromIni(false, false, &server, nullptr);
  EXPECT_TRUE(fresh.stations[0]->chans[0]->selected);
}

TEST_F(SelectionFiles, OlderFileNameIsReadUntilTheNewOneExists)
{
  write("korblin_127.0.0.1_40001_0.ini", "[-stations-]\nn=1\nstation0=AAA\n[AAA]\nn=1\nch0=BHZ\nch0.lcode=\n");
  CNRTSINFO info;
  info.AddStaChan("AAA", "", "BHZ", "", 20, false, false, nullptr);
  info.AddStaChan("AAA", "", "BHN", "", 20, false, false, nullptr);
  info.LoadChannelListFromIni(false, false, &server, nullptr);
  EXPECT_TRUE(info.stations[0]->selected);
  EXPECT_TRUE(info.stations[0]->LookupChannel("BHZ", "")->selected);

  // The next save writes the new name; the old file stays as it was and is
  // no longer read.
  info.stations[0]->LookupChannel("BHZ", "")->selected = false;
  // Moving the mark from BHZ to BHN makes the two files disagree, so the marks loaded below tell
  // which one was read.
  info.stations[0]->LookupChannel("BHN", "")->selected = true;
  info.SaveChannelListToIni(&server, nullptr);
  EXPECT_TRUE(QFile::exists(path("korblin_127.0.0.1_40001_0.ini")));
  CNRTSINFO again;
  again.AddStaChan("AAA", "", "BHZ", "", 20, false, false, nullptr);
  again.AddStaChan("AAA", "", "BHN", "", 20, false, false, nullptr);
  again.LoadChannelListFromIni(false, false, &server, nullptr);
  EXPECT_FALSE(again.stations[0]->LookupChannel("BHZ", "")->selected);
  EXPECT_TRUE(again.stations[0]->LookupChannel("BHN", "")->selected);
}

TEST_F(SelectionFiles, NothingIsWrittenDuringACommandLineJob)
{
  krsets.cmd_times = true;
  CNRTSINFO info;
  fill(info);
  info.SaveChannelListToIni(&server, nullptr);
  EXPECT_FALSE(QFile::exists(path("korblin_serv1.ini")));
  // An existing file has to stay unchanged as well, not merely a missing one stay absent.
  write("dremol.ini", "[x]\ny=1\n");
  {
    QNSettings ini(path("dremol.ini"));
    info.SaveChannelListToIni(nullptr, &ini);
  }
  EXPECT_EQ(read("dremol.ini"), "[x]\ny=1\n");
}

TEST_F(SelectionFiles, CommandLineItemsBuildSelectedStations)
{
  CNRTSINFO info;
  // An item starting with "!" opens a station, with the network before the underscore; channel and
  // location pairs follow until the next such item. "!XYZ" has no underscore and so gets an empty
  // network.
  QStringList items{"!IU_ANMO", "BHZ", "00", "BHN", "", "!XYZ", "HHZ", "  "};
  info.LoadChannelListFromIni(true, false, &server, &items);
  ASSERT_EQ(info.stations.size(), 2);
  CNRTSSTAINFO* anmo = info.stations[0];
  EXPECT_EQ(anmo->net, "IU");
  EXPECT_EQ(anmo->name, "ANMO");
  EXPECT_TRUE(anmo->selected);
  ASSERT_EQ(anmo->chans.size(), 2);
  EXPECT_EQ(anmo->chans[0]->chan, "BHN");
  EXPECT_EQ(anmo->chans[0]->lcode, "");
  EXPECT_EQ(anmo->chans[1]->lcode, "00");
  for (CNRTSCHANINFO* c : anmo->chans) {
    EXPECT_TRUE(c->selected);
    // The items carry no sample rate, which leaves -1.
    EXPECT_EQ(c->sps, -1.0);
  }
  EXPECT_EQ(info.stations[1]->net, "");
  EXPECT_EQ(info.stations[1]->chans[0]->lcode, "  ") << "items are taken as they are";
}

TEST_F(SelectionFiles, CountsBeyondTheKeysAddNothingHarmful)
{
  // Both counts say 2, but only station0 and ch0 have keys.
  write("dremol.ini", "[-stations-]\nn=2\nstation0=AAA\n[AAA]\nn=2\nselected=1\nch0=BHZ\nch0.selected=1\n");
  CNRTSINFO info;
  info.LoadChannelListFromIni(true, false, nullptr, nullptr);
  // The missing second station is "???" without channels: not restored.
  ASSERT_EQ(info.stations.size(), 1);
  // The missing second channel is one unselected channel without a code.
  ASSERT_EQ(info.stations[0]->chans.size(), 2);
  // The channel without a code sorts ahead of BHZ, so index 0 is the one the file lacks.
  EXPECT_EQ(info.stations[0]->chans[0]->chan, "");
  EXPECT_FALSE(info.stations[0]->chans[0]->selected);
  EXPECT_EQ(info.stations[0]->chans[0]->sps, -1.0);
}
