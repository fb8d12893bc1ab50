// Server records and the server list: one tnrts_server per table row, with
// the equality tests, protocol names and the name of a server's own settings
// file.
#pragma once

#include <QString>

class QTableWidget;

// The built-in default server: a placeholder name that stands in the list
// until the user adds a real server in the server-list editor; no server
// answers there. The one constant every default-server use reads; tests
// never resolve or reach it.
extern const char *const DEFAULT_SERVER_HOST;
constexpr int DEFAULT_SERVER_PORT = 39136;

struct tnrts_server {
    int id = -1;  // number N of the server in the list; -1 when unknown
    QString name;
    QString address;
    int port = DEFAULT_SERVER_PORT;
    int protocol = 0;  // 0 ISI, 1 XFER, 2 SEEDLINK, 3 ARCLINK
};

QString nameProtocol(int protocol);
// The server as messages name it: "HOST:PORT".
QString serverAddress(const tnrts_server &s);
bool nrtseq(const tnrts_server &a, const tnrts_server &b);
bool nrtseqf(const tnrts_server &a, const tnrts_server &b);
QString getIniName(const tnrts_server &s, bool fallback);

void setSafeItem(QTableWidget *table, int row, const tnrts_server &s, bool editable);
tnrts_server getSafeItem(QTableWidget *table, int row);
int addTabRow(QTableWidget *table, const tnrts_server &s, bool editable);
void insertTabRow(QTableWidget *table, int row, const tnrts_server &s, bool editable);
int findTabItem(QTableWidget *table, const tnrts_server &s, bool tolerant);
void copyTab2Tab(QTableWidget *source, QTableWidget *destination, bool layout, bool editable, bool current,
                 tnrts_server *server);
