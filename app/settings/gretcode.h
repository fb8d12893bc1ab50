// The process exit code. 0 at start; a failed automatic run sets it to 1
// (the results window on a retrieval error, the main window on a job that
// fails its checks). main() returns it instead of the event loop's result
// when it is not 0. Written and read only by the GUI thread.
#ifndef APP_GRETCODE_H
#define APP_GRETCODE_H

class QString;

extern int gretcode;

// One line on standard error: what an automatic run says instead of a box
// nobody would close. Line breaks inside text become "; ", so that a
// scheduler's log keeps one line per message.
void printStderrLine(const QString& text);

#endif
