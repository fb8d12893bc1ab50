// The two entry points of the inventory queries, the SeedLink and ArcLink
// exchange they share, and the receive buffer of its XML answers.
#include "nrtsinfo.h"

#include "ezxml/ezxml.h"
#include "krsets.h"
#include "seedlink/seedlink.h"
#include "servers.h"
#include "timetext.h"
#include "util/util.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>

// Replaces the inventory with the server's stations and channels. Protocols 2 and 3, SeedLink and
// ArcLink, share LCSALink; an unknown number starts no exchange and still returns NRTS_OK.
int CNRTSINFO::LoadConfigFromServer(const tnrts_server& server)
{
  // Has to start as NRTS_OK: LCSALink and the exchanges below it write to it only on failure.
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

// The same dispatch with the flag set to true, which keeps the present inventory and fills in data
// times. For protocols 2 and 3 the flag only suppresses Clear(); the readers still call AddStaChan
// for each stream they accept.
int CNRTSINFO::LoadTimeInfo(const tnrts_server& server)
{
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
  // One byte is kept for the terminator, so a field of 10 takes at most 9 characters.
  if (value.size() >= static_cast<int>(N))
    return false;
  memcpy(field, value.constData(), static_cast<size_t>(value.size()));
  field[value.size()] = '\0';
  return true;
}

// Sets up one connection record, sends or prepares the request, runs the matching exchange and
// releases the record on every path after its creation. The outcome goes to result, which is left
// alone on success.
void CNRTSINFO::LCSALink(bool keep, bool arclink, int& result, int port, QByteArray& host)
{
  // Changes the caller's array: "localhost" with port 18000 becomes "localhost:18000".
  host.append(':').append(QByteArray::number(port));
  slcd_s* conn = sl_newslcd();
  if (!conn) {
    result = NRTS_FAILED;
    return;
  }
  sl_loginit(0, nullptr, nullptr, nullptr, nullptr);
  conn->server_address = strdup(host.constData());
  if (!conn->server_address) {
    sl_freeslcd(conn);
    result = NRTS_FAILED;
    return;
  }
  if (arclink) {
    QByteArray user = krsets.aluser.toLatin1();
    QByteArray password = krsets.alpsw.toLatin1();
    // If the user name does not fit, the password is not copied at all. An empty password is
    // accepted, an empty user name is not.
    const bool fits = setField(conn->user, user) && setField(conn->passwd, password);
    // Only this local copy is overwritten; conn keeps its own for the login.
    password.fill('\0');
    if (user.isEmpty() || !fits) {
      sl_freeslcd(conn);
      result = NRTS_FAILED;
      return;
    }
    conn->arclink = 1;
    // An open end reaches to the end of next year: in 2024 the request ends with
    // "2025,12,31,0,0,0".
    const int lastYear = krsets.aly2now ? QDateTime::currentDateTimeUtc().date().year() + 1 : krsets.alyear2;
    const QByteArray begin = QByteArray::number(krsets.alyear1) + ",1,1,0,0,0";
    const QByteArray end = QByteArray::number(lastYear) + ",12,31,0,0,0";
    if (al_stations(conn, begin.constData(), end.constData()) != 0) {
      if (conn->socket >= 0)
        sl_disconnect(conn);
      sl_freeslcd(conn);
      result = NRTS_FAILED;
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
  // The old inventory is dropped only here, so a request that could not be set up leaves it
  // intact.
  if (!keep)
    Clear();
  // Leftovers of an earlier query must go first, or the new answer would be appended to old text
  // and fail to parse.
  sl_msr_free(&slmsr);
  freexmlbuf();
  if (arclink)
    arclinkExchange(conn, result);
  else
    seedlinkExchange(conn, result);
  // The socket may already be closed after the exchange, so it is tested before disconnecting.
  if (conn->socket >= 0)
    sl_disconnect(conn);
  sl_freeslcd(conn);
}

// Polls the request's status until it is ready, failed or out of time, then downloads the answer
// into conn->buf and hands it over as one piece.
void CNRTSINFO::arclinkExchange(slcd_s* conn, int& result)
{
  slp_usleep(1000000);
  int notReady = 0;
  int checks = 0;
  for (;;) {
    const int s = al_status(conn);
    if (s == 1) {
      // The first answers come soon after the request; only later ones
      // count against the user's number of checks.
      if (notReady < 4) {
        ++notReady;
        slp_usleep(1000000);
        continue;
      }
      // With alchtimes 3 and alchperiod 10, the fifth and sixth "not ready" answers each wait 10
      // seconds and the seventh gives the time-out, about 25 seconds after the start, not counting
      // the status calls.
      if (++checks >= krsets.alchtimes) {
        result = NRTS_TIMEOUT;
        break;
      }
      slp_usleep(static_cast<unsigned long>(qMax(0, krsets.alchperiod)) * 1000000UL);
      continue;
    }
    if (s == 0) {
      // The end position is computed from buflen, so the download has to start with an empty
      // buffer.
      conn->buflen = 0;
      int empty = 0;
      int length = -1;
      for (;;) {
        const int r = al_dload(conn, 0);
        if (r > 0) {
          if (conn->end_seen) {
            // The end marker is counted in buflen but is not part of the XML, so its length is
            // taken off.
            length = conn->buflen - conn->end_len;
            break;
          }
          empty = 0;
        } else if (r == 0) {
          // Only empty reads in a row count. The 21st gives up after 20 pauses of a quarter
          // second, about 5 seconds of silence; length then stays -1 and the query fails.
          if (++empty >= 21)
            break;
          slp_usleep(250000);
        } else {
          break;
        }
      }
      if (length >= 1 && result == NRTS_OK) {
        if (!alink_packet_handler(conn->buf, length))
          result = NRTS_BADLIST;
      } else {
        result = NRTS_FAILED;
      }
      break;
    }
    result = s == -3 ? NRTS_ENCRYPTED : s == -4 ? NRTS_TIMEOUT : NRTS_STATUSERR;
    break;
  }
  // Every way out of the loop comes through here, time-outs and errors included.
  al_purge(conn);
}

// Collects packets until the last INFO packet, a time-out or the end of the connection, and passes
// each to slink_packet_handler.
void CNRTSINFO::seedlinkExchange(slcd_s* conn, int& result)
{
  SLuserctl control = {nullptr, 20, 1, nullptr};
  for (;;) {
    char* packet = nullptr;
    const int r = sl_collect(conn, &packet, &control);
    if (r == -2) {
      result = NRTS_TIMEOUT;
      break;
    }
    if (r != 1 || !packet)
      break;
    const int type = sl_packettype(packet);
    // The type is read from the SeedLink header, so sl_packettype gets the whole packet, while the
    // record handed on begins after that header.
    const int ok = slink_packet_handler(conn, packet + SL_HEADER_SIZE, type, SL_RECORD_SIZE);
    // The first failure sticks: later packets are still collected, but they cannot turn the result
    // back to NRTS_OK.
    if (result == NRTS_OK && !ok)
      result = NRTS_BADLIST;
    if (type == SLPKT_INFO_LAST && !conn->streams)
      break;
  }
  sl_msr_free(&slmsr);
}

// Returns 0 for a bad INFO packet and 1 otherwise; packets of other types are ignored. The record
// is parsed into slmsr first, because slink_info_handler takes its text from there.
int CNRTSINFO::slink_packet_handler(slcd_s* conn, char* record, int type, int size)
{
  if (type != SLPKT_INFO && type != SLPKT_INFO_LAST)
    return 1;
  // The INFO text is bounded by a whole SeedLink record; a shorter one
  // cannot be read safely.
  if (size < SL_RECORD_SIZE ||
      !sl_msr_parse_size(conn ? conn->log : nullptr, record, &slmsr, 0, 0, size)) {
    freexmlbuf();
    return 0;
  }
  return slink_info_handler(type == SLPKT_INFO_LAST, nullptr, 0) == -2 ? 0 : 1;
}

// Both protocols end here: SeedLink calls it once per INFO record with a null text, ArcLink once
// with the full answer. Any failure frees the collected text, so a following piece starts from
// nothing.
int CNRTSINFO::slink_info_handler(int complete, char* text, int len)
{
  const bool seedlink = text == nullptr;
  const char* piece = text;
  if (seedlink) {
    if (!slmsr || !slmsr->record) {
      freexmlbuf();
      return -2;
    }
    // An INFO record carries its text in the data section, the sample count
    // giving its length; both must stay inside the record.
    const int offset = slmsr->header.begin_data;
    len = slmsr->header.num_samples;
    if (offset > SL_RECORD_SIZE || len > SL_RECORD_SIZE - offset) {
      freexmlbuf();
      return -2;
    }
    piece = slmsr->record + offset;
  }
  if (len > 0) {
    if (len > NRTS_XMLMAX - xmllen) {
      freexmlbuf();
      return -2;
    }
    // The extra byte is for the terminator written after each piece.
    const int needed = xmllen + len + 1;
    if (needed > xmlsize || !xmlbuf) {
      // Doubling keeps a long answer of many small packets from being
      // copied once per packet.
      int size = qMax(4096, xmlsize);
      while (size < needed)
        size = size > (NRTS_XMLMAX + 1) / 2 ? NRTS_XMLMAX + 1 : size * 2;
      char* grown = static_cast<char*>(realloc(xmlbuf, static_cast<size_t>(size)));
      if (!grown) {
        freexmlbuf();
        return -2;
      }
      xmlbuf = grown;
      xmlsize = size;
    }
    memcpy(xmlbuf + xmllen, piece, static_cast<size_t>(len));
    xmllen += len;
    xmlbuf[xmllen] = '\0';
  }
  // Channel "ERR" marks the server's refusal of the request, so the text just added is an error
  // message and is thrown away.
  if (seedlink && memcmp(slmsr->header.channel, "ERR", 3) == 0) {
    freexmlbuf();
    return -2;
  }
  if (!complete)
    return 0;
  ezxml_t root = xmlbuf ? ezxml_parse_str(xmlbuf, static_cast<size_t>(xmllen)) : nullptr;
  if (!root) {
    freexmlbuf();
    return -2;
  }
  const int stored = seedlink ? getSLstreams(root) : getALstreams(root);
  ezxml_free(root);
  freexmlbuf();
  // A reader returns 0 when the root element is not its own, which becomes a failure here. A
  // proper root without stations counts as stored.
  return stored == 1 ? -1 : -2;
}

bool CNRTSINFO::alink_packet_handler(char* text, int len)
{
  return slink_info_handler(1, text, len) != -2;
}

static QString attrText(ezxml_t e, const char* name)
{
  const char* v = ezxml_attr(e, name);
  // A missing attribute gives an empty string, so the callers can trim and convert without a test.
  return v ? QString::fromUtf8(v) : QString();
}

double nrtsListTime(const QString& text)
{
  QString t = text.trimmed();
  const int dot = t.lastIndexOf(QLatin1Char('.'));
  // Without a dot the index is -1 and the text is kept whole.
  if (dot > t.size() / 2)
    t.truncate(dot + 4);
  return StringToTime(t);
}

int CNRTSINFO::getSLstreams(ezxml* root)
{
  const char* rootName = ezxml_name(root);
  if (!rootName || strcmp(rootName, "seedlink") != 0)
    return 0;
  for (ezxml_t sta = ezxml_child(root, "station"); sta; sta = ezxml_next(sta)) {
    const char* check = ezxml_attr(sta, "stream_check");
    // A station is skipped unless its stream check is present and "enabled".
    if (!check || strcmp(check, "enabled") != 0)
      continue;
    // Station and channel codes are stored in lower case, so a lookup by name has to use the same
    // case; network and location keep theirs.
    const QString name = attrText(sta, "name").trimmed().toLower();
    const QString net = attrText(sta, "network");
    for (ezxml_t str = ezxml_child(sta, "stream"); str; str = ezxml_next(str)) {
      const char* type = ezxml_attr(str, "type");
      // Only streams of type "D" enter the inventory.
      if (!type || strcmp(type, "D") != 0)
        continue;
      CNRTSCHANINFO* chan = nullptr;
      AddStaChan(name, net, attrText(str, "seedname").trimmed().toLower(), attrText(str, "location").trimmed(), 0.0,
                 false, false, &chan);
      // The list gives no sample rate, so 0.0 was passed above; the times are set through the
      // pointer AddStaChan hands back.
      chan->tbeg = nrtsListTime(attrText(str, "begin_time"));
      chan->tend = nrtsListTime(attrText(str, "end_time"));
    }
  }
  return 1;
}

// Walks network, station, sensor location and stream, as each level supplies one part of the
// channel's key.
int CNRTSINFO::getALstreams(ezxml* root)
{
  const char* rootName = ezxml_name(root);
  if (!rootName || strcmp(rootName, "ns0:inventory") != 0)
    return 0;
  for (ezxml_t net = ezxml_child(root, "ns0:network"); net; net = ezxml_next(net)) {
    const QString netCode = attrText(net, "code").trimmed();
    for (ezxml_t sta = ezxml_child(net, "ns0:station"); sta; sta = ezxml_next(sta)) {
      const QString staCode = attrText(sta, "code").trimmed().toLower();
      for (ezxml_t loc = ezxml_child(sta, "ns0:sensorLocation"); loc; loc = ezxml_next(loc)) {
        const QString locCode = attrText(loc, "code").trimmed();
        for (ezxml_t str = ezxml_child(loc, "ns0:stream"); str; str = ezxml_next(str)) {
          CNRTSCHANINFO* chan = nullptr;
          AddStaChan(staCode, netCode, attrText(str, "code").trimmed().toLower(), locCode, 0.0, false, false, &chan);
          chan->tbeg = nrtsListTime(attrText(str, "start"));
          chan->tend = nrtsListTime(attrText(str, "end"));
        }
      }
    }
  }
  return 1;
}
