// Qt's own warnings that say nothing about the program's work, kept out of
// standard error: an unattended run's standard error then holds the
// program's lines and the protocol clients' diagnostics only.
#ifndef SUPPORT_QTMESSAGES_H
#define SUPPORT_QTMESSAGES_H

#include <QString>
#include <QtGlobal>

// Whether Qt's message of this type is one of those: the offscreen
// plugin's "This plugin does not support propagateSizeHints()" and
// "QStandardPaths: XDG_RUNTIME_DIR not set, ...".
bool isIdleQtMessage(QtMsgType type, const QString& message);

// Installs the filter in front of the message handler that was in place;
// every other message goes on to that one unchanged. Call it once, before
// the application object is made.
void filterIdleQtMessages();

#endif
