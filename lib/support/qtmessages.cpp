#include "support/qtmessages.h"

namespace {

// The beginnings of the warnings left out. They come from Qt's platform
// plugins and its path look-up, on every start without a desktop session,
// and no user can act on them.
const char* const idleWarnings[] = {
    "This plugin does not support propagateSizeHints()",
    "QStandardPaths: XDG_RUNTIME_DIR not set",
};

QtMessageHandler nextHandler = nullptr;

void filterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
  if (isIdleQtMessage(type, message))
    return;
  if (nextHandler)
    nextHandler(type, context, message);
}

} // namespace

bool isIdleQtMessage(QtMsgType type, const QString& message)
{
  if (type != QtWarningMsg)
    return false;
  for (const char* w : idleWarnings)
    if (message.startsWith(QLatin1String(w)))
      return true;
  return false;
}

void filterIdleQtMessages()
{
  // Qt 5 hands back its default handler when none was installed.
  nextHandler = qInstallMessageHandler(filterMessage);
}
