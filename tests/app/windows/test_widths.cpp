// Widths and places that must hold while the user works, measured with the
// widgets' own font metrics in both languages and with the main window as
// wide as a 1024- and a 1280-pixel screen give it: a click on a table
// header sorts without moving the columns under the pointer, the protocol
// cell of the server-list editor shows its longest name whole, and a
// query's status line moves no part of the layout.
#include "mainwin_fixture.h"

#include "windows/editSrvDlg.h"
#include "settings/servers.h"
#include "support/qetable.h"
#include "support/wholetextstyle.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>

using mwtest::MainWinTest;

namespace {

// A screen's width less a window manager's border.
const int kScreenWidths[] = {1024 - 8, 1280 - 8};

void settleEvents()
{
  for (int i = 0; i < 3; ++i)
    QApplication::processEvents();
}

// Stations with several channels each, every one with data times, all
// shown.
int manyChannels(CNRTSINFO* info, const tnrts_server&)
{
  info->Clear();
  const char* const chans[] = {"BHZ", "BHN", "BHE", "LHZ", "LHN", "LHE", "HHZ"};
  for (const char* sta : {"AAA", "BBBBB", "CC"})
    for (const char* chan : chans) {
      CNRTSCHANINFO* c = nullptr;
      info->AddStaChan(sta, "XX", chan, "00", 20.0, true, false, &c);
      c->tbeg = 1765800000.0;
      c->tend = 1765888496.0;
    }
  return 1;
}

class Widths : public MainWinTest
{
protected:
  void SetUp() override
  {
    MainWinTest::SetUp();
    useWholeTextStyle();
  }

  std::unique_ptr<korblinDlg> shownAt(int lang, int width)
  {
    writeIni(QByteArray("[-config-]\nlang=") + QByteArray::number(lang) +
             "\ntimeformat=4\nchan_sort=1,ASC,2,ASC\nsta_sort=1,ASC\n"
             "[IDA SERVERS]\nserver1=127.0.0.1\nserver1_name=local SeedLink\nserver1_port=18000\n"
             "server1_protocol=2\nserver2=127.0.0.1\nserver2_name=local ISI\nserver2_port=39136\n");
    korblinDlg::serverquery_g = manyChannels;
    auto w = make();
    w->resize(width, 700);
    w->show();
    w->queryButton->click();
    w->SelectAllStaButton->click();
    settleEvents();
    return w;
  }
};

} // namespace

// Each header section clicked in turn: the clicked column keeps its left
// edge, so that a second click at the same place sorts the same column
// again, and no other column changes its width.
TEST_F(Widths, HeaderClickSortsWithoutMovingTheColumns)
{
  for (int lang : {0, 1}) {
    for (int width : kScreenWidths) {
      SCOPED_TRACE(QString("lang %1, width %2").arg(lang).arg(width).toStdString());
      auto w = shownAt(lang, width);
      for (QTableWidget* table : {static_cast<QTableWidget*>(w->IDC_CHAN), static_cast<QTableWidget*>(w->IDC_STA)}) {
        QHeaderView* h = table->horizontalHeader();
        for (int c = 0; c < h->count(); ++c) {
          const int left = h->sectionViewportPosition(c);
          if (left < 0 || left + h->sectionSize(c) > h->viewport()->width())
            continue;  // not in view: no click reaches it
          QVector<int> before;
          for (int s = 0; s < h->count(); ++s)
            before << h->sectionSize(s);
          const QPoint at(left + h->sectionSize(c) / 2, h->height() / 2);
          QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
          settleEvents();
          EXPECT_EQ(h->sectionViewportPosition(c), left) << table->objectName().toStdString() << " column " << c;
          EXPECT_EQ(h->logicalIndexAt(at.x()), c) << table->objectName().toStdString() << " column " << c;
          for (int s = 0; s < h->count(); ++s)
            if (s != c) {
              EXPECT_EQ(h->sectionSize(s), before[s])
                  << table->objectName().toStdString() << " column " << s << " after a click on " << c;
            }
        }
      }
    }
  }
}

// The protocol cell's combo box in the editor as the main window opens it:
// each protocol's name fits the combo's text field.
TEST_F(Widths, ServerListEditorShowsEveryProtocolNameWhole)
{
  for (int lang : {0, 1}) {
    for (int width : kScreenWidths) {
      SCOPED_TRACE(QString("lang %1, width %2").arg(lang).arg(width).toStdString());
      auto w = shownAt(lang, width);
      editSrvDlg editor(w.get(), w->servers);
      editor.resize(w->width() * 3 / 4, w->height() * 3 / 4);
      editor.show();
      settleEvents();
      editor.tab->setCurrentCell(0, 4);
      settleEvents();
      auto* cb = qobject_cast<QComboBox*>(editor.tab->cellWidget(0, 4));
      ASSERT_NE(cb, nullptr);
      for (int i = 0; i < cb->count(); ++i) {
        QStyleOptionComboBox opt;
        opt.initFrom(cb);
        opt.rect = cb->rect();
        opt.editable = cb->isEditable();
        opt.frame = cb->hasFrame();
        const int have =
            cb->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, cb).width() - 2;
        const int need = QFontMetrics(cb->font()).horizontalAdvance(cb->itemText(i));
        EXPECT_GE(have, need) << cb->itemText(i).toStdString();
      }
      const QHeaderView* h = editor.tab->horizontalHeader();
      EXPECT_GE(h->sectionSize(4), h->sectionSizeHint(4));
    }
  }
}

// While a query waits the status bar counts its seconds; the buttons and
// tables stay where they were before it.
TEST_F(Widths, QueryStatusLineMovesNothing)
{
  for (int lang : {0, 1}) {
    for (int width : kScreenWidths) {
      SCOPED_TRACE(QString("lang %1, width %2").arg(lang).arg(width).toStdString());
      auto w = shownAt(lang, width);
      QList<QWidget*> watched{w->queryButton, w->getDataButton, w->queryTimeButton, w->IDC_CHAN, w->IDC_STA};
      auto places = [&] {
        QList<QRect> r;
        for (QWidget* x : watched)
          r << QRect(x->mapTo(w.get(), QPoint(0, 0)), x->size());
        return r;
      };
      const QList<QRect> before = places();
      QList<QRect> during;
      QString shown;
      korblinDlg::serverquery_g = mwtest::heldQuery;
      mwtest::answerNow = false;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, w.get(), [&] {
        if (!w->statusBar()->currentMessage().isEmpty() && during.isEmpty()) {
          settleEvents();
          shown = w->statusBar()->currentMessage();
          during = places();
          mwtest::answerNow = true;
        }
      });
      poll.start(20);
      w->queryButton->click();
      poll.stop();
      settleEvents();
      ASSERT_FALSE(shown.isEmpty());
      EXPECT_EQ(during, before);
      korblinDlg::serverquery_g = manyChannels;
    }
  }
}
