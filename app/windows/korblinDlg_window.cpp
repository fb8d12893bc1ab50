// The main window's geometry (the normal geometry kept across maximising,
// the place and width that follow its contents), the sort-order texts of
// its tables, and the configuration and exit buttons.
#include "korblinDlg.h"

#include "configDlg.h"
#include "settings/krsets.h"
#include "support/formatsettings.h"
#include "support/qnsettings.h"
#include "wingeom.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace {

constexpr int minWinWidth = 915;
constexpr int minWinHeight = 405;

} // namespace

void korblinDlg::changeEvent(QEvent* event)
{
  if (property("nomaxevent").toInt() != 0) {
    QMainWindow::changeEvent(event);
    return;
  }
  const bool stateChange = event->type() == QEvent::WindowStateChange;
  bool wasMaximized = false;
  if (stateChange) {
    wasMaximized = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMaximized;
    if (!wasMaximized) {
      // The window's own area, as the settings keep it (frame left out).
      normx = geometry().x();
      normy = geometry().y();
      normw = width();
      normh = height();
      normscreen = QGuiApplication::screens().indexOf(QGuiApplication::screenAt(QPoint(normx, normy)));
    }
  }
  QMainWindow::changeEvent(event);
  if (stateChange && wasMaximized)
    startTimer(50);
}

void korblinDlg::timerEvent(QTimerEvent* event)
{
  killTimer(event->timerId());
  resizeWin(this, normx, normy, normw, normh, normscreen, false, minWinWidth, minWinHeight);
}

void korblinDlg::LoadWindow()
{
  // Without a stored size (a first start) the program chooses the width,
  // and it may grow with what the window shows, until the user sizes it.
  autoWidthPending = true;
  QNSettings ini(krsets.inidir + QStringLiteral("dremol.ini"), true);
  if (!ini.noError())
    return;
  loadWin(this, &ini, QStringLiteral("window"), normx, normy, normw, normh, normscreen, minWinWidth, minWinHeight);
  autoWidthPending = normw <= noWinPos;
}

void korblinDlg::watchGeometry()
{
  // Columns that no longer fit show as a horizontal scroll range: more
  // rows, a vertical scroll bar or wider cells all end there.
  auto later = [this] {
    if (columnsCheckPending)
      return;
    columnsCheckPending = true;
    QMetaObject::invokeMethod(this, [this] { showAllColumns(); }, Qt::QueuedConnection);
  };
  connect(IDC_CHAN->horizontalScrollBar(), &QScrollBar::rangeChanged, this, later);
  connect(IDC_CHAN->horizontalHeader(), &QHeaderView::sectionResized, this, later);
}

bool korblinDlg::event(QEvent* event)
{
  // The layout has handled its request before the window sees it: the
  // window's minimum is the new one here.
  const bool done = QMainWindow::event(event);
  if (event->type() == QEvent::Show) {
    shownMinimum = minimumSize();
    if (autoWidthPending) {
      autoWidthPending = false;
      autoWidth = width();
    }
  } else if (event->type() == QEvent::LayoutRequest) {
    keepMinimumOnScreen();
  }
  return done;
}

bool korblinDlg::placeable() const
{
  return isVisible() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) &&
         property("nomaxevent").toInt() == 0;
}

void korblinDlg::fitPlace(int width, int minWidth)
{
  int x = geometry().x(), y = geometry().y(), w = width, h = height();
  QScreen* s = windowHandle() ? windowHandle()->screen() : nullptr;
  int screen = QGuiApplication::screens().indexOf(s ? s : QGuiApplication::primaryScreen());
  resizeWin(this, x, y, w, h, screen, false, minWidth, minWinHeight);
}

void korblinDlg::keepMinimumOnScreen()
{
  const QSize minimum = minimumSize();
  const bool grew = minimum.width() > shownMinimum.width() || minimum.height() > shownMinimum.height();
  if (!isVisible())
    return;
  shownMinimum = minimum;
  if (!grew || !placeable())
    return;
  // Qt has grown the window to its new minimum where it stood, to the
  // right and down, past the screen's edge as like as not: it moves back
  // onto the screen as a whole. A width the program chose stays its own.
  const bool programs = autoWidth >= 0 && autoWidth < width() && width() == minimum.width();
  fitPlace(width(), minWinWidth);
  if (programs)
    autoWidth = width();
}

void korblinDlg::showAllColumns()
{
  columnsCheckPending = false;
  if (!programSizesWidth() || !placeable())
    return;
  // The viewport has its laid-out width only once the window is shown.
  const int more = IDC_CHAN->horizontalHeader()->length() - IDC_CHAN->viewport()->width();
  if (more <= 0)
    return;
  QScreen* s = windowHandle() ? windowHandle()->screen() : nullptr;
  if (!s)
    return;
  const int frame = frameGeometry().width() - geometry().width();
  const int want = std::min(width() + more, s->availableGeometry().width() - frame);
  if (want <= width())
    return;
  // Kept whole: moved left as far as the wider window needs.
  fitPlace(want, want);
  autoWidth = width();
}

QString korblinDlg::getSorting(QTableWidget* table)
{
  auto* h = qobject_cast<QEHeaderView*>(table->horizontalHeader());
  if (!h)
    return QString();
  QVector<tabsorting> keys;
  h->getSortColumns(keys);
  QString text;
  for (int i = 0; i < keys.size(); ++i) {
    if (i)
      text += QLatin1Char(',');
    text += sysfmt.toString(keys[i].column, 0) + QLatin1Char(',') +
            (keys[i].ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
  }
  return text;
}

void korblinDlg::setSorting(QString& text, QVector<tabsorting>& keys)
{
  QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() < 2) {
    text = QStringLiteral("0,asc");
    parts = text.split(QLatin1Char(','));
  }
  keys.clear();
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    bool ok = false;
    const int column = parts[i].toInt(&ok, 10);
    if (!ok)
      continue;
    tabsorting k;
    k.column = column;
    k.type = 0;
    k.ascending = parts[i + 1].compare(QStringLiteral("asc"), Qt::CaseInsensitive) == 0;
    keys.append(k);
  }
}

void korblinDlg::configButton_clicked()
{
  configDlg dialog(this, nullptr, true, Qt::WindowFlags());
  // OK has written krsets; the texts, time layout and times follow it.
  if (dialog.exec() == QDialog::Accepted)
    languageChange();
}

void korblinDlg::exitButton_clicked()
{
  close();
}
