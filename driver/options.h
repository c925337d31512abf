// The command line: options only, scanned from left to right.
#ifndef HZP_DRIVER_OPTIONS_H
#define HZP_DRIVER_OPTIONS_H

// Reads a decimal length the way the "%d" conversion does: leading white
// space, one optional sign, then at least one digit; whatever follows the
// digits is ignored.  A value beyond the range of int saturates to the
// nearest limit.  Returns false when the text holds no number.
bool scanLength(const char *text, int *length);

// Sets the process-wide settings from the arguments after the program name.
// `encoderOptions` says whether the program has the encoders' options,
// "-l" and "-t", besides "-f".  Returns false at the first argument that
// cannot be used; the arguments after it are not looked at.
bool scanOptions(int argc, char **argv, bool encoderOptions);

#endif
