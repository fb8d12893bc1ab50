// Where the screenshot tests put their pictures: the folder that
// scripts/screenshots names in KORBLIN_SHOTS_DIR, else the given temporary
// folder, where only their rendering is checked. The windows are drawn in
// the style the program's main function sets.
#pragma once

#include "support/wholetextstyle.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

inline QString shotsDir(const QTemporaryDir& fallback)
{
  useWholeTextStyle();
  const QString d = qEnvironmentVariable("KORBLIN_SHOTS_DIR");
  if (d.isEmpty())
    return fallback.path();
  QDir().mkpath(d);
  return d;
}
