// The receive buffer of the SeedLink and ArcLink XML answers, its parse,
// and the readers that store a parsed answer into the inventory.
#include "nrtsinfo.h"

#include "ezxml/ezxml.h"
#include "seedlink/seedlink.h"
#include "settings/timetext.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>

// Appends one piece of an XML answer to xmlbuf and, once complete is set, parses the whole and
// stores its channels. A null text selects SeedLink: the piece is then taken from slmsr and the
// len argument is replaced. Returns 0 while more pieces are expected, -1 when the answer was
// stored and -2 on failure; the buffer is freed in the last two cases.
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
    // The limit is tested by subtraction, because xmllen + len could overflow an int when len is
    // huge.
    if (len > NRTS_XMLMAX - xmllen) {
      freexmlbuf();
      return -2;
    }
    const int needed = xmllen + len + 1;
    if (needed > xmlsize || !xmlbuf) {
      // Doubling keeps a long answer of many small packets from being
      // copied once per packet.
      int size = qMax(4096, xmlsize);
      // With 4000 bytes held in a buffer of 4096 and 500 more to add, needed is 4501 and size
      // becomes 8192. The cap of NRTS_XMLMAX + 1 is never below needed after the check above, so
      // the loop ends.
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
  // ezxml parses in place and its tree points into xmlbuf, so the buffer may go only after the
  // tree is freed.
  freexmlbuf();
  return stored == 1 ? -1 : -2;
}

bool CNRTSINFO::alink_packet_handler(char* text, int len)
{
  // The whole answer must come in this one call, as complete is 1. A null text would be taken for
  // a SeedLink record.
  return slink_info_handler(1, text, len) != -2;
}

static QString attrText(ezxml_t e, const char* name)
{
  const char* v = ezxml_attr(e, name);
  return v ? QString::fromUtf8(v) : QString();
}

double nrtsListTime(const QString& text)
{
  QString t = text.trimmed();
  const int dot = t.lastIndexOf(QLatin1Char('.'));
  // A dot in the second half of the text starts a fraction, which is cut to three digits:
  // "2024-01-02 03:04:05.123456" ends at ".123". In "02.01.2024 03:04:05" the last dot is at 5,
  // not beyond 9, so the text stays whole.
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
    if (!check || strcmp(check, "enabled") != 0)
      continue;
    const QString name = attrText(sta, "name").trimmed().toLower();
    const QString net = attrText(sta, "network");
    for (ezxml_t str = ezxml_child(sta, "stream"); str; str = ezxml_next(str)) {
      const char* type = ezxml_attr(str, "type");
      if (!type || strcmp(type, "D") != 0)
        continue;
      CNRTSCHANINFO* chan = nullptr;
      AddStaChan(name, net, attrText(str, "seedname").trimmed().toLower(), attrText(str, "location").trimmed(), 0.0,
                 false, false, &chan);
      chan->tbeg = nrtsListTime(attrText(str, "begin_time"));
      chan->tend = nrtsListTime(attrText(str, "end_time"));
    }
  }
  return 1;
}

int CNRTSINFO::getALstreams(ezxml* root)
{
  const char* rootName = ezxml_name(root);
  // The name is compared with its prefix as plain text; an answer using another prefix is refused
  // and nothing is stored.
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
