/*
 * Turns protocol client failures into text for the user, with system reasons passing through
 * reasonText so that they follow krsets.lang.
 */
#include "settings/reasons.h"

#include "settings/krsets.h"
#include "support/sysreason.h"
#include "xfer/xfer.h"

#include <cerrno>

#include <netdb.h>

QString reasonText(int error)
{
  return systemReason(error, krsets.lang);
}

QString connectReason(int error)
{
  return reasonText(error == ENOENT ? EAI_NONAME : error);
}

QString xferReason(int error)
{
  switch (xfer_errno) {
  case XFER_EHANGUP:
    // A hang-up that left no errno has no system reason to name, so it ends with the client's own
    // text.
    if (error != 0)
      return reasonText(error);
    break;
  case XFER_ETIMEDOUT:
    return reasonText(ETIMEDOUT);
  case XFER_ECONNECT:
    return reasonText(EAI_NONAME);
  default:
    break;
  }
  return QString::fromLatin1(Xfer_ErrStr());
}

QString timeoutText(const QString& address)
{
  return withReason(krsets.txt_timeout, address);
}
