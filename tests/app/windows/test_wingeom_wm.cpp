// The main window's place under a real window manager: a private Xvfb
// display with openbox, the program's windows on it through the xcb
// platform. A window manager puts a frame around the window, so frame and
// client positions differ there, unlike offscreen.
//
// The program runs on a display of 1600x1200. The screens of other sizes
// each get a run of this program of their own (--screen=WxH), which runs
// the WmScreen tests only; the tests of the first run start those runs.
#include "mainwin_fixture.h"
#include "peers/isi_server.h"
#include "support/tablecells.h"
#include "support/wholetextstyle.h"
#include "xvfb_display.h"
#include "windows/configDlg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QFileDialog>
#include <QTreeView>
#include <QListView>
#include <QComboBox>

#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>

using mwtest::MainWinTest;

namespace {

QString g_screen;        // WxH of this run's display
QString g_self;          // this program

// What the X server says about a window: its frame as the window manager
// announces it (_NET_FRAME_EXTENTS, around the client window) and the
// work area of the screen (_NET_WORKAREA, or the whole root window).
struct XFrame {
  bool known = false;
  QRect frame, client, workArea;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return a;
}

QVector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t a)
{
  QVector<uint32_t> v;
  if (a == XCB_ATOM_NONE)
    return v;
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, a, XCB_ATOM_CARDINAL, 0, 16), nullptr);
  if (r && r->format == 32) {
    const auto* p = static_cast<const uint32_t*>(xcb_get_property_value(r));
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
      v.append(p[i]);
  }
  free(r);
  return v;
}

// True once the window manager wm runs on the display DISPLAY names: it has
// set _NET_SUPPORTING_WM_CHECK on the root window. Polled, bounded: openbox
// can be slow to start on a busy machine, and a window shown before it runs
// is placed by nobody. False at once when wm has ended.
bool windowManagerRuns(QProcess& wm, int ms)
{
  QElapsedTimer t;
  t.start();
  for (;;) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    bool runs = false;
    if (!xcb_connection_has_error(c)) {
      xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
      const xcb_atom_t a = atom(c, "_NET_SUPPORTING_WM_CHECK");
      if (a != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, a, XCB_ATOM_WINDOW, 0, 1), nullptr);
        runs = r && xcb_get_property_value_length(r) == 4;
        free(r);
      }
    }
    xcb_disconnect(c);
    if (runs)
      return true;
    if (t.elapsed() > ms || wm.waitForFinished(50) || wm.state() != QProcess::Running)
      return false;
  }
}

XFrame xframe(WId id)
{
  XFrame f;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return f;
  }
  const xcb_window_t win = xcb_window_t(id);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const QVector<uint32_t> ext = cardinals(c, win, atom(c, "_NET_FRAME_EXTENTS"));
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
  xcb_translate_coordinates_reply_t* t =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, win, screen->root, 0, 0), nullptr);
  if (ext.size() == 4 && g && t) {
    // left, right, top, bottom
    f.known = true;
    f.client = QRect(t->dst_x, t->dst_y, g->width, g->height);
    f.frame = QRect(t->dst_x - int(ext[0]), t->dst_y - int(ext[2]), g->width + int(ext[0] + ext[1]),
                    g->height + int(ext[2] + ext[3]));
  }
  free(g);
  free(t);
  const QVector<uint32_t> wa = cardinals(c, screen->root, atom(c, "_NET_WORKAREA"));
  f.workArea = wa.size() >= 4 ? QRect(int(wa[0]), int(wa[1]), int(wa[2]), int(wa[3]))
                              : QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
  xcb_disconnect(c);
  return f;
}

// Waits, bounded, until the window manager has framed the window and the X
// server holds the place and size that Qt reports for it, frame included:
// whatever the window manager, the program or the test last did to the
// window has then reached both sides.
bool settled(QWidget& w)
{
  return QTest::qWaitFor(
      [&w] {
        if (!w.isVisible() || w.frameGeometry() == w.geometry())
          return false;
        const XFrame f = xframe(w.winId());
        return f.known && f.client == w.geometry() && f.frame == w.frameGeometry();
      },
      10000);
}

// Runs this program on a display of the given size with the given WmScreen
// tests; their output is shown when they fail.
void runOnScreen(const char* size, const char* tests)
{
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(g_self, {QStringLiteral("--screen=") + size, QStringLiteral("--gtest_filter=") + tests});
  ASSERT_TRUE(p.waitForStarted(10000));
  // Within the CTest bound of this program, as a bound for a hung run only.
  const bool ended = p.waitForFinished(250000);
  const QByteArray out = p.readAll();
  if (!ended)
    p.kill();
  ASSERT_TRUE(ended) << "no end on " << size << ":\n" << out.toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ]")) << out.toStdString();
}

} // namespace

TEST_F(MainWinTest, PositionSurvivesRestartsUnderAWindowManager)
{
  writeIni("[-config-]\nlang=0\n"
           "[window]\nwinstate=norm\nmonitor=0\nwinx=150\nwiny=120\nwinwidth=960\nwinheight=600\n"
           "mx=150\nmy=120\nmwidth=960\nmheight=600\n");
  QRect left;
  for (int start = 0; start < 3; ++start) {
    auto w = make();
    w->show();
    ASSERT_TRUE(settled(*w)) << "start " << start << ": no frame from the window manager";
    // The stored place is the window's own area, inside the frame. A busy
    // window manager may place it a while after it framed it: bounded.
    const QRect want = start == 0 ? QRect(150, 120, 960, 600) : left;
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->geometry() == want; }, 10000))
        << "start " << start << ": " << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
    // Moved by the user: the next start comes back there.
    w->move(w->x() + 33, w->y() + 17);
    ASSERT_TRUE(settled(*w));
    left = w->geometry();
    w.reset();
  }
  const QByteArray ini = readFile("dremol.ini");
  EXPECT_TRUE(ini.contains(QByteArray("winx=") + QByteArray::number(left.x()) + "\n")) << ini.toStdString();
  EXPECT_TRUE(ini.contains(QByteArray("winy=") + QByteArray::number(left.y()) + "\n")) << ini.toStdString();
}

TEST(WmScreens, FirstStartAt1024x768)
{
  runOnScreen("1024x768", "WmScreen.FirstStart*:WmScreen.LanguageSwitch*:WmScreen.ColumnsInView*:WmScreen.FileDialog*");
}

TEST(WmScreens, FirstStartAt1280x800)
{
  runOnScreen("1280x800", "WmScreen.*");
}

class WmScreen : public MainWinTest
{
protected:
  // A start over the settings file ini, the window shown, placed and framed
  // by the window manager; null, with the failure recorded, when it never
  // was.
  std::unique_ptr<korblinDlg> shown(const QByteArray& ini)
  {
    writeIni(ini);
    auto w = make();
    w->show();
    // The window manager activates the window once it has placed it.
    if (!QTest::qWaitForWindowActive(w.get(), 10000) || !settled(*w)) {
      ADD_FAILURE() << "no frame from the window manager";
      return nullptr;
    }
    return w;
  }
};

static QByteArray firstStart(int lang)
{
  return QByteArray("[-config-]\nlang=") + QByteArray::number(lang) + "\n";
}

// No place stored: the window, frame included, lies on the screen, centred,
// three quarters of the screen in size or as small as it can be.
TEST_F(WmScreen, FirstStartShowsTheWholeFrameCentred)
{
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang ? "Russian" : "English");
    auto w = shown(firstStart(lang));
    ASSERT_TRUE(w);
    // The window is fitted again once the window manager has framed it:
    // bounded, until the frame is centred.
    XFrame f;
    auto centred = [&f] {
      const QRect a = f.workArea, r = f.frame;
      return f.known && std::abs((r.left() - a.left()) - (a.right() - r.right())) <= 1 &&
             std::abs((r.top() - a.top()) - (a.bottom() - r.bottom())) <= 1;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return (f = xframe(w->winId())), centred(); }, 10000)) << "not centred";
    ASSERT_TRUE(f.known);
    const QRect area = f.workArea;
    EXPECT_TRUE(area.contains(f.frame)) << "frame " << f.frame.x() << "," << f.frame.y() << " "
                                        << f.frame.width() << "x" << f.frame.height() << " on " << area.width()
                                        << "x" << area.height();
    const int leftGap = f.frame.left() - area.left(), rightGap = area.right() - f.frame.right();
    const int topGap = f.frame.top() - area.top(), bottomGap = area.bottom() - f.frame.bottom();
    EXPECT_LE(std::abs(leftGap - rightGap), 1) << leftGap << " / " << rightGap;
    EXPECT_LE(std::abs(topGap - bottomGap), 1) << topGap << " / " << bottomGap;
    EXPECT_EQ(w->width(), std::max(area.width() * 3 / 4, w->minimumSizeHint().width()));
    EXPECT_EQ(w->height(), std::max(area.height() * 3 / 4, w->minimumSizeHint().height()));
    // The smallest window fits the screen too.
    const QMargins frame(w->geometry().left() - f.frame.left(), w->geometry().top() - f.frame.top(),
                         f.frame.right() - w->geometry().right(), f.frame.bottom() - w->geometry().bottom());
    EXPECT_LE(w->minimumSizeHint().width() + frame.left() + frame.right(), area.width());
    EXPECT_LE(w->minimumSizeHint().height() + frame.top() + frame.bottom(), area.height());
  }
}

// Options -> Language -> Russian -> OK on a window placed by a first start
// in English: the Russian texts need a wider window, which must still lie
// on the screen with its frame, also once a query has filled the tables.
TEST_F(WmScreen, LanguageSwitchKeepsTheFrameOnTheScreen)
{
  auto w = shown(firstStart(0));
  ASSERT_TRUE(w);
  XFrame f;
  // The X server's frame once it has the window's present size.
  auto onScreen = [&] {
    f = xframe(w->winId());
    return f.known && f.frame.size() == w->frameGeometry().size() && f.workArea.contains(f.frame);
  };
  ASSERT_TRUE(QTest::qWaitFor(onScreen, 10000)) << "first start off the screen";

  // The configuration dialog, driven as a user would: Russian, then OK.
  bool sawDialog = false;
  QTimer::singleShot(0, w.get(), [&] {
    auto* d = qobject_cast<configDlg*>(QApplication::activeModalWidget());
    if (!d)
      return;
    sawDialog = true;
    d->chlang->setCurrentIndex(1);
    d->ButtonOK->click();
  });
  w->configButton->click();
  ASSERT_TRUE(sawDialog);
  ASSERT_EQ(krsets.lang, 1);
  auto describe = [&] {
    return QString("frame %1,%2 %3x%4 on %5x%6")
        .arg(f.frame.x()).arg(f.frame.y()).arg(f.frame.width()).arg(f.frame.height())
        .arg(f.workArea.width()).arg(f.workArea.height()).toStdString();
  };
  // The new texts reach the window's minimum through its layout.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->width() >= w->minimumSizeHint().width() && onScreen(); }, 10000))
      << "after the switch: width " << w->width() << ", " << describe();

  // A query fills the tables; the window stays whole on the screen.
  w->queryButton->click();
  ASSERT_EQ(w->IDC_STA->rowCount(), 2);
  w->SelectAllStaButton->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_TRUE(QTest::qWaitFor([&] { return settled(*w) && onScreen(); }, 10000))
      << "after the query: " << describe();
  EXPECT_GE(w->width(), w->minimumSizeHint().width());
}

namespace {

// A SeedLink server's inventory as a query gives it: networks, stations,
// location codes, rates and the span of data of every channel.
int seedLinkInventory(CNRTSINFO* info, const tnrts_server&)
{
  info->Clear();
  const double t0 = 1765800000.0;
  const char* stations[] = {"APE", "KBS", "ESK", "OBN"};
  const char* chans[] = {"BHE", "BHN", "BHZ", "LHZ"};
  for (const char* sta : stations)
    for (const char* chn : chans) {
      CNRTSCHANINFO* c = nullptr;
      info->AddStaChan(sta, "GE", chn, "00", 20.0, false, true, &c);
      c->tbeg = t0 - 86400 * 30;
      c->tend = t0;
    }
  return 1;
}

} // namespace

// A first start, a query, every station selected: all the channel table's
// columns are in view as far as the screen has room, the frame on it.
TEST_F(WmScreen, ColumnsInViewAfterAFirstStartQuery)
{
  korblinDlg::serverquery_g = seedLinkInventory;
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang ? "Russian" : "English");
    auto w = shown(firstStart(lang));
    ASSERT_TRUE(w);
    w->queryButton->click();
    ASSERT_EQ(w->IDC_STA->rowCount(), 4) << mwtest::messages.texts.join('\n').toStdString();
    w->SelectAllStaButton->click();
    ASSERT_EQ(w->IDC_CHAN->rowCount(), 16);

    QTableWidget* t = w->IDC_CHAN;
    QHeaderView* h = t->horizontalHeader();
    XFrame f;
    // Bounded: the columns follow the new rows once the event loop has run,
    // the window follows the columns, the window manager the window.
    auto inView = [&] {
      f = xframe(w->winId());
      if (!f.known || f.frame.size() != w->frameGeometry().size() || !f.workArea.contains(f.frame))
        return false;
      for (int c = 0; c < h->count(); ++c)
        if (h->sectionSize(c) < columnFitWidth(t, c) || h->sectionViewportPosition(c) < 0 ||
            h->sectionViewportPosition(c) + h->sectionSize(c) > t->viewport()->width())
          return false;
      return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(inView, 10000))
        << "columns " << h->length() << " px in a viewport of " << t->viewport()->width() << ", frame "
        << f.frame.x() << "," << f.frame.y() << " " << f.frame.width() << "x" << f.frame.height() << " on "
        << f.workArea.width() << "x" << f.workArea.height();
    EXPECT_FALSE(t->horizontalScrollBar()->isVisible());
    w.reset();
  }

  // A width that the settings hold is the user's: the columns scroll.
  auto w = shown("[-config-]\nlang=0\n[window]\nwinstate=norm\nmonitor=0\nwinx=20\nwiny=20\nwinwidth=915\n"
                 "winheight=600\n");
  ASSERT_TRUE(w);
  w->queryButton->click();
  w->SelectAllStaButton->click();
  QTableWidget* t = w->IDC_CHAN;
  ASSERT_TRUE(QTest::qWaitFor([t] { return t->horizontalScrollBar()->maximum() > 0; }, 10000));
  // The window looks at its columns once the event loop has run.
  QCoreApplication::processEvents();
  EXPECT_EQ(w->width(), 915);
}

// The output file dialog as "Get data" opens it, in both languages: every
// column and every place beside the files whole and in view (the files'
// types too, once the folder is read), the dialog's frame on the screen.
TEST_F(WmScreen, FileDialogShowsItsColumns)
{
  korblinDlg::serverquery_g = seedLinkInventory;
  // A home folder with a name of a usual length, among the places.
  const QByteArray home = qgetenv("HOME");
  const QString longHome = path("seismologist");
  ASSERT_TRUE(QDir().mkpath(longHome));
  qputenv("HOME", longHome.toLocal8Bit());
  // A folder of output files, whose types the Type column shows.
  const QString outDir = path("out");
  ASSERT_TRUE(QDir().mkpath(outDir + "/older runs"));
  for (const char* name : {"run1.mseed", "run2.mseed", "run1.wfdisc"}) {
    QFile f(outDir + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang ? "Russian" : "English");
    auto w = shown(firstStart(lang) + "write_to=2\nwfddir=" + outDir.toLocal8Bit() + "/\n");
    ASSERT_TRUE(w);
    w->queryButton->click();
    w->SelectAllStaButton->click();
    w->SetStartTime(1e9);
    w->SetEndTime(1e9 + 10);
    bool sawDialog = false;
    std::string seen;
    QTimer::singleShot(0, w.get(), [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!d)
        return;
      sawDialog = true;
      auto* tree = d->findChild<QTreeView*>("treeView");
      auto* places = d->findChild<QListView*>("sidebar");
      if (!tree || !places) {
        seen = "no file list or places";
        d->reject();
        return;
      }
      QHeaderView* h = tree->header();
      XFrame f;
      auto whole = [&] {
        f = xframe(d->winId());
        if (!f.known || !f.workArea.contains(f.frame) || h->length() > tree->viewport()->width())
          return false;
        for (int c = 0; c < h->count(); ++c)
          if (!h->isSectionHidden(c) && h->sectionSize(c) < h->sectionSizeHint(c))
            return false;
        // Every file's type whole, once the files are listed.
        if (tree->model()->rowCount(tree->rootIndex()) < 3)
          return false;
        if (h->sectionSize(2) < static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(2))
          return false;
        return places->viewport()->width() >= places->sizeHintForColumn(0);
      };
      if (!QTest::qWaitFor(whole, 10000)) {
        seen = QString("dialog %1x%2, columns %3 px in %4, places %5 px in %6, frame %7,%8 %9x%10, "
                       "%11 files, type %12 px for %13")
                   .arg(d->width()).arg(d->height()).arg(h->length()).arg(tree->viewport()->width())
                   .arg(places->sizeHintForColumn(0)).arg(places->viewport()->width())
                   .arg(f.frame.x()).arg(f.frame.y()).arg(f.frame.width()).arg(f.frame.height())
                   .arg(tree->model()->rowCount(tree->rootIndex())).arg(h->sectionSize(2))
                   .arg(static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(2))
                   .toStdString();
        d->grab().save(QString("/tmp/geom_fd_%1.png").arg(lang));
      }
      d->reject();
    });
    w->getDataButton->click();
    EXPECT_TRUE(sawDialog) << mwtest::messages.texts.join('\n').toStdString();
    EXPECT_EQ(seen, "");
  }
  qputenv("HOME", home);
}

// After a query of a test server and "Update times", at the window's
// first-start size on 1280x800: every column of the channel table in view.
TEST_F(WmScreen, DataTimesInViewAfterUpdateTimes)
{
  ASSERT_EQ(g_screen, QStringLiteral("1280x800"));
  korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;
  nrtsSetIsiRetryWait(20);
  const double t0 = 1765800000.0;
  auto cnf = [](const char* sta, const char* chn, const char* loc) {
    peers::IsiCnf c;
    c.name = {sta, chn, loc};
    c.factor = 40;
    return peers::IacpStep::frame(peers::kIsiCnf, peers::isiCnfBytes(c));
  };
  auto soh = [](const char* sta, const char* chn, const char* loc, double tofs, double tols) {
    peers::IsiSoh s;
    s.name = {sta, chn, loc};
    s.tofs = tofs;
    s.tols = tols;
    return peers::IacpStep::frame(peers::kIsiSoh, peers::isiSohBytes(s));
  };
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang ? "Russian" : "English");
    // More channels than the table has rows in view: the vertical scroll
    // bar takes its share of the width too.
    peers::IacpScript list, times;
    list.steps = {peers::IacpStep::await(peers::kIsiReqCnf)};
    times.steps = {peers::IacpStep::await(peers::kIsiReqSoh)};
    for (int i = 0; i < 40; ++i) {
      const QByteArray chn = "B" + QByteArray(1, char('A' + i / 10)) + QByteArray::number(i % 10);
      list.steps.push_back(cnf("ABCDE", chn.constData(), "00"));
      times.steps.push_back(soh("ABCDE", chn.constData(), "00", t0, t0 + 86400));
    }
    list.steps.push_back(cnf("XYZ", "LHZ", "  "));
    times.steps.push_back(soh("XYZ", "LHZ", "  ", t0 - 3600, t0 + 7200));
    list.steps.push_back(peers::IacpStep::frame(0));
    times.steps.push_back(peers::IacpStep::frame(0));
    peers::IacpServer srv({list, times});
    const QByteArray port = QByteArray::number(srv.port());
    writeIni(QByteArray("[-config-]\nlang=") + QByteArray::number(lang) +
             "\nserverind=1\nserver=127.0.0.1\nport=" + port + "\nprotocol=0\n"
             "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=local ISI\nserver1_port=" + port + "\n");
    auto w = make();
    w->show();
    ASSERT_TRUE(settled(*w));
    w->queryButton->click();
    ASSERT_EQ(w->IDC_STA->rowCount(), 2) << mwtest::messages.texts.join('\n').toStdString();
    w->SelectAllStaButton->click();
    ASSERT_EQ(w->IDC_CHAN->rowCount(), 41);
    w->queryTimeButton->click();
    srv.join();
    EXPECT_TRUE(srv.failures().empty()) << srv.failures()[0];
    ASSERT_FALSE(w->IDC_CHAN->item(0, 5)->text().isEmpty());
    ASSERT_FALSE(w->IDC_CHAN->item(0, 6)->text().isEmpty());

    QTableWidget* t = w->IDC_CHAN;
    QHeaderView* h = t->horizontalHeader();
    // The columns follow new contents once the event loop has run.
    auto fitted = [t, h] {
      for (int c = 0; c < h->count(); ++c)
        if (h->sectionSize(c) != columnFitWidth(t, c))
          return false;
      return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(fitted, 5000));
    EXPECT_TRUE(t->verticalScrollBar()->isVisible());
    for (int c = 0; c < h->count(); ++c) {
      EXPECT_EQ(h->sectionSize(c), columnFitWidth(t, c)) << "column " << c;
      EXPECT_GE(h->sectionViewportPosition(c), 0) << "column " << c;
      EXPECT_LE(h->sectionViewportPosition(c) + h->sectionSize(c), t->viewport()->width()) << "column " << c;
    }
    QScrollBar* bar = t->horizontalScrollBar();
    EXPECT_TRUE(!bar->isVisible() || bar->value() == bar->maximum());
    w.reset();
  }
  nrtsSetIsiRetryWait(0);
}

extern "C" const char* __asan_default_options()
{
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libxcb\nleak:libX11\nleak:QXcb\nleak:libqxcb\nleak:QGuiApplicationPrivate::createPlatformIntegration\n"
         "leak:libfontconfig\nleak:libdbus\n";
}

// A display of its own with openbox on it, then the application over it.
int main(int argc, char** argv)
{
  g_self = QString::fromLocal8Bit(argv[0]);
  g_screen = QStringLiteral("1600x1200");
  bool child = false;
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--screen=", 9) == 0) {
      g_screen = QString::fromLatin1(argv[i] + 9);
      child = true;
      for (int j = i; j < argc; ++j)
        argv[j] = argv[j + 1];
      --argc;
      break;
    }
  QProcess xserver, wm;
  const QString name = startXvfb(xserver, g_screen);
  if (name.isEmpty()) {
    fprintf(stderr, "Xvfb is needed for this test\n");
    xserver.kill();
    xserver.waitForFinished(5000);
    return 1;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", name);
  wm.setProcessEnvironment(env);
  wm.setProcessChannelMode(QProcess::MergedChannels);
  wm.start("openbox", {"--sm-disable"});
  if (!wm.waitForStarted(5000)) {
    fprintf(stderr, "openbox is needed for this test\n");
    xserver.terminate();
    xserver.waitForFinished(5000);
    return 1;
  }
  qputenv("DISPLAY", name.toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  if (!windowManagerRuns(wm, 30000)) {
    fprintf(stderr, "openbox did not take the display (%s): %s\n",
            wm.state() == QProcess::Running ? "running" : "ended", wm.readAll().constData());
    wm.terminate();
    wm.waitForFinished(5000);
    xserver.terminate();
    xserver.waitForFinished(5000);
    return 1;
  }
  int result = 1;
  {
    mwtest::g_argv[0] = argv[0];
    QApplication app(mwtest::g_argc, mwtest::g_argv);
    QCoreApplication::setApplicationName("korblin_Qt");
    QCoreApplication::setApplicationVersion("1.5.0.26");
    QCoreApplication::setOrganizationName("VORNA");
    useWholeTextStyle();
    ::testing::InitGoogleTest(&argc, argv);
    // The WmScreen tests run in the runs of their own screen only.
    std::string filter = ::testing::GTEST_FLAG(filter);
    if (!child)
      filter += filter.find('-') == std::string::npos ? "-WmScreen.*" : ":WmScreen.*";
    ::testing::GTEST_FLAG(filter) = filter;
    result = RUN_ALL_TESTS();
  }
  wm.terminate();
  wm.waitForFinished(5000);
  xserver.terminate();
  xserver.waitForFinished(5000);
  return result;
}
