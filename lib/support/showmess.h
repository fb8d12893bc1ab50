// The one message function of the program's windows. Every message goes
// through the hook showmess_g, whose target for the whole run is showmess2;
// tests point the hook elsewhere to see what would have been shown.
#pragma once

#include <QString>

class QWidget;

// Kinds: 0 plain box (no caption, icon or parent), 1 error, 2 warning,
// 4 question (Yes/No), any other value information. Returns the code of the
// button that closed the box.
typedef int (*showmess_t)(QWidget *parent, QString text, int kind);

int showmess2(QWidget *parent, QString text, int kind);
int showmess(QWidget *parent, QString text, int kind);

extern showmess_t showmess_g;
extern showmess_t showmessq;
extern bool use_ghwnd;
extern QWidget *global_hwnd;
// Box captions; Russian until the main window's language switch sets them.
extern QString _mb_istr;
extern QString _mb_wstr;
extern QString _mb_estr;
extern QString _mb_qstr;
