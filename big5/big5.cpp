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

#ifdef HZP_AVX2
namespace {

constexpr Big5Words makeBig5Words()
{
    Big5Words t{};
    for (int i = 0; i < 16; i++) {
        t.weights[i] = gridWidth | 1 << 8;
        t.gridStart[i] = 0x21 * gridWidth + 0x21;
        t.divide157[i] = (short)divide157;
        t.pairsPerLead[i] = pairsPerLead;
        t.lastLowTrail[i] = lowTrails - 1;
        t.trailGap[i] = trailGap << 8;
        for (int plane : {Plane1, Plane2}) {
            t.lastPair[plane - 1][i] = (short)(planeLeads[plane] * pairsPerLead - 1);
            t.base[plane - 1][i] = (short)(planeFirstLead[plane] + (0x40 << 8));
            t.firstLead[plane - 1][i] = (short)planeFirstLead[plane];
        }
        t.leadByte[i] = 0xFF;
        t.lastGapTrail[i] = 0xA1 - 1;
        t.lowTrailGap[i] = trailGap;
        t.firstTrail[i] = 0x40;
        t.divide94[i] = (short)divide94;
        t.rowStep[i] = (short)((gridWidth << 8) - 1);
        t.gridOrigin[i] = 0x21 | 0x21 << 8;
    }
    return t;
}

} // namespace

// Computed by the compiler, as data in the program.
extern const Big5Words big5Words = makeBig5Words();
#endif

#ifdef HZP_AVX512
namespace {

constexpr Big5Splats makeBig5Splats()
{
    Big5Splats t{};
    for (int i = 0; i < 64; i++) {
        t.pairsPerLead[i] = pairsPerLead;
        t.firstTrail[i] = 0x40;
        t.lastLowTrail[i] = lowTrails - 1;
        t.trailGap[i] = trailGap;
        t.one[i] = 1;
        t.leads1[i] = (unsigned char)planeLeads[Plane1];
        t.leads2[i] = (unsigned char)planeLeads[Plane2];
        t.firstLead1[i] = (unsigned char)planeFirstLead[Plane1];
        t.firstLead2[i] = (unsigned char)planeFirstLead[Plane2];
        t.leadSpan[i] = 0xFE - 0xA1;
        t.firstHighTrail[i] = 0xA1;
        t.lastCell[i] = 0x7E;
        t.lastCellAfterStep[i] = 0x7E + gridWidth;
        t.gridWidth[i] = gridWidth;
    }
    return t;
}

} // namespace

// Computed by the compiler, as data in the program.
extern const Big5Splats big5Splats = makeBig5Splats();
#endif

/*
 * A grid code (row, cell), both 0x21..0x7E, is read back as its plane
 * position p, counted row by row from 0x21 0x21.  Each lead byte of the
 * plane holds 157 positions, so p names the lead byte p div 157 places
 * after the plane's first, and the trail position p mod 157: the trail
 * bytes 0x40..0x7E take the first 63 positions, 0xA1..0xFE the other 94.
 *
 * The grid has room for 8836 codes, more than either plane has pairs.  A
 * code past the plane's last pair (0x63 0x6C in Plane1, 0x7B 0x32 in
 * Plane2) stands for no Big5 pair; the result is then false and `lead` and
 * `trail` are not touched.
 */
bool unmapBig5Pair(int plane, int row, int cell, int &lead, int &trail)
{
    int first = planeFirstLead[plane == Plane1 ? Plane1 : Plane2];
    int leads = planeLeads[plane == Plane1 ? Plane1 : Plane2];
    int p = (row - 0x21) * gridWidth + (cell - 0x21);
    if (p >= leads * pairsPerLead)
        return false;
    int o = p % pairsPerLead;
    lead = first + p / pairsPerLead;
    trail = o < lowTrails ? 0x40 + o : 0xA1 + o - lowTrails;
    return true;
}
