/*
 * Holds the one definition and starting value of each setting.
 */
#include "driver/settings.h"

int termStyle = 0;
int MAXLEN = 77;
int MINLEN = 7;
const char *progname = "";
bool unbufferedOutput = false;
bool literalTildes = false;
