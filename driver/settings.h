// The process-wide settings.  The option scan writes them before the pass
// begins; the pass only reads them, so nothing needs a lock.
#ifndef HZP_DRIVER_SETTINGS_H
#define HZP_DRIVER_SETTINGS_H

extern int termStyle;          // nonzero: fold output lines with soft line breaks
extern int MAXLEN;             // the longest output line when folding; never below MINLEN
extern int MINLEN;             // the smallest length that "-t" accepts
extern const char *progname;   // the name the program goes by in messages
extern bool unbufferedOutput;  // "-f": hand output over before each wait for input
extern bool literalTildes;     // "-l": every '~' of an encoder's input is a literal tilde
extern bool unicodeText;       // "-u": the text that is not HZP is UTF-8

#endif
