// The main window's texts in English and Russian and the language switch.
#include "korblinDlg.h"
#include "korblinDlg_texts.h"

#include "datetimeedit.h"
#include "settings/krsets.h"
#include "support/qtlanguage.h"
#include "support/showmess.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

// Holds the window's shared message texts and sets every caption, tool tip and table header to the
// language in krsets.lang. languageChange first fills the message strings through a table of
// targets, then relabels the widgets, and last calls the methods that put back what the
// relabelling wiped: the counts, the masks and the network header. The time fields and the column
// widths come after that, as they depend on the new texts. It can run again at any time to switch
// the language of the open window.
QString no_chan_selected;
QString wrong_time_int;
QString choose_file;
QString wfdisc_files;
QString mseed_files;
QString load_confserv_error;
QString load_times_error;
QString load_confserv_incresp;
QString load_confserv_alst;
QString load_confserv_alenc;
QString aluser_empty;
QString al_toolong;
QString port_str;
QString prot_str;
QString iniwrerror;
QString inirderror;
// folderProblem appends ": " and the folder to this text and the next, so neither ends with
// punctuation.
QString outdir_missing;
QString outdir_unwritable;
QString no_output_file;
QString ended_by_signal;
QString querying_esc, query_ended;

namespace {

// One message in both languages. The target is overwritten on each language change and must
// outlive the call; the texts are UTF-8 literals.
struct ttext {
  QString* target;
  const char* en;
  const char* ru;
};

// A label "Name: value" gets a new name and keeps its value; a label
// without ": " is left alone.
void renameDescr(QLabel* label, const QString& name)
{
  const QString text = label->text();
  // The name is replaced up to the first ": ", which stays with the value: "Port: 18000" with the
  // name "Порт" becomes "Порт: 18000".
  const int at = text.indexOf(QStringLiteral(": "));
  if (at >= 0)
    label->setText(name + text.mid(at));
}

} // namespace

// The order matters: the strings in the table come before the labels built from them, and new
// captions come before the calls that extend or measure them.
void korblinDlg::languageChange()
{
  // Qt's own dialogs and buttons speak the program's language too.
  setQtLanguage(krsets.lang);
  setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" v") + QCoreApplication::applicationVersion());
  setWindowIconText(QCoreApplication::applicationName());
  // Zero is English and any other value is Russian, the same rule that setNonet, setSelWC and
  // SetTime follow.
  const bool en = krsets.lang == 0;
  auto tr2 = [en](const char* e, const char* r) { return QString::fromUtf8(en ? e : r); };

  // A new message needs its variable, its extern line in the header and a row here, or it stays
  // empty. Both languages must keep the same placeholders, %1 and %2 in querying_esc, and the
  // spaces at the start of the units and of the progress texts are part of the text.
  const ttext texts[] = {
      {&_mb_istr, "Information", "Информация"},
      {&_mb_wstr, "Warning", "Предупреждение"},
      {&_mb_estr, "Error", "Ошибка"},
      {&_mb_qstr, "Question", "Вопрос"},
      {&no_chan_selected, "No channel selected", "Ни один канал не выбран"},
      {&wrong_time_int, "Wrong time interval", "Неверно задан временной интервал"},
      {&choose_file, "Choose a file", "Выберите файл"},
      {&wfdisc_files, "wfdisc files (*.wfdisc)", "Файлы wfdisc (*.wfdisc)"},
      {&mseed_files, "Mini-Seed files (*.mseed)", "Файлы Mini-Seed (*.mseed)"},
      {&load_confserv_error, "Error loading config from server", "Ошибка при загрузке конфигурации с сервера"},
      {&load_times_error, "Error loading data times from server", "Ошибка при загрузке времён данных с сервера"},
      {&load_confserv_incresp, "Incorrect list of stations & channels (empty or incomplete)",
       "Неправильный список станций и каналов (пустой или незавершённый)"},
      {&load_confserv_alst, "Error checking status of request on ARCLINK server",
       "Ошибка при проверке статуса запроса на сервере ARCLINK"},
      {&load_confserv_alenc, "Status of request is encrypted, decryption not supported",
       "Статус запроса зашифрован, расшифровка не поддерживается"},
      {&aluser_empty, "ARCLINK user is not specified (empty)", "Пользователь ARCLINK не задан (пустой)"},
      {&al_toolong, "ARCLINK user or password is too long (at most 127 characters)",
       "Пользователь или пароль ARCLINK слишком длинный (не более 127 символов)"},
      {&port_str, "Port", "Порт"},
      {&prot_str, "Prot.", "Прот."},
      {&inirderror, "Error while reading ini-file", "Ошибка во время чтения ini-файла"},
      {&iniwrerror, "Error while writing ini-file", "Ошибка во время записи ini-файла"},
      {&outdir_missing, "The output folder does not exist", "Папка для вывода не существует"},
      {&outdir_unwritable, "The output folder cannot be written", "В папку для вывода нельзя записать"},
      {&no_output_file, "No output file was chosen", "Файл для вывода не выбран"},
      {&ended_by_signal, "Ended by signal", "Завершено по сигналу"},
      {&querying_esc, "Querying %1 ... %2 s ... Esc stops", "Запрос к %1 ... %2 с ... Esc прерывает"},
      {&query_ended, "The query was ended; the lists are as they were before it",
       "Запрос прерван; списки остались прежними"},
      {&krsets.txt_timeout, "Connection timeout, no response from server", "Время ожидания истекло, сервер не отвечает"},
      {&krsets.unit_sec, " sec.", " сек."},
      {&krsets.unit_s, "s", "с"},
      {&krsets.unit_min, " min.", " мин."},
      {&krsets.unit_hour, " h.", " ч."},
      {&krsets.unit_bytes, " bytes", " байт"},
      {&krsets.unit_kbytes, " Kbytes", " Кб"},
      {&krsets.unit_mbytes, " Mbytes", " Мб"},
      {&krsets.txt_received, " received", " получено"},
      {&krsets.txt_speed, ", speed: ", ", скорость: "},
      {&krsets.txt_untilfinish, ", until finish: ", ", до конца: "},
  };
  // Only the strings themselves change here. A widget that was given a copy earlier keeps the old
  // language until its text is set again, as is done below.
  for (const ttext& t : texts)
    *t.target = tr2(t.en, t.ru);

  servers->setHorizontalHeaderLabels(
      en ? QStringList{QStringLiteral("#"), QStringLiteral("Server's name"), QStringLiteral("Server's address"),
                       QStringLiteral("Port"), QStringLiteral("Protocol")}
         : QStringList{QString::fromUtf8("№"), QString::fromUtf8("Имя сервера"), QString::fromUtf8("Адрес сервера"),
                       QString::fromUtf8("Порт"), QString::fromUtf8("Протокол")});
  // This drops the count from the title; cntStaChan adds it again further down.
  groupBox1->setTitle(tr2("Stations", "Станции"));
  UnSelectAllStaButton->setText(tr2("Unselect all", "Убрать все"));
  SelectAllStaButton->setText(tr2("Select all", "Выбрать все"));
  // The doubled ampersand is shown as a single one; one alone would mark the next character as a
  // shortcut.
  groupBox2->setTitle(tr2("Stations && Channels", "Станции и каналы"));
  // The plain caption drops the colon and the mask under it, which setSelWC puts back below.
  selectWildButton->setText(tr2("Wildcard Select", "Выбр. по шаблону"));
  showWildButton->setText(tr2("Wildcard Show", "Показ. по шаблону"));
  resetButton3->setText(tr2("Clear\nselection", "Убрать\nвыделение"));
  groupBox4->setTitle(tr2("Configuration", "Конфигурация"));
  groupBox3->setTitle(tr2("Time interval", "Временной интервал"));
  endTimeLabel->setText(tr2("End time", "Время конца"));
  startTimeLabel->setText(tr2("Start time", "Время начала"));
  destLabel->setText(tr2("Write data to...", "Записывать данные в..."));
  // The position carries the meaning, not the text: startJob reads currentIndex and treats 1 as
  // wfdisc and 2 as Mini-Seed. New wording is free, a new order is not. The three entries must
  // exist already, because setItemText adds none.
  dest->setItemText(0, tr2("KVR DB", "БД KVR"));
  dest->setItemText(1, tr2("WFDISC file", "файл WFDISC"));
  dest->setItemText(2, tr2("Mini-Seed file", "файл Mini-Seed"));
  getDataButton->setText(tr2("Get data", "Получить данные"));
  queryButton->setText(tr2("Query\nserver", "Запросить\nсервер"));
  queryTimeButton->setText(tr2("Update\ntimes", "Обновить\nвремена"));
  configButton->setText(tr2("Options", "Настройки"));
  selectWildButton->setToolTip(tr2("Select channels by wildcard", "Выбрать каналы по шаблону"));
  showWildButton->setToolTip(tr2("Show channels by wildcard", "Показывать каналы по шаблону"));
  resetButton3->setToolTip(tr2("Clear selection", "Убрать выделение"));
  dest->setToolTip(tr2("Choose where to write received data", "Выберите, куда нужно записывать полученные данные"));
  getDataButton->setToolTip(tr2("Get data", "Получить данные"));
  queryButton->setToolTip(tr2("Query server", "Запросить сервер"));
  queryTimeButton->setToolTip(tr2("Update times", "Обновить времена"));
  exitButton->setToolTip(tr2("Exit", "Выйти"));
  configButton->setToolTip(tr2("Configure", "Настройки"));
  SelectAllStaButton->setToolTip(tr2("Select all station", "Выбрать все станции"));
  UnSelectAllStaButton->setToolTip(tr2("Unselect all station", "Снять выделение со всех станций"));
  // The network column is left without a caption here, since setNonet decides whether it gets one.
  IDC_STA->setHorizontalHeaderLabels(QStringList{QString(), tr2("Station", "Станция")});
  // The seven captions follow the column order in which addChanToTab fills a row, from network at
  // 0 to the end time at 6.
  IDC_CHAN->setHorizontalHeaderLabels(
      en ? QStringList{QStringLiteral("Net."), QStringLiteral("Station"), QStringLiteral("Channel"),
                       QStringLiteral("Lcode"), QStringLiteral("SpS"), QStringLiteral("Tbeg"), QStringLiteral("Tend")}
         : QStringList{QString::fromUtf8("Сеть"), QString::fromUtf8("Станция"), QString::fromUtf8("Канал"),
                       QStringLiteral("Lcode"), QStringLiteral("SpS"), QString::fromUtf8("Начало данных"),
                       QString::fromUtf8("Конец данных")});
  editServ->setText(tr2("Edit ->", "Редактировать ->"));

  // Has to follow the loop over the table, which gives port_str and prot_str their new words.
  renameDescr(svsl2, port_str);
  renameDescr(svsl3, prot_str);

  // Comes after the two select-all buttons have their new texts, because it measures them for the
  // width of the station column.
  setNonet();
  setSelWC(true);
  setSelWC(false);
  // Both titles were just set without a number, so each gets " (" and its row count appended anew.
  cntStaChan(true);
  cntStaChan(false);
  // Sets the format hint that is measured below. It also reloads both time fields from krsets, so
  // times typed but not yet stored by StoreTimes are replaced by the stored ones.
  SetTime();

  // The right-hand column as wide as the time-format hint and the boxes'
  // contents need: the channel table gets the rest.
  const QMargins m = groupBox3->layout()->contentsMargins();
  // The largest need wins: margins of 9 and 9 with a hint of 150 pixels make 168, so boxes that
  // need 180 and 170 give a width of 180. groupBox3 must have its layout by now.
  const int w = qMax(m.left() + m.right() +
                         QFontMetrics(timeFormattextLabel->font()).horizontalAdvance(timeFormattextLabel->text()),
                     qMax(groupBox3->minimumSizeHint().width(), groupBox4->minimumSizeHint().width()));
  // Equal minimum and maximum widths fix both boxes at w, so they stay aligned and do not stretch
  // with the window.
  groupBox3->setMinimumWidth(w);
  groupBox3->setMaximumWidth(w);
  groupBox4->setMinimumWidth(w);
  groupBox4->setMaximumWidth(w);
}
