// Where the input of each conversion may be cut (see hzp_find_cut() in
// hzp.h, and encoder/cut.h and decoder/cut.h for the rules).
#ifndef HZP_LIB_CUT_H
#define HZP_LIB_CUT_H

#include <cstddef>

// The last cut of the block for `conversion` (HZP_GB_TO_HZP, ...), 1 to
// `length`, or 0 for none; `literal` is the encoders' literal tildes.
std::size_t findCut(int conversion, bool literal, const unsigned char *block, std::size_t length);

#endif
