// The flat-file configuration database in a temporary home tree, its
// database front and the IDA handles built on it.
#include "ida/ida.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test works on its own copy of a complete, loadable configuration tree and may overwrite,
// move or delete files in it. A failure then comes from what the test changed, and no change
// reaches another test.
class FlatFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char tmpl[] = "/tmp/idaffXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        mkdir((home + "/etc").c_str(), 0755);
        mkdir((home + "/etc/maps").c_str(), 0755);
        // The comment line, the run of blanks and the CR LF ending must all be tolerated: the
        // description is later expected as "Rev 9 records" with no trailing carriage return.
        write("etc/revs", "# revision descriptions\n9   Rev 9 records\r\n5 Rev 5\n10 IDA10\n");
        write("etc/maps/Std.09", "# filter chan mode x name more\n0 3 0 x bhz00 1\n1 3 0 x lhz10 1\n0 3 1 x ehz 1\n");
        write("etc/maps/.hidden", "not a map\n");
        // XYZ names a map that has no file. The load accepts this, and the error appears only when
        // a handle is created for XYZ.
        write("etc/maps/Assignments", "PFO Std.09\nXYZ Nowhere\n");
        // Codes may be written as a character, in decimal or in hexadecimal: 66 is 'B' and 0x43 is
        // 'C'.
        write("etc/tqual", "; code and quality\nA 3\n66 7\n0x43 1\n");
        write("etc/sint", "PFO bhz 1 2 3\n- bhz 4 5 6\n- lhz 7 8 9\n");
        write("etc/Systems", "nrts\nverylongname\n");
        // A keyword may be followed by '=' or by a blank, and the dbid line must not make the load
        // fail.
        write("etc/isi.cfg", "home=/data/nrts\ntrecs 500\ndebug ttag warning\ndbid whatever\n");
    }
    void TearDown() override
    {
        // The removal has to be recursive, since a test may have moved etc into directories of its
        // own.
        std::string cmd = "rm -rf '" + home + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void write(const std::string &rel, const std::string &text)
    {
        // Opening truncates, so a second write to a path replaces the file. The temporary stream
        // is closed at the end of the statement, which puts the text on disk before the code under
        // test reads it.
        std::ofstream(home + "/" + rel) << text;
    }
    std::string home;
};

}  // namespace

TEST_F(FlatFile, LoadsEveryTableAndAnswersLookups)
{
    IDAFF *ff = idaffInit(home.c_str());
    ASSERT_NE(ff, nullptr);

    int q = 0;
    // 'Z' has no line in the file, yet the lookup succeeds and yields -9.
    struct {
        char code;
        int value;
    } quals[] = {{'A', 3}, {'B', 7}, {'C', 1}, {'Z', -9}};
    for (auto &c : quals) {
        ASSERT_TRUE(idaffLookupTqual(ff, c.code, &q));
        EXPECT_EQ(q, c.value) << c.code;
    }

    IDA_SINTMAP e{};
    // The case of both names and the blanks after the channel are ignored: this must match the
    // line "PFO bhz 1 2 3".
    strcpy(e.sta, "pfo");
    strcpy(e.chn, "BHZ  ");
    ASSERT_TRUE(idaffLookupSintmap(ff, &e));
    EXPECT_EQ(e.value[0], 1);
    strcpy(e.sta, "ABC");  // no line of its own: the "-" line
    ASSERT_TRUE(idaffLookupSintmap(ff, &e));
    EXPECT_EQ(e.value[2], 6);
    // The "-" lines stand in for a missing station, not for a missing channel, so with no line for
    // xxx the lookup fails.
    strcpy(e.chn, "xxx");
    EXPECT_FALSE(idaffLookupSintmap(ff, &e));

    ASSERT_NE(idaffLookupStamap(ff, "pfo"), nullptr);
    EXPECT_STREQ(idaffLookupStamap(ff, "pfo"), "Std.09");
    EXPECT_EQ(idaffLookupStamap(ff, "NONE"), nullptr);

    ASSERT_EQ(ff->systems.count, 2);
    // System names are cut to seven characters, not refused.
    EXPECT_STREQ(ff->systems.name[1], "verylon");
    ASSERT_EQ(ff->chanmap.count, 1);  // neither the hidden file nor the assignments
    EXPECT_STREQ(ff->chanmap.map[0].name, "Std.09");

    IDAFF_GLOB glob;
    idaffLookupGlob(ff, &glob);
    EXPECT_STREQ(glob.home, "/data/nrts");
    EXPECT_EQ(glob.trecs, 500);
    EXPECT_EQ(glob.debug.ttag, 4);
    // isi.cfg sets the level of ttag alone, so pkt keeps the default of 7.
    EXPECT_EQ(glob.debug.pkt, 7);
    // Pins the layout: a member added, removed or resized in the struct shows up here.
    EXPECT_EQ(sizeof(IDAFF_GLOB), 1052u);
    idaffDestroy(ff);
}

TEST_F(FlatFile, DatabaseFrontAndHandles)
{
    IDAFF *ff = idaffInit(home.c_str());
    ASSERT_NE(ff, nullptr);
    // Both fronts in this test are built over the same ff, which is destroyed once, at the end,
    // after the lists and handles made from it.
    ISIDB db{ISIDB_TYPE_FLATFILE, ff, nullptr};

    IDA_REV rev;
    ASSERT_TRUE(isidbLookupRev(&db, 9, &rev));
    EXPECT_STREQ(rev.description, "Rev 9 records");
    EXPECT_FALSE(isidbLookupRev(&db, 7, &rev));
    LIST_HANDLE *revs = isidbRevList(&db);
    ASSERT_NE(revs, nullptr);
    EXPECT_EQ(listCount(revs), 3);
    EXPECT_EQ(static_cast<IDA_REV *>(revs->array[2])->value, 10);
    listDestroy(revs);
    LIST_HANDLE *map = isidbChnLocMapList(&db, "Std.09");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(listCount(map), 3);
    IDA_CHNLOCMAP *first = static_cast<IDA_CHNLOCMAP *>(map->array[0]);
    EXPECT_EQ(first->chan, 3);
    // The map's column bhz00 is split into a three-letter channel and the location that follows
    // it.
    EXPECT_STREQ(first->chn, "bhz");
    EXPECT_STREQ(first->loc, "00");
    listDestroy(map);
    EXPECT_EQ(isidbChnLocMapList(&db, "Assignments"), nullptr);
    char name[32];
    ASSERT_TRUE(isidbLookupStamap(&db, "PFO", 0, name, sizeof name));
    EXPECT_STREQ(name, "Std.09");

    // With no map named, the handle takes the one assigned to the station, here Std.09 for PFO.
    IDA *ida = idaCreateHandle("PFO", 9, nullptr, &db, nullptr, 0);
    ASSERT_NE(ida, nullptr);
    EXPECT_STREQ(ida->mapname, "Std.09");
    char cl[8];
    struct {
        int chan, filter, mode;
        // Filter 1 has a line for mode 0 alone, and asking for mode 1 falls back to it. Filter 0
        // has a line for each mode, so there the exact mode wins. Channel 9 has no line at all.
        const char *name;
    } names[] = {{3, 0, 0, "bhz00"}, {3, 0, 1, "ehz"}, {3, 1, 1, "lhz10"}, {9, 9, 0, "?????"}};
    for (auto &c : names) {
        idaChnlocName(ida, c.chan, c.filter, c.mode, cl, sizeof cl);
        EXPECT_STREQ(cl, c.name) << c.chan << "/" << c.filter << "/" << c.mode;
    }
    IDA_DHDR dh{};
    dh.chan = 3;
    dh.filter = 1;
    IDA_STREAM_NAME sn;
    idaBuildStreamName(ida, &dh, &sn);
    EXPECT_STREQ(sn.sta, "PFO");
    EXPECT_STREQ(sn.chnloc, "lhz10");
    // The handle's time-quality map fills tqual.
    IDA_TIME_TAG tag{};
    tag.qual = 'A';
    ida_filltime(ida, &tag);
    EXPECT_EQ(tag.tqual, 3);
    idaDestroyHandle(ida);

    EXPECT_EQ(idaCreateHandle("PFO", 7, nullptr, &db, nullptr, 0), nullptr);    // unknown revision
    EXPECT_EQ(idaCreateHandle("XYZ", 9, nullptr, &db, nullptr, 0), nullptr);    // its map does not exist
    EXPECT_EQ(idaCreateHandle("QQQ", 9, nullptr, &db, nullptr, 0), nullptr);    // no map assigned
    EXPECT_EQ(idaCreateHandle("PFO", 9, nullptr, nullptr, nullptr, 0), nullptr);
    ida = idaCreateHandle(nullptr, 9, "-", &db, nullptr, 0);  // "-" is no map: the standard one
    ASSERT_NE(ida, nullptr);
    EXPECT_STREQ(ida->mapname, "Std.09");
    idaDestroyHandle(ida);
    // Revision 10 needs neither a station nor a map, and its map name reads "n/a".
    ida = idaCreateHandle(nullptr, 10, nullptr, &db, nullptr, 0);
    ASSERT_NE(ida, nullptr);
    EXPECT_STREQ(ida->mapname, "n/a");
    idaDestroyHandle(ida);

    // The type decides, not the pointer: with the same loaded ff behind it, lookups fail and lists
    // are null.
    ISIDB other{ISIDB_TYPE_UNSUPPORTED, ff, nullptr};
    EXPECT_FALSE(isidbLookupRev(&other, 9, &rev));
    EXPECT_EQ(isidbTqualList(&other), nullptr);
    idaffDestroy(ff);
}

TEST_F(FlatFile, MalformedFilesFailTheLoad)
{
    // Two values where a line needs three: one bad line is enough to fail the whole load.
    write("etc/sint", "PFO bhz 1 2\n");
    EXPECT_EQ(idaffInit(home.c_str()), nullptr);
    // Make sint valid again first, so that the next failure can come only from the missing tqual.
    write("etc/sint", "PFO bhz 1 2 3\n");
    unlink((home + "/etc/tqual").c_str());
    EXPECT_EQ(idaffInit(home.c_str()), nullptr);
    EXPECT_EQ(idaffInit(nullptr), nullptr);
}

// A home whose file paths do not fit the path buffers fails the load; no
// path is cut to name another file.
TEST_F(FlatFile, HomeTooLongForItsPathsFailsTheLoad)
{
    // Five directories of 250 letters and a slash add 1255 characters. Each name stays below the
    // usual limit of 255, so the file system takes the path although the database's buffers
    // cannot.
    std::string deep = home;
    for (int i = 0; i < 5; i++) {
        deep += "/" + std::string(250, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    // The complete etc tree is moved along, so the files do exist under the long home and its
    // length is the one thing wrong.
    ASSERT_EQ(rename((home + "/etc").c_str(), (deep + "/etc").c_str()), 0);
    EXPECT_EQ(idaffInit(deep.c_str()), nullptr);
}

TEST_F(FlatFile, GlobalSettingsFile)
{
    // Keeps the environment of the test run from influencing the default home checked below. The
    // variable stays unset for later tests in the process.
    unsetenv("NRTS_HOME");
    IDAFF_GLOB g;
    ASSERT_TRUE(idaffReadGlobalInitFile(nullptr, &g));
    EXPECT_STREQ(g.home, "/usr/nrts");
    EXPECT_EQ(g.trecs, 3000);
    EXPECT_EQ(g.debug.ttag, 7);
    EXPECT_EQ(g.debug.lock, 7);

    // Each refused text is a single line with one mistake: a negative number, a missing value, an
    // unknown debug item, an unknown level, an unknown keyword. The accepted one has a quoted
    // value that contains a blank.
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"debug ttag err\nroot \"/my nrts\"\n", true},
        {"trecs -1\n", false},
        {"trecs\n", false},
        {"debug nope debug\n", false},
        {"debug ttag loud\n", false},
        {"colour blue\n", false},
    };
    for (const Case &c : cases) {
        write("cfg", c.text);
        EXPECT_EQ(idaffReadGlobalInitFile((home + "/cfg").c_str(), &g), c.ok) << c.text;
    }
    // The loop left g as the last refused file made it, so the good text is read again before its
    // values are checked.
    write("cfg", cases[0].text);
    ASSERT_TRUE(idaffReadGlobalInitFile((home + "/cfg").c_str(), &g));
    // The levels carry the syslog numbers: err is 3, warning 4 and debug 7.
    EXPECT_EQ(g.debug.ttag, 3);
    EXPECT_STREQ(g.home, "/my nrts");
    // A named file must exist, whereas a null path above simply gives the defaults.
    EXPECT_FALSE(idaffReadGlobalInitFile((home + "/missing").c_str(), &g));
}
