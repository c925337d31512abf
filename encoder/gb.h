// The GB variant: 8-bit GB text, in which both bytes of a double-byte
// character have bit 7 set.
#ifndef HZP_ENCODER_GB_H
#define HZP_ENCODER_GB_H

#include "encoder/variant.h"

// The one shifted state of the GB variant, opened by "~{".
constexpr int Gb = 1;

// Clears bit 7 of both bytes by subtraction.  The values are not checked:
// a trail byte below 0x80 gives a negative cell, which is written as its
// low 8 bits, and the end of input (-1) gives the byte 0x7F.
inline void mapGbPair(int lead, int trail, int &row, int &cell)
{
    row = lead - 0x80;
    cell = trail - 0x80;
}

struct GbVariant {
    static constexpr LeadStates leadState = leadStates(0x80, 0x100, 0xFF);
    static constexpr const char *shiftIn[] = {"", "~{"};
    // The shift-in goes out before the trail byte is read, so that with
    // unbuffered output a reader sees it as soon as the lead byte arrives.
    static constexpr bool readsTrailFirst = false;
    static void mapPair(int lead, int trail, int &row, int &cell) { mapGbPair(lead, trail, row, cell); }
    // For the bulk encoder: a pair whose trail is a byte, as its two output
    // bytes.  Subtracting 0x80 from a byte and keeping the low 8 bits flips
    // bit 7, so a stretch of bytes that all have bit 7 set, from a lead byte
    // on, holds only pairs and is encoded by flipping bit 7 of each byte.
    static constexpr bool pairsFlipBit7 = true;
    static void mapBytes(unsigned lead, unsigned trail, unsigned char *to)
    {
        to[0] = (unsigned char)(lead ^ 0x80);
        to[1] = (unsigned char)(trail ^ 0x80);
    }
};

#endif
