/*
 * Checks the server list: protocol names, comparison of two servers, storage of servers in table
 * rows, lookup, settings file names and copying between tables. A tnrts_server goes into a row
 * through addTabRow and comes back through getSafeItem, and findTabItem and copyTab2Tab are
 * checked on rows made that way. Null names and -1 numbers stand for unknown values, which the
 * tolerant comparison skips. The file name test redirects krsets.inidir to a temporary folder and
 * puts it back afterwards.
 */
#include "settings/krsets.h"
#include "settings/servers.h"
#include "support/qetable.h"
#include "support/tablecells.h"

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

tnrts_server server(int id, const char *name, const char *address, int port, int protocol)
{
    tnrts_server s;
    s.id = id;
    // A null pointer gives a null QString and "" gives an empty one that is not null. The
    // comparison tests depend on that difference: null means the name is unknown, empty means it
    // is known to be blank.
    s.name = name ? QString(name) : QString();
    s.address = address;
    s.port = port;
    s.protocol = protocol;
    return s;
}

}  // namespace

TEST(Servers, ProtocolNames)
{
    EXPECT_EQ(nameProtocol(0), QString("ISI"));
    EXPECT_EQ(nameProtocol(1), QString("XFER"));
    EXPECT_EQ(nameProtocol(2), QString("SEEDLINK"));
    EXPECT_EQ(nameProtocol(3), QString("ARCLINK"));
    EXPECT_TRUE(nameProtocol(4).isEmpty());
    EXPECT_TRUE(nameProtocol(-1).isEmpty());
}

TEST(Servers, StrictAndTolerantEquality)
{
    // The strict comparison ignores number and name, so servers 1 "a" and 2 "b" at the same
    // address, port and protocol are equal. The tolerant one compares names, but skips a null name
    // and a port or protocol of -1 in the first server.
    struct Case {
        tnrts_server a, b;
        bool strict, tolerant;
        const char *what;
    } cases[] = {
        {server(1, "a", "h", 1, 0), server(2, "b", "h", 1, 0), true, false, "names differ"},
        {server(-1, nullptr, "h", -1, -1), server(5, "x", "h", 7, 2), false, true, "only the address known"},
        {server(-1, nullptr, "h", -1, -1), server(5, "x", "g", 7, 2), false, false, "addresses differ"},
        {server(-1, nullptr, "", -1, -1), server(-1, nullptr, "", -1, -1), true, true, "nothing known"},
        {server(-1, "", "", -1, -1), server(-1, "x", "", -1, -1), true, false, "empty name still compares"},
        {server(-1, nullptr, "", 5, -1), server(-1, nullptr, "", 6, -1), false, false, "ports differ"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nrtseq(c.a, c.b), c.strict) << c.what;
        EXPECT_EQ(nrtseqf(c.a, c.b), c.tolerant) << c.what;
    }
}

TEST(Servers, RowsRoundTripAndDefaultMissingValues)
{
    QTableWidget t(0, 5);
    tnrts_server s = server(3, "Kiev", "127.0.0.1", 14002, 1);
    ASSERT_EQ(addTabRow(&t, s, true), 0);
    tnrts_server back = getSafeItem(&t, 0);
    EXPECT_EQ(back.id, 3);
    EXPECT_EQ(back.name, QString("Kiev"));
    EXPECT_EQ(back.address, QString("127.0.0.1"));
    EXPECT_EQ(back.port, 14002);
    EXPECT_EQ(back.protocol, 1);
    // The protocol is shown as its name in column 4, yet getSafeItem returned the number 1 for it,
    // so the text is mapped back on reading.
    EXPECT_EQ(t.item(0, 4)->text(), QString("XFER"));
    EXPECT_EQ(int(t.item(0, 0)->flags()), CELL_FLAGS_EDITABLE);

    t.setRowCount(2);
    // Row 1 gets just this one cell. Reading it covers both fallbacks: cells that do not exist,
    // and a port text that is not a number, which yields 39136.
    setSafeItem(&t, 1, 3, "port", "not a number", false);
    tnrts_server empty = getSafeItem(&t, 1);
    EXPECT_EQ(empty.id, -1);
    EXPECT_TRUE(empty.name.isEmpty());
    EXPECT_EQ(empty.address, QString(DEFAULT_SERVER_HOST));
    EXPECT_EQ(empty.port, 39136);
    EXPECT_EQ(empty.protocol, 0);
}

TEST(Servers, FindsByNumberFirstThenByAddress)
{
    QTableWidget t(0, 5);
    addTabRow(&t, server(3, "a", "10.0.0.1", 1, 0), false);
    addTabRow(&t, server(4, "b", "127.0.0.1", 2, 0), false);
    addTabRow(&t, server(5, "c", "127.0.0.1", 2, 0), false);
    // Number 3 selects row 0 although the address, port and protocol all differ.
    EXPECT_EQ(findTabItem(&t, server(3, nullptr, "elsewhere", 9, 9), false), 0);
    // No row has number 0, so the search goes on by address, port and protocol. Rows 1 and 2 both
    // match, and 2 is returned.
    EXPECT_EQ(findTabItem(&t, server(0, nullptr, "127.0.0.1", 2, 0), false), 2);  // last row wins
    EXPECT_EQ(findTabItem(&t, server(-1, nullptr, "127.0.0.1", 3, 0), false), -1);
    // With the tolerant flag the unknown port and protocol are skipped, so the address alone finds
    // row 0.
    EXPECT_EQ(findTabItem(&t, server(-1, nullptr, "10.0.0.1", -1, -1), true), 0);
    // The address, port and protocol fit row 0, but a positive number that is not in the table
    // ends the search without falling back to them.
    EXPECT_EQ(findTabItem(&t, server(9, nullptr, "10.0.0.1", 1, 0), false), -1);
}

TEST(Servers, SettingsFileNamesStayInTheSettingsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saved = krsets.inidir;
    krsets.inidir = dir.path() + "/";
    tnrts_server s = server(7, "", "host:1/x", 39136, 0);
    EXPECT_EQ(getIniName(s, false), dir.path() + "/korblin_serv7.ini");
    // Without the flag the name comes from the number, whether or not the file exists. With it,
    // and no such file yet, the name is built from address, port and protocol.
    EXPECT_EQ(getIniName(s, true), dir.path() + "/korblin_host_1_x_39136_0.ini");
    s.address = "../../etc/a\\b?c*d\"e>f<g|h";
    // Separators and characters that file systems reject become underscores. The dots remain, but
    // with no slash between them they cannot lead out of the folder.
    EXPECT_EQ(getIniName(s, true), dir.path() + "/korblin_.._.._etc_a_b_c_d_e_f_g_h_39136_0.ini");
    QFile f(dir.path() + "/korblin_serv7.ini");
    // Opening for writing creates the file. Once it exists, the name by number takes precedence
    // over the name by address.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(getIniName(s, true), dir.path() + "/korblin_serv7.ini");
    krsets.inidir = saved;
}

TEST(Servers, CopyBetweenTablesWithLayoutKeepsRowOrder)
{
    QTableWidget source(0, 5), destination(0, 5);
    auto *sh = new QEHeaderView(Qt::Horizontal, &source);
    source.setHorizontalHeader(sh);
    auto *dh = new QEHeaderView(Qt::Horizontal, &destination);
    destination.setHorizontalHeader(dh);
    addTabRow(&source, server(2, "b", "127.0.0.1", 2, 0), false);
    addTabRow(&source, server(1, "a", "127.0.0.1", 1, 3), false);
    source.setCurrentCell(1, 2);
    source.setColumnWidth(1, 77);
    QVector<tabsorting> keys{{0, 2, true}};
    sh->setSortColumns(keys);

    tnrts_server current;
    copyTab2Tab(&source, &destination, true, true, true, &current);
    // The source's current cell is in row 1, so the server handed back is the one with number 1.
    EXPECT_EQ(current.id, 1);
    ASSERT_EQ(destination.rowCount(), 2);
    EXPECT_EQ(getSafeItem(&destination, 0).id, 2);  // copied, not sorted
    EXPECT_EQ(getSafeItem(&destination, 1).protocol, 3);
    EXPECT_EQ(destination.currentRow(), 1);
    EXPECT_EQ(destination.currentColumn(), 2);
    EXPECT_EQ(destination.columnWidth(1), 77);
    ASSERT_EQ(dh->sortcols.size(), 1);
    // The sort key on column 0 is carried over to the destination's header, while the rows keep
    // the source order 2, 1.
    EXPECT_EQ(dh->sortcols[0].column, 0);
    EXPECT_EQ(int(destination.item(0, 1)->flags()), CELL_FLAGS_EDITABLE);
}
