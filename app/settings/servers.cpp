/*
 * Moves server records between tnrts_server values and table rows, and compares and names them.
 * setSafeItem spreads a record over columns 0 to 4 and getSafeItem reads the same columns back, so
 * the two must change together; adding, inserting, searching and copying rows all go through this
 * pair. A search goes by id when the wanted id is 1 or more, and otherwise by the connection
 * fields.
 */
#include "servers.h"

#include "krsets.h"
#include "support/formatsettings.h"
#include "support/qetable.h"
#include "support/strbuild.h"
#include "support/tablecells.h"

#include <QFileInfo>
#include <QTableWidget>

const char *const DEFAULT_SERVER_HOST = "isi.example.org";

namespace {

// Follows the locale of sysfmt, unlike serverAddress, whose QString::number gives plain digits.
QString localInt(int n)
{
    return sysfmt.locale->toString(n);
}

}  // namespace

QString nameProtocol(int protocol)
{
    switch (protocol) {
    case 0:
        return QStringLiteral("ISI");
    case 1:
        return QStringLiteral("XFER");
    case 2:
        return QStringLiteral("SEEDLINK");
    case 3:
        return QStringLiteral("ARCLINK");
    default:
        // An unknown code shows as an empty cell, yet setSafeItem still stores the code itself
        // beside the text.
        return QString();
    }
}

QString serverAddress(const tnrts_server &s)
{
    return s.address + QLatin1Char(':') + QString::number(s.port);
}

// Ignores id and name, so two list entries with different names but the same endpoint count as
// equal.
bool nrtseq(const tnrts_server &a, const tnrts_server &b)
{
    return a.address == b.address && a.port == b.port && a.protocol == b.protocol;
}

// A field left open on either side matches everything: a null name, an empty address, a negative
// port or protocol. An empty name that is not null is still compared. A default-constructed record
// is not fully open, because its port 39136 and protocol 0 both restrict the match; set them to -1
// to leave them out.
bool nrtseqf(const tnrts_server &a, const tnrts_server &b)
{
    if (!a.name.isNull() && !b.name.isNull() && a.name != b.name)
        return false;
    if (!a.address.isEmpty() && !b.address.isEmpty() && a.address != b.address)
        return false;
    if (a.port >= 0 && b.port >= 0 && a.port != b.port)
        return false;
    if (a.protocol >= 0 && b.protocol >= 0 && a.protocol != b.protocol)
        return false;
    return true;
}

QString getIniName(const tnrts_server &s, bool fallback)
{
    QString name = krsets.inidir + "korblin_serv" + localInt(s.id) + ".ini";
    // The name by id wins when that file exists; otherwise the address name is returned whether or
    // not its file exists.
    if (fallback && !QFileInfo::exists(name)) {
        // The older name from the address: every separator and character not
        // allowed in a file name becomes '_', so with the "korblin_" prefix
        // the name stays one file inside the settings folder.
        QString address = replaceChars(s.address, QStringLiteral(":/\\?*\"><|"), QStringLiteral("_"),
                                       Qt::CaseSensitive);
        name = krsets.inidir + "korblin_" + address + "_" + localInt(s.port) + "_" + localInt(s.protocol) +
               ".ini";
    }
    return name;
}

void setSafeItem(QTableWidget *table, int row, const tnrts_server &s, bool editable)
{
    setSafeItem(table, row, 0, localInt(s.id), s.id, editable);
    setSafeItem(table, row, 1, s.name, s.name, editable);
    setSafeItem(table, row, 2, s.address, s.address, editable);
    setSafeItem(table, row, 3, localInt(s.port), s.port, editable);
    setSafeItem(table, row, 4, nameProtocol(s.protocol), s.protocol, editable);
}

// Reads the stored UserRole values, not the displayed text, so formatted numbers and protocol
// names need no parsing. Values that do not convert get defaults, and an empty address comes back
// as DEFAULT_SERVER_HOST, which is also what findTabItem then compares.
tnrts_server getSafeItem(QTableWidget *table, int row)
{
    tnrts_server s;
    bool ok = false;
    s.id = getSafeItem(table, row, 0)->data(Qt::UserRole).toInt(&ok);
    if (!ok)
        s.id = -1;
    s.name = getSafeItem(table, row, 1)->data(Qt::UserRole).toString();
    s.address = getSafeItem(table, row, 2)->data(Qt::UserRole).toString();
    if (s.address.isEmpty())
        s.address = QString::fromLatin1(DEFAULT_SERVER_HOST);
    s.port = getSafeItem(table, row, 3)->data(Qt::UserRole).toInt(&ok);
    if (!ok)
        s.port = DEFAULT_SERVER_PORT;
    s.protocol = getSafeItem(table, row, 4)->data(Qt::UserRole).toInt(&ok);
    if (!ok)
        s.protocol = 0;
    return s;
}

int addTabRow(QTableWidget *table, const tnrts_server &s, bool editable)
{
    int row = addTabRows(table, 1);
    setSafeItem(table, row, s, editable);
    return row;
}

void insertTabRow(QTableWidget *table, int row, const tnrts_server &s, bool editable)
{
    insertTabRows(table, row, 1);
    setSafeItem(table, row, s, editable);
}

int findTabItem(QTableWidget *table, const tnrts_server &s, bool tolerant)
{
    // Runs from the bottom up, so among duplicates the lowest row in the table is returned.
    for (int r = table->rowCount() - 1; r >= 0; --r) {
        tnrts_server row = getSafeItem(table, r);
        if (s.id >= 1) {
            if (row.id == s.id)
                return r;
        } else if (tolerant ? nrtseqf(row, s) : nrtseq(row, s)) {
            return r;
        }
    }
    return -1;
}

void copyTab2Tab(QTableWidget *source, QTableWidget *destination, bool layout, bool editable, bool current,
                 tnrts_server *server)
{
    if (server)
        *server = getSafeItem(source, -1);
    destination->setRowCount(source->rowCount());
    // Rows travel as tnrts_server records, so only the five server columns are copied, with the
    // defaults of getSafeItem applied. The row count must be set first so that the target rows
    // exist.
    for (int r = source->rowCount() - 1; r >= 0; --r)
        setSafeItem(destination, r, getSafeItem(source, r), editable);
    if (current)
        destination->setCurrentCell(source->currentRow(), source->currentColumn());
    if (layout) {
        for (int c = destination->columnCount() - 1; c >= 0; --c) {
            int w = source->columnWidth(c);
            if (w >= 0)
                destination->setColumnWidth(c, w);
        }
        // The sort keys are carried over only when both tables use a QEHeaderView; with another
        // header the cast gives null and just the widths are copied.
        auto *from = qobject_cast<QEHeaderView *>(source->horizontalHeader());
        auto *to = qobject_cast<QEHeaderView *>(destination->horizontalHeader());
        if (from && to) {
            QVector<tabsorting> keys;
            from->getSortColumns(keys);
            to->setSortColumns(keys);
        }
    }
}
