#include "common/vector.h"

#ifdef HZP_AVX2
namespace {

constexpr Avx2Constants makeAvx2Constants()
{
    Avx2Constants t{};
    for (int c = 0; c < 256; c++)
        for (int k = 0; k < 32; k++)
            t.splats[c][k] = (unsigned char)c;
    // Each 16-byte lane holds the eight bytes of the mask; byte k of the
    // vector takes the mask byte of the eight lanes it is in.
    for (int k = 0; k < 32; k++) {
        t.spreadLow[k] = (unsigned char)(k / 8);
        t.spreadHigh[k] = (unsigned char)(4 + k / 8);
        t.ownBit[k] = (unsigned char)(1 << k % 8);
    }
    for (int k = 0; k < 64; k++)
        t.laneNumbers[k / 32][k % 32] = (unsigned char)k;
    return t;
}

} // namespace

// Computed by the compiler, as data in the program.
extern const Avx2Constants avx2Constants = makeAvx2Constants();
#endif
