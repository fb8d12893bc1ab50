// Opening a connection from ISI_PARAM, shared by the data request and the
// list exchanges; not part of the library's interface.
#ifndef ISI_OPENPAR_H
#define ISI_OPENPAR_H

#include "isi/isi.h"

// server NULL means ISI_DEFAULT_SERVER, par NULL the default parameters; the
// handle takes par's decompress choice.
ISI_HANDLE* isiOpenWithPar(const char* server, ISI_PARAM* par);

#endif
