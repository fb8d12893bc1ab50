/*
 * Checks how connection failures are worded for the user in English (krsets.lang 0) and Russian
 * (1). The input comes partly through globals: the functions take an error number, but the
 * language is read from krsets.lang and the transfer library's state from xfer_errno. The test
 * sets both before each call and resets them at the end, since they outlive it.
 */
#include "settings/reasons.h"

#include "settings/krsets.h"
#include "xfer/xfer.h"

#include <gtest/gtest.h>

#include <cerrno>

// The clients' failures as the user reads them, in both languages.
TEST(Reasons, ConnectionFailuresOfEveryClientInTheUsersLanguage)
{
  const struct {
    const char* name;
    int xferCode;  // -1: an errno of a connection (IACP, SeedLink)
    int error;
    const char* en;
    const char* ru;
  } cases[] = {
      {"refused", -1, ECONNREFUSED, "Connection refused", "В соединении отказано"},
      {"timed out", -1, ETIMEDOUT, "Connection timed out", "Время ожидания соединения истекло"},
      // The IACP connection's resolver says ENOENT.
      {"name not resolved", -1, ENOENT, "Name or service not known", "Имя узла не найдено"},
      {"xfer connect refused", XFER_EHANGUP, ECONNREFUSED, "Connection refused", "В соединении отказано"},
      {"xfer no route", XFER_EHANGUP, EHOSTUNREACH, "No route to host", "Нет маршрута до узла"},
      {"xfer peer closed", XFER_EHANGUP, 0, "no connection with peer", "no connection with peer"},
      {"xfer timed out", XFER_ETIMEDOUT, 0, "Connection timed out", "Время ожидания соединения истекло"},
      {"xfer name not resolved", XFER_ECONNECT, 0, "Name or service not known", "Имя узла не найдено"},
      {"xfer rejected", XFER_EREJECT, 0, "request rejected by server", "request rejected by server"},
  };
  const int saved = krsets.lang;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int lang : {0, 1}) {
      krsets.lang = lang;
      // This must be set before the call, because xferReason receives only the error number as an
      // argument.
      xfer_errno = c.xferCode;
      const QString text = c.xferCode < 0 ? connectReason(c.error) : xferReason(c.error);
      EXPECT_EQ(text, QString::fromUtf8(lang == 0 ? c.en : c.ru)) << "lang " << lang;
    }
  }
  krsets.lang = 1;
  EXPECT_EQ(reasonText(ENOSPC), QString::fromUtf8("На устройстве не осталось свободного места"));
  krsets.lang = saved;
  xfer_errno = 0;
}
