// The support library: settings files, format records, number and time
// helpers, string and file helpers, message boxes and table widgets.
#ifndef SUPPORT_SUPPORT_H
#define SUPPORT_SUPPORT_H

#include "support/qnsettings.h"
#include "support/runparams.h"
#include "support/formatsettings.h"
#include "support/numtext.h"
#include "support/epoch.h"
#include "support/strsearch.h"
#include "support/strbuild.h"
#include "support/words.h"
#include "support/files.h"
#include "support/query.h"
#include "support/sizes.h"
#include "support/tablecells.h"
#include "support/qetable.h"
#include "support/showmess.h"
#include "support/codepagetext.h"
#include "support/datetext.h"
#include "support/widgethelpers.h"
#include "support/tabpages.h"
#include "support/widgetlayout.h"
#include "support/colorfont.h"

#endif
