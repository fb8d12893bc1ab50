// Every window of the program, offscreen at its default size, in both
// languages and every time format: no header section, label, button, field
// or cell is narrower than the style needs for its text (a sortable
// header's sections with their sort mark's room), and columns beyond a
// table's width have a scroll bar. The server choice's drop-down list as
// well, and the main window on a 1024x768 screen. And Qt's own dialogs
// speak the program's language.
#include "mainwin_fixture.h"
#include "../retrieval/test_gdt_fixture.h"

#include "windows/configDlg.h"
#include "windows/editSrvDlg.h"
#include "windows/korbResults.h"
#include "windows/korblinWcard.h"
#include "support/tablecells.h"
#include "support/wholetextstyle.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

using mwtest::MainWinTest;

namespace {

QString widest(const QFontMetrics& fm, const QString& text, int* lines = nullptr)
{
  const QStringList parts = text.split(QLatin1Char('\n'));
  if (lines)
    *lines = parts.size();
  int w = 0;
  QString line;
  for (const QString& p : parts)
    if (fm.size(Qt::TextShowMnemonic, p).width() > w) {
      w = fm.size(Qt::TextShowMnemonic, p).width();
      line = p;
    }
  return line;
}

int textWidth(const QFontMetrics& fm, const QString& text)
{
  return fm.size(Qt::TextShowMnemonic, widest(fm, text)).width();
}

QString nameOf(const QWidget* w)
{
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Every text of top that shows less than it needs, one line each.
QStringList cutTexts(QWidget* top)
{
  QStringList faults;
  auto fault = [&faults](const QWidget* w, const QString& text, int have, int need) {
    faults << QStringLiteral("%1 \"%2\": %3 < %4").arg(nameOf(w), text).arg(have).arg(need);
  };
  QList<QWidget*> all = top->findChildren<QWidget*>();
  all.prepend(top);
  for (QWidget* w : all) {
    if (!w->isVisibleTo(top) || (w != top && !w->isVisible()))
      continue;
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty())
        continue;
      int lines = 1;
      const QString line = widest(fm, l->text(), &lines);
      if (l->wordWrap()) {
        if (l->height() < l->heightForWidth(l->width()))
          fault(l, l->text(), l->height(), l->heightForWidth(l->width()));
      } else {
        const int have = l->contentsRect().width() - 2 * l->margin();
        if (have < textWidth(fm, l->text()))
          fault(l, line, have, textWidth(fm, l->text()));
        if (l->height() < l->sizeHint().height())
          fault(l, l->text(), l->height(), l->sizeHint().height());
      }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text().isEmpty())
        continue;
      QStyleOptionButton opt;
      opt.initFrom(b);
      opt.rect = b->rect();
      const bool check = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
      QStyle::SubElement part = qobject_cast<QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                : check                         ? QStyle::SE_CheckBoxContents
                                                                : QStyle::SE_PushButtonContents;
      const int have = b->style()->subElementRect(part, &opt, b).width();
      int need = textWidth(fm, b->text());
      if (!b->icon().isNull())
        need += b->iconSize().width() + 4;
      if (have < need)
        fault(b, widest(fm, b->text()), have, need);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      if (g->title().isEmpty())
        continue;
      // The box as wide as its contents and its title need, and the title's
      // own place as wide as its drawn text.
      if (g->width() < g->minimumSizeHint().width())
        fault(g, g->title(), g->width(), g->minimumSizeHint().width());
      QStyleOptionGroupBox opt;
      opt.initFrom(g);
      opt.text = g->title();
      opt.textAlignment = g->alignment();
      opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
      if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
      const int have = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g).width();
      if (have < textWidth(fm, g->title()) + 2)
        fault(g, g->title(), have, textWidth(fm, g->title()) + 2);
    } else if (auto* t = qobject_cast<QTabBar*>(w)) {
      if (t->width() < t->sizeHint().width())
        fault(t, t->tabText(0), t->width(), t->sizeHint().width());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      QStyleOptionComboBox opt;
      opt.initFrom(c);
      opt.rect = c->rect();
      opt.editable = c->isEditable();
      opt.frame = c->hasFrame();
      const int have =
          c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width() - 2;
      if (have < textWidth(fm, c->currentText()))
        fault(c, c->currentText(), have, textWidth(fm, c->currentText()));
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
      if (s->width() < s->minimumSizeHint().width())
        fault(s, s->text(), s->width(), s->minimumSizeHint().width());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (qobject_cast<QAbstractSpinBox*>(e->parentWidget()) || qobject_cast<QComboBox*>(e->parentWidget()) ||
          qobject_cast<QAbstractItemView*>(e->parentWidget()->parentWidget()))
        continue;
      const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
      const QMargins m = e->textMargins();
      // Qt keeps two pixels free on either side of the text.
      const int have = e->width() - 2 * frame - 4 - m.left() - m.right();
      const QString shown = e->echoMode() == QLineEdit::Normal ? e->text() : QString();
      if (have < fm.horizontalAdvance(shown))
        fault(e, shown, have, fm.horizontalAdvance(shown));
    } else if (auto* v = qobject_cast<QTableView*>(w)) {
      QHeaderView* h = v->horizontalHeader();
      for (int col = 0; col < h->count(); ++col) {
        if (h->isSectionHidden(col))
          continue;
        const QString head = v->model()->headerData(col, Qt::Horizontal).toString();
        if (!h->isHidden() && h->sectionSize(col) < h->sectionSizeHint(col))
          fault(v, QStringLiteral("header ") + head, h->sectionSize(col), h->sectionSizeHint(col));
        const int need = columnFitWidth(v, col);
        if (v->columnWidth(col) < need)
          fault(v, QStringLiteral("cells of ") + head, v->columnWidth(col), need);
      }
      // Columns beyond the table's width are reached by its scroll bar.
      if (h->length() > v->viewport()->width() && !v->horizontalScrollBar()->isVisible())
        fault(v, QStringLiteral("columns without a scroll bar"), v->viewport()->width(), h->length());
    }
  }
  return faults;
}

#define EXPECT_WHOLE(window)                                                                                  \
  if (const QStringList faults = cutTexts(window); faults.isEmpty()) {                                        \
  } else                                                                                                      \
    ADD_FAILURE() << faults.join("\n").toStdString() << "\n"

void settle()
{
  for (int i = 0; i < 3; ++i)
    QApplication::processEvents();
}

class Readable : public MainWinTest
{
protected:
  // The style the program's main function sets.
  void SetUp() override
  {
    MainWinTest::SetUp();
    useWholeTextStyle();
  }

  // The main window after a query and "Update times": two stations, their
  // channels shown, data times in every row, a channel ticked.
  std::unique_ptr<korblinDlg> queried(int lang, int timeformat)
  {
    writeIni(QByteArray("[-config-]\nlang=") + QByteArray::number(lang) +
             "\ntimeformat=" + QByteArray::number(timeformat) +
             "\nserverind=1\nserver=127.0.0.1\nport=39136\nprotocol=0\nch_mask=BH?\nsh_mask=\n"
             "chan_sort=1,ASC,2,ASC,0,ASC\nsta_sort=1,ASC,0,ASC\n"
             "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=local ISI\nserver1_port=39136\n"
             "server2=127.0.0.1\nserver2_name=local SeedLink\nserver2_port=18000\nserver2_protocol=2\n");
    auto w = make();
    w->queryButton->click();
    for (CNRTSSTAINFO* s : w->nrtsinfo.stations)
      for (CNRTSCHANINFO* c : s->chans) {
        c->tbeg = 1765800000.0; // 15.12.2025 12:00:00
        c->tend = 1765888496.0;
      }
    w->LoadStaList();
    w->SelectAllStaButton->click();
    if (w->IDC_CHAN->rowCount() > 1)
      w->IDC_CHAN->item(1, 0)->setCheckState(Qt::Checked);
    w->show();
    settle();
    return w;
  }
};

TEST_F(Readable, NoTextOfAnyWindowIsCut)
{
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  for (int lang : {0, 1}) {
    for (int tf = 0; tf <= 4; ++tf) {
      const std::string where = "lang " + std::to_string(lang) + ", time format " + std::to_string(tf);
      auto w = queried(lang, tf);
      ASSERT_EQ(krsets.timeformat, tf);
      ASSERT_GT(w->IDC_CHAN->rowCount(), 0);
      ASSERT_FALSE(w->IDC_CHAN->item(0, 5)->text().isEmpty());
      EXPECT_WHOLE(w.get()) << "main window, " << where;
      {
        // The server choice's drop-down list with its sortable header.
        w->svs->showPopup();
        settle();
        QWidget* list = w->servers->window();
        ASSERT_NE(list, w.get());
        ASSERT_TRUE(list->isVisible()) << where;
        EXPECT_WHOLE(list) << "server choice's list, " << where;
        w->svs->hidePopup();
        settle();
      }

      {
        // The server-list editor as the main window opens it.
        editSrvDlg editor(w.get(), w->servers);
        editor.resize(w->width() * 3 / 4, w->height() * 3 / 4);
        editor.show();
        settle();
        EXPECT_WHOLE(&editor) << "server-list editor, " << where;
      }
      {
        korblinWcard wc(w.get());
        wc.setWcard("BH?");
        wc.show();
        settle();
        EXPECT_WHOLE(&wc) << "wildcard dialog, " << where;
      }
      {
        configDlg d(w.get(), nullptr, true);
        d.show();
        for (int page = 0; page < d.pg->count(); ++page) {
          d.pg->setCurrentIndex(page);
          settle();
          EXPECT_WHOLE(&d) << "configuration page " << page << ", " << where;
        }
      }
      {
        // A finished job: one channel with data, one without.
        using namespace gdttest;
        CNRTSINFO info;
        fillInventory(info, {{"ABC", "BHZ", "00", 100.0}, {"ABCDE", "HHN", "", 100.0}});
        peers::IacpServer server(
            {script({peers::isiAck(), int32Frame({"ABC", "BHZ", "00"}, kT0, ramp(100, 7)), complete()})});
        korblinResults r(isiParams(&info, server.port(), out.path(), kT0, kT0 + 100), w.get(), nullptr, false,
                         Qt::WindowFlags());
        r.show();
        ASSERT_TRUE(QTest::qWaitFor([&r] { return r.finishedJob(); }, 10000)) << where;
        settle();
        ASSERT_EQ(r.IDC_CHAN->rowCount(), 2);
        EXPECT_WHOLE(&r) << "results window, " << where;
        // Every column in view, or the window as wide as the screen.
        EXPECT_TRUE(r.IDC_CHAN->horizontalHeader()->length() <= r.IDC_CHAN->viewport()->width() ||
                    r.frameGeometry().width() >= r.screen()->availableGeometry().width())
            << "results window, " << where;
        server.join();
      }
      w.reset();
      {
        // On a 1024x768 screen, with a window manager's frame around the
        // window (a border of a few pixels and a title bar), and at the
        // window's smallest; in the font an X11 display without a desktop's
        // settings gives the program (offscreen has a larger one).
        const QFont font = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        auto x11 = queried(lang, tf);
        const QSize screen1024(1024 - 8, 768 - 32);
        EXPECT_LE(x11->minimumSizeHint().width(), screen1024.width()) << where;
        EXPECT_LE(x11->minimumSizeHint().height(), screen1024.height()) << where;
        x11->resize(screen1024);
        settle();
        EXPECT_WHOLE(x11.get()) << "main window at 1024x768, " << where;
        x11->resize(x11->minimumSizeHint());
        settle();
        EXPECT_WHOLE(x11.get()) << "main window at its smallest, " << where;
        x11.reset();
        QApplication::setFont(font);
      }
    }
  }
}

// The file dialog that asks for the output file, as "Get data" opens it;
// answers its texts and cancels it.
QStringList fileDialogTexts(korblinDlg& w)
{
  QStringList texts;
  QTimer::singleShot(0, &w, [&texts] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d)
      return;
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
      if (auto* l = d->findChild<QLabel*>(QString::fromLatin1(name)))
        texts << l->text();
    if (auto* box = d->findChild<QDialogButtonBox*>())
      for (QAbstractButton* b : box->buttons())
        texts << b->text();
    d->reject();
  });
  w.getDataButton->click();
  return texts;
}

TEST_F(Readable, QtsOwnDialogsSpeakTheProgramsLanguage)
{
  QTranslator qt;
  ASSERT_TRUE(qt.load("qtbase_ru", QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
      << "Qt's Russian catalogue (qttranslations5-l10n) is missing";
  auto ru = [&qt](const char* context, const char* text) {
    const QString t = qt.translate(context, text);
    return t.isEmpty() ? QString::fromLatin1(text) : t;
  };
  const QStringList english{"Look in:", "File name:", "Files of type:", "&Save", "Cancel"};
  const QStringList russian{ru("QFileDialog", "Look in:"), ru("QFileDialog", "File &name:"),
                            ru("QFileDialog", "Files of type:"), ru("QPlatformTheme", "Save"),
                            ru("QPlatformTheme", "Cancel")};
  ASSERT_NE(russian[0], english[0]);

  auto w = queried(1, 0);
  ASSERT_GT(w->NumOfSelectedChan(), 0);
  QStringList texts = fileDialogTexts(*w);
  ASSERT_EQ(texts.size(), 5) << texts.join("|").toStdString();
  EXPECT_EQ(texts.join("|").remove('&'), russian.join("|").remove('&'))
      << texts.join("|").toStdString() << " / " << russian.join("|").toStdString();

  // A switch to English while the program runs takes Qt's texts along.
  krsets.lang = 0;
  QMetaObject::invokeMethod(w.get(), "languageChange");
  texts = fileDialogTexts(*w);
  ASSERT_EQ(texts.size(), 5);
  EXPECT_EQ(texts.join("|").remove('&'), english.join("|").remove('&'));
  // And back again, as often as the user likes.
  krsets.lang = 1;
  QMetaObject::invokeMethod(w.get(), "languageChange");
  QMetaObject::invokeMethod(w.get(), "languageChange");
  krsets.lang = 0;
  QMetaObject::invokeMethod(w.get(), "languageChange");
  EXPECT_EQ(fileDialogTexts(*w).value(0), english[0]);
}

} // namespace
