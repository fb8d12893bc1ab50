// Shared by the main-window tests: a settings folder of its own, the
// process arguments the window reads, a recorder in place of the message
// boxes and a query stand-in that counts what the window asks for.
#ifndef TESTS_APP_MAINWIN_FIXTURE_H
#define TESTS_APP_MAINWIN_FIXTURE_H

#include "windows/korblinDlg.h"
#include "settings/krsets.h"
#include "support/showmess.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace mwtest {

// The window reads the process arguments (QCoreApplication::arguments()),
// which Qt takes from the argc and argv the application was built over;
// the test's main() builds it over these, and setArgs changes them.
inline int g_argc = 1;
inline char* g_argv[32] = {const_cast<char*>("korblin_Qt")};
inline std::vector<std::string> g_store;

inline void setArgs(const std::vector<std::string>& args)
{
  g_store = args;
  g_argc = 1;
  for (std::string& a : g_store)
    if (g_argc < 31)
      g_argv[g_argc++] = a.data();
  g_argv[g_argc] = nullptr;
}

struct Messages {
  QStringList texts;
  QList<int> kinds;
};
inline Messages messages;

inline int recordMessage(QWidget*, QString text, int kind)
{
  messages.texts.append(text);
  messages.kinds.append(kind);
  return 0;
}

struct Queries {
  int result = 1;
  QList<int> ids; // id of every server asked, in order
};
inline Queries queries;

// Answers with stations AAA (BHN, BHZ) and BBB (HHZ) when the result is 1.
inline int fakeQuery(CNRTSINFO* info, const tnrts_server& server)
{
  queries.ids.append(server.id);
  if (queries.result == 1) {
    info->Clear();
    info->AddStaChan("AAA", "", "BHZ", "", 20.0, false, false, nullptr);
    info->AddStaChan("AAA", "", "BHN", "", 20.0, false, false, nullptr);
    info->AddStaChan("BBB", "", "HHZ", "", 100.0, false, false, nullptr);
  }
  return queries.result;
}

// Set by a test, from the GUI thread, to let heldQuery answer.
inline std::atomic<bool> answerNow{false};

// A query that takes its time: it answers as fakeQuery once the test has
// set answerNow (bounded), so that the test sees the window while it waits.
inline int heldQuery(CNRTSINFO* info, const tnrts_server& server)
{
  QElapsedTimer t;
  t.start();
  while (!answerNow && t.elapsed() < 20000)
    QThread::msleep(5);
  return fakeQuery(info, server);
}

class MainWinTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    initkrsets();
    krsets.codec1251 = QTextCodec::codecForName("windows-1251");
    krsets.codecutf8 = QTextCodec::codecForName("UTF-8");
    krsets.appdir = dir.path() + "/";
    krsets.inidir = krsets.appdir;
    messages = Messages();
    queries = Queries();
    oldShow = showmess_g;
    showmess_g = recordMessage;
    oldQuery = korblinDlg::serverquery_g;
    korblinDlg::serverquery_g = fakeQuery;
    setArgs({});
  }

  void TearDown() override
  {
    showmess_g = oldShow;
    korblinDlg::serverquery_g = oldQuery;
    setArgs({});
  }

  void writeFile(const QString& name, const QByteArray& text)
  {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  void writeIni(const QByteArray& text) { writeFile("dremol.ini", text); }

  QByteArray readFile(const QString& name) const
  {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QString path(const QString& name) const { return dir.path() + "/" + name; }

  std::unique_ptr<korblinDlg> make(const std::vector<std::string>& args = {})
  {
    setArgs(args);
    return std::make_unique<korblinDlg>();
  }

  QTemporaryDir dir;
  showmess_t oldShow = nullptr;
  korblinDlg::serverquery_t oldQuery = nullptr;
};

} // namespace mwtest

#endif
