// Why a server could not be reached, in the user's language (krsets.lang):
// the protocol clients report it as an errno or a code of their own, and
// the program turns that into the system's reason (support/sysreason.h).
#ifndef REASONS_H
#define REASONS_H

#include "support/sysreason.h"

#include <QString>

// The system's reason for error in the user's language.
QString reasonText(int error);
// The errno of a connection that failed: ENOENT is the resolver's failure
// (the IACP connection reports a name it cannot look up so; the other
// clients never leave it while connecting).
QString connectReason(int error);
// The XFER client's last failure (xfer_errno): a failed connect names the
// system's reason (error, the errno it left), a time-out and a name that
// does not resolve are said in the user's language, every other code is the
// client's own text.
QString xferReason(int error);
// The time-out text in the user's language with the server that did not
// answer ("HOST:PORT"), as the refused and not-found texts name it.
QString timeoutText(const QString& address);

#endif
