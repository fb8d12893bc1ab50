// Helpers shared by the SeedLink client's own sources; not part of its
// interface.
#pragma once

#include "seedlink/seedlink.h"

// Checks every text of the description that goes into a command line (the
// stations, their selectors, the time window and a pending INFO level), so
// that no text can end a command early or add one. Logs the first offender
// and returns -1, else 0.
int sl_checkrequest(const slcd_s *slcd);

// True while the caller's stop flag (slcd->stop) is set.
bool sl_stopasked(const slcd_s *slcd);

