// The two reader variants: HZP text back to 8-bit GB and to Big5.
#ifndef HZP_DECODER_READERS_H
#define HZP_DECODER_READERS_H

#include "big5/big5.h"
#include "encoder/filter.h" // None
#include "encoder/gb.h"

// A pair of a "~{" run stands for the GB character whose two bytes are the
// pair's with bit 7 set.  Every pair of printable bytes has one.
inline void unmapGbPair(int row, int cell, int &lead, int &trail)
{
    lead = row + 0x80;
    trail = cell + 0x80;
}

struct GbReader {
    // "~{" is the one shift-in; inside a run it changes nothing.
    static constexpr int shiftAfterTilde(int c) { return c == '{' ? Gb : None; }
    // For the bulk decoder: a run of pairs is decoded by setting bit 7 of
    // every byte.
    static constexpr bool pairsSetBit7 = true;
    static bool unmapPair(int, int row, int cell, int &lead, int &trail)
    {
        unmapGbPair(row, cell, lead, trail);
        return true;
    }
};

struct Big5Reader {
    // "~>" opens or changes to Plane1, "~<" Plane2.
    static constexpr int shiftAfterTilde(int c) { return c == '>' ? Plane1 : c == '<' ? Plane2 : None; }
    // For the bulk decoder: pairs are worked out from the plane position.
    static constexpr bool pairsSetBit7 = false;
    static bool unmapPair(int plane, int row, int cell, int &lead, int &trail)
    {
        return unmapBig5Pair(plane, row, cell, lead, trail);
    }
};

#endif
