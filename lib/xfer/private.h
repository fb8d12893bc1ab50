// Shared between the sources of the XFER client; not part of its interface.
#ifndef XFER_PRIVATE_H
#define XFER_PRIVATE_H

#include "budget/budget.h"

#define XFER_RETRY_UNIT_MS 30000  // pause unit between connection attempts
#define XFER_SEND_WAIT_MS 30000   // longest wait for the socket to take data
#define XFER_RECV_WAIT_MS 120000  // longest wait for the next bytes
#define XFER_SEND_TIMEOUT 30      // the time-out every request carries

// The pause unit, the send wait and the receive wait in force
// (Xfer_SetWaits).
int xfer_RetryUnitMs(void);
int xfer_SendWaitMs(void);
int xfer_RecvWaitMs(void);
// The caller's retry budget (Xfer_SetBudget), or NULL.
RETRY_BUDGET *xfer_Budget(void);
// True while the caller's stop flag (Xfer_SetStopFlag) is set.
bool xfer_StopRequested(void);

#endif
