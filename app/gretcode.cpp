/*
 * Defines one program-wide integer that starts at zero.
 */
#include "gretcode.h"

int gretcode = 0;
