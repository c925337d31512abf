// What each program supplies to the shared driver.  Every program links
// exactly one entry file that defines these.
#ifndef HZP_DRIVER_PROGRAM_H
#define HZP_DRIVER_PROGRAM_H

// The program's own name, for messages when it was started without one.
extern const char programName[];

// The first usage line, a format with one "%s" for the program name.
extern const char usageLine[];

// The conversion of hzp.h that the program makes: HZP_GB_TO_HZP, ...
extern const int conversion;

// The same conversion with UTF-8 in place of GB or Big5 text, for "-u":
// HZP_UTF8_TO_HZP_GB, ...
extern const int unicodeConversion;

#endif
