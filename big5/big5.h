// The Big5 variant.  Big5 lead bytes fall into two planes, each opened by a
// shift-in of its own, and the pairs of each plane are laid row by row over
// the same 94 by 94 grid of printable codes.
#ifndef HZP_BIG5_BIG5_H
#define HZP_BIG5_BIG5_H

#include "encoder/variant.h"

// The two shifted states: lead bytes 0xA1..0xC8 are in Plane1, opened by
// "~>"; lead bytes 0xC9..0xFE are in Plane2, opened by "~<".
constexpr int Plane1 = 1;
constexpr int Plane2 = 2;

// The grid code (row byte, cell byte) at which each lead byte's 157
// positions begin, indexed by the lead byte's place in its plane.
extern const int table1[54];
extern const int table2[54];

// Maps one Big5 pair onto its plane's grid; see big5.cpp.
void mapBig5Pair(int lead, int trail, int &row, int &cell);

// The Big5 pair that a grid code stands for in a plane, the inverse of
// mapBig5Pair; false when the code lies past the plane's last pair.
bool unmapBig5Pair(int plane, int row, int cell, int &lead, int &trail);

struct Big5Variant {
    static constexpr LeadStates leadState = leadStates(0xA1, 0xC9, 0xFE);
    static constexpr const char *shiftIn[] = {"", "~>", "~<"};
    // The plane of a pair is known from its lead byte alone, but the
    // shift-in is held back until the pair is complete.
    static constexpr bool readsTrailFirst = true;
    static void mapPair(int lead, int trail, int &row, int &cell) { mapBig5Pair(lead, trail, row, cell); }
};

#endif
