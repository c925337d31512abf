// The lanes of one 64-byte block of the AVX-512 encoder as bit masks, bit i
// for byte i: what each byte is (a lead byte, a trail byte or a single
// byte), what it writes besides its main byte (a prefix, a suffix), and what
// a reader makes of the text up to it.  The folds (avx512_folds.h) and the
// stores (avx512_stores.h) work from these masks; the kernel itself is in
// avx512.h.
#ifndef HZP_ENCODER_AVX512_LANES_H
#define HZP_ENCODER_AVX512_LANES_H

#include "common/vector.h"

#ifdef HZP_AVX512

#include <cstdint>

#include "encoder/encoder.h"

namespace avx512encoder {

// The block hooks of the kernel; the second-state hook only a variant
// with two shifted states needs.
template <class V>
using Hooks = decltype(&V::leads512, &V::mains512, &V::unreadable512);

// The number of shifted states of a variant, 1 or 2.
template <class Variant>
constexpr int statesOf()
{
    return firstLead(Variant::leadState, 2) == 256 ? 1 : 2;
}

/*
 * The kernel's state from one block to the next: the encoder's state and
 * the little more that a block boundary needs.  The input offset follows
 * from the place, and the pairs that will not read back, seldom met, are
 * counted in the encoder's state itself.
 */
struct Run {
    const unsigned char *p;
    unsigned char *o;
    bool carry;       // the block's first byte is the trail of the last block's last lead
    bool doubledLast; // the last block's last lane is a pending '~' whose doubling it wrote
    int shift;
    bool pending;
    bool unshifted;
    long long column;
    const unsigned char *origin; // where the input offset was 0
    Tally *unreadable;
};

/*
 * One block's lanes, its two loads and its main bytes: what the block and
 * the state before it decide, worked out before the block is written.
 * With folding, where its lanes' fold tests reach as well (see
 * avx512_folds.h).
 */
struct Block {
    __m512i in, after;        // the block, and the block moved on by one byte
    __m512i main;             // the main byte of each lane
    std::uint64_t leads, trails, singles;
    std::uint64_t unreadable; // leads whose pairs will not read back
    std::uint64_t inRun;      // a run is open before the lane
    std::uint64_t second;     // the lead byte asks for the second shifted state
    std::uint64_t pairSecond; // the lane is a byte of a pair of the second shifted state
    std::uint64_t prefixed;   // the lane writes a two-byte prefix: "~}" or a shift-in
    std::uint64_t shiftOuts;  // single bytes that close a run, with "~}"
    std::uint64_t tildeBytes; // bytes '~', trail bytes among them
    std::uint64_t tildes;     // single bytes '~'
    std::uint64_t newlines;   // single bytes '\n'
    std::uint64_t pending;    // a '~' left pending after the lane
    std::uint64_t pendingBefore;
    std::uint64_t escapeAfter; // the byte after the lane completes an escape after a '~'
    std::uint64_t unshifts;   // events that leave a reader outside a run
    std::uint64_t shifts;     // and inside one
    std::uint64_t unshifted;  // a reader is outside a run after the lane
    std::uint64_t suffixed;   // the lane writes a '~' after its main byte
    // With folding:
    __m512i reach;            // where each lane's fold test reaches in the block's output
    std::uint64_t tested;     // the lanes that the reference tests for a fold
    std::uint64_t later;      // the first fold of each line that a newline of the block starts
    long long output;         // the bytes that the lanes write, without folds
    long long firstLine;      // where the line after the first newline starts in them
    long long lastLine;       // and the line after the last
};

// The lanes below lane n, for n from 0 to 64.
HZP_AVX512_INLINE std::uint64_t below(unsigned n)
{
    return _bzhi_u64(~0ull, n);
}

// The numbers of the lanes, 0 to 63, as bytes.
struct LaneNumbers {
    unsigned char of[64];
};

constexpr LaneNumbers makeLaneNumbers()
{
    LaneNumbers t{};
    for (unsigned i = 0; i < 64; i++)
        t.of[i] = (unsigned char)i;
    return t;
}

alignas(64) inline constexpr LaneNumbers laneNumbers = makeLaneNumbers();

HZP_AVX512_INLINE __m512i laneNumberVector()
{
    return _mm512_load_si512(laneNumbers.of);
}

// The lanes of `m` at an even distance from the start of their run of set
// bits: adding a run's lowest bit clears the runs that start at even lanes.
HZP_AVX512_INLINE std::uint64_t everyOther(std::uint64_t m)
{
    const std::uint64_t even = 0x5555555555555555ull;
    const std::uint64_t starts = m & ~(m << 1);
    const std::uint64_t evenRuns = m & ~(m + (starts & even));
    return (evenRuns & even) | (m & ~evenRuns & ~even);
}

/*
 * For each lane, whether the latest of the `unshifts` and `shifts` events
 * up to and including it was an unshift, with `before` standing for an
 * event ahead of lane 0.  Within a stretch free of shifts, a carry from
 * the stretch's first unshift runs up to the stretch's end.
 */
HZP_AVX512_INLINE std::uint64_t latest(std::uint64_t unshifts, std::uint64_t shifts, bool before)
{
    const std::uint64_t allowed = ~shifts;
    const std::uint64_t seeds = (unshifts & allowed) | (before ? allowed & 1 : 0);
    return allowed & (~(allowed + seeds) | seeds);
}

// Whether byte c completes an escape when it follows a '~'.
inline bool escapes(unsigned c)
{
    return escapeAfterTilde((int)c) != Escape::None;
}

/*
 * The classes of escapeAfterTilde() for the bytes below 0x80, as two
 * vectors for a byte permute: 1 for the bytes that open a run, 2 for
 * those that close one.
 */
struct EscapeTable {
    unsigned char classes[2][64];
};

constexpr EscapeTable makeEscapeTable()
{
    EscapeTable t{};
    for (int c = 0; c < 128; c++) {
        const Escape e = escapeAfterTilde(c);
        t.classes[c / 64][c % 64] = e == Escape::Opens ? 1 : e == Escape::Closes ? 2 : 0;
    }
    return t;
}

alignas(64) inline constexpr EscapeTable escapeTable = makeEscapeTable();

/*
 * Lead, trail and single lanes of a block whose loads and bytes '~' are
 * in `blk`, and where runs open, close and change state.  A lead byte
 * starts a pair wherever the byte before it is not a lead byte itself, so
 * the leads are every other lane of each run of lead values; a carried
 * trail at lane 0 takes that lane out of its run.
 */
template <class Variant>
HZP_AVX512_INLINE void classify(const Run &r, Block &blk)
{
    // Both outcomes of the carry are worked out before it is known, so
    // that from one block to the next only the choice waits.
    const std::uint64_t range = Variant::leads512(blk.in);
    const std::uint64_t withoutCarry = everyOther(range), withCarry = everyOther(range & ~1ull);
    const std::uint64_t carry = r.carry;
    blk.leads = carry ? withCarry : withoutCarry;
    blk.trails = (blk.leads << 1) | carry;
    blk.singles = ~(blk.leads | blk.trails);
    blk.newlines = _mm512_cmpeq_epi8_mask(blk.in, _mm512_set1_epi8('\n')) & blk.singles;
    blk.inRun = (blk.trails << 1) | (std::uint64_t)(r.shift != None);
    std::uint64_t change = 0;
    blk.second = 0;
    blk.pairSecond = 0;
    if constexpr (statesOf<Variant>() == 2) {
        // The lead before a lane in a run is two lanes back, or before the
        // block, where the state tells which it asked for.
        blk.second = Variant::secondState512(blk.in) & blk.leads;
        const bool before = r.shift == 2;
        change = blk.second ^ ((blk.second << 2) | (before ? 3 : 0));
        blk.pairSecond = blk.second | (blk.second << 1) | (std::uint64_t)(carry && before);
    }
    blk.shiftOuts = blk.singles & blk.inRun;
    blk.prefixed = (blk.leads & (~blk.inRun | change)) | blk.shiftOuts;
    blk.unshifts = blk.shiftOuts;
    blk.shifts = blk.prefixed & blk.leads;
    blk.tildes = blk.tildeBytes & blk.singles;
    blk.unreadable = Variant::unreadable512(blk.in, blk.after) & blk.leads;
}

// The reader after each lane, and the lone tildes that it makes double,
// from the events as they stand and the reader before the block.
HZP_AVX512_INLINE void settleTildes(bool unshiftedBefore, Block &blk)
{
    blk.unshifted = latest(blk.unshifts, blk.shifts, unshiftedBefore);
    blk.suffixed = blk.pending & ~blk.escapeAfter & blk.unshifted;
}

/*
 * Which tildes double.  A '~' is pending after it when it is not itself
 * the second byte of an escape, which makes the pending ones every other
 * '~' of each run of them.  The byte after a pending '~' either completes
 * an escape of the input's own, which moves the reader, or leaves the '~'
 * lone, doubled when a reader is outside a run; the doubling is written
 * as the suffix of the '~' lane, since nothing can come between the two.
 * With literal tildes every '~' has the suffix and none is pending.  A
 * block with no '~', and none pending before it (`Tildes` false), has no
 * tilde to settle, which the compiler then knows.
 */
template <bool Literal, bool Tildes>
HZP_AVX512_INLINE void tildes(const Run &r, Block &blk)
{
    blk.pending = 0;
    blk.pendingBefore = 0;
    blk.escapeAfter = 0;
    if (!Tildes || Literal) {
        blk.suffixed = Tildes ? blk.tildes : 0;
        blk.unshifted = latest(blk.unshifts, blk.shifts, r.unshifted);
        return;
    }
    blk.pending = everyOther(blk.tildes & ~(std::uint64_t)r.pending);
    blk.pendingBefore = (blk.pending << 1) | (std::uint64_t)r.pending;
    const __m512i classes = _mm512_permutex2var_epi8(_mm512_load_si512(escapeTable.classes[0]), blk.in,
                                                     _mm512_load_si512(escapeTable.classes[1]));
    const std::uint64_t ascii = ~(std::uint64_t)_mm512_movepi8_mask(blk.in);
    const std::uint64_t opens = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(1)) & ascii;
    const std::uint64_t closes = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(2)) & ascii;
    blk.unshifts |= blk.pendingBefore & closes;
    blk.shifts |= blk.pendingBefore & opens;
    blk.escapeAfter = ((opens | closes) >> 1) | ((std::uint64_t)escapes(r.p[64]) << 63);
    settleTildes(r.unshifted, blk);
}

/*
 * The lanes of a block of single bytes other than '~', outside a run and
 * with no '~' pending, whose output is the block itself: every lane a
 * single byte, with nothing before or after it.
 */
HZP_AVX512_INLINE void plainLanes(const Run &r, Block &blk)
{
    blk.main = blk.in;
    blk.leads = blk.trails = blk.unreadable = blk.inRun = 0;
    blk.singles = ~0ull;
    blk.second = blk.pairSecond = blk.prefixed = blk.shiftOuts = 0;
    blk.tildeBytes = blk.tildes = 0;
    blk.newlines = _mm512_cmpeq_epi8_mask(blk.in, _mm512_set1_epi8('\n'));
    blk.pending = blk.pendingBefore = blk.escapeAfter = 0;
    blk.unshifts = blk.shifts = 0;
    blk.unshifted = r.unshifted ? ~0ull : 0;
    blk.suffixed = 0;
}

/*
 * Moves the run on over the block, to the state that the reference has
 * after its bytes, with the pairs that will not read back counted.
 */
HZP_AVX512_INLINE void advance(Run &r, const Block &blk)
{
    if (blk.unreadable != 0) {
        if (r.unreadable->count == 0)
            r.unreadable->first = (r.p - r.origin) + __builtin_ctzll(blk.unreadable);
        r.unreadable->count += __builtin_popcountll(blk.unreadable);
    }
    r.carry = blk.leads >> 63;
    r.pending = blk.pending >> 63;
    r.doubledLast = (blk.suffixed & blk.pending) >> 63;
    r.unshifted = blk.unshifted >> 63;
    // After a byte of a pair the run of its lead is open, after a single none.
    r.shift = blk.singles >> 63 ? None : blk.pairSecond >> 63 ? 2 : 1;
    r.p += 64;
}

} // namespace avx512encoder

#endif
#endif
