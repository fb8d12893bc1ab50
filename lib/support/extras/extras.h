// The support library's extras: code pages and transliteration, dates and
// time differences, the HTML table reader, text helpers, SQL values and
// record streams.
#ifndef SUPPORT_EXTRAS_EXTRAS_H
#define SUPPORT_EXTRAS_EXTRAS_H

#include "support/extras/codepage.h"
#include "support/extras/dates.h"
#include "support/extras/htmltable.h"
#include "support/extras/recstream.h"
#include "support/extras/sqlvalues.h"
#include "support/extras/textlist.h"
#include "support/extras/timediff.h"
#include "support/extras/translit.h"

#endif
