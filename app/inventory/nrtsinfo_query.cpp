// The two entry points of the inventory queries and the connection set-up
// that SeedLink and ArcLink share.
#include "nrtsinfo.h"

#include "settings/krsets.h"
#include "settings/reasons.h"
#include "seedlink/seedlink.h"
#include "settings/servers.h"
#include "util/util.h"

#include <QDateTime>

#include <cerrno>
#include <cstdlib>
#include <cstring>

void CNRTSINFO::noteFailure(const QByteArray& hostPort, int error)
{
  if (error != 0)
    failure = withReason(QString::fromLatin1(hostPort), connectReason(error));
}

int CNRTSINFO::arclinkFailure(const slcd_s* conn, const QByteArray& hostPort, int rc)
{
  // A server that took the connection and then owed a reply is a time-out,
  // said as every protocol's time-out is.
  if (conn->reply_timeouts > 0 || rc == -4)
    return NRTS_TIMEOUT;
  if (conn->connect_errno != 0) {
    noteFailure(hostPort, conn->connect_errno);
    return NRTS_FAILED;
  }
  const QString server = QString::fromLatin1(hostPort);
  if (rc == -2 && conn->buf != nullptr && conn->buflen > 0) {
    // The client's text: the server's own error, or why it could not connect.
    const int length = static_cast<int>(strnlen(conn->buf, static_cast<size_t>(conn->buflen)));
    failure = withReason(server, QString::fromLatin1(conn->buf, length).trimmed());
  } else if (conn->state != nullptr && conn->state->link_state != SL_LINK_DOWN)
    // A line could not be sent or read: the link broke under the exchange.
    failure = withReason(server, reasonText(ECONNRESET));
  else
    failure = server;
  return NRTS_FAILED;
}

int CNRTSINFO::LoadConfigFromServer(const tnrts_server& server)
{
  failure.clear();
  int result = NRTS_OK;
  QByteArray host = server.address.toLatin1();
  utilNetworkInit();
  switch (server.protocol) {
  case 0:
    return isiQuery(host, server.port, false);
  case 1:
    return xferQuery(host, server.port, false);
  case 2:
  case 3:
    LCSALink(false, server.protocol == 3, result, server.port, host);
    return result;
  default:
    return NRTS_OK;
  }
}

int CNRTSINFO::LoadTimeInfo(const tnrts_server& server)
{
  failure.clear();
  int result = NRTS_OK;
  QByteArray host = server.address.toLatin1();
  utilNetworkInit();
  switch (server.protocol) {
  case 0:
    return isiQuery(host, server.port, true);
  case 1:
    return xferQuery(host, server.port, true);
  case 2:
  case 3:
    LCSALink(true, server.protocol == 3, result, server.port, host);
    return result;
  default:
    return NRTS_OK;
  }
}

// Copies a setting into a fixed field of the connection record; false when
// it does not fit. A cut password or user name would only fail the login
// in a way the user cannot see.
template <size_t N>
static bool setField(char (&field)[N], const QByteArray& value)
{
  if (value.size() >= static_cast<int>(N))
    return false;
  memcpy(field, value.constData(), static_cast<size_t>(value.size()));
  field[value.size()] = '\0';
  return true;
}

bool CNRTSINFO::arclinkLoginFits(const QByteArray& user, const QByteArray& password)
{
  return user.size() < static_cast<int>(sizeof(slcd_s::user)) &&
         password.size() < static_cast<int>(sizeof(slcd_s::passwd));
}

void CNRTSINFO::LCSALink(bool keep, bool arclink, int& result, int port, QByteArray& host)
{
  host.append(':').append(QByteArray::number(port));
  slcd_s* conn = sl_newslcd();
  if (!conn) {
    result = NRTS_FAILED;
    return;
  }
  sl_loginit(0, nullptr, nullptr, nullptr, nullptr);
  conn->stop = stop ? &stop->link : nullptr;
  conn->server_address = strdup(host.constData());
  if (!conn->server_address) {
    sl_freeslcd(conn);
    result = NRTS_FAILED;
    return;
  }
  if (arclink) {
    QByteArray user = krsets.aluser.toLatin1();
    QByteArray password = krsets.alpsw.toLatin1();
    const bool fits = setField(conn->user, user) && setField(conn->passwd, password);
    password.fill('\0');
    if (user.isEmpty() || !fits) {
      sl_freeslcd(conn);
      result = NRTS_FAILED;
      return;
    }
    conn->arclink = 1;
    const int lastYear = krsets.aly2now ? QDateTime::currentDateTimeUtc().date().year() + 1 : krsets.alyear2;
    const QByteArray begin = QByteArray::number(krsets.alyear1) + ",1,1,0,0,0";
    const QByteArray end = QByteArray::number(lastYear) + ",12,31,0,0,0";
    const int rc = al_stations(conn, begin.constData(), end.constData());
    if (rc != 0) {
      result = arclinkFailure(conn, host, rc);
      if (conn->socket >= 0)
        sl_disconnect(conn);
      sl_freeslcd(conn);
      return;
    }
  } else {
    conn->arclink = 0;
    if (sl_request_info(conn, "STREAMS") != 0) {
      sl_freeslcd(conn);
      result = NRTS_FAILED;
      return;
    }
  }
  if (!keep)
    Clear();
  sl_msr_free(&slmsr);
  freexmlbuf();
  if (arclink) {
    arclinkExchange(conn, result);
  } else {
    seedlinkExchange(conn, result);
    // The collection ended without an answer because the server refused
    // the connection (a time-out has its own result).
    if (result == NRTS_OK && conn->connect_errno == ECONNREFUSED) {
      result = NRTS_FAILED;
      noteFailure(host, conn->connect_errno);
    }
  }
  if (conn->socket >= 0)
    sl_disconnect(conn);
  sl_freeslcd(conn);
}
