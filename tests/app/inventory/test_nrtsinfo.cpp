// The inventory's lists, its look-up and ordering rules, and the reading of
// SeedLink and ArcLink XML answers into it.
#include "inventory/nrtsinfo.h"

#include "ezxml/ezxml.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Flattens the channel list into "chan/lcode" strings in list order, so one list comparison checks
// content and order together. An empty location leaves a trailing slash, as in "BHE/".
QStringList codes(const CNRTSSTAINFO* s)
{
  QStringList l;
  for (const CNRTSCHANINFO* c : s->chans)
    l << c->chan + "/" + c->lcode;
  return l;
}

// Works like codes(), but for stations: a station with an empty network code starts with the dot,
// as in ".xyz".
QStringList stationNames(const CNRTSINFO& inv)
{
  QStringList l;
  for (const CNRTSSTAINFO* s : inv.stations)
    l << s->net + "." + s->name;
  return l;
}

// The ArcLink path of the answer handler: the whole text at once.
bool feedArclink(CNRTSINFO& inv, std::string text)
{
  // The handler wants a writable pointer, so the text is taken by value and the caller's string
  // stays as it was. For an empty string &text[0] is still valid and the length passed is 0.
  return inv.alink_packet_handler(&text[0], static_cast<int>(text.size()));
}

}  // namespace

TEST(NrtsInfo, Defaults)
{
  CNRTSCHANINFO c;
  // -1.0 marks a rate or time that is not known, as distinct from the 0.0 that a list without that
  // value leaves behind.
  EXPECT_EQ(c.sps, -1.0);
  EXPECT_EQ(c.lcode, QString("??"));
  EXPECT_FALSE(c.selected);
  EXPECT_EQ(c.tbeg, -1.0);
  EXPECT_EQ(c.tend, -1.0);
  CNRTSINFO inv;
  EXPECT_EQ(inv.LookupStation("ABC", ""), nullptr);
  // Both calls run twice on an inventory that holds nothing: each must cope with an empty list and
  // a null buffer.
  inv.Clear();
  inv.freexmlbuf();
  inv.Clear();
  inv.freexmlbuf();
  EXPECT_TRUE(inv.stations.isEmpty());
  EXPECT_EQ(inv.xmlbuf, nullptr);
  EXPECT_EQ(inv.xmllen, 0);
}

TEST(NrtsInfo, StationLookup)
{
  CNRTSINFO inv;
  CNRTSSTAINFO* empty = inv.AddStaChan("ABC", "", "BHZ", "", 20, false, false, nullptr);
  // Equal-looking networks after the first: only the first is ever found.
  inv.AddStaChan("ABC", "  ", "BHZ", "", 20, false, false, nullptr);
  inv.AddStaChan("ABC", "__", "BHZ", "", 20, false, false, nullptr);
  CNRTSSTAINFO* ii = inv.AddStaChan("ABC", "ii", "BHZ", "", 20, false, false, nullptr);
  CNRTSSTAINFO* any = inv.AddStaChan("XYZ", "*", "BHZ", "", 20, false, false, nullptr);
  // Five entries prove that adding tells "", "  " and "__" apart, although the look-up below
  // treats them as the same network.
  ASSERT_EQ(inv.stations.size(), 5);
  // A query of "*" takes the first ABC whatever its network, and a stored "*" answers any network,
  // so XYZ is found for IU. ABC has no such entry, so IU finds nothing there. Station codes match
  // without regard to case but in full: "ab" does not find ABC.
  struct Case {
    const char* sta;
    const char* net;
    CNRTSSTAINFO* want;
  } cases[] = {
      {"abc", "", empty},    {"abc", "  ", empty}, {"abc", "__", empty}, {"abc", "*", empty},
      {"abc", "II", ii},     {"abc", "IU", nullptr}, {"xyz", "IU", any},  {"ab", "", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inv.LookupStation(c.sta, c.net), c.want) << c.sta << " [" << c.net << "]";
}

TEST(NrtsInfo, ChannelLookup)
{
  CNRTSSTAINFO s("ABC", "", false);
  CNRTSCHANINFO* unders = s.AddChan("BHZ", "__", 20, false);
  CNRTSCHANINFO* zero = s.AddChan("BHZ", "00", 20, false);
  CNRTSCHANINFO* unknown = s.AddChan("BHZ", "??", 20, false);
  CNRTSCHANINFO* blanks = s.AddChan("BHZ", "  ", 20, false);
  s.AddChan("BHZ", "", 20, false);  // after the "  " one: never found first
  struct Case {
    const char* chan;
    const char* loc;
    CNRTSCHANINFO* want;
  } cases[] = {
      {"bhz", "", blanks},  {"bhz", "  ", blanks}, {"BHZ", "00", zero}, {"bhz", "__", unders},
      {"BHZ", "??", unknown}, {"BHN", "", nullptr}, {"BHZ", "10", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.LookupChannel(c.chan, c.loc), c.want) << c.chan << " [" << c.loc << "]";

  // A blank query location never finds "__", 00 or "??", nor a channel of
  // the empty constructor; location codes are compared with their case.
  CNRTSSTAINFO t("DEF", "", false);
  t.chans.append(new CNRTSCHANINFO());
  t.chans.first()->chan = "BHZ";
  t.AddChan("BHZ", "__", 20, false);
  t.AddChan("BHZ", "aa", 20, false);
  EXPECT_EQ(t.LookupChannel("BHZ", ""), nullptr);
  EXPECT_EQ(t.LookupChannel("BHZ", "AA"), nullptr);
  EXPECT_NE(t.LookupChannel("BHZ", "aa"), nullptr);
}

TEST(NrtsInfo, ChannelsStayInCodeOrder)
{
  // Arrival order on the left, list order on the right. In the first row BHN comes last and must
  // be inserted between BHE and BHZ, not appended.
  struct Case {
    QStringList add;
    QStringList want;
  } cases[] = {
      {{"BHE", "BHZ", "BHN"}, {"BHE/", "BHN/", "BHZ/"}},
      // Lower-case letters compare greater than every upper-case one.
      {{"BHE", "BHZ", "bhz"}, {"BHE/", "BHZ/", "bhz/"}},
      {{"bhz", "BHZ", "BHE"}, {"BHE/", "BHZ/", "bhz/"}},
      {{"LHZ", "BHZ", "HHZ", "BH1"}, {"BH1/", "BHZ/", "HHZ/", "LHZ/"}},
  };
  for (const Case& c : cases) {
    CNRTSSTAINFO s;
    for (const QString& code : c.add)
      s.AddChan(code, "", -1, false);
    EXPECT_EQ(codes(&s), c.want) << c.add.join(",").toStdString();
  }
  // A second BHZ goes after the first: equal codes keep their order of arrival.
  CNRTSSTAINFO s;
  CNRTSCHANINFO* first = s.AddChan("BHZ", "00", -1, false);
  s.AddChan("BHE", "", -1, false);
  CNRTSCHANINFO* second = s.AddChan("BHZ", "10", -1, false);
  s.AddChan("BHN", "", -1, false);
  // The list is now BHE, BHN, BHZ/00, BHZ/10, so the two BHZ entries sit at 2 and 3. Their
  // pointers are compared, which also shows that insertions do not move the channel objects.
  ASSERT_EQ(s.chans.size(), 4);
  EXPECT_EQ(s.chans[2], first);
  EXPECT_EQ(s.chans[3], second);
}

TEST(NrtsInfo, AddStaChanFindsOrCreates)
{
  CNRTSINFO inv;
  CNRTSCHANINFO* c1 = nullptr;
  CNRTSCHANINFO* c2 = nullptr;
  // The first flag selects the station, the second the channel. They count when the entry is
  // created: the repeated call below passes 40 and false, yet the channel keeps its rate of 20 and
  // its selection.
  CNRTSSTAINFO* s1 = inv.AddStaChan("abc", "II", "BHZ", "00", 20, true, true, &c1);
  CNRTSSTAINFO* s2 = inv.AddStaChan("abc", "II", "BHZ", "00", 40, false, false, &c2);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(c1, c2);
  EXPECT_EQ(c2->sps, 20.0);
  EXPECT_TRUE(c2->selected);
  // Codes that differ in case or location are other entries.
  CNRTSSTAINFO* s3 = inv.AddStaChan("ABC", "II", "BHZ", "00", 1, false, false, nullptr);
  inv.AddStaChan("abc", "ii", "BHZ", "00", 1, false, false, nullptr);
  inv.AddStaChan("abc", "II", "BHZ", "", 1, false, true, &c2);
  inv.AddStaChan("abc", "II", "bhz", "00", 1, false, false, nullptr);
  EXPECT_NE(s3, s1);
  // Stations are kept in order of arrival, unlike channels, which are sorted by code.
  EXPECT_EQ(stationNames(inv), (QStringList{"II.abc", "II.ABC", "ii.abc"}));
  EXPECT_EQ(codes(s1), (QStringList{"BHZ/00", "BHZ/", "bhz/00"}));
  EXPECT_TRUE(s1->selected);  // a new channel leaves its station's flag alone
  EXPECT_TRUE(c2->selected);
  EXPECT_FALSE(s3->selected);
  // The look-up finds the first of the stations equal without case.
  EXPECT_EQ(inv.LookupStation("ABC", "II"), s1);
}

TEST(NrtsInfo, CopySkipsEmptyStationsAndSpans)
{
  CNRTSINFO src;
  CNRTSCHANINFO* c = nullptr;
  src.AddStaChan("abc", "II", "BHZ", "00", 20, true, false, &c);
  // The source channel gets real times so that the -1.0 found in the copy shows they were left
  // behind, not that they were never set.
  c->tbeg = 100;
  c->tend = 200;
  src.AddStaChan("abc", "II", "BHE", "00", 20, true, true, nullptr);
  src.stations.append(new CNRTSSTAINFO("empty", "", true));
  src.AddStaChan("xyz", "", "LHZ", "", 1, false, true, nullptr);
  // Both inventories hold a buffer before the assignment: the target's has to be released, and the
  // source's must not end up shared, or it would be freed twice.
  src.xmlbuf = static_cast<char*>(malloc(8));
  src.xmllen = 7;

  CNRTSINFO dst;
  dst.AddStaChan("old", "", "BHZ", "", 1, false, false, nullptr);
  dst.xmlbuf = static_cast<char*>(malloc(8));
  dst.xmllen = 3;
  dst = src;
  // The assignment replaces the content: "old" is gone, and the station without channels did not
  // come across.
  EXPECT_EQ(stationNames(dst), (QStringList{"II.abc", ".xyz"}));
  EXPECT_EQ(dst.xmlbuf, nullptr);
  EXPECT_EQ(dst.xmllen, 0);
  ASSERT_EQ(dst.stations[0]->chans.size(), 2);
  EXPECT_TRUE(dst.stations[0]->selected);
  const CNRTSCHANINFO* z = dst.stations[0]->LookupChannel("BHZ", "00");
  ASSERT_NE(z, nullptr);
  // The channel is a new object, so the two inventories can be changed and destroyed
  // independently.
  EXPECT_NE(z, c);
  EXPECT_EQ(z->sps, 20.0);
  EXPECT_FALSE(z->selected);
  EXPECT_EQ(z->tbeg, -1.0);
  EXPECT_EQ(z->tend, -1.0);
  EXPECT_TRUE(dst.stations[0]->LookupChannel("BHE", "00")->selected);

  CNRTSINFO copy(src);
  EXPECT_EQ(stationNames(copy), stationNames(dst));
  // Through the reference this is a self-assignment. An operator that cleared its target before
  // reading the source would leave the list empty.
  CNRTSINFO& same = copy;
  copy = same;  // assigning itself keeps its content
  EXPECT_EQ(stationNames(copy), stationNames(dst));
  // src is destroyed with its buffer still allocated: the sanitizer's leak
  // check sees that it is freed.
}

TEST(NrtsInfo, ListTimes)
{
  // 981173106 is 2001-02-03 04:05:06 UTC. The fraction is cut, not rounded, so .9999 gives the
  // same second. A date that does not exist, such as 30 February, gives 0.0 instead of rolling
  // over into March.
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"2001-02-03T04:05:06.1234Z", 981173106.0},
      {" 2001-02-03T04:05:06.9999Z ", 981173106.0},
      {"2001/02/03 04:05:06.5000", 981173106.0},
      {"2001-02-03 04:05:06", 981173106.0},
      {"2001-02-03T04:05:06Z", 0.0},  // no fraction: not a known form
      {"", 0.0},
      {"garbage", 0.0},
      {"2001-02-30T04:05:06.000", 0.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nrtsListTime(c.text), c.want) << c.text;
}

TEST(NrtsInfo, SeedlinkStreams)
{
  const char* xml =
      "<?xml version=\"1.0\"?>\n"
      "<seedlink software=\"test\">\n"
      " <station name=\" ABC \" network=\"II\" stream_check=\"enabled\">\n"
      "  <stream seedname=\"BHZ\" location=\"00\" type=\"D\" begin_time=\"2001/02/03 04:05:06.1234\" end_time=\"\"/>\n"
      "  <stream seedname=\"BHE \" location=\" 00\" type=\"D\" begin_time=\"2001/02/03 04:05:06.0000\" "
      "end_time=\"2001/02/03 05:05:06.0000\"/>\n"
      "  <stream seedname=\"LOG\" location=\"\" type=\"L\"/>\n"
      "  <stream seedname=\"ACE\" location=\"\"/>\n"
      " </station>\n"
      " <station name=\"OFF\" network=\"II\" stream_check=\"disabled\"><stream seedname=\"BHZ\" type=\"D\"/></station>\n"
      " <station name=\"NOC\" network=\"II\"><stream seedname=\"BHZ\" type=\"D\"/></station>\n"
      " <station name=\"XYZ\" stream_check=\"enabled\"><stream seedname=\"HHZ\" type=\"D\"/></station>\n"
      "</seedlink>\n";
  CNRTSINFO inv;
  ezxml_t root = ezxml_parse_str(xml, strlen(xml));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(inv.getSLstreams(root), 1);
  ezxml_free(root);
  // Station codes are trimmed and lower-cased, while the network keeps its case. OFF is disabled
  // and NOC has no stream_check at all: both are left out.
  EXPECT_EQ(stationNames(inv), (QStringList{"II.abc", ".xyz"}));
  const CNRTSSTAINFO* abc = inv.stations[0];
  // Just the streams of type "D" are taken: LOG has type "L" and ACE has none. Blanks around the
  // codes are removed, and bhe sorts ahead of bhz although it came later.
  EXPECT_EQ(codes(abc), (QStringList{"bhe/00", "bhz/00"}));
  EXPECT_EQ(abc->chans[0]->tbeg, 981173106.0);
  EXPECT_EQ(abc->chans[0]->tend, 981176706.0);
  EXPECT_EQ(abc->chans[1]->tbeg, 981173106.0);
  // An empty end_time overwrites the -1 default with the 0.0 of an unreadable time. The list has
  // no sample rate, so sps is 0 as well.
  EXPECT_EQ(abc->chans[1]->tend, 0.0);
  EXPECT_EQ(abc->chans[1]->sps, 0.0);
  EXPECT_FALSE(abc->selected);
  EXPECT_FALSE(abc->chans[1]->selected);

  const char* other = "<inventory/>";
  root = ezxml_parse_str(other, strlen(other));
  EXPECT_EQ(inv.getSLstreams(root), 0);
  EXPECT_EQ(inv.getALstreams(root), 0);
  ezxml_free(root);
  // A null root, which is what a failed parse may hand over, counts as an answer of the wrong
  // kind.
  EXPECT_EQ(inv.getSLstreams(nullptr), 0);
  EXPECT_EQ(inv.getALstreams(nullptr), 0);
}

// Covers blanks around a network code, mixed-case station codes, an empty location, a stream
// without times and both date styles. Tests for the size limit reuse it as a valid answer.
const char kInventory[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<ns0:inventory xmlns:ns0=\"http://geofon.gfz-potsdam.de/ns/Inventory/1.0/\">\n"
    " <ns0:network code=\" GE \">\n"
    "  <ns0:station code=\"APE\">\n"
    "   <ns0:sensorLocation code=\"\">\n"
    "    <ns0:stream code=\"BHZ\" start=\"2001-02-03T04:05:06.1234Z\" end=\"\"/>\n"
    "    <ns0:stream code=\"BHE\" start=\"2001-02-03T04:05:06.0000Z\" end=\"2001-02-03T05:05:06.0000Z\"/>\n"
    "   </ns0:sensorLocation>\n"
    "   <ns0:sensorLocation code=\"10\"><ns0:stream code=\"HHZ\"/></ns0:sensorLocation>\n"
    "  </ns0:station>\n"
    " </ns0:network>\n"
    " <ns0:network code=\"ii\"><ns0:station code=\"Abc\"><ns0:sensorLocation code=\"00\">"
    "<ns0:stream code=\"lhz\" start=\"2001/02/03 04:05:06.000\" end=\"2001/02/03 04:05:07.000\"/>"
    "</ns0:sensorLocation></ns0:station></ns0:network>\n"
    "</ns0:inventory>\n";

TEST(NrtsInfo, ArclinkInventory)
{
  CNRTSINFO inv;
  CNRTSCHANINFO* kept = nullptr;
  // Entered in lower case with the trimmed network code, the form the answer's APE and BHZ are
  // reduced to, so the answer must merge into this entry and not add a second one.
  inv.AddStaChan("ape", "GE", "bhz", "", 20, true, true, &kept);
  ASSERT_TRUE(feedArclink(inv, kInventory));
  EXPECT_EQ(inv.xmlbuf, nullptr);
  EXPECT_EQ(inv.xmllen, 0);
  EXPECT_EQ(stationNames(inv), (QStringList{"GE.ape", "ii.abc"}));
  const CNRTSSTAINFO* ape = inv.stations[0];
  EXPECT_EQ(codes(ape), (QStringList{"bhe/", "bhz/", "hhz/10"}));
  // The channel that was there keeps its rate and selection; its times are
  // those of the answer.
  EXPECT_EQ(ape->chans[1], kept);
  EXPECT_EQ(kept->sps, 20.0);
  EXPECT_TRUE(kept->selected);
  EXPECT_EQ(kept->tbeg, 981173106.0);
  EXPECT_EQ(kept->tend, 0.0);
  EXPECT_EQ(ape->chans[0]->tend, 981176706.0);
  EXPECT_EQ(ape->chans[0]->sps, 0.0);
  // This stream has no start attribute, which reads like an empty one: 0.0, not the -1 of a
  // channel never asked about.
  EXPECT_EQ(ape->chans[2]->tbeg, 0.0);
  EXPECT_EQ(inv.stations[1]->chans[0]->tend, 981173107.0);
}

TEST(NrtsInfo, ArclinkAnswersThatFail)
{
  // The second case differs from a valid answer by lacking the ns0: prefix on its root, which is
  // enough to refuse it.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"not XML", "<ns0:inventory><ns0:network"},
      {"another root", "<inventory><network code=\"GE\"/></inventory>"},
      {"SeedLink answer", "<seedlink/>"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    CNRTSINFO inv;
    EXPECT_FALSE(feedArclink(inv, c.text)) << c.name;
    // The buffer must be released on failure too, or the next answer would be appended to the
    // remains of this one.
    EXPECT_EQ(inv.xmlbuf, nullptr) << c.name;
    EXPECT_TRUE(inv.stations.isEmpty()) << c.name;
  }
}

TEST(NrtsInfo, AnswerSizeCap)
{
  // The inventory padded with blanks to exactly the cap is taken ...
  std::string text(kInventory);
  // Blanks after the root element are valid XML, so padding changes the size without changing the
  // content.
  text.append(static_cast<size_t>(NRTS_XMLMAX) - text.size(), ' ');
  ASSERT_EQ(text.size(), 10485760u);
  CNRTSINFO inv;
  ASSERT_TRUE(feedArclink(inv, text));
  EXPECT_EQ(inv.stations.size(), 2);
  // ... one byte more is not, and nothing of it is stored.
  CNRTSINFO over;
  EXPECT_FALSE(feedArclink(over, text + " "));
  EXPECT_TRUE(over.stations.isEmpty());
  EXPECT_EQ(over.xmlbuf, nullptr);

  // Pieces that add up to more than the cap fail on the piece that crosses it.
  CNRTSINFO pieces;
  // Two halves of 5242880 bytes make exactly 10485760, so both are stored and the limit is reached
  // but not crossed.
  std::string half(NRTS_XMLMAX / 2, ' ');
  EXPECT_EQ(pieces.slink_info_handler(0, &half[0], static_cast<int>(half.size())), 0);
  EXPECT_EQ(pieces.slink_info_handler(0, &half[0], static_cast<int>(half.size())), 0);
  EXPECT_EQ(pieces.xmllen, NRTS_XMLMAX);
  char one = ' ';
  // The byte that crosses the limit returns -2 and drops all that was collected, not just the last
  // piece.
  EXPECT_EQ(pieces.slink_info_handler(0, &one, 1), -2);
  EXPECT_EQ(pieces.xmlbuf, nullptr);
  EXPECT_EQ(pieces.xmllen, 0);
}
