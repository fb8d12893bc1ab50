// CSS 3.0 datatype codes of the sample formats the writer produces.
#ifndef APP_CSSIO_H
#define APP_CSSIO_H

// "i4" "s4" "i2" "s2" "f8" "t8" "f4" "t4" by size, byte-order word (only
// 0x76543210 counts as big-endian) and integer flag; size 12 is "a0"
// whatever the rest; "-" for any other combination.
const char* cssio_datatype_kr(int size, unsigned order, int isint);
// The inverse for the nine codes, compared whole; false leaves the outputs
// as they were.
bool cssio_datatype_kr(const char* code, int& size, unsigned& order, int& isint);
// The two characters (no terminator) of the code that krsets wfdfmt and
// outputbyteorder select.
void cssio_datatype_kr(char* buf);

#endif
