/*
 * Compares systemReason with the C library's own wording for language 0 and with Russian text for
 * language 1. One int carries both errno values and resolver codes, told apart by sign. The
 * English side is asked from the library at run time, so it follows the system's wording, except
 * for a few literal texts. The last test covers how a message and its reason are joined.
 */
#include "support/qtlanguage.h"
#include "support/sysreason.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <netdb.h>

namespace {

// What the C library itself says, in the C locale the program runs in.
QString systemText(int code)
{
  // The resolver's EAI codes are negative in glibc and errno values are positive, so the sign
  // picks the right text function.
  return QString::fromLocal8Bit(code < 0 ? gai_strerror(code) : std::strerror(code));
}

bool isCyrillic(const QString& s)
{
  // One letter from the Cyrillic block is enough, so Latin words inside a translation do no harm.
  return s.contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]")));
}

} // namespace

TEST(SystemReason, TheReasonsAUserMeetsAreInBothLanguages)
{
  // English is the system's own text; Russian the program's translation.
  const struct {
    int code;
    const char* name;
    const char* ru;  // null: only checked to be Russian
  } cases[] = {
      {ECONNREFUSED, "refused", "В соединении отказано"},
      {ETIMEDOUT, "timed out", "Время ожидания соединения истекло"},
      {EHOSTUNREACH, "host unreachable", "Нет маршрута до узла"},
      {ENETUNREACH, "no route (network)", nullptr},
      {EHOSTDOWN, "host down", nullptr},
      {EAI_NONAME, "name not resolved", "Имя узла не найдено"},
      {EAI_AGAIN, "name look-up failed for now", nullptr},
      {EAI_FAIL, "name look-up failed", nullptr},
      {EAI_NODATA, "name without address", nullptr},
      {ECONNRESET, "connection reset", "Соединение сброшено другой стороной"},
      {EACCES, "permission denied", "Доступ запрещён"},
      {EPERM, "not permitted", nullptr},
      {ENOSPC, "no space left", "На устройстве не осталось свободного места"},
      {EDQUOT, "quota", nullptr},
      {EFBIG, "file too large", "Файл слишком велик"},
      {ENOENT, "no such file or folder", "Нет такого файла или папки"},
      {EISDIR, "a folder", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(systemReason(c.code, 0), systemText(c.code));
    const QString ru = systemReason(c.code, 1);
    if (c.ru) {
      EXPECT_EQ(ru, QString::fromUtf8(c.ru));
    }
    // Runs for the rows with a null text too, so a code that fell back to the English wording
    // would fail here.
    EXPECT_TRUE(isCyrillic(ru)) << ru.toStdString();
  }
}

TEST(SystemReason, OtherReasonsStayTheSystemsAndNoneIsEmpty)
{
  // These codes have no translation, so language 1 also gives the system's text. Even 4095, which
  // names no error, gets a text from strerror.
  for (int code : {EXDEV, EBADF, ENOTDIR, EMFILE, 4095, EAI_SERVICE}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(systemReason(code, 0), systemText(code));
    EXPECT_EQ(systemReason(code, 1), systemText(code));
    EXPECT_FALSE(systemReason(code, 1).isEmpty());
  }
  // Code 0 means no error and gives an empty reason, although strerror(0) has a text.
  EXPECT_TRUE(systemReason(0, 0).isEmpty());
  EXPECT_TRUE(systemReason(0, 1).isEmpty());
}

TEST(SystemReason, TheShortFormFollowsTheLanguageSwitch)
{
  // The language set here outlasts the call and is what the one-argument form reads. Ending on 0
  // leaves English for the tests that follow in the same process.
  setQtLanguage(1);
  EXPECT_EQ(systemReason(ENOSPC), QString::fromUtf8("На устройстве не осталось свободного места"));
  setQtLanguage(0);
  EXPECT_EQ(systemReason(ENOSPC), "No space left on device");
}

TEST(SystemReason, MessageAndReasonAreJoinedByAColon)
{
  // The colon appears only when both parts have text.
  EXPECT_EQ(withReason("Cannot open f", "Permission denied"), "Cannot open f: Permission denied");
  EXPECT_EQ(withReason("Cannot open f", ""), "Cannot open f");
  EXPECT_EQ(withReason("", "Permission denied"), "Permission denied");
  EXPECT_EQ(withReason(QString::fromUtf8("Ошибка"), systemReason(EACCES, 1)), QString::fromUtf8("Ошибка: Доступ запрещён"));
}
