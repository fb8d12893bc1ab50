// The per-server selection files of the inventory, the last inventory in
// dremol.ini, and the station list of a command-line job.
#include "nrtsinfo.h"

#include "settings/krsets.h"
#include "settings/servers.h"
#include "support/qnsettings.h"

#include <QStringList>

namespace {

// "NET:STA", or "STA" for a station without a network.
QString groupName(const CNRTSSTAINFO* s)
{
  return s->net.isEmpty() ? s->name : s->net + QLatin1Char(':') + s->name;
}

// Reverses groupName by cutting at the first colon: "IU:ANMO" gives net "IU" and sta "ANMO", while
// "ANMO" gives an empty net.
void splitGroup(const QString& g, QString& net, QString& sta)
{
  const int colon = g.indexOf(QLatin1Char(':'));
  if (colon < 0) {
    net.clear();
    sta = g;
  } else {
    net = g.left(colon);
    sta = g.mid(colon + 1);
  }
}

// Both forms of no location are stored as an empty value; the loader trims what it reads, so they
// come back as "".
QString storedLcode(const QString& lcode)
{
  return lcode == QLatin1String("  ") ? QString(QLatin1String("")) : lcode;
}

QString num(int n)
{
  return QString::number(n);
}

// Writes every station and channel, selected or not, with its flags and rate, so that
// LoadChannelListFromIni can rebuild the whole inventory from it. The settings object belongs to
// the caller, and save is not called here.
void saveCommon(const CNRTSINFO& info, QNSettings* ini)
{
  ini->removeGroups({QStringLiteral("database"), QStringLiteral("data"), QStringLiteral("-config-"),
                     QStringLiteral("ida servers"), QStringLiteral("window"), QStringLiteral("columns width"),
                     QStringLiteral("-stations-")});
  ini->clearGroup(QStringLiteral("-stations-"), false);
  ini->setValue(QStringLiteral("-stations-/n"), info.stations.size());
  for (int k = 0; k < info.stations.size(); ++k) {
    const CNRTSSTAINFO* s = info.stations[k];
    const QString g = groupName(s);
    // The -stations- group only lists group names under station0, station1 and so on; the channels
    // of each station sit in the group so named.
    ini->setValue(QStringLiteral("-stations-/station") + num(k), g);
    ini->clearGroup(g, false);
    ini->beginGroup(g);
    ini->setValue(QStringLiteral("selected"), s->selected ? 1 : 0);
    ini->setValue(QStringLiteral("n"), s->chans.size());
    for (int j = 0; j < s->chans.size(); ++j) {
      const CNRTSCHANINFO* c = s->chans[j];
      const QString key = QStringLiteral("ch") + num(j);
      ini->setValue(key, c->chan);
      ini->setValue(key + QStringLiteral(".lcode"), storedLcode(c->lcode));
      ini->setValue(key + QStringLiteral(".sps"), c->sps);
      ini->setValue(key + QStringLiteral(".selected"), c->selected ? 1 : 0);
    }
    ini->endGroup();
  }
}

// Stores the selection only, without rates or flags: being listed is what marks an entry as
// selected. The loader applies it to an inventory that is already filled.
void saveServer(const CNRTSINFO& info, const tnrts_server& server)
{
  QNSettings ini(getIniName(server, false), false);
  ini.removeGroups({QStringLiteral("database"), QStringLiteral("data"), QStringLiteral("-config-"),
                    QStringLiteral("-stations-")});
  ini.clearGroup(QStringLiteral("-config-"), true);
  // The time window is written under the same condition that LoadChannelListFromIni reads it back.
  if (krsets.indivbe) {
    ini.setValue(QStringLiteral("-config-/timebeg"), krsets.timebeg);
    ini.setValue(QStringLiteral("-config-/timeend"), krsets.timeend);
  }
  ini.clearGroup(QStringLiteral("-stations-"), false);
  ini.setValue(QStringLiteral("-stations-/n"), 0);
  // k counts the stations written, not those visited, so the keys have no gaps: with the first and
  // third of three selected, the file gets station0, station1 and n = 2.
  int k = 0;
  for (const CNRTSSTAINFO* s : info.stations) {
    if (!s->selected)
      continue;
    const QString g = groupName(s);
    ini.setValue(QStringLiteral("-stations-/station") + num(k++), g);
    ini.clearGroup(g, false);
    ini.beginGroup(g);
    ini.setValue(QStringLiteral("n"), 0);
    int j = 0;
    for (const CNRTSCHANINFO* c : s->chans) {
      if (!c->selected)
        continue;
      const QString key = QStringLiteral("ch") + num(j++);
      ini.setValue(key, c->chan);
      ini.setValue(key + QStringLiteral(".lcode"), storedLcode(c->lcode));
    }
    // Replaces the 0 set above with the number of channels written; a selected station with no
    // selected channel keeps n = 0.
    ini.setValue(QStringLiteral("n"), j);
    ini.endGroup();
  }
  ini.setValue(QStringLiteral("-stations-/n"), k);
  if (krsets.indivbe)
    ini.moveGroupToTop(QStringLiteral("-config-"));
  // A selection file that cannot be written is not reported.
  ini.save();
}

} // namespace

// Saves nothing while krsets.cmd_times is set. Otherwise commonFile takes precedence over server,
// and with both null nothing happens.
void CNRTSINFO::SaveChannelListToIni(tnrts_server* server, QNSettings* commonFile)
{
  if (krsets.cmd_times)
    return;
  if (commonFile)
    saveCommon(*this, commonFile);
  else if (server)
    saveServer(*this, *server);
}

// Takes the first source that applies: command-line items, then dremol.ini, then the server's own
// file. The first two add stations and channels; the last only marks ones already held.
void CNRTSINFO::LoadChannelListFromIni(bool fromCommonFile, bool timeWindowOnly, tnrts_server* server,
                                       QStringList* cmdItems)
{
  if (cmdItems && !cmdItems->isEmpty()) {
    QString sta, net, chan;
    bool wantLocation = false;
    // Items are a station followed by channel and location pairs: "!IU_ANMO", "BHZ", "00" adds
    // channel BHZ at location 00 to station ANMO of network IU. Further pairs go to the same
    // station until the next "!" item.
    for (const QString& item : *cmdItems) {
      if (item.startsWith(QLatin1Char('!'))) {
        const QString body = item.mid(1);
        // The first underscore ends the network; without one the whole text is the station and the
        // network is empty.
        const int us = body.indexOf(QLatin1Char('_'));
        net = us < 0 ? QString() : body.left(us);
        sta = us < 0 ? body : body.mid(us + 1);
        // A channel still waiting for its location is dropped when a new station begins.
        wantLocation = false;
      } else if (!wantLocation) {
        chan = item;
        wantLocation = true;
      } else {
        // The command line gives no rate, so it is -1.0 for unknown, and whatever is named counts
        // as selected.
        AddStaChan(sta, net, chan, item, -1.0, true, true, nullptr);
        wantLocation = false;
      }
    }
    return;
  }

  if (fromCommonFile) {
    // The file describes a whole inventory, so the old one goes first, along with every pointer
    // into it.
    Clear();
    QNSettings ini(krsets.inidir + QStringLiteral("dremol.ini"), true);
    const int n = ini.value(QStringLiteral("-stations-/n"), 0).toInt();
    for (int k = 0; k < n; ++k) {
      const QString g = ini.value(QStringLiteral("-stations-/station") + num(k), QStringLiteral("???")).toString();
      QString net, sta;
      splitGroup(g, net, sta);
      ini.beginGroup(g);
      const int m = ini.value(QStringLiteral("n"), 0).toInt();
      const bool s = ini.value(QStringLiteral("selected"), 0).toInt() != 0;
      for (int j = 0; j < m; ++j) {
        const QString key = QStringLiteral("ch") + num(j);
        const QString chan = ini.value(key, QString()).toString();
        const QString loc = ini.value(key + QStringLiteral(".lcode"), QString()).toString().trimmed();
        const double rate = ini.value(key + QStringLiteral(".sps"), -1.0).toDouble();
        const bool c = ini.value(key + QStringLiteral(".selected"), 0).toInt() != 0;
        // The station comes into being with its first channel, so a group with n = 0 leaves no
        // station behind.
        AddStaChan(sta, net, chan, loc, rate, s, c, nullptr);
      }
      ini.endGroup();
    }
    return;
  }

  if (!server)
    return;
  QNSettings ini(getIniName(*server, true), true);
  // This overwrites the shared window in krsets, with 0.0 and 1.0 where the file has no values. It
  // comes before the timeWindowOnly return so that such a call still gets the window.
  if (krsets.indivbe) {
    krsets.timebeg = ini.value(QStringLiteral("-config-/timebeg"), 0.0).toDouble();
    krsets.timeend = ini.value(QStringLiteral("-config-/timeend"), 1.0).toDouble();
  }
  if (timeWindowOnly)
    return;
  const int n = ini.value(QStringLiteral("-stations-/n"), 0).toInt();
  for (int k = 0; k < n; ++k) {
    const QString g = ini.value(QStringLiteral("-stations-/station") + num(k), QStringLiteral("???")).toString();
    QString net, sta;
    splitGroup(g, net, sta);
    // Entries the current inventory does not hold are skipped, so the inventory must be loaded
    // before the selection is applied.
    CNRTSSTAINFO* s = LookupStation(sta, net);
    if (!s)
      continue;
    // Flags are only set here, never cleared: what was selected before the call stays selected.
    s->selected = true;
    ini.beginGroup(g);
    const int m = ini.value(QStringLiteral("n"), 0).toInt();
    for (int j = 0; j < m; ++j) {
      const QString key = QStringLiteral("ch") + num(j);
      const QString chan = ini.value(key, QString()).toString();
      const QString loc = ini.value(key + QStringLiteral(".lcode"), QString()).toString().trimmed();
      // The look-up ignores the case of the channel code and lets the trimmed, empty location
      // match a channel held with two blanks.
      if (CNRTSCHANINFO* c = s->LookupChannel(chan, loc))
        c->selected = true;
    }
    ini.endGroup();
  }
}
