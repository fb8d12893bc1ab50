// The configuration dialog over the main window: an ArcLink job on the
// command line brings its own user and password, which the dialog then
// neither edits nor saves.
#include "mainwin_fixture.h"

#include "windows/configDlg.h"
#include "settings/servers.h"

#include <QLineEdit>
#include <QPushButton>

using mwtest::MainWinTest;

namespace {

// Scans the file line by line, remembering the latest section header. The section name is matched
// without regard to case, the key with regard to it and directly before "=". A repeated key gives
// its last value, a missing one an empty string.
QString keyIn(const QByteArray& file, const QString& group, const QString& key)
{
  QString current;
  QString found;
  for (const QString& line : QString::fromLatin1(file).split('\n')) {
    if (line.startsWith('[') && line.endsWith(']'))
      current = line.mid(1, line.size() - 2);
    else if (current.compare(group, Qt::CaseInsensitive) == 0 && line.startsWith(key + "="))
      found = line.mid(key.size() + 1);
  }
  return found;
}

} // namespace

TEST_F(MainWinTest, ArclinkJobKeepsItsUserAndPasswordOutOfTheDialog)
{
  struct Case {
    const char* what;
    int protocol;
    bool job; // the command line gave a complete job and an output kind
    bool locked;
  } cases[] = {
      {"ArcLink job", 3, true, true},
      {"ISI job", 0, true, false},
      {"SeedLink job", 2, true, false},
      {"ArcLink server without a job", 3, false, false},
  };
  writeIni("[-config-]\nlang=0\n");
  auto w = make();
  ASSERT_EQ(mainf, w.get());
  ASSERT_GT(w->servers->rowCount(), 0);
  const int row = w->servers->currentRow() < 0 ? 0 : w->servers->currentRow();
  for (const Case& c : cases) {
    tnrts_server s = getSafeItem(w->servers, row);
    s.protocol = c.protocol;
    setSafeItem(w->servers, row, s, false);
    w->servers->setCurrentCell(row, 0);
    // Both flags have to be set before the dialog below is built. Only protocol 3 together with a
    // job locks the fields; either one alone leaves them editable.
    krsets.cmd_times = krsets.cmd_dest = c.job;
    krsets.aluser = "jobuser";
    krsets.alpsw = "jobpass";
    // Rewritten for each case, so that "typed" saved by one case cannot pass for the result of the
    // next.
    writeIni("[-config-]\naluser=saved\nalpsw=savedpw\n");
    configDlg d(w.get(), nullptr, true);
    EXPECT_EQ(d.alcmdline, c.locked) << c.what;
    EXPECT_EQ(d.aluser->isEnabled(), !c.locked) << c.what;
    EXPECT_EQ(d.alpsw->isEnabled(), !c.locked) << c.what;
    // setText() works on a disabled field too, so even the locked case puts "typed" into krsets on
    // OK, while the file keeps "saved".
    d.aluser->setText("typed");
    d.ButtonOK->click();
    EXPECT_EQ(krsets.aluser, "typed") << c.what;
    const QByteArray now = readFile("dremol.ini");
    EXPECT_EQ(keyIn(now, "-config-", "aluser"), c.locked ? "saved" : "typed") << c.what;
    // The password field is never typed into, so an unlocked dialog saves "jobpass", the value
    // taken from krsets.
    EXPECT_EQ(keyIn(now, "-config-", "alpsw"), c.locked ? "savedpw" : "jobpass") << c.what;
  }
  krsets.cmd_times = krsets.cmd_dest = false;
}
