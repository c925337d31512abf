#include "big5/big5.h"

namespace {

constexpr Big5Pairs makeBig5Pairs()
{
    Big5Pairs pairs{};
    for (int lead = 0xA1; lead <= 0xFE; lead++) {
        for (int trail = 0; trail <= 0xFF; trail++) {
            int row = 0, cell = 0;
            mapBig5Pair(lead, trail, row, cell);
            pairs.bytes[(lead & 0x7F) * 256 + trail][0] = (unsigned char)row;
            pairs.bytes[(lead & 0x7F) * 256 + trail][1] = (unsigned char)cell;
        }
    }
    return pairs;
}

// Computed by the compiler: the table is data in the program, not work at
// start-up.
constexpr Big5Pairs computed = makeBig5Pairs();

} // namespace

extern const Big5Pairs big5Pairs = computed;
