// The main window: construction, the start choice of the server, and
// destruction.
#include "korblinDlg.h"

#include "datetimeedit.h"
#include "settings/krsets.h"
#include "support/runparams.h"
#include "support/tablecells.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

// The resource object is pulled into the program through this reference;
// its own static initialiser registers the pictures before main and an
// exit-time handler removes them again. The pointer is marked used: an
// optimising build drops an unreferenced static, and with it the reference,
// so the linker would leave the pictures out of the program.
int qInitResources_korblin_Qt();
[[gnu::used]] static int (*const keepResources)() = &qInitResources_korblin_Qt;

// The current main window: set by the constructor and cleared by the destructor, so it is null
// before the window is made and after it is gone.
korblinDlg* mainf = nullptr;
// Scroll bar thickness in pixels from the application's style, read by the constructor before the
// widgets are built.
int sbarwidth = 0;

// A replaceable function pointer rather than a fixed call, so the way a server is queried can be
// exchanged without changing the callers. It starts out as the plain query below.
korblinDlg::serverquery_t korblinDlg::serverquery_g = korblinDlg::defaultServerQuery;

int korblinDlg::defaultServerQuery(CNRTSINFO* info, const tnrts_server& server)
{
  return info->LoadConfigFromServer(server);
}

namespace {

// A null pixmap, as passed for editServ or left by a picture that failed to load, gives a button
// without an icon. Otherwise the icon size is set to the picture's own size, so it is not scaled
// down to the style's default. The dark blue text applies to the active window's palette group.
QPushButton* makeButton(QWidget* parent, const char* name, const QPixmap& icon)
{
  QPushButton* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setCursor(QCursor(Qt::PointingHandCursor));
  if (!icon.isNull()) {
    b->setIcon(QIcon(icon));
    b->setIconSize(icon.size());
  }
  QPalette pal = b->palette();
  pal.setColor(QPalette::Active, QPalette::ButtonText, QColor(0, 0, 128));
  b->setPalette(pal);
  return b;
}

QGroupBox* makeGroup(QWidget* parent, const char* name)
{
  QGroupBox* g = new QGroupBox(parent);
  g->setObjectName(QString::fromLatin1(name));
  return g;
}

QLabel* makeLabel(QWidget* parent, const char* name)
{
  QLabel* l = new QLabel(parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

// The common settings of the window's three tables.
QETableWidget* makeTable(QWidget* parent, const char* name, int columns, const QFont& windowFont,
                         const QFont& smallFont, int rowExtra, bool hideVertical)
{
  // The parent may be null, as it is for the server table, which the combo box takes over later.
  // The header is a QEHeaderView in every table made here, and the constructor's static casts rely
  // on that.
  QETableWidget* t = new QETableWidget(parent);
  t->setObjectName(QString::fromLatin1(name));
  QEHeaderView* h = new QEHeaderView(Qt::Horizontal, t);
  h->setSectionsClickable(true);
  h->setHighlightSections(false);
  // Columns start as narrow as they can be and grow to their header and
  // cells (QEHeaderView), instead of the style's wide default.
  h->setDefaultSectionSize(h->minimumSectionSize());
  t->setHorizontalHeader(h);
  // The columns are added after the header and its default size are in place, because new sections
  // take the default size at the moment they are created.
  t->setColumnCount(columns);
  t->setRowCount(0);
  t->setShowGrid(false);
  t->setTabKeyNavigation(false);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A table whose own font is wider than the window's gets the small font.
  const QString probe = QStringLiteral("WWWWWWWWWW");
  // Ten wide letters stand in for the overall width of a font; comparing point sizes would not
  // tell how wide two different fonts come out.
  if (QFontMetrics(t->font()).horizontalAdvance(probe) > QFontMetrics(windowFont).horizontalAdvance(probe))
    t->setFont(smallFont);
  QHeaderView* v = t->verticalHeader();
  v->setHighlightSections(false);
  // Measured after the font choice above, so the rows fit the font really used. With a line
  // spacing of 15 and rowExtra 4 the rows are 19 pixels high; the channel table passes 8 and gets
  // 23.
  const int rowh = QFontMetrics(t->font()).lineSpacing() + rowExtra;
  v->setMinimumSectionSize(rowh);
  v->setDefaultSectionSize(rowh);
  if (hideVertical)
    v->hide();
  return t;
}

// The server choice's drop-down list is the server table with its header:
// it is made wide enough for every column and tall enough for the header
// and the rows it shows (the combo box measures the rows only); on a
// screen too narrow for the columns it scrolls sideways.
void fitDropDown(QComboBox* box, QTableView* list)
{
  const int frame = 2 * list->frameWidth();
  const int rows = list->model()->rowCount();
  // The vertical scroll bar takes room from the columns, so its width is added when there are more
  // rows than the box shows at once.
  const bool scrolls = rows > box->maxVisibleItems();
  int width = list->horizontalHeader()->length() + frame;
  if (scrolls)
    width += list->verticalScrollBar()->sizeHint().width();
  // The width is capped at the usable part of the screen; without a known screen it stays
  // uncapped.
  if (const QScreen* screen = box->screen())
    width = qMin(width, screen->availableGeometry().width());
  // For example, a 20-pixel header, a frame of 2 and 30 rows of 19 pixels with 10 visible give 20
  // + 2 + 10 * 19 = 212 pixels. An empty list still has room for the header.
  const int height = list->horizontalHeader()->sizeHint().height() + frame +
                     qMin(rows, box->maxVisibleItems()) * list->verticalHeader()->defaultSectionSize();
  list->setMinimumSize(width, height);
}

// A picture that cannot be loaded gives a null pixmap and no error; makeButton then leaves the
// icon out.
QPixmap loadPicture(const char* path)
{
  QPixmap p;
  p.load(QString::fromLatin1(path), "PNG");
  return p;
}

// Writes to value only when the whole text is a decimal number that fits an int. "12" stores 12,
// while "12a" or an empty text returns false and leaves the caller's -1 standing.
bool decimalValue(const QString& text, int& value)
{
  bool ok = false;
  int v = text.toInt(&ok, 10);
  if (ok)
    value = v;
  return ok;
}

} // namespace

// Builds the window in a fixed order: parameters, pictures, widgets, the server and station data,
// the start server, then the handlers that react to a change of server. The later steps use what
// the earlier ones set up, so moving one needs care.
korblinDlg::korblinDlg(QWidget* parent, const char* name, Qt::WindowFlags fl) : QMainWindow(parent, fl)
{
  (void)keepResources;
  mainf = this;
  setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("korblinDlg"));
  sbarwidth = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  nonet = false;
  cursrvrow = -1;

  // The command line is taken in before LoadParams and before the server choice, which searches
  // the same krsets.runparams.
  getrunparams(krsets.runparams);
  tnrts_server server;
  // -1 marks a number that is not set, the same mark chooseStartServer uses for the parts of a
  // server that were not given.
  server.id = -1;
  server.port = -1;
  server.protocol = -1;
  QStringList stations;
  LoadParams(server, stations);

  // The pictures have to be loaded before buildWidgets, because makeButton copies them into the
  // buttons.
  pxlogo = loadPicture(":/res/korblin_16.png");
  pxunselectallsta = loadPicture(":/res/unselectallsta.png");
  pxselectallsta = loadPicture(":/res/selectallsta.png");
  pxselect = loadPicture(":/res/select.png");
  pxfilter = loadPicture(":/res/filter.png");
  pxclear = loadPicture(":/res/clear.png");
  pxgetdata = loadPicture(":/res/getdata.png");
  pxconfig = loadPicture(":/res/config.png");
  pxexit = loadPicture(":/res/exit.png");
  pxquery = loadPicture(":/res/query.png");
  pxquerytime = loadPicture(":/res/querytime.png");
  pxflag = loadPicture(":/res/flag.png");
  pxblank = loadPicture(":/res/blank.png");
  setWindowIcon(QIcon(pxlogo));

  buildWidgets();
  languageChange();

  // These casts hold because makeTable installs a QEHeaderView as the horizontal header of all
  // three tables.
  auto* chanHeader = static_cast<QEHeaderView*>(IDC_CHAN->horizontalHeader());
  chanHeader->setSortColumns(chan_sort);
  chanHeader->setColType(4, 3);
  chanHeader->setColType(5, 1);
  chanHeader->setColType(6, 1);
  auto* servHeader = static_cast<QEHeaderView*>(servers->horizontalHeader());
  servHeader->setSortColumns(serv_sort);
  servHeader->setColType(0, 2);
  servHeader->setColType(3, 2);
  servHeader->setColType(4, 2);
  auto* staHeader = static_cast<QEHeaderView*>(IDC_STA->horizontalHeader());
  staHeader->setSortColumns(sta_sort);

  connect(queryTimeButton, &QPushButton::clicked, this, &korblinDlg::queryTimeButton_clicked);
  connect(queryButton, &QPushButton::clicked, this, &korblinDlg::queryButton_clicked);
  connect(exitButton, &QPushButton::clicked, this, &korblinDlg::exitButton_clicked);
  connect(getDataButton, &QPushButton::clicked, this, &korblinDlg::getDataButton_clicked);
  connect(selectWildButton, &QPushButton::clicked, this, &korblinDlg::selectWildButton_clicked);
  connect(showWildButton, &QPushButton::clicked, this, &korblinDlg::showWildButton_clicked);
  connect(resetButton3, &QPushButton::clicked, this, &korblinDlg::resetButton_clicked);
  connect(configButton, &QPushButton::clicked, this, &korblinDlg::configButton_clicked);
  connectStaTable(true);
  connectChanTable(true);
  connect(SelectAllStaButton, &QPushButton::clicked, this, &korblinDlg::SelectAllStaButton_clicked);
  connect(UnSelectAllStaButton, &QPushButton::clicked, this, &korblinDlg::UnSelectAllStaButton_clicked);
  connect(IDC_CHAN, &QTableWidget::cellDoubleClicked, this, &korblinDlg::OnDblClickChanListTableItem);
  connect(IDC_CHAN, &QETableWidget::mouseRClick, this, &korblinDlg::IDC_CHAN_mouseRClick);

  // The destination was given on the command line, so the box is disabled. It still shows the
  // value in force, set further down from krsets.write_to.
  if (krsets.cmd_dest) {
    destLabel->setEnabled(false);
    dest->setEnabled(false);
  }

  // With cmd_times the window is tied to one server: querying, editing and choosing servers are
  // disabled, the table gets that single row, and the station list from LoadParams is passed on.
  // Otherwise the whole server list is loaded and stationList stays null.
  QStringList* stationList = nullptr;
  if (krsets.cmd_times) {
    queryButton->setEnabled(false);
    editServ->setEnabled(false);
    svs->setEnabled(false);
    addTabRow(servers, server, false);
    stationList = &stations;
  } else {
    LoadServersList();
  }
  nrtsinfo.LoadChannelListFromIni(true, false, &server, stationList);
  LoadStaList();

  // The servers table must be filled by now. The call may replace the contents of server, so the
  // description below and the individual settings after it are taken from the final choice, not
  // from the saved one.
  chooseStartServer(server);
  setSrvDescr(server);

  if (krsets.indivbe && !krsets.cmd_times)
    nrtsinfo.LoadChannelListFromIni(false, true, &server, nullptr);
  SetStartTime(krsets.timebeg);
  SetEndTime(krsets.timeend);
  setSelWC(true);
  setSelWC(false);
  // The box's index is the write_to value itself, so the order of its three entries must not
  // change.
  dest->setCurrentIndex(krsets.write_to);

  // Stored widths are matched by position. A negative entry leaves that column as it is, and a
  // stored list shorter or longer than the table does no harm because both limits are checked.
  for (int i = 0; i < chanwidths.size() && i < IDC_CHAN->columnCount(); ++i)
    if (chanwidths[i] >= 0)
      IDC_CHAN->setColumnWidth(i, chanwidths[i]);
  for (int i = 0; i < servwidths.size() && i < servers->columnCount(); ++i)
    if (servwidths[i] >= 0)
      servers->setColumnWidth(i, servwidths[i]);

  // Connected only now, so that the setCurrentIndex calls in chooseStartServer do not run
  // svs_currentIndexChanged while the window is still being set up. The sorting handlers likewise
  // come after the tables are filled.
  connect(svs, qOverload<int>(&QComboBox::currentIndexChanged), this, &korblinDlg::svs_currentIndexChanged);
  connect(editServ, &QPushButton::clicked, this, &korblinDlg::editServ_clicked);
  connect(servHeader, &QEHeaderView::beforeSorting, this, &korblinDlg::servers_beforeSorting);
  connect(servHeader, &QEHeaderView::afterSorting, this, &korblinDlg::servers_afterSorting);
  connect(staHeader, &QEHeaderView::beforeSorting, this, &korblinDlg::IDC_STA_beforeSorting);
  connect(staHeader, &QEHeaderView::afterSorting, this, &korblinDlg::IDC_STA_afterSorting);
  connect(chanHeader, &QEHeaderView::beforeSorting, this, &korblinDlg::IDC_CHAN_beforeSorting);
  connect(chanHeader, &QEHeaderView::afterSorting, this, &korblinDlg::IDC_CHAN_afterSorting);

  // The keyboard order of the whole window. setTabOrder links two widgets at a time, so the 17
  // entries are chained by 16 calls; a new widget needs just its place in this list.
  QWidget* order[] = {IDC_STA,        SelectAllStaButton, UnSelectAllStaButton, IDC_CHAN, selectWildButton,
                      showWildButton, resetButton3,       queryTimeButton,      configButton, exitButton,
                      startTime,      endTime,            dest,                 getDataButton, editServ,
                      svs,            queryButton};
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i)
    setTabOrder(order[i - 1], order[i]);

  watchGeometry();
  LoadWindow();

  // Starts the download by itself in an automatic run. The zero timer delays it until the event
  // loop runs, when the constructor has returned and the window is complete.
  if (krsets.autorun)
    QTimer::singleShot(0, this, &korblinDlg::getDataButton_clicked);
}

// The parameters are saved first, while the child widgets still exist; Qt deletes them after this
// body. mainf is cleared only if it still points here, so a window made later keeps its own entry.
korblinDlg::~korblinDlg()
{
  SaveParams();
  if (mainf == this)
    mainf = nullptr;
}

void korblinDlg::buildWidgets()
{
  const QFont windowFont = font();
  QFont smallFont = windowFont;
  // A font sized in pixels reports a point size of -1, so the test leaves such a font alone, and a
  // size of 1 does not drop to 0. A 10-point window font gives a small font of 9.
  if (smallFont.pointSize() > 1)
    smallFont.setPointSize(smallFont.pointSize() - 1);

  centralWidget_ = new QWidget(this);
  setCentralWidget(centralWidget_);
  // The status bar is always there, empty while nothing runs: shown only
  // for a query it would push the whole layout up and back, moving the
  // buttons under the pointer.
  statusBar()->show();
  VLayout0 = new QVBoxLayout(centralWidget_);
  VLayout0->setObjectName(QStringLiteral("VLayout0"));
  // Narrow margins and gaps throughout: at the default size on a 1280-pixel
  // screen the channel table has every column in view, and the window's
  // smallest size fits a 1024-pixel screen.
  VLayout0->setContentsMargins(5, 5, 5, 5);
  VLayout0->setSpacing(6);
  HLayout1 = new QHBoxLayout();
  HLayout1->setObjectName(QStringLiteral("HLayout1"));
  HLayout1->setSpacing(0);
  VLayout3 = new QVBoxLayout();
  VLayout3->setObjectName(QStringLiteral("VLayout3"));
  VLayout3->setSpacing(0);
  HLayout2 = new QHBoxLayout();
  HLayout2->setObjectName(QStringLiteral("HLayout2"));
  HLayout2->setSpacing(6);

  // The server list is the drop-down view of "svs" and lives there.
  servers = makeTable(nullptr, "servers", 5, windowFont, smallFont, 4, true);

  groupBox1 = makeGroup(centralWidget_, "groupBox1");
  groupBox1->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
  VLayoutSta = new QVBoxLayout(groupBox1);
  VLayoutSta->setObjectName(QStringLiteral("VLayoutSta"));
  VLayoutSta->setContentsMargins(4, 6, 4, 6);
  VLayoutSta->setSpacing(10);
  IDC_STA = makeTable(groupBox1, "IDC_STA", 2, windowFont, smallFont, 4, true);
  // Fixed sections cannot be dragged by the user, which suits a table whose horizontal scroll bar
  // is switched off below: a column pushed out of view could not be reached by a bar.
  IDC_STA->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  IDC_STA->setAlternatingRowColors(true);
  IDC_STA->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  IDC_STA->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
  SelectAllStaButton = makeButton(groupBox1, "SelectAllStaButton", pxselectallsta);
  SelectAllStaButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  UnSelectAllStaButton = makeButton(groupBox1, "UnSelectAllStaButton", pxunselectallsta);
  UnSelectAllStaButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
  VLayoutSta->addWidget(IDC_STA);
  VLayoutSta->addWidget(SelectAllStaButton);
  VLayoutSta->addWidget(UnSelectAllStaButton);

  groupBox2 = makeGroup(centralWidget_, "groupBox2");
  VLayoutStaChan = new QVBoxLayout(groupBox2);
  VLayoutStaChan->setObjectName(QStringLiteral("VLayoutStaChan"));
  VLayoutStaChan->setContentsMargins(3, 6, 3, 6);
  VLayoutStaChan->setSpacing(10);
  IDC_CHAN = makeTable(groupBox2, "IDC_CHAN", 7, windowFont, smallFont, 8, true);
  IDC_CHAN->setAlternatingRowColors(true);
  selectWildButton = makeButton(groupBox2, "selectWildButton", pxselect);
  showWildButton = makeButton(groupBox2, "showWildButton", pxfilter);
  resetButton3 = makeButton(groupBox2, "resetButton3", pxclear);
  resetButton3->setCheckable(false);
  queryTimeButton = makeButton(groupBox2, "queryTimeButton", pxquerytime);
  HStaChanButtonLayout = new QHBoxLayout();
  HStaChanButtonLayout->setObjectName(QStringLiteral("HStaChanButtonLayout"));
  HStaChanButtonLayout->setSpacing(6);
  HStaChanButtonLayout->addWidget(selectWildButton);
  HStaChanButtonLayout->addWidget(showWildButton);
  HStaChanButtonLayout->addWidget(resetButton3);
  HStaChanButtonLayout->addWidget(queryTimeButton);
  VLayoutStaChan->addWidget(IDC_CHAN);
  VLayoutStaChan->addLayout(HStaChanButtonLayout);

  groupBox3 = makeGroup(centralWidget_, "groupBox3");
  VLayoutTimeDate = new QGridLayout(groupBox3);
  VLayoutTimeDate->setObjectName(QStringLiteral("VLayoutTimeDate"));
  VLayoutTimeDate->setContentsMargins(6, 11, 6, 11);
  VLayoutTimeDate->setSpacing(10);
  timeFormattextLabel = makeLabel(groupBox3, "timeFormattextLabel");
  startTimeLabel = makeLabel(groupBox3, "startTimeLabel");
  startTime = new dateTimeEdit(groupBox3);
  startTime->setObjectName(QStringLiteral("startTime"));
  startTime->SetFormat(0);
  endTimeLabel = makeLabel(groupBox3, "endTimeLabel");
  endTime = new dateTimeEdit(groupBox3);
  endTime->setObjectName(QStringLiteral("endTime"));
  endTime->SetFormat(0);
  destLabel = makeLabel(groupBox3, "destLabel");
  dest = new QComboBox(groupBox3);
  dest->setObjectName(QStringLiteral("dest"));
  dest->setEditable(false);
  // Three entries for write_to 0, 1 and 2. They are added empty, so that the indexes exist before
  // any text is set.
  dest->addItem(QString());
  dest->addItem(QString());
  dest->addItem(QString());
  getDataButton = makeButton(groupBox3, "getDataButton", pxgetdata);
  QWidget* column[] = {timeFormattextLabel, startTimeLabel, startTime, endTimeLabel,
                       endTime,             destLabel,      dest,      getDataButton};
  // The eight controls stand one below the other, in rows 0 to 7 of a single column.
  for (int r = 0; r < 8; ++r)
    VLayoutTimeDate->addWidget(column[r], r, 0);
  // Rows 0 to 6 get at least 20 pixels, row 7 with the download button 44. Row 8 holds no widget,
  // so its 44 pixels are a gap under the button.
  for (int r = 0; r <= 8; ++r) {
    VLayoutTimeDate->setRowMinimumHeight(r, r < 7 ? 20 : 44);
    VLayoutTimeDate->setRowStretch(r, 0);
  }
  // Row 9 is empty and alone has a stretch, so it takes the spare height and the controls stay
  // together at the top.
  VLayoutTimeDate->setRowStretch(9, 1);

  groupBox4 = makeGroup(centralWidget_, "groupBox4");
  HButtonLayout0 = new QHBoxLayout(groupBox4);
  HButtonLayout0->setObjectName(QStringLiteral("HButtonLayout0"));
  HButtonLayout0->setContentsMargins(6, 11, 6, 11);
  HButtonLayout0->setSpacing(6);
  configButton = makeButton(groupBox4, "configButton", pxconfig);
  exitButton = makeButton(groupBox4, "exitButton", pxexit);
  HButtonLayout0->addWidget(configButton);
  HButtonLayout0->addWidget(exitButton);

  queryButton = makeButton(centralWidget_, "queryButton", pxquery);
  queryButton->setDefault(true);
  queryButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);

  servLeft = new QWidget(centralWidget_);
  servLeft->setObjectName(QStringLiteral("servLeft"));
  slLO = new QGridLayout(servLeft);
  slLO->setObjectName(QStringLiteral("slLO"));
  slLO->setContentsMargins(0, 0, 10, 0);
  slLO->setSpacing(0);
  editServ = makeButton(servLeft, "editServ", QPixmap());
  // The empty widgets fill the grid around editServ: one to its left over all three rows, one
  // above and one below it, which keep the button in the middle row.
  slLO->addWidget(new QWidget(servLeft), 0, 0, 3, 1);
  slLO->addWidget(new QWidget(servLeft), 0, 1);
  slLO->addWidget(editServ, 1, 1);
  slLO->addWidget(new QWidget(servLeft), 2, 1);

  servpan = new QWidget(centralWidget_);
  servpan->setObjectName(QStringLiteral("servpan"));
  spLO = new QGridLayout(servpan);
  spLO->setObjectName(QStringLiteral("spLO"));
  spLO->setContentsMargins(0, 0, 0, 0);
  spLO->setHorizontalSpacing(12);
  spLO->setVerticalSpacing(6);
  svs = new QComboBox(servpan);
  svs->setObjectName(QStringLiteral("svs"));
  svs->setEditable(false);
  // The combo box and the table share one model, so a row number means the same server in both;
  // chooseStartServer relies on this. The model must be set before the view, because a
  // QTableWidget refuses to be given another model.
  svs->setModel(servers->model());
  // The closed box shows column 1 of the selected row; the open list shows the whole table.
  svs->setModelColumn(1);
  svs->setView(servers);
  servers->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The list is measured again whenever a column changes width or rows come or go. The table is
  // the context of these connections, so they end when it is destroyed.
  auto fitList = [this] { fitDropDown(svs, servers); };
  connect(servers->horizontalHeader(), &QHeaderView::sectionResized, servers, fitList);
  connect(servers->model(), &QAbstractItemModel::rowsInserted, servers, fitList);
  connect(servers->model(), &QAbstractItemModel::rowsRemoved, servers, fitList);
  svsl1 = makeLabel(servpan, "svsl1");
  svsl2 = makeLabel(servpan, "svsl2");
  svsl3 = makeLabel(servpan, "svsl3");
  spLO->addWidget(svs, 0, 0, 1, 3);
  spLO->addWidget(svsl1, 1, 0);
  spLO->addWidget(svsl2, 1, 1);
  spLO->addWidget(svsl3, 1, 2);

  // Settings and exit stand above the time group in the right-hand column. The stretch of 100
  // against 1 and 1 gives the channel table nearly all extra width, and VLayout0 gives all extra
  // height to the upper part, leaving the server strip below at its own height.
  VLayout3->addWidget(groupBox4);
  VLayout3->addWidget(groupBox3);
  HLayout1->addWidget(groupBox1, 1);
  HLayout1->addWidget(groupBox2, 100);
  HLayout1->addLayout(VLayout3, 1);
  HLayout2->addWidget(servLeft, 1);
  HLayout2->addWidget(servpan, 3);
  HLayout2->addWidget(queryButton, 1);
  VLayout0->addLayout(HLayout1, 1);
  VLayout0->addLayout(HLayout2, 0);
}

// Switching the handler off lets code change station cells without each change being taken for a
// click. A unique connection means that switching it on twice does not make the handler run twice
// per change.
void korblinDlg::connectStaTable(bool on)
{
  if (on)
    connect(IDC_STA, &QTableWidget::cellChanged, this, &korblinDlg::OnClickStaListTableItem, Qt::UniqueConnection);
  else
    disconnect(IDC_STA, &QTableWidget::cellChanged, this, &korblinDlg::OnClickStaListTableItem);
}

// The same switch for the channel table; pair each call with false with a later one with true, or
// clicks on channels go unnoticed.
void korblinDlg::connectChanTable(bool on)
{
  if (on)
    connect(IDC_CHAN, &QTableWidget::cellChanged, this, &korblinDlg::OnClickChanListTableItem,
            Qt::UniqueConnection);
  else
    disconnect(IDC_CHAN, &QTableWidget::cellChanged, this, &korblinDlg::OnClickChanListTableItem);
}

// Takes the saved server in and leaves the selected one in its place. A server named on the
// command line comes first, then the saved one if the table has it, then the box's current row or
// the first, and for an empty table a newly added row. Every path keeps svs, the table's current
// cell and cursrvrow on the same row.
void korblinDlg::chooseStartServer(tnrts_server& server)
{
  // Kept for the way back: server is overwritten with the command line's choice before it is known
  // whether that one loads.
  const tnrts_server saved = server;
  const int rowS = findTabItem(servers, server, false);

  if (!krsets.cmd_times) {
    // A partial server choice from the command line; the hyphen is optional.
    const QVector<trunparam>& rp = krsets.runparams;
    // All parts start as not given, -1 for numbers and null for texts, so that the search can go
    // by the given parts alone.
    tnrts_server p;
    p.id = -1;
    p.name = QString();
    p.address = QString();
    p.port = -1;
    p.protocol = -1;
    bool given = false;
    int i = findrpm(rp, QStringLiteral("s"), 0, true);
    // A value that is not a number counts as not given: p.id stays -1 and given is not set. The
    // port and protocol below are handled the same way.
    if (i >= 0 && decimalValue(rp[i].value, p.id))
      given = true;
    i = findrpm(rp, QStringLiteral("sname"), 0, true);
    if (i >= 0) {
      // A name parameter without a value is turned into a string that is not null, which keeps it
      // apart from the null that stands for no name given.
      p.name = rp[i].value.isNull() ? QStringLiteral("") : rp[i].value;
      given = true;
    }
    i = findrpm(rp, QStringLiteral("saddr"), 0, true);
    if (i >= 0) {
      p.address = rp[i].value;
      given = true;
    }
    i = findrpm(rp, QStringLiteral("sport"), 0, true);
    if (i >= 0 && decimalValue(rp[i].value, p.port))
      given = true;
    i = findrpm(rp, QStringLiteral("sprot"), 0, true);
    if (i >= 0 && decimalValue(rp[i].value, p.protocol))
      given = true;

    if (given) {
      const int rowP = findTabItem(servers, p, true);
      // If the command line names the saved server there is nothing to switch, and the selection
      // further down handles it.
      if (rowP >= 0 && rowP != rowS) {
        server = cserv(rowP);
        if (loadFromServ(&server)) {
          // The constructor loaded channels and stations for the saved server, so both have to be
          // loaded again for this one before it is selected.
          nrtsinfo.LoadChannelListFromIni(false, false, &server, nullptr);
          LoadStaList();
          if (krsets.indivbe) {
            SetStartTime(krsets.timebeg);
            SetEndTime(krsets.timeend);
          }
          svs->setCurrentIndex(rowP);
          servers->setCurrentCell(rowP, 1);
          cursrvrow = rowP;
          return;
        }
        // Loading failed, so the saved server is put back and the choice goes on as if no server
        // had been named.
        server = saved;
      }
    }
  }

  if (rowS >= 0) {
    svs->setCurrentIndex(rowS);
    servers->setCurrentCell(rowS, 1);
    cursrvrow = rowS;
  } else if (servers->rowCount() > 0) {
    // The box may have no current row yet; it gets row 0 so that the cell and cursrvrow below
    // receive a valid row and not -1.
    if (svs->currentIndex() < 0)
      svs->setCurrentIndex(0);
    server = cserv(-1);
    servers->setCurrentCell(svs->currentIndex(), 1);
    cursrvrow = svs->currentIndex();
  } else {
    // The table is empty here, so rowCount is 0. Adding a row gives the box something to select,
    // and the row number returned by addTabRow is used in all three places.
    server = cserv(servers->rowCount());
    const int row = addTabRow(servers, server, false);
    svs->setCurrentIndex(row);
    servers->setCurrentCell(row, 1);
    cursrvrow = row;
  }
}
