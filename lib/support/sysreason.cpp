/*
 * Turns a failure code into text for the user and joins that text to a message. A code is looked
 * up first in a table of English and Russian texts; one that is not there gets the C library's own
 * wording. The empty text for code 0 fits withReason, which then returns the message unchanged.
 */
#include "support/sysreason.h"

#include "support/qtlanguage.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>

namespace {

struct treason {
  // Positive errno values and negative EAI_ codes cannot collide, so one column holds both.
  int code;
  const char* en;  // the system's own English text
  const char* ru;
};

// The English texts are the C library's, so that a message reads the same
// whichever locale the process has.
const treason reasons[] = {
    {ECONNREFUSED, "Connection refused", "В соединении отказано"},
    {ETIMEDOUT, "Connection timed out", "Время ожидания соединения истекло"},
    {EHOSTUNREACH, "No route to host", "Нет маршрута до узла"},
    {ENETUNREACH, "Network is unreachable", "Сеть недоступна"},
    {EHOSTDOWN, "Host is down", "Узел не отвечает"},
    {ECONNRESET, "Connection reset by peer", "Соединение сброшено другой стороной"},
    {EACCES, "Permission denied", "Доступ запрещён"},
    {EPERM, "Operation not permitted", "Операция не разрешена"},
    {ENOSPC, "No space left on device", "На устройстве не осталось свободного места"},
    {EDQUOT, "Disk quota exceeded", "Превышена дисковая квота"},
    {EFBIG, "File too large", "Файл слишком велик"},
    {ENOENT, "No such file or directory", "Нет такого файла или папки"},
    {EISDIR, "Is a directory", "Это папка"},
    {EAI_NONAME, "Name or service not known", "Имя узла не найдено"},
    {EAI_NODATA, "No address associated with hostname", "У имени узла нет адреса"},
    {EAI_AGAIN, "Temporary failure in name resolution", "Временный сбой при поиске имени узла"},
    {EAI_FAIL, "Non-recoverable failure in name resolution", "Неустранимый сбой при поиске имени узла"},
};

} // namespace

QString systemReason(int code, int lang)
{
  if (code == 0)
    return QString();
  // Table texts are UTF-8 literals, while the library texts below come in the locale's encoding,
  // hence the two conversions.
  for (const treason& r : reasons)
    if (r.code == code)
      return QString::fromUtf8(lang == 0 ? r.en : r.ru);
  if (code < 0)
    return QString::fromLocal8Bit(gai_strerror(code));
  // The re-entrant form: worker threads report their failures too.
  char buf[256];
  // This form of strerror_r returns a pointer that need not point into buf, so the text is taken
  // from the return value.
  return QString::fromLocal8Bit(strerror_r(code, buf, sizeof buf));
}

QString systemReason(int code)
{
  return systemReason(code, qtLanguage());
}

QString withReason(const QString& text, const QString& reason)
{
  if (reason.isEmpty())
    return text;
  if (text.isEmpty())
    return reason;
  return text + QStringLiteral(": ") + reason;
}
