// The configuration dialog's texts in English and Russian. The dialog keeps
// its own language (glang1), so the language combo switches the open dialog
// at once while krsets keeps its value until OK.
#include "configDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace cfgdlg {

// These strings are empty until languageChange fills them, and each switch of language replaces
// them. Code that builds a message or label from them has to read them at the time of use; a copy
// would stay in the old language.
QString iniwrerror;
QString utildir_cap;
QString datadir_cap;
QString odbcad_nsup;
QString dbs_nsup;
QString dbs_nsuph;
// The two halves stand around the total time that altt_valChanged works out, and the unit names
// below go into that time. Each half therefore carries its own spaces and brackets.
QString alchtim;
QString alchtim2;
QString sec_str;
QString min_str;
QString hr_str;
QString choose_dbf;
QString choose_dbf2;
QString run_odbcad;
QString src_odbc;
QString src_file;
QString src_db;
QString sf_mdb;
QString sf_sqlite;
QString sf_if;
QString sf_all;

} // namespace cfgdlg

using namespace cfgdlg;

namespace {

// One text in both languages. The target is a string owned elsewhere that receives the chosen
// text, or null where a table is used for its texts alone, as the data formats further down are.
struct ttext {
  QString* target;
  const char* en;
  const char* ru;
};

} // namespace

// Sets every text of the dialog for glang1. It runs again on each switch of language, so each step
// must be repeatable: texts are replaced and nothing is added twice. The shared strings are filled
// first, because the tooltip for missing drivers, the label of altt_valChanged and the last lines
// of this method are built from them.
void configDlg::languageChange()
{
  // 0 is English and any other value gives Russian, so an unexpected number still yields a
  // complete set of texts.
  const bool en = glang1 == 0;
  // The literals are decoded as UTF-8, which the Cyrillic texts need; reading them as Latin-1
  // would show two wrong characters for each letter.
  auto tr2 = [en](const char* e, const char* r) { return QString::fromUtf8(en ? e : r); };
  const QString app = QCoreApplication::applicationName();

  // The order of information, warning, error, question has to match the caption array in
  // message(), which pairs the two by index.
  mbtitles[0] = tr2("Information", "Информация");
  mbtitles[1] = tr2("Warning", "Предупреждение");
  mbtitles[2] = tr2("Error", "Ошибка");
  mbtitles[3] = tr2("Question", "Вопрос");

  // Each row ties a shared string to its two texts. A new string needs its definition above and a
  // row here, otherwise it stays empty in both languages.
  const ttext texts[] = {
      {&iniwrerror, "Error while writing ini-file", "Ошибка во время записи ini-файла"},
      {&utildir_cap, "Choose the folder where DUVO util is located",
       "Выберите папку, в которой расположена утилита DUVO"},
      {&datadir_cap, "Choose the base folder of KVR's data files", "Выберите базовую папку для файлов данных KVR"},
      {&odbcad_nsup, "Openning ODBC managing utility is not supported in this OS!",
       "Запуск утилиты настройки ODBC-источников не поддерживается в этой операционной системе!"},
      {&dbs_nsup, "Not supported", "Не поддерживается"},
      {&alchtim, "Check ... times (for ", "Проверить ... раз (всего в течение "},
      {&alchtim2, " in total)", ")"},
      {&sec_str, " sec.", " сек."},
      {&min_str, " min.", " мин."},
      {&hr_str, " h.", " ч."},
      {&choose_dbf, "Choose DB's file", "Выберите файл БД"},
      {&choose_dbf2, "Choose DB's file", "Выбрать файл БД"},
      {&run_odbcad, "Run ODBC manager", "Запустить утилиту настройки ODBC"},
      {&src_odbc, "ODBC source", "ODBC-источник"},
      {&src_file, "Database's file", "Файл базы данных"},
      {&src_db, "Database", "База данных"},
      {&sf_mdb, "MS Access databases", "Базы данных MS Access"},
      {&sf_sqlite, "SQlite databases", "Базы данных SQlite"},
      {&sf_if, "Interbase / Firebird databases", "Базы данных Interbase / Firebird"},
      {&sf_all, "All files", "Все файлы"},
  };
  for (const ttext& t : texts)
    *t.target = tr2(t.en, t.ru);
  // This text quotes dbs_nsup and names the program, so it does not fit the table. It must be
  // built after the loop, or it would quote the label in the previous language.
  if (en)
    dbs_nsuph = QStringLiteral("If you see \"") + dbs_nsup +
                QStringLiteral("\" it means that\neither specified DBMS is not installed in this OS\n"
                               "or Qt library used to build ") +
                app + QStringLiteral("\ndoesn't support this DBMS or can't find\nits own \"driver\" for this DBMS");
  else
    dbs_nsuph = QString::fromUtf8("Если видна надпись \"") + dbs_nsup +
                QString::fromUtf8("\", это значит,\nчто указанная СУБД не установлена в этой ОС или\n"
                                  "библиотека Qt, использованная для сборки ") +
                app +
                QString::fromUtf8(",\nне поддерживает эту СУБД или не может найти\nсвой \"драйвер\" этой СУБД");

  // The program's name comes first in English and last in Russian, so the title is put together
  // separately for each language. The caption of rb2 below is made the same way.
  setWindowTitle(en ? app + QStringLiteral(" configuration") : QString::fromUtf8("Настройки ") + app);
  // Tabs are addressed by position, so inserting or moving a page means renumbering these calls.
  // The fifth, number 4, is set further down with the texts that do not depend on the language.
  pg->setTabText(0, tr2("General", "Общие"));
  pg->setTabText(1, tr2("KVR DB", "БД KVR"));
  pg->setTabText(2, tr2("Output 1", "Вывод 1"));
  pg->setTabText(3, tr2("Output 2", "Вывод 2"));

  GroupBox0->setTitle(tr2("Program's interface", "Интерфейс программы"));
  langLabel->setText(tr2("Language", "Язык"));
  indiv_be->setText(tr2("Individual Start and End times", "Раздельное время начала и конца"));
  indiv_be->setToolTip(
      tr2("Start and End time are individual for every server", "Время начала и конца отдельные для каждого сервера"));
  buttonGroup2->setTitle(tr2("Time format", "Формат времени"));
  // The five captions must stay in the order of the values 0 to 4 that ButtonOK_clicked derives
  // from these buttons. Swapping two captions alone would store a format other than the one shown.
  TIMEFORMAT1->setText(tr2("MM.DD.YYYY hour:min:sec", "ММ.ДД.ГГГГ час:мин:сек"));
  TIMEFORMAT2->setText(tr2("YYYY.DDD hour:min:sec", "ГГГГ.ДДД час:мин:сек"));
  TIMEFORMAT3->setText(tr2("hour:min:sec DD/MM/YYYY", "час:мин:сек ДД/ММ/ГГГГ"));
  TIMEFORMAT4->setText(tr2("DD.MM.YYYY hour:min:sec", "ДД.ММ.ГГГГ час:мин:сек"));
  TIMEFORMAT5->setText(tr2("YYYY-MM-DD hour:min:sec", "ГГГГ-ММ-ДД час:мин:сек"));
  buttonGroup3->setTitle(tr2("A folder of DUVO utility", "Директория утилиты DUVO"));
  // The three captions belong to the stored values 0, 1 and 2 of utildirtype, in this order.
  rb1->setText(tr2("Current folder (path \".\")", "Текущая директория (путь \".\")"));
  rb2->setText(en ? app + QStringLiteral("'s folder") : QString::fromUtf8("Директория ") + app);
  rb3->setText(tr2("Selected folder:", "Выбранная директория:"));
  utildirbtn->setToolTip(tr2("Choose a folder", "Выбрать директорию"));

  // Tells the user that the connection on this page was given on the command line. SaveParams does
  // not write the database keys in that case.
  dbover_l->setText(
      tr2("Connection settings overriden by command line", "Настройки подключения заданы в командной строке"));
  useglobalini->setText(tr2("Use global KVR.INI", "Использовать глобальный KVR.INI"));
  dbtype_l->setText(tr2("Connection type", "Тип подключения"));
  dbhost_l->setText(tr2("Address of server", "Адрес сервера"));
  dbport_l->setText(tr2("Server's port", "Порт сервера"));
  dbusr_l->setText(tr2("User", "Пользователь"));
  dbpsw_l->setText(tr2("Password", "Пароль"));
  kvrdatadir_l->setText(tr2("Data's directory", "Директория для данных"));
  usetend->setText(tr2("Use TEND field", "Использовать поле TEND"));
  srcupdbtn->setToolTip(tr2("Update a list of sources", "Обновить список источников"));
  datadirbtn->setToolTip(tr2("Choose a folder", "Выбрать директорию"));

  buttonGroup1->setTitle(tr2("Output byte order (CSS3 and Mini-Seed)", "Порядок байт результата (CSS3 и Mini-Seed)"));
  msonems->setText(tr2("Write to one file", "Записывать в один файл"));
  msonems->setToolTip(tr2("If this checkbox IS NOT set, then data\nof each channel will be written to their own "
                          "separate file",
                          "Если галочка НЕ установлена, то данные\nкаждого канала будут записываться в отдельный файл"));
  msenclab->setText(tr2("Data's encoding for XFER and ISI servers", "Упаковка данных с серверов XFER и ISI"));
  fixst2->setText(tr2("Try to fix data for STEIM2", "Пытаться исправить данные для STEIM2"));
  // STEIM2 packs differences between neighbouring samples, and 30 bits is the widest difference it
  // can hold. A single spike in the data can therefore stop the packing, which is the case this
  // option deals with.
  fixst2->setToolTip(tr2("If the data can't be packed with STEIM2\n(the difference between adjacent values\nis more "
                         "than 30 bits ), then an attempt\nis made to fix anomalous values so that\nSTEIM2 is able to "
                         "pack them",
                         "Если данные не могут быть упакованы STEIM2\n(разница соседних значений превышает 30 бит),\n"
                         "будет сделана попытка исправить аномальные\nзначения, чтобы STEIM2 смог их упаковать"));

  cssGroup1->setTitle(tr2("CSS3 (header file in WFDISC format)", "CSS3 (файл-заголовок формата WFDISC)"));
  cssstaucase->setText(tr2("Codes of stations in uppercase", "Коды станций в верхнем регистре"));
  csschaucase->setText(tr2("Codes of channels in uppercase", "Коды каналов в верхнем регистре"));
  lddatefmtlab->setText(tr2("lddate's format", "Формат lddate"));
  // The tooltip explains the letters used by the two entries set further down. NN stands for
  // minutes there, because MM is already the month.
  lddatefmt->setToolTip(tr2("YYYY - 4-digit year, MM - 2-digit month,\nDD - 2-digit day, DDD - 3-digit day from 1 to "
                            "366,\nNN - 2-digit minute, SS - 2-digit second",
                            "ГГГГ - год из четырёх цифр, ММ - месяц из двух цифр,\nДД - день из двух цифр, ДДД - день "
                            "из трёх цифр от 001 до 366,\nНН - минута из двух цифр, СС - секунда из двух цифр"));
  cssGroup2->setTitle(tr2("CSS3 (file(s) with binary data)", "CSS3 (файл(ы) с бинарными данными)"));
  wfdfmtlab->setText(tr2("Format of data", "Формат данных"));
  // Each format has a pair of names, and the byte order chosen on the other output page picks one
  // of them: 4-byte integers are i4 when little-endian and s4 when big-endian.
  wfdfmtlab2->setText(tr2("i or s, f or t - depending on the chosen byte order (i,f - little-endian; s,t - big-endian)",
                          "i или s, f или t - в зависимости от выбранного порядка байт (i,f - little-endian; s,t - "
                          "big-endian)"));

  aluserlab->setText(tr2("User for ARCLINK server", "Пользователь для сервера ARCLINK"));
  alpswlab->setText(tr2("Password", "Пароль"));
  alyear1lab->setText(tr2("For the list of stations, load stations with data from year",
                          "Для списка станций загружать станции, начиная с года"));
  alyear2lab->setText(tr2("up to year", "по год"));
  aly2now->setText(tr2("Up to today", "По сегодняшний день"));
  // The label for the number of checks is missing from this block because it contains a computed
  // time; altt_valChanged sets it at the end.
  alchperiodlab->setText(tr2("Check if requested data is ready every ... seconds",
                             "Проверять, готовы ли запрошенные данные, каждые ... секунд"));
  ButtonCANCEL->setText(tr2("Cancel", "Отмена"));

  // Entries are retitled in place so that the current one stays.
  const QString langs[2] = {tr2("English (английский)", "Английский (English)"),
                            tr2("Russian (русский)", "Русский (Russian)")};
  // Only the first run adds the entries. Clearing and refilling the list on a later run would
  // bring the current index back to 0, which is English, in the middle of a switch to Russian.
  if (chlang->count() == 0) {
    chlang->addItem(langs[0]);
    chlang->addItem(langs[1]);
  } else {
    // Position 0 has to stay English and 1 Russian, since chlang_currentIndexChanged takes the
    // index as the language number.
    chlang->setItemText(0, langs[0]);
    chlang->setItemText(1, langs[1]);
  }
  // These calls only retitle, so both entries have to exist already. The position is what gets
  // stored in krsets.lddatefmt: 0 for the form with the day of the year, 1 for the plain date.
  lddatefmt->setItemText(0, tr2("YYYY:DDD-HH:NN:SS", "ГГГГ:ДДД-ЧЧ:НН:СС"));
  lddatefmt->setItemText(1, tr2("YYYY-MM-DD", "ГГГГ-ММ-ДД"));
  // The row number is the value kept in krsets.wfdfmt, from 0 for 4-byte integers to 4 for ASCII.
  // Reordering the rows would give a stored setting another meaning.
  const ttext wfd[] = {
      {nullptr, "i4/s4 - 4-byte integers", "i4/s4 - 4-байтные целые"},
      {nullptr, "i2/s2 - 2-byte integers", "i2/s2 - 2-байтные целые"},
      {nullptr, "f8/t8 - 8-byte double floating points", "f8/t8 - 8-байтные числа с плав. точкой"},
      {nullptr, "f4/t4 - 4-byte floating points", "f4/t4 - 4-байтные числа с плав. точкой"},
      {nullptr, "a0 - numbers in ASCII format", "a0 - числа в формате ASCII"},
  };
  // The limit has to equal the number of rows in wfd and the number of entries in the combo box.
  for (int i = 0; i < 5; ++i)
    wfdfmt->setItemText(i, tr2(wfd[i].en, wfd[i].ru));

  // From here on the texts are the same in both languages.
  pg->setTabText(4, QStringLiteral("ARCLINK"));
  msGroup->setTitle(QStringLiteral("Mini-Seed"));
  INTELBYTEORDER->setText(QStringLiteral("little-endian (intel)"));
  SPARCBYTEORDER->setText(QStringLiteral("big-endian (sparc)"));
  ButtonOK->setText(QStringLiteral("OK"));
  utildirbtn->setText(QStringLiteral("..."));
  srcmanbtn->setText(QStringLiteral("..."));
  datadirbtn->setText(QStringLiteral("..."));
  srcupdbtn->setText(QStringLiteral("*"));
  dbtype_h->setText(QStringLiteral("?"));

  // The argument is not used; the call rebuilds the label from the new alchtim, alchtim2 and unit
  // names.
  altt_valChanged(0);
  setDBSlist();
  // The index is read after setDBSlist has run, so the handler gets the entry that is current at
  // that point.
  dbtype_cichanged(dbtype->currentIndex());
  dbtype_u->setText(dbs_nsup);
}
