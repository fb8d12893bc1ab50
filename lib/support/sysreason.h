// The system's reasons for a failure as the user reads them, and the one
// way a message and such a reason are joined.
//
// The reasons a user of this program meets (a server that refuses, does not
// answer or cannot be reached, a name that does not resolve, a full disk, a
// folder that cannot be written, ...) come from the program's own texts in
// its language; every other reason is the system's text.
#ifndef SUPPORT_SYSREASON_H
#define SUPPORT_SYSREASON_H

#include <QString>

// code is an errno value (positive) or a resolver failure, one of
// getaddrinfo's EAI_ codes (negative). lang 0 English, any other value
// Russian. 0 gives an empty text.
QString systemReason(int code, int lang);
// The same in the language the last setQtLanguage() call chose (English
// before the first one), for the parts of the program that keep no
// language of their own: the KVR store and the settings files.
QString systemReason(int code);

// "text: reason"; text alone when reason is empty, reason alone when text
// is empty.
QString withReason(const QString& text, const QString& reason);

#endif
