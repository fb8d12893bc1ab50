// The buffer store, the function table and its loader, the run-time
// routines and the seconds-to-milliseconds conversion: no database needed.
#include "backends.h"
#include "qtdb/private.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

// Checks the numbered buffers, function lookup, default settings, rounding and text conversion,
// none of which need an open connection. The tests have no fixture but share global state: the
// buffer store, the qtdb table, set0 and cons. Those that load the library therefore unload it at
// their end, and the buffer test empties the store before and after itself. Functions that return
// text hand back a buffer together with its number, and the number -1 means that no buffer was
// given.
TEST(Memory, ReusesTheHighestFreeNumberFirstAndRestartsAfterFreeAll)
{
  // Buffers left from earlier tests would shift the numbers expected below.
  freeallCB_qtdb();
  int n[4];
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(getmemCB_qtdb(8, &n[i]), nullptr);
    EXPECT_EQ(n[i], i);
  }
  freememCB_qtdb(1);
  freememCB_qtdb(3);
  freememCB_qtdb(-1);   // ignored
  freememCB_qtdb(1000); // never handed out: ignored
  freememCB_qtdb(3);    // already free: ignored
  int b = -1;
  // Numbers 1 and 3 are free, so the requests give 3, then 1, then the new number 4. If the second
  // freeing of 3 had counted, they would give 3, 3 and 1.
  getmemCB_qtdb(8, &b);
  EXPECT_EQ(b, 3);
  getmemCB_qtdb(8, &b);
  EXPECT_EQ(b, 1);
  getmemCB_qtdb(8, &b);
  EXPECT_EQ(b, 4);
  freeallCB_qtdb();
  getmemCB_qtdb(8, &b);
  EXPECT_EQ(b, 0);
  freeallCB_qtdb();
}

// Each entry holds the function of its own name, in the fixed order.
TEST(FunctionTable, EveryNameResolvesToItsEntryInOrder)
{
  // The order must match the members of tqtdb_table, because entries are compared by index. A new
  // function has to go into the same place in both.
  static const char* const names[] = {
      "qtdb_startLib", "qtdb_stopLib", "qtdb_txtconv", "qtdb_setMemManager", "qtdb_getCError",
      "qtdb_getCErrorW", "qtdb_getQError", "qtdb_getQErrorW", "qtdb_getCIndex", "qtdb_regetCIndex",
      "qtdb_setCCodecInfo", "qtdb_setup", "qtdb_setupW", "qtdb_setupIni", "qtdb_setupIniW", "qtdb_connect",
      "qtdb_disconnect", "qtdb_deleteC", "qtdb_getQIndex", "qtdb_regetQIndex", "qtdb_setQCodecIn",
      "qtdb_setQCodecOut", "qtdb_exec", "qtdb_execW", "qtdb_execp1", "qtdb_execp1W", "qtdb_execp2",
      "qtdb_rowsAffected", "qtdb_closeQ", "qtdb_deleteQ", "qtdb_bindPosStr", "qtdb_bindPosStrW",
      "qtdb_bindPosInt", "qtdb_bindPosInt64", "qtdb_bindPosInt32", "qtdb_bindPosDouble", "qtdb_bindPosBool",
      "qtdb_bindPosDate", "qtdb_bindPosDateInt32", "qtdb_bindPosDateInt64", "qtdb_bindPosDateDouble",
      "qtdb_bindPosDateStr", "qtdb_bindPosDateStrW", "qtdb_bindPosNull", "qtdb_bindStr", "qtdb_bindStrW",
      "qtdb_bindInt", "qtdb_bindInt64", "qtdb_bindInt32", "qtdb_bindDouble", "qtdb_bindBool", "qtdb_bindDate",
      "qtdb_bindDateInt32", "qtdb_bindDateInt64", "qtdb_bindDateDouble", "qtdb_bindDateStr",
      "qtdb_bindDateStrW", "qtdb_bindNull", "qtdb_bindmPosStr", "qtdb_bindmPosStrW", "qtdb_bindmPosInt",
      "qtdb_bindmPosInt64", "qtdb_bindmPosInt32", "qtdb_bindmPosInt16", "qtdb_bindmPosFloat",
      "qtdb_bindmPosDouble", "qtdb_bindmPosBool32", "qtdb_bindmPosBool1", "qtdb_bindmPosDate",
      "qtdb_bindmPosDateInt32", "qtdb_bindmPosDateInt64", "qtdb_bindmPosDateDouble", "qtdb_bindmPosDateStr",
      "qtdb_bindmPosDateStrW", "qtdb_bindmStr", "qtdb_bindmStrW", "qtdb_bindmInt", "qtdb_bindmInt64",
      "qtdb_bindmInt32", "qtdb_bindmInt16", "qtdb_bindmFloat", "qtdb_bindmDouble", "qtdb_bindmBool32",
      "qtdb_bindmBool1", "qtdb_bindmDate", "qtdb_bindmDateInt32", "qtdb_bindmDateInt64",
      "qtdb_bindmDateDouble", "qtdb_bindmDateStr", "qtdb_bindmDateStrW", "qtdb_gotoNext", "qtdb_gotoPrev",
      "qtdb_gotoFirst", "qtdb_gotoLast", "qtdb_gotoX", "qtdb_whereX", "qtdb_isValid", "qtdb_isForwardOnly",
      "qtdb_getStr", "qtdb_getStrW", "qtdb_getInt32", "qtdb_getInt64", "qtdb_getDouble", "qtdb_getBool",
      "qtdb_getDate", "qtdb_getDateInt32", "qtdb_getDateInt64", "qtdb_getDateDouble", "qtdb_getDateStr",
      "qtdb_getDateStrW", "qtdb_isNull", "qtdb_fieldsCount", "qtdb_getFieldInfo", "qtdb_getFieldInfoW",
      "qtdb_getFieldName", "qtdb_getFieldNameW", "qtdb_getFieldType", "qtdb_findField", "qtdb_findFieldW",
      "qtdb_isActive", "qtdb_getDBDrivers", "qtdb_getTables", "qtdb_getTableFields", "qtdb_getTableFieldsW",
      "qtdb_startTrans", "qtdb_commitTrans", "qtdb_rollbackTrans"};
  // Compares the size of the table with one pointer per name, so a function added on one side only
  // stops the build.
  static_assert(sizeof(tqtdb_table) == sizeof(names) / sizeof(names[0]) * sizeof(void*),
                "one table entry per library function");
  // Starts non-empty to show that a successful load clears the text.
  QString err = QStringLiteral("old");
  ASSERT_TRUE(load_qtdb(err));
  EXPECT_TRUE(err.isEmpty());
  void* entries[sizeof(names) / sizeof(names[0])];
  // Copies the structure into an array so that entries can be reached by index. This works because
  // the size check above leaves room for exactly one pointer per name.
  std::memcpy(entries, &qtdb, sizeof entries);
  std::vector<void*> seen;
  for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
    void* f = nullptr;
    ASSERT_TRUE(getlibfunc(names[i], &f, false)) << names[i];
    EXPECT_NE(f, nullptr) << names[i];
    EXPECT_EQ(entries[i], f) << "entry " << i << " is not " << names[i];
    // Two names leading to one function would pass the comparison above if table and lookup shared
    // the mistake. A linker that merges identical functions would also make this fail.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), f), seen.end()) << names[i] << " shares a function";
    seen.push_back(f);
  }
  // The loop compares table and lookup only with each other; this ties one entry to the real
  // function.
  EXPECT_EQ(qtdb.qtdb_getTables, &qtdb_getTables);
  unload_qtdb();
}

TEST(FunctionTable, NameLookupIsCaseSensitive)
{
  // Starts as a non-null value, so the null seen afterwards must have been written by the failed
  // lookup.
  void* f = reinterpret_cast<void*>(1);
  EXPECT_FALSE(getlibfunc("qtdb_getcindex", &f, false));
  EXPECT_EQ(f, nullptr);
  f = reinterpret_cast<void*>(1);
  // With true as the last argument an unknown name counts as success, but the pointer is still
  // null, so a caller has to test it before use.
  EXPECT_TRUE(getlibfunc("Qtdb_getCIndex", &f, true));
  EXPECT_EQ(f, nullptr);
}

TEST(FunctionTable, StartNeedsAManagerAndAReloadKeepsConnections)
{
  EXPECT_FALSE(qtdb_startLib(nullptr));
  QString err;
  ASSERT_TRUE(load_qtdb(err));
  const int a = qtdb_getCIndex();
  // set0 supplies the settings of new connections. It is changed here so that the second load has
  // something to reset.
  set0.src = QStringLiteral("left over");
  set0.dbtype = 5;
  ASSERT_TRUE(load_qtdb(err));
  // The defaults for new connections are reset; the old connection stays.
  EXPECT_EQ(qtdb_regetCIndex(a), -1);
  const int b = qtdb_getCIndex();
  // The numbering also goes on across a reload; only a stop sets it back to 0.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(cons.last().dbtype, 0);
  EXPECT_TRUE(cons.last().src.isEmpty());
  unload_qtdb();
  EXPECT_EQ(qtdb_getCIndex(), 0); // numbering restarts after a stop
  unload_qtdb();
}

// Only the fourth decimal of the 8-decimal text decides the rounding.
TEST(DateHelpers, SecondsToMillisecondsThroughDecimalText)
{
  // 1.23456 becomes "1.23456000"; its fourth decimal is 5, so 1234 goes up to 1235. 1.9999999999
  // already turns into "2.00000000" as text and gives 2000. Negative values round away from zero,
  // -1.0005 to -1001. Going through text lets 1.0005, which binary cannot hold exactly, be judged
  // by its decimal digits.
  const struct {
    double x;
    long long ms;
  } cases[] = {{1.5, 1500},     {2, 2000},       {0.0004, 0},   {0.0005, 1},        {1.23456, 1235},
               {-1.23456, -1235}, {1.9999999999, 2000}, {1.0005, 1001}, {1.0004, 1000}, {-1.0005, -1001},
               {-0.0005, -1},   {1234567890.123, 1234567890123}};
  for (const auto& c : cases)
    EXPECT_EQ(ddbltod64ms(c.x), c.ms) << c.x;
}

TEST(RunTime, IntegerTextBothWays)
{
  // Large enough for any base: 64 binary digits, a sign and the terminator take 66 characters.
  char buf[72];
  EXPECT_STREQ(_i64toa(-42, buf, 10), "-42");
  EXPECT_STREQ(_i64toa(0, buf, 10), "0");
  // The smallest value has no positive counterpart in 64 bits, so a conversion that simply negates
  // it first would overflow.
  EXPECT_STREQ(_i64toa(LLONG_MIN, buf, 10), "-9223372036854775808");
  EXPECT_STREQ(_i64toa(255, buf, 16), "ff");
  EXPECT_STREQ(itoa(-7, buf, 10), "-7");
  // Text after the digits makes the whole result 0: "12a" gives 0, where the C function atoi would
  // give 12. A result of 0 therefore does not tell bad text from a real zero.
  const struct {
    const char* s;
    long long v;
  } cases[] = {{"123", 123}, {"-45", -45}, {"12a", 0}, {"abc", 0}, {"", 0}, {"9223372036854775807", LLONG_MAX}};
  for (const auto& c : cases)
    EXPECT_EQ(_atoi64(c.s), c.v) << c.s;
  EXPECT_EQ(_atoi64(nullptr), 0);
}

TEST(RunTime, UpperCaseInPlaceAndFileSize)
{
  // An array and not a pointer to a literal, since the letters are changed in place. The
  // underscore and the digit stay as they are.
  char s[] = "fileList_1";
  EXPECT_STREQ(_strupr(s), "FILELIST_1");
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("f.bin"));
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(1234, 'x'));
  f.close();
  long long size = -1;
  EXPECT_EQ(_stati64(name.toUtf8().constData(), &size), 0);
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(_stati64(dir.filePath(QStringLiteral("missing")).toUtf8().constData(), &size), -1);
  // size still held 1234 from the call before, so the 0 shows that a failure resets it.
  EXPECT_EQ(size, 0);
}

TEST(Text, ConversionBetweenCodePages)
{
  QString err;
  ASSERT_TRUE(load_qtdb(err));
  // "Ток" in windows-1251, to UTF-8 and to wchar_t text.
  const char cp[] = "\xD2\xEE\xEA";
  int b = -1;
  // Length 0 takes the text up to its terminator. The three letters need two bytes each in UTF-8,
  // six in all.
  EXPECT_EQ(take(qtdb_txtconv(cp, 0, "windows-1251", "UTF-8", &b), b), "\xD0\xA2\xD0\xBE\xD0\xBA");
  // Length 2 converts only the first two bytes, and a null target code page asks for wchar_t text.
  char* w = qtdb_txtconv(cp, 2, "windows-1251", nullptr, &b);
  EXPECT_EQ(takeW(reinterpret_cast<wchar_t*>(w), b), std::wstring(L"\u0422\u043E"));
  // Set to 5 so that the -1 below can only come from the failing call.
  b = 5;
  EXPECT_EQ(qtdb_txtconv(cp, 0, "no-such-code-page", "UTF-8", &b), nullptr);
  EXPECT_EQ(b, -1);
  b = 5;
  EXPECT_EQ(qtdb_txtconv(nullptr, 0, "UTF-8", "UTF-8", &b), nullptr);
  EXPECT_EQ(b, -1);
  const std::string drivers = take(qtdb_getDBDrivers(&b), b);
  // The spaces added at both ends let the name match as a whole word even when it is first or
  // last, and keep a longer driver name from matching.
  EXPECT_NE((" " + drivers + " ").find(" QSQLITE "), std::string::npos) << drivers;
  EXPECT_NE(drivers.back(), ' ');
  unload_qtdb();
}

// Without a memory manager nothing can be handed out.
TEST(Text, NoManagerGivesNull)
{
  // The manager stays null after this test, so later code has to set one before it can expect a
  // buffer.
  qtdb_setMemManager(nullptr);
  int b = 5;
  EXPECT_EQ(qtdb_getDBDrivers(&b), nullptr);
  EXPECT_EQ(b, -1);
}
