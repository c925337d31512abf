/*
 * Defines the driver's shared settings with their starting values.
 */
#include "driver/settings.h"

#include "hzp.h"

int termStyle = 0;
int MAXLEN = HZP_DEFAULT_LINE_LENGTH;
int MINLEN = HZP_MIN_LINE_LENGTH;
// Empty rather than null, since messages format it with "%s".
const char *progname = "";
bool unbufferedOutput = false;
bool literalTildes = false;
bool unicodeText = false;
