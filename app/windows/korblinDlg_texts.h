// The main window's message texts in the current language, shared by the
// window's source files only. Empty until the first languageChange.
#ifndef APP_KORBLINDLG_TEXTS_H
#define APP_KORBLINDLG_TEXTS_H

#include <QString>

extern QString no_chan_selected;
extern QString wrong_time_int;
extern QString choose_file;
extern QString wfdisc_files;
extern QString mseed_files;
extern QString load_confserv_error;
extern QString load_times_error;
extern QString load_confserv_incresp;
extern QString load_confserv_alst;
extern QString load_confserv_alenc;
extern QString aluser_empty;
extern QString al_toolong;
extern QString port_str;
extern QString prot_str;
extern QString iniwrerror;
extern QString inirderror;
extern QString outdir_missing;
extern QString outdir_unwritable;
extern QString no_output_file;
extern QString ended_by_signal;
// querying_esc: "Querying HOST:PORT ... N s ... Esc stops", with the
// server as %1 and the seconds the query has waited as %2.
extern QString querying_esc, query_ended;

#endif
