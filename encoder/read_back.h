// Whether a pair will read back, asked of a byte table instead of the
// variant's readsBack function, for the bulk encoder's steps (bulk.h),
// which count the pairs that will not as the reference does.
#ifndef HZP_ENCODER_READ_BACK_H
#define HZP_ENCODER_READ_BACK_H

#include "common/shift.h"
#include "common/vector.h"

namespace bulkencoder {

/*
 * The variant's readsBack as two tables of bytes, so that the steps ask it
 * with two loads: for a lead byte that reads back, the shifted state it
 * asks for (0 for any other byte), and whether a trail byte reads back.  A
 * pair reads back when both of its bytes do, which holds for every variant
 * (asserted).
 */
struct ReadBack {
    unsigned char lead[256];
    bool trail[256];
};

template <class Variant>
constexpr ReadBack readBackTables()
{
    ReadBack t{};
    for (int b = 0; b < 256; b++) {
        for (int other = 0; other < 256; other++) {
            if (Variant::leadState[b] != None && Variant::readsBack(b, other))
                t.lead[b] = Variant::leadState[b];
            t.trail[b] = t.trail[b] || Variant::readsBack(other, b);
        }
    }
    return t;
}

template <class Variant>
inline constexpr ReadBack readBack = readBackTables<Variant>();

template <class Variant>
constexpr bool readsBackByEachByte()
{
    for (int lead = 0; lead < 256; lead++)
        if (Variant::leadState[lead] != None)
            for (int trail = 0; trail < 256; trail++)
                if (Variant::readsBack(lead, trail) != (readBack<Variant>.lead[lead] != None && readBack<Variant>.trail[trail]))
                    return false;
    return true;
}

template <class Variant>
HZP_ALWAYS_INLINE bool pairReadsBack(const unsigned char *p)
{
    return (readBack<Variant>.lead[p[0]] != None) & readBack<Variant>.trail[p[1]];
}

} // namespace bulkencoder

#endif
