// The end of a segment for database output: storing the staged samples.
#include "wfdiscwriter.h"

#include <QFile>

// The database store is not part of this build yet: a segment that was
// staged is refused rather than dropped with a success.
bool QWfdiscWriter::storeSegmentKVR(QString& err)
{
  if (!*fl) {
    err.clear();
    return true;
  }
  err = msg("Database output is not available in this build",
            "Вывод в базу данных в этой сборке недоступен");
  return false;
}
