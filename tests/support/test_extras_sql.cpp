/*
 * Checks how database values turn into text, SQL literals and a compact binary stream, and back.
 * The value tests send tables of cases through vtos(), stov() and the quoting helpers. The
 * ExtrasRecords tests use a SQLite file that SetUp() fills with an ordinary row, a row of nulls
 * and a row of edge values: qact() leaves the query on its first row, writerec2stream() writes the
 * current row, and readrecstream() reads it into a record whose field types tell it what to
 * expect. The stream holds neither types nor the text encoding, so the reader must be given those
 * the writer used.
 */
#include "support/extras/recstream.h"
#include "support/extras/sqlvalues.h"
#include "../common/qt_print.h"

#include "support/formatsettings.h"
#include "support/query.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextCodec>

#include <ostream>

// The type argument decides the form, not the type the variant holds: the number 12 asked for as
// String gives a quoted '12'. With sql set, null becomes the word null, apostrophes are doubled
// and dates stand between # signs with the month first. Without it null is empty text. A false
// result leaves the output as it was.
TEST(ExtrasSqlValues, ValuesAsTextAndLiterals)
{
  // Rounding takes halves away from zero, -2.5 giving -3, and 2.4999999996 is near enough to the
  // half to give 3. A DateTime at 00:00:00 loses its clock in a literal even with 300 ms, and a
  // Time literal carries 12/30/1899 as its date.
  struct Case {
    QVariant value;
    QVariant::Type type;
    bool sql, round;
    bool ok;
    const char* text;
  } cases[] = {
      {QVariant(QVariant::Int), QVariant::Int, true, false, true, "null"},
      {QVariant(QVariant::String), QVariant::Date, false, false, true, ""},
      {QVariant(true), QVariant::Bool, true, false, true, "1"},
      {QVariant("0"), QVariant::Bool, false, false, true, "0"},
      {QVariant("3.5"), QVariant::Int, false, false, false, "untouched"},
      {QVariant("3.5"), QVariant::Int, false, true, true, "4"},
      {QVariant("-2.5"), QVariant::Int, true, true, true, "-3"},
      {QVariant("2.4999999996"), QVariant::Int, false, true, true, "3"},
      {QVariant("abc"), QVariant::Int, false, true, false, "untouched"},
      {QVariant(qlonglong(-9000000000LL)), QVariant::LongLong, false, false, true, "-9000000000"},
      {QVariant(qulonglong(18446744073709551615ULL)), QVariant::ULongLong, false, false, true,
       "18446744073709551615"},
      {QVariant(-1), QVariant::UInt, false, false, true, "4294967295"},
      {QVariant(1.5), QVariant::Double, true, false, true, "1.5"},
      {QVariant(2.0), QVariant::Double, false, false, true, "2"},
      {QVariant(1.123456789), QVariant::Double, false, false, true, "1.12345679"},
      {QVariant("x"), QVariant::Double, false, true, false, "untouched"},
      {QVariant(QDate(2024, 3, 5)), QVariant::Date, true, false, true, "#3/5/2024#"},
      {QVariant(QDate(2024, 3, 5)), QVariant::Date, false, false, true, "05.03.2024"},
      {QVariant(QDateTime(QDate(2024, 3, 5), QTime(13, 4, 5))), QVariant::DateTime, true, false, true,
       "#3/5/2024 13:04:05#"},
      {QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0, 300))), QVariant::DateTime, true, false, true,
       "#3/5/2024#"},
      {QVariant(QDateTime(QDate(2024, 3, 5), QTime(13, 4, 5))), QVariant::DateTime, false, false, true,
       "05.03.2024 13:04:05"},
      {QVariant(QTime(7, 5, 9)), QVariant::Time, true, false, true, "#12/30/1899 07:05:09#"},
      {QVariant(QTime(7, 5, 9)), QVariant::Time, false, false, true, "07:05:09"},
      {QVariant("notadate"), QVariant::Date, true, false, false, "untouched"},
      {QVariant("O'Neil"), QVariant::String, true, false, true, "'O''Neil'"},
      {QVariant("O'Neil"), QVariant::String, false, false, true, "O'Neil"},
      {QVariant(12), QVariant::String, true, false, true, "'12'"},
  };
  for (const Case& c : cases) {
    QString text = "untouched";
    EXPECT_EQ(vtos(c.value, c.type, text, &stdfmt, c.sql, c.round), c.ok) << c.text;
    EXPECT_EQ(text, QString(c.text)) << c.text;
  }
}

// stov() can succeed without a value: empty text for a Date gives a null Int, and so do 3.7 and
// abc for an Int when rounding is off. With rounding on, 3.7 gives 4 and abc is refused. A comma
// and a point both serve as the decimal sign.
TEST(ExtrasSqlValues, TextToValues)
{
  struct Case {
    const char* text;
    QVariant::Type type;
    bool round;
    bool ok;
    QVariant want;
  } cases[] = {
      {"", QVariant::Date, false, true, QVariant(QVariant::Int)},
      {"1,5", QVariant::Double, false, true, QVariant(1.5)},
      {"1.5", QVariant::Double, false, true, QVariant(1.5)},
      {"3.7", QVariant::Int, false, true, QVariant(QVariant::Int)},
      {"3.7", QVariant::Int, true, true, QVariant(4)},
      {"-2.6", QVariant::LongLong, true, true, QVariant(qlonglong(-3))},
      {"abc", QVariant::Int, false, true, QVariant(QVariant::Int)},
      {"42", QVariant::UInt, false, true, QVariant(uint(42))},
      {"05.03.2024", QVariant::Date, false, true, QVariant(QDate(2024, 3, 5))},
      {"07:05:09", QVariant::Time, false, true, QVariant(QTime(7, 5, 9))},
      {"05.03.2024 07:05:09", QVariant::DateTime, false, true, QVariant(QDateTime(QDate(2024, 3, 5), QTime(7, 5, 9)))},
      {"text", QVariant::String, false, true, QVariant("text")},
  };
  for (const Case& c : cases) {
    QVariant v("untouched");
    QString error = "old";
    EXPECT_EQ(stov(c.text, c.type, v, &stdfmt, error, c.round), c.ok) << c.text;
    // QVariant's == may convert one side first, so type and null state are compared on their own;
    // a null Int and 0 could otherwise pass as equal.
    EXPECT_EQ(v, c.want) << c.text;
    EXPECT_EQ(v.type(), c.want.type()) << c.text;
    EXPECT_EQ(v.isNull(), c.want.isNull()) << c.text;
    EXPECT_TRUE(error.isEmpty()) << c.text;
  }

  const QString tail = QString::fromUtf8(")!\nИзменение не будет записано в базу данных.");
  struct Bad {
    const char* text;
    QVariant::Type type;
    bool round;
    const char* description;
  } bad[] = {
      {"x1", QVariant::Double, false, "вещественное число"},
      {"abc", QVariant::Int, true, "вещественное число, округлённое до целого"},
      {"31.02.2024", QVariant::Date, false, "дата в формате \"день.месяц.год\""},
      {"25:00:00", QVariant::Time, false, "время в формате \"час:минута:секунда\""},
      {"05.03.2024", QVariant::DateTime, false, "дата/время в формате \"день.месяц.год час:минута:секунда\""},
  };
  // On failure the target keeps its value and the error holds a whole message that quotes the
  // rejected text and describes the wanted form. A DateTime without a clock is refused.
  for (const Bad& b : bad) {
    QVariant v("untouched");
    QString error;
    EXPECT_FALSE(stov(b.text, b.type, v, &stdfmt, error, b.round)) << b.text;
    EXPECT_EQ(v, QVariant("untouched")) << b.text;
    EXPECT_EQ(error, QString::fromUtf8("Введённое значение (\"") + b.text +
                         QString::fromUtf8("\") не подходит\nдля ячейки этого типа (") +
                         QString::fromUtf8(b.description) + tail)
        << b.text;
  }
}

// An apostrophe is doubled inside its literal, but a double quote and a backtick are cut out and
// joined on as character codes 34 and 96. No empty literal is put beside such a character, so two
// double quotes in a row give two codes directly joined; only empty text gives ''.
TEST(ExtrasSqlValues, QuotedStringsAndConditions)
{
  struct Case {
    const char* text;
    const char* oracle;
    const char* odbc;
  } cases[] = {
      {"", "''", "''"},
      {"O'Neil", "'O''Neil'", "'O''Neil'"},
      {"a\"b", "'a'||chr(34)||'b'", "'a'+{fn CHAR(34)}+'b'"},
      {"`xy", "chr(96)||'xy'", "{fn CHAR(96)}+'xy'"},
      {"ab\"", "'ab'||chr(34)", "'ab'+{fn CHAR(34)}"},
      {"a\"\"b", "'a'||chr(34)||chr(34)||'b'", "'a'+{fn CHAR(34)}+{fn CHAR(34)}+'b'"},
      {"x'`y\"", "'x'''||chr(96)||'y'||chr(34)", "'x'''+{fn CHAR(96)}+'y'+{fn CHAR(34)}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oraclequotedstr(c.text), QString(c.oracle)) << c.text;
    EXPECT_EQ(odbcquotedstr(c.text), QString(c.odbc)) << c.text;
  }

  EXPECT_EQ(fld2sql("sta", QVariant(), true), QString("(sta is null or sta='?" "?')"));
  EXPECT_EQ(fld2sql("sta", QVariant("??"), true), QString("(sta is null or sta='?" "?')"));
  EXPECT_EQ(fld2sql("sta", QVariant(""), true), QString("sta=''"));
  EXPECT_EQ(fld2sql("sta", QVariant("O'N"), true), QString("sta='O''N'"));
  EXPECT_EQ(fld2sql("sta", QVariant(QVariant::String), false), QString("sta is null"));
  EXPECT_EQ(fld2sql("sta", QVariant("??"), false), QString("sta='?" "?'"));
  EXPECT_EQ(fld2sql("n", QVariant(5), false), QString("n='5'"));
}

// A real SQLite file in a temporary folder.
class ExtrasRecords : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(dir.isValid());
    {
      // The inner block ends the life of this handle, so that it does not hold the connection when
      // TearDown() removes it.
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "extras");
      db.setDatabaseName(dir.filePath("r.db"));
      ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    query = new QSqlQuery(QSqlDatabase::database("extras"));
    QString err;
    for (const char* sql :
         {"CREATE TABLE t (id integer primary key, i integer, d double, s varchar(20), b blob, f boolean)",
          "INSERT INTO t VALUES (1, -5, 1.25, 'Жук', X'00FF41', 0)",
          "INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL, NULL)",
          "INSERT INTO t VALUES (3, 2147483647, -0.5, '', X'7E', 1)"})
      ASSERT_TRUE(qact(query, sql, err, true, false)) << sql << err.toStdString();
  }
  // The query must be gone before removeDatabase(), or Qt warns that the connection is still in
  // use. The global flag is reset here because a failed ASSERT leaves the test body at once,
  // before any line at its end could do it.
  void TearDown() override
  {
    u_quoteparam = false;
    delete query;
    QSqlDatabase::database("extras").close();
    QSqlDatabase::removeDatabase("extras");
  }
  // Every row of the SELECT into one stream.
  QByteArray streamRows(bool utf8)
  {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    QString err;
    EXPECT_TRUE(qact(query, "SELECT i, d, s, b, f FROM t ORDER BY id", err, true, false));
    // qact() has already stepped onto the first row, so the row is written before next() is
    // called; a plain while loop on next() would lose it.
    do {
      EXPECT_TRUE(writerec2stream(&out, query, utf8, err)) << err.toStdString();
      EXPECT_TRUE(err.isEmpty());
    } while (query->next());
    return bytes;
  }
  QTemporaryDir dir;
  QSqlQuery* query = nullptr;
};

// Copies the bytes as they lie in memory, so the result is little-endian only on a little-endian
// machine.
static QByteArray le32(qint32 v)
{
  return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

static QByteArray le64(double v)
{
  return QByteArray(reinterpret_cast<const char*>(&v), 8);
}

TEST_F(ExtrasRecords, RowsRoundTripByteForByte)
{
  const QByteArray bytes = streamRows(true);
  const QByteArray zhuk = QString::fromUtf8("Жук").toUtf8();
  // Each field starts with a flag byte: 0 means a value follows, 1 means null and nothing follows.
  // An Int takes 4 bytes, a Double 8, a Bool 1; text and blobs take a 4-byte length and then their
  // bytes. An empty string is thus five zero bytes, while a null is the single byte 1. The blob
  // needs an explicit size because it begins with a zero byte.
  const QByteArray want = QByteArray(1, 0) + le32(-5) + QByteArray(1, 0) + le64(1.25) + QByteArray(1, 0) +
                          le32(zhuk.size()) + zhuk + QByteArray(1, 0) + le32(3) + QByteArray("\x00\xFF\x41", 3) +
                          QByteArray(2, 0)  // bool false: flag and value
                          + QByteArray(5, 1)  // the row of nulls
                          + QByteArray(1, 0) + le32(2147483647) + QByteArray(1, 0) + le64(-0.5) +
                          QByteArray(1, 0) + le32(0) + QByteArray(1, 0) + le32(1) + "~" + QByteArray(1, 0) +
                          QByteArray(1, 1);
  EXPECT_EQ(bytes.toHex().toStdString(), want.toHex().toStdString());
  EXPECT_EQ(zhuk.size(), 6);  // a UTF-8 length counts bytes

  QSqlRecord rec = query->record();
  QDataStream in(bytes);
  QString err = "old";
  ASSERT_TRUE(readrecstream(&in, &rec, true, err));
  EXPECT_TRUE(err.isEmpty());
  EXPECT_EQ(rec.value(0), QVariant(-5));
  EXPECT_EQ(rec.value(1), QVariant(1.25));
  EXPECT_EQ(rec.value(2), QVariant(QString::fromUtf8("Жук")));
  EXPECT_EQ(rec.value(3), QVariant(QByteArray("\x00\xFF\x41", 3)));
  EXPECT_EQ(rec.value(4), QVariant(false));
  ASSERT_TRUE(readrecstream(&in, &rec, true, err));
  for (int i = 0; i < rec.count(); ++i)
    EXPECT_TRUE(rec.isNull(i)) << i;
  // With the flag set, text comes back between apostrophes, so the empty string reads as two of
  // them; the Int and the Bool are unchanged.
  u_quoteparam = true;
  ASSERT_TRUE(readrecstream(&in, &rec, true, err));
  EXPECT_EQ(rec.value(0), QVariant(2147483647));
  EXPECT_EQ(rec.value(2), QVariant("''"));
  EXPECT_EQ(rec.value(4), QVariant(true));
  EXPECT_TRUE(in.atEnd());
  // Running out of data is a plain false with an empty message, unlike a type that cannot be read,
  // which gets a text. A record without fields has nothing to read and succeeds even at the end.
  EXPECT_FALSE(readrecstream(&in, &rec, true, err));  // nothing left
  EXPECT_TRUE(err.isEmpty());

  QSqlRecord none;
  EXPECT_TRUE(readrecstream(&in, &none, true, err));

  // A device that takes no bytes: the write is reported as failed.
  QByteArray fixed;
  QBuffer readOnly(&fixed);
  ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
  QDataStream out(&readOnly);
  ASSERT_TRUE(qact(query, "SELECT i, s FROM t WHERE id = 1", err, true, false));
  err = "old";
  EXPECT_FALSE(writerec2stream(&out, query, true, err));
  EXPECT_TRUE(err.isEmpty());
}

TEST_F(ExtrasRecords, CodePageTextCountsCharacters)
{
  const QByteArray bytes = streamRows(false);
  const QByteArray cp = QTextCodec::codecForName("windows-1251")->fromUnicode(QString::fromUtf8("Жук"));
  // The offset is 15: 5 bytes for the Int, 9 for the Double and 1 for the flag of the text. The
  // length is 3 for three one-byte letters, where UTF-8 has 6.
  EXPECT_EQ(bytes.mid(1 + 4 + 1 + 8 + 1, 4 + 3), le32(3) + cp);

  // Written as UTF-8, read as windows-1251: the bytes decoded as such.
  const QByteArray utf = streamRows(true);
  QSqlRecord rec = query->record();
  QDataStream in(utf);
  QString err;
  // A wrong encoding flag goes unnoticed: the length 6 fits both readings, and the six UTF-8 bytes
  // become six windows-1251 characters.
  ASSERT_TRUE(readrecstream(&in, &rec, false, err));
  EXPECT_EQ(rec.value(2).toString(),
            QTextCodec::codecForName("windows-1251")->toUnicode(QString::fromUtf8("Жук").toUtf8()));
}

TEST_F(ExtrasRecords, ShortAndImpossibleStreamsAreRefused)
{
  const QByteArray bytes = streamRows(true);
  QSqlRecord rec = query->record();
  // The sum is the size of the first row, 35 bytes: Int 5, Double 9, text 11, blob 8, Bool 2. A
  // shorter piece is refused whether it ends inside a value, inside a length or between fields.
  const int firstRow = 1 + 4 + 1 + 8 + 1 + 4 + 6 + 1 + 4 + 3 + 2;
  for (int cut = 0; cut < firstRow; ++cut) {
    QDataStream in(bytes.left(cut));
    QString err = "old";
    EXPECT_FALSE(readrecstream(&in, &rec, true, err)) << cut;
    EXPECT_TRUE(err.isEmpty()) << cut;
  }

  // A text length beyond the bytes left, or negative, asks for nothing.
  for (qint32 n : {qint32(0x7FFFFFFF), qint32(7), qint32(-1), qint32(-2147483647 - 1)}) {
    // Six bytes follow the length, so 7 is the smallest one that does not fit. After the refusal
    // the outputs are emptied, unlike stov(), which leaves its target alone.
    const QByteArray s = QByteArray(1, 0) + le32(n) + "abcdef";
    QDataStream in(s);
    QVariant v("old");
    QString err = "old";
    EXPECT_FALSE(readvariantstream(&in, QVariant::String, v, true, err)) << n;
    EXPECT_FALSE(v.isValid());
    EXPECT_TRUE(err.isEmpty());
    QDataStream in2(s);
    QString text = "old";
    EXPECT_FALSE(readvarstream(&in2, QVariant::ByteArray, text, true, err)) << n;
    EXPECT_TRUE(text.isEmpty());
  }
  QDataStream in(QByteArray(1, 0) + QByteArray("\x01\x02", 2));
  QVariant v;
  QString err;
  EXPECT_FALSE(readvariantstream(&in, QVariant::Double, v, true, err));
  QDataStream empty(QByteArray{});
  EXPECT_FALSE(readvariantstream(&empty, QVariant::Int, v, true, err));
}

// Both readers take the same bytes: one gives a typed value, the other its text in the system's
// formats, which is why the expected texts are made with sysfmt. Dates travel as a Double day
// count, 45356.5 being 05.03.2024 12:00, and a Time is the fraction alone. A Bool byte of 2 is
// true, and the four bytes of -1 read as UInt give 4294967295.
TEST(ExtrasRecordValues, OneValueAsVariantAndText)
{
  struct Case {
    QVariant::Type type;
    QByteArray bytes;
    QVariant value;
    QString text;
  } cases[] = {
      {QVariant::Bool, QByteArray("\x00\x02", 2), QVariant(true), "true"},
      {QVariant::Bool, QByteArray("\x00\x00", 2), QVariant(false), "false"},
      {QVariant::Int, QByteArray(1, 0) + le32(-7), QVariant(-7), "-7"},
      {QVariant::UInt, QByteArray(1, 0) + le32(-1), QVariant(uint(4294967295u)), "4294967295"},
      {QVariant::Double, QByteArray(1, 0) + le64(2.5), QVariant(2.5), sysfmt.toString(2.5, 8)},
      {QVariant::Time, QByteArray(1, 0) + le64(0.5), QVariant(QTime(12, 0)),
       sysfmt.locale->toString(QTime(12, 0), sysfmt.ShortTimeFormat)},
      {QVariant::Date, QByteArray(1, 0) + le64(1.0), QVariant(QDate(1899, 12, 31)),
       sysfmt.locale->toString(QDate(1899, 12, 31), sysfmt.ShortDateFormat)},
      {QVariant::DateTime, QByteArray(1, 0) + le64(45356.5),
       QVariant(QDateTime(QDate(2024, 3, 5), QTime(12, 0))),
       sysfmt.toString(QDateTime(QDate(2024, 3, 5), QTime(12, 0)))},
      {QVariant::ByteArray, QByteArray(1, 0) + le32(2) + "\xC6\xE5", QVariant(QByteArray("\xC6\xE5")),
       QString::fromUtf8("Же")},
      {QVariant::String, QByteArray(1, 1), QVariant(), ""},
  };
  for (const Case& c : cases) {
    QDataStream in(c.bytes);
    QVariant v("old");
    QString err = "old";
    EXPECT_TRUE(readvariantstream(&in, c.type, v, false, err)) << c.text.toStdString();
    EXPECT_EQ(v, c.value) << c.text.toStdString();
    EXPECT_TRUE(err.isEmpty());
    EXPECT_TRUE(in.atEnd());
    QDataStream in2(c.bytes);
    QString text = "old";
    EXPECT_TRUE(readvarstream(&in2, c.type, text, false, err)) << c.text.toStdString();
    EXPECT_EQ(text, c.text);
  }

  const QString end = QString::fromUtf8("\" в таблице не поддерживается!");
  // One zero byte for each of the three calls: the flag announces a value, so the type matters.
  QDataStream in(QByteArray(3, 0));
  QVariant v;
  QString err;
  EXPECT_FALSE(readvariantstream(&in, QVariant::StringList, v, true, err));
  EXPECT_EQ(err, QString::fromUtf8("ReadVariantStream: операция прервана.\nТип данных \"QStringList") + end);
  EXPECT_FALSE(readvariantstream(&in, QVariant::Invalid, v, true, err));
  EXPECT_EQ(err, QString::fromUtf8("ReadVariantStream: операция прервана.\nТип данных \"") + end);
  QString text;
  EXPECT_FALSE(readvarstream(&in, QVariant::Point, text, true, err));
  EXPECT_EQ(err, QString::fromUtf8("ReadVarStream: операция прервана.\nТип данных \"QPoint") + end);

  QSqlRecord rec;
  rec.append(QSqlField("a", QVariant::Int));
  rec.append(QSqlField("list", QVariant::StringList));
  QDataStream rin(QByteArray(1, 0) + le32(9) + QByteArray(1, 0) + "xx");
  EXPECT_FALSE(readrecstream(&rin, &rec, true, err));
  EXPECT_EQ(err, QString::fromUtf8("ReadRecStream: операция прервана.\nТип данных \"QStringList") + end);
  EXPECT_EQ(rec.value(0), QVariant(9));  // the field before keeps its value
  QDataStream nulls(QByteArray(1, 0) + le32(1) + QByteArray(1, 1));
  EXPECT_TRUE(readrecstream(&nulls, &rec, true, err));  // a null field of any type is fine
  EXPECT_TRUE(rec.isNull(1));
}

TEST(ExtrasRecordValues, FieldHelpers)
{
  QSqlField f("b", QVariant::Bool);
  EXPECT_FALSE(getdbbool(&f));
  f.setValue(QVariant(1));
  EXPECT_TRUE(getdbbool(&f));
  f.setValue(QVariant("false"));
  EXPECT_FALSE(getdbbool(&f));
  EXPECT_EQ(namefieldtype(&f, nullptr), QString("bool"));
  QVariant::Type t = QVariant::Invalid;
  EXPECT_EQ(namefieldtype(nullptr, &t), QString("???"));
  t = QVariant::DateTime;
  EXPECT_EQ(namefieldtype(nullptr, &t), QString("QDateTime"));
}

TEST_F(ExtrasRecords, StatementsAndColumnLists)
{
  QString err = "untouched";
  // The last argument asks for a prepare only, and an empty statement later runs what the query
  // holds, so the value for the ? is bound in between. Success leaves err untouched; the result
  // must be tested, not the text.
  ASSERT_TRUE(qact(query, "SELECT i FROM t WHERE id = ?", err, true, true));
  EXPECT_EQ(query->at(), int(QSql::BeforeFirstRow));  // a prepare alone moves nothing
  query->addBindValue(3);
  ASSERT_TRUE(qact(query, QString(), err, true, true));  // runs what was prepared
  EXPECT_EQ(query->at(), 0);
  EXPECT_EQ(query->value(0), QVariant(2147483647));
  EXPECT_EQ(err, QString("untouched"));

  QStringList lines{"SELECT id", "FROM t", "ORDER BY id DESC"};
  ASSERT_TRUE(qact(query, &lines, err, false, false));
  EXPECT_EQ(query->value(0), QVariant(3));
  ASSERT_TRUE(qact(query, QString(), err, false, false));  // the last statement again
  EXPECT_EQ(query->value(0), QVariant(3));

  // The fourth argument changes the error text: with true it is the driver's own, with false a
  // longer message that quotes the statement before the driver's text.
  EXPECT_FALSE(qact(query, "SELECT nope FROM t", err, true, false));
  EXPECT_EQ(err, "Unable to execute statement: no such column: nope");
  EXPECT_FALSE(qact(query, "SELECT nope FROM t", err, false, false));
  EXPECT_EQ(err, QString::fromUtf8("QAct: Запрос\n\nSELECT nope FROM t\nвызвал ошибку!\n\nСообщение об ошибке: ") +
                     sqlErrorText(query->lastError()));
  QStringList bad{"SELECT", "nope FROM t"};
  EXPECT_FALSE(qact(query, &bad, err, false, false));
  EXPECT_TRUE(err.startsWith(QString::fromUtf8("QAct: Запрос\n\n") + query->lastQuery() + "\n")) << err.toStdString();
  EXPECT_TRUE(checkfldpres(query, "SELECT f FROM t"));
  EXPECT_FALSE(checkfldpres(query, "SELECT g FROM t"));

  QString cols = "old";
  ASSERT_TRUE(qact(query, "SELECT id, s, b, d, f FROM t", err, true, false));
  // The last argument selects the type names: 1 writes blob and 0 writes memo for the same column,
  // while 5 gives an empty list and still returns true. The declared length 20 is not passed on;
  // the text column comes out as varchar(-1).
  EXPECT_TRUE(copytablestruc(query, cols, err, 1));
  EXPECT_EQ(cols, QString("id integer,s varchar(-1),b blob,d float,f integer"));
  EXPECT_TRUE(copytablestruc(query, cols, err, 0));
  EXPECT_EQ(cols, QString("id integer,s varchar(-1),b memo,d float,f integer"));
  EXPECT_TRUE(copytablestruc(query, cols, err, 5));
  EXPECT_EQ(cols, QString());
  EXPECT_TRUE(err.isEmpty());

  // A column of no type (a bare NULL) cannot be copied; the message names
  // the type of the value the driver put into it.
  ASSERT_TRUE(qact(query, "SELECT id, NULL AS x FROM t", err, true, false));
  // The name is added before its type is settled, so after the failure the list ends in a name
  // with no type.
  EXPECT_FALSE(copytablestruc(query, cols, err, 1));
  EXPECT_EQ(cols, QString("id integer,x "));
  EXPECT_EQ(err, QString::fromUtf8("copytablestruc: операция прервана.\nТип данных \"QString\" в таблице не поддерживается!"));
}
