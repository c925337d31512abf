// The AVX-512 kernel of the bulk encoder: 64 bytes of input at a time,
// with no branch on where runs of pairs begin and end, and the same output
// as the reference `filter` byte for byte, in every setting.
//
// Every byte of a block gives one lane of output, at most four bytes:
//
//   '~' X      a two-byte prefix: "~}" before a single byte that follows a
//              pair, or the shift-in before a lead byte that opens a run
//              or changes its shifted state;
//   main       the byte itself, the row of a pair (at its lead byte) or
//              its cell (at its trail byte);
//   '~'        a suffix: the doubling of a lone '~', or with literal tildes
//              the second '~' of every one.
//
// The lanes are laid out four bytes each in four vectors (three bytes each
// in three vectors when no lane has a suffix) and squeezed together by
// vpcompressb into a register, which is then stored whole; the output
// moves on by the number of bytes kept.  A fold is written between the
// lanes it falls between, so that a block is stored in one more piece for
// each fold in it.
//
// The code names no encoding.  It asks the variant for four block hooks,
// compiled for AVX-512 like the rest (see gb/gb.h and big5/big5.h):
//   leads512(a)           the lanes whose byte is a lead byte's value;
//   secondState512(a)     with two shifted states, the lanes whose lead
//                         byte asks for the second;
//   mains512(a, b, leads, trails, carried)
//                         the main bytes: `a` at single bytes, the row at
//                         leads and the cell at trails, where `b` is the
//                         block moved on by one byte (each lead's trail in
//                         its lane) and `carried` what the hook keeps from
//                         one block to the next;
//   unreadable512(a, b)   the lanes where lead a and trail b would make a
//                         pair that does not read back (asked of leads).
// All of it is compiled for AVX-512 by function attributes alone, so that
// a program built for any x86-64 holds it and runs it only where the
// processor has it (common/kernel.h).
#ifndef HZP_ENCODER_AVX512_H
#define HZP_ENCODER_AVX512_H

#include "common/vector.h"

#ifdef HZP_AVX512

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "encoder/encoder.h"

// The kernel writes the zero-masked forms of the permutations and shifts
// even where every lane is kept: GCC 12's plain forms start from an
// undefined register, which -Wall reports as used uninitialized.

namespace avx512encoder {

// Bytes that must remain before the end of the input buffer for one block:
// the block and the byte after it, which the second load takes in.
constexpr long long blockInput = 65;

// The most folds written between the lanes of one block; a block with more
// is cut before the next one and goes on from there.  It bounds a block's
// output: four bytes a lane, a fold's four bytes and the shift-in that
// follows it, and the scratch of the last 64-byte store.
constexpr int maxFolds = 8;
constexpr long long writeBound = 4 * 64 + 6 * maxFolds + 64;
static_assert(outputSlack >= writeBound + 1, "the output slack has room for a block and a carried cell");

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

// The kernel's state from one block to the next, the encoder's state and
// the little more a block boundary needs.
struct Run {
    const unsigned char *p;
    unsigned char *o;
    bool carry;       // the block's first byte is the trail of the last block's last lead
    bool doubledLast; // the last block's last lane is a pending '~' whose doubling it wrote
    int shift;
    bool pending;
    bool unshifted;
    long long column, offset;
    Tally unreadable;
    __m512i carried;
};

// One block's lanes as bit masks, bit i for byte i, and its two loads.
struct Block {
    __m512i a, b;
    std::uint64_t leads, trails, singles;
    std::uint64_t open;       // a run is open before the lane
    std::uint64_t second;     // the lead byte asks for the second shifted state
    std::uint64_t lastSecond; // the last lead before the lane asked for the second state
    std::uint64_t pre, shiftOut;
    std::uint64_t anyTilde;   // bytes '~', trails among them
    std::uint64_t tildes;     // single bytes '~'
    std::uint64_t pendTildes; // '~' left pending after the lane
    std::uint64_t pendBefore; // a '~' is pending before the lane
    std::uint64_t escNext;    // the byte after the lane completes an escape after a '~'
    std::uint64_t set, clear; // events that leave a reader outside or inside a run
    std::uint64_t unshifted;  // a reader is outside a run after the lane
    std::uint64_t suf;
    std::uint64_t folds;      // lanes with a fold before them
    unsigned end;             // lanes taken: 64, or fewer where the block is cut
};

// Constant tables of the kernel, made by the compiler.
//
// A block's lanes are laid out as quads (prefix '~', X, main byte, suffix
// '~') in four vectors of 16 lanes, or, in a block with no suffix, as
// triples in three vectors, lanes 0..21, 22..42 and 43..63, whose first
// and last lane may have a byte in the vector beside.  Each vector comes
// from one permutation of X and the main bytes, with '~' from the index
// itself where the selection mask leaves it.
struct Tables {
    unsigned char quads[4][64];
    unsigned char triples[3][64];
    std::uint64_t tripleSelect[3];  // the bytes that are X or a main byte
    std::uint64_t tripleFirsts[3];  // the bytes that are the first of a lane
    std::uint64_t tripleMains[3];   // the bytes that are a main byte
    unsigned tripleLane[3];         // the first lane whose first byte is in the vector
    // Escape classes of the bytes below 0x80 after a '~': 1 for '{', '<'
    // and '>', which leave a reader inside a run, 2 for '}', newline and
    // '~', which leave it outside.
    unsigned char escapes[2][64];
    unsigned char lanes[64]; // 0, 1, 2, ... 63
};

constexpr Tables makeTables()
{
    Tables t{};
    for (unsigned v = 0; v < 4; v++) {
        for (unsigned j = 0; j < 16; j++) {
            t.quads[v][4 * j] = '~';
            t.quads[v][4 * j + 1] = (unsigned char)(16 * v + j);
            t.quads[v][4 * j + 2] = (unsigned char)(64 + 16 * v + j);
            t.quads[v][4 * j + 3] = '~';
        }
    }
    for (unsigned v = 0; v < 3; v++) {
        t.tripleLane[v] = (64 * v + 2) / 3;
        for (unsigned j = 0; j < 64; j++) {
            const unsigned at = 64 * v + j, lane = at / 3;
            const std::uint64_t bit = 1ull << j;
            if (at % 3 == 0) {
                t.triples[v][j] = '~';
                t.tripleFirsts[v] |= bit;
            } else {
                t.triples[v][j] = (unsigned char)(at % 3 == 1 ? lane : 64 + lane);
                t.tripleSelect[v] |= bit;
                if (at % 3 == 2)
                    t.tripleMains[v] |= bit;
            }
        }
    }
    for (unsigned char c : {'{', '<', '>'})
        t.escapes[c / 64][c % 64] = 1;
    for (unsigned char c : {'}', '\n', '~'})
        t.escapes[c / 64][c % 64] = 2;
    for (unsigned i = 0; i < 64; i++)
        t.lanes[i] = (unsigned char)i;
    return t;
}

alignas(64) inline constexpr Tables tables = makeTables();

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
 * For each lane, whether the latest of the `set` and `clear` events up to
 * and including it was a set, with `before` standing for an event ahead of
 * lane 0.  Within a stretch free of clears, a carry from the stretch's
 * first set runs up to the stretch's end.
 */
HZP_AVX512_INLINE std::uint64_t latest(std::uint64_t set, std::uint64_t clear, bool before)
{
    const std::uint64_t allowed = ~clear;
    const std::uint64_t seeds = (set & allowed) | (before ? allowed & 1 : 0);
    return allowed & (~(allowed + seeds) | seeds);
}

// The lanes below lane n, for n from 0 to 64.
HZP_AVX512_INLINE std::uint64_t below(unsigned n)
{
    return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// Whether byte c completes an escape when it follows a '~'.
inline bool escapes(unsigned c)
{
    return c == '{' || c == '}' || c == '<' || c == '>' || c == '~' || c == '\n';
}

/*
 * Lead, trail and single lanes, and where runs open, close and change
 * state.  A lead byte starts a pair wherever the byte before it is not a
 * lead byte itself, so the leads are every other lane of each run of lead
 * values; a carried trail at lane 0 takes that lane out of its run.
 */
template <class Variant>
HZP_AVX512_INLINE void classify(const Run &r, Block &k)
{
    k.a = _mm512_loadu_si512(r.p);
    k.b = _mm512_loadu_si512(r.p + 1);
    // Both outcomes of the carry are worked out before it is known, so
    // that from one block to the next only the choice waits.
    const std::uint64_t range = Variant::leads512(k.a);
    const std::uint64_t withoutCarry = everyOther(range), withCarry = everyOther(range & ~1ull);
    const std::uint64_t carry = r.carry;
    k.leads = carry ? withCarry : withoutCarry;
    k.trails = (k.leads << 1) | carry;
    k.anyTilde = _mm512_cmpeq_epi8_mask(k.a, _mm512_set1_epi8('~'));
    k.singles = ~(k.leads | k.trails);
    k.open = (k.trails << 1) | (std::uint64_t)(r.shift != None);
    std::uint64_t change = 0;
    k.second = 0;
    k.lastSecond = 0;
    if constexpr (statesOf<Variant>() == 2) {
        // The lead before a lane in a run is two lanes back, or before the
        // block, where the state tells which it asked for.
        k.second = Variant::secondState512(k.a) & k.leads;
        k.lastSecond = (k.second << 2) | (r.shift == 2 ? 3 : 0);
        change = k.second ^ k.lastSecond;
    }
    k.shiftOut = k.singles & k.open;
    k.pre = (k.leads & (~k.open | change)) | k.shiftOut;
    k.set = k.shiftOut;
    k.clear = k.pre & k.leads;
    k.tildes = k.anyTilde & k.singles;
}

/*
 * Which tildes double.  A '~' is pending after it when it is not itself
 * the second byte of an escape, which makes the pending ones every other
 * '~' of each run of them.  The byte after a pending '~' either completes
 * an escape of the input's own, which moves the reader, or leaves the '~'
 * lone, doubled when a reader is outside a run; the doubling is written
 * as the suffix of the '~' lane, since nothing can come between the two.
 * With literal tildes every '~' has the suffix and none is pending.
 */
template <bool Literal>
HZP_AVX512_INLINE void tildes(const Run &r, Block &k)
{
    k.pendTildes = 0;
    k.pendBefore = 0;
    k.escNext = 0;
    if (Literal || (k.anyTilde | (std::uint64_t)r.pending) == 0) {
        k.suf = Literal ? k.tildes : 0;
        k.unshifted = latest(k.set, k.clear, r.unshifted);
        return;
    }
    k.pendTildes = everyOther(k.tildes & ~(std::uint64_t)r.pending);
    k.pendBefore = (k.pendTildes << 1) | (std::uint64_t)r.pending;
    const __m512i classes = _mm512_permutex2var_epi8(_mm512_loadu_si512(tables.escapes[0]), k.a,
                                                     _mm512_loadu_si512(tables.escapes[1]));
    const std::uint64_t ascii = ~(std::uint64_t)_mm512_movepi8_mask(k.a);
    const std::uint64_t opens = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(1)) & ascii;
    const std::uint64_t closes = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(2)) & ascii;
    k.set |= k.pendBefore & closes;
    k.clear |= k.pendBefore & opens;
    k.escNext = ((opens | closes) >> 1) | ((std::uint64_t)escapes(r.p[64]) << 63);
    k.unshifted = latest(k.set, k.clear, r.unshifted);
    k.suf = k.pendTildes & ~k.escNext & k.unshifted;
}

// The exclusive prefix sums of the 64 bytes of w, whose total is below 256:
// a multiplication sums each quadword's bytes, a second one the quadwords.
HZP_AVX512_INLINE __m512i exclusiveSums(__m512i w)
{
    const __m512i ones = _mm512_set1_epi64(0x0101010101010101ll);
    const __m512i inQuadword = _mm512_mullo_epi64(w, ones);
    const __m512i tops = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, 0x3F372F271F170F07ll);
    const __m512i totals = _mm512_maskz_permutexvar_epi8(~0ull, tops, inQuadword);
    const __m512i before = _mm512_maskz_slli_epi64(0xFF, _mm512_mullo_epi64(totals, ones), 8);
    const __m512i spread = _mm512_set_epi64(0x0707070707070707ll, 0x0606060606060606ll, 0x0505050505050505ll,
                                            0x0404040404040404ll, 0x0303030303030303ll, 0x0202020202020202ll,
                                            0x0101010101010101ll, 0);
    return _mm512_sub_epi8(_mm512_add_epi8(inQuadword, _mm512_maskz_permutexvar_epi8(~0ull, spread, before)), w);
}

// The output column before each lane, counted from the block's start, as
// bytes: every lane writes its main byte, two for a prefix and one for a
// suffix.  Even the fullest block, a single '~' after each pair, stays
// below 200: a lane of four bytes needs a pair before it.
HZP_AVX512_INLINE __m512i columns(std::uint64_t pre, std::uint64_t suf)
{
    if ((pre | suf) == 0)
        return _mm512_loadu_si512(tables.lanes);
    const __m512i prefixes = _mm512_maskz_mov_epi8(pre, _mm512_set1_epi8(2));
    const __m512i extra = _mm512_mask_add_epi8(prefixes, suf, prefixes, _mm512_set1_epi8(1));
    return _mm512_add_epi8(_mm512_loadu_si512(tables.lanes), exclusiveSums(extra));
}

// The scalar twin of columns() for one lane n, 0 to 64.
HZP_AVX512_INLINE long long columnAt(unsigned n, std::uint64_t pre, std::uint64_t suf)
{
    const std::uint64_t m = below(n);
    return (long long)n + 2 * __builtin_popcountll(pre & m) + __builtin_popcountll(suf & m);
}

// The fold rule of Folding as margins: a lane folds when its column passes
// maxlen less the margin of its test, so that the room each test asks for
// is stated in encoder.h alone.
struct Margins {
    int single, tilde, pair, shiftAndPair;
    int widest; // the largest of them
};

HZP_AVX512_INLINE Margins marginsOf(const Folding &f)
{
    Margins m;
    m.single = (int)(f.maxlen - f.lastForSingle());
    m.tilde = (int)(f.maxlen - f.lastForTilde());
    m.pair = (int)(f.maxlen - f.lastForPair());
    m.shiftAndPair = (int)(f.maxlen - f.lastForShiftAndPair());
    m.widest = std::max({m.single, m.tilde, m.pair, m.shiftAndPair});
    return m;
}

// The lanes that the reference tests for a fold, and the margin of each:
// how far past its column the test looks (a single byte's after its "~}").
struct FoldTests {
    std::uint64_t tested, newlines;
    __m512i margin;
};

HZP_AVX512_INLINE FoldTests foldTests(const Block &k, const Margins &m)
{
    FoldTests t;
    t.newlines = _mm512_cmpeq_epi8_mask(k.a, _mm512_set1_epi8('\n')) & k.singles;
    t.tested = (k.singles & ~k.pendBefore) | k.leads;
    __m512i margin = _mm512_maskz_mov_epi8(k.singles & ~k.tildes, _mm512_set1_epi8((char)m.single));
    margin = _mm512_mask_mov_epi8(margin, k.tildes, _mm512_set1_epi8((char)m.tilde));
    margin = _mm512_mask_add_epi8(margin, k.shiftOut, margin, _mm512_set1_epi8(2));
    margin = _mm512_mask_mov_epi8(margin, k.leads & k.open, _mm512_set1_epi8((char)m.pair));
    t.margin = _mm512_mask_mov_epi8(margin, k.leads & ~k.open, _mm512_set1_epi8((char)m.shiftAndPair));
    return t;
}

// The column on the new line after lane n folds, as `base` for the lanes
// after it: a lead byte has written its shift-in and row, a newline
// nothing, any other single byte itself and its suffix.
HZP_AVX512_INLINE long long baseAfterFold(const Block &k, const FoldTests &t, unsigned n, std::uint64_t pre)
{
    const long long after = columnAt(n + 1, pre, k.suf);
    if ((k.leads >> n) & 1)
        return 3 - after;
    if ((t.newlines >> n) & 1)
        return -after;
    return 1 + (long long)((k.suf >> n) & 1) - after;
}

// The largest margin of the tests that the block's lanes ask: a block of
// single bytes asks less room than one that opens a run.
HZP_AVX512_INLINE int widestMargin(const Block &k, const Margins &m)
{
    int widest = k.tildes ? m.tilde : m.single;
    if (k.shiftOut)
        widest += 2;
    if (k.leads & k.open)
        widest = std::max(widest, m.pair);
    if (k.leads & ~k.open)
        widest = std::max(widest, m.shiftAndPair);
    return widest;
}

/*
 * Whether no fold can fall in the block, and then the column after it.  No
 * block writes more than four bytes a lane, so a line far enough from the
 * limit folds nowhere; nor does a stretch between newlines whose column
 * stays below the limit by the widest margin its lanes ask, to its end,
 * which holds for most blocks of short lines.
 */
HZP_AVX512_INLINE bool noFoldCanFall(const Run &r, const Block &k, long long maxlen, const Margins &m,
                                     long long &column)
{
    const std::uint64_t newlines = _mm512_cmpeq_epi8_mask(k.a, _mm512_set1_epi8('\n')) & k.singles;
    const long long fullest = 4 * 64 + m.widest + 1;
    if (maxlen >= fullest && r.column <= maxlen - fullest) {
        const unsigned last = newlines ? 64 - (unsigned)__builtin_clzll(newlines) : 0;
        column = (last ? 0 : r.column) + columnAt(64, k.pre, k.suf) - columnAt(last, k.pre, k.suf);
        return true;
    }
    if (__builtin_popcountll(newlines) > 2)
        return false;
    const std::uint64_t later = newlines & (newlines - 1);
    const unsigned n1 = newlines ? (unsigned)__builtin_ctzll(newlines) + 1 : 64;
    const unsigned n2 = later ? (unsigned)__builtin_ctzll(later) + 1 : 64;
    const long long c1 = columnAt(n1, k.pre, k.suf), c2 = columnAt(n2, k.pre, k.suf);
    const long long c3 = columnAt(64, k.pre, k.suf);
    const long long widest = std::max(r.column + c1, std::max(c2 - c1, c3 - c2));
    if (widest + widestMargin(k, m) > maxlen)
        return false;
    column = later ? c3 - c2 : newlines ? c3 - c1 : r.column + c3;
    return true;
}

/*
 * The folds of a block from one stretch of its line to the next, with one
 * comparison of 64 lanes each: a fold or a newline starts a new stretch.
 * A fold leaves a reader outside any run, and that can make a later '~'
 * double that would not have, which lengthens the lanes after it; then the
 * columns are worked out again.  A block with more than maxFolds folds is
 * cut before the next one.  Returns the column after the block.
 */
template <bool Literal>
HZP_AVX512_INLINE long long foldsByStretches(const Run &r, Block &k, const FoldTests &t, __m512i reach,
                                             long long maxlen, bool tildesMove)
{
    const std::uint64_t pre = k.pre;
    long long base = r.column; // the column before lane n is base + columnAt(n)
    unsigned from = 0;
    int count = 0;
    while (from < 64) {
        const long long room = maxlen - base;
        const int bound = room < 0 ? 0 : room > 255 ? 255 : (int)room;
        const std::uint64_t ahead = ~below(from);
        const std::uint64_t next = t.newlines & ahead;
        const std::uint64_t stretch = ahead & (next ? next ^ (next - 1) : ~0ull);
        const std::uint64_t fire = _mm512_cmpgt_epu8_mask(reach, _mm512_set1_epi8((char)bound)) & stretch;
        if (fire == 0) {
            if (next == 0)
                break;
            const unsigned n = (unsigned)__builtin_ctzll(next);
            base = -columnAt(n + 1, pre, k.suf);
            from = n + 1;
            continue;
        }
        const unsigned n = (unsigned)__builtin_ctzll(fire);
        if (count == maxFolds) {
            k.end = n;
            break;
        }
        count++;
        const std::uint64_t lane = 1ull << n;
        k.folds |= lane;
        if (k.singles & lane) {
            k.set |= lane;
            if (tildesMove) {
                const std::uint64_t suf = k.pendTildes & ~k.escNext & latest(k.set, k.clear, r.unshifted);
                if (suf != k.suf) {
                    k.suf = suf;
                    reach = _mm512_maskz_add_epi8(t.tested, columns(pre, k.suf), t.margin);
                }
            }
        }
        base = baseAfterFold(k, t, n, pre);
        from = n + 1;
    }
    return base + columnAt(k.end, pre, k.suf);
}

/*
 * Where folds fall, for a block classified and with its tildes settled.
 * Each lane that the reference tests for a fold (a lead byte, or a single
 * byte with no '~' pending before it) folds when its column passes the
 * limit less its margin (see Margins).  So a lane folds when its block
 * column plus its margin passes a bound that holds for a whole stretch of
 * the line.  Most blocks need no fold at all; the others go through
 * foldsByStretches().  Returns the column after the block.
 */
template <bool Literal>
HZP_AVX512_INLINE long long folds(const Run &r, Block &k, long long maxlen, const Margins &m)
{
    k.folds = 0;
    k.end = 64;
    long long column;
    if (noFoldCanFall(r, k, maxlen, m, column))
        return column;
    const FoldTests t = foldTests(k, m);
    const __m512i reach = _mm512_maskz_add_epi8(t.tested, columns(k.pre, k.suf), t.margin);
    const bool tildesMove = !Literal && (k.pendTildes | (std::uint64_t)r.pending) != 0;
    column = foldsByStretches<Literal>(r, k, t, reach, maxlen, tildesMove);
    // A single byte's "~}" goes before the fold, and a lead byte opens its
    // run anew after it.
    k.pre = (k.pre & ~k.folds) | (k.folds & k.leads);
    k.clear |= k.folds & k.leads;
    k.unshifted = latest(k.set, k.clear, r.unshifted);
    return column;
}

// Stores the bytes of `v` that `keep` selects, in order, and moves on.
HZP_AVX512_INLINE unsigned char *store(unsigned char *o, __m512i v, std::uint64_t keep)
{
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
    return o + __builtin_popcountll(keep);
}

/*
 * Stores one vector of lanes, split at the folds that fall in it: `folds`
 * marks the first byte of each lane with a fold before it, and `open`
 * those of them with a run open, which "~}" closes before the soft line
 * break.
 */
HZP_AVX512_INLINE unsigned char *storeFolded(unsigned char *o, __m512i bytes, std::uint64_t keep,
                                             std::uint64_t folds, std::uint64_t open)
{
    for (; folds != 0; folds &= folds - 1) {
        const std::uint64_t at = folds & (0 - folds);
        o = store(o, bytes, keep & (at - 1));
        keep &= ~(at - 1);
        std::memcpy(o, open & at ? "~}~\n" : "~\n~\n", 4);
        o += open & at ? 4 : 2;
    }
    return store(o, bytes, keep);
}

/*
 * The same as storeFolded() for a vector with one fold at most, in one
 * store: the fold's bytes go into a gap that an expansion opens in the
 * squeezed lanes, which takes no branch on where the fold falls.  Falls
 * back to storeFolded() for more folds, or where the gap would push bytes
 * out of the register.
 */
HZP_AVX512_INLINE unsigned char *storeGapped(unsigned char *o, __m512i bytes, std::uint64_t keep,
                                             std::uint64_t folds, std::uint64_t open)
{
    const unsigned n = (unsigned)__builtin_popcountll(keep);
    const unsigned length = folds == 0 ? 0 : open ? 4 : 2;
    if ((folds & (folds - 1)) != 0 || n + length > 64)
        return storeFolded(o, bytes, keep, folds, open);
    const unsigned at = (unsigned)__builtin_popcountll(keep & (folds - 1));
    // "~}~\n" or "~\n", as bytes in memory order, turned so that the
    // sequence starts at the gap in a vector of it repeated.
    const std::uint32_t sequence = open ? 0x0A7E7D7Eu : 0x0A7E0A7Eu;
    const unsigned turn = 8 * (at & 3);
    const std::uint32_t turned = turn == 0 ? sequence : sequence << turn | sequence >> (32 - turn);
    const std::uint64_t gap = ((1ull << length) - 1) << at;
    const __m512i squeezed = _mm512_maskz_compress_epi8(keep, bytes);
    _mm512_storeu_si512(o, _mm512_mask_expand_epi8(_mm512_set1_epi32((int)turned), ~gap, squeezed));
    return o + n + length;
}

// The lanes as quads, for a block in which some lanes have a suffix.
template <bool Folds>
HZP_AVX512_INLINE unsigned char *storeQuads(unsigned char *o, const Block &k, __m512i x, __m512i main)
{
    const std::uint64_t nibbles = 0x1111111111111111ull;
    const std::uint64_t live = below(k.end);
    const std::uint64_t pre = k.pre & live, suf = k.suf & live;
    for (unsigned v = 0; v < 4; v++) {
        const __m512i bytes =
            _mm512_mask2_permutex2var_epi8(x, _mm512_loadu_si512(tables.quads[v]), 0x6666666666666666ull, main);
        const std::uint64_t keep = _pdep_u64(pre >> (16 * v), nibbles) * 3 |
                                   _pdep_u64(suf >> (16 * v), nibbles) << 3 |
                                   _pdep_u64(live >> (16 * v), nibbles) << 2;
        if (Folds && k.folds != 0)
            o = storeGapped(o, bytes, keep, _pdep_u64(k.folds >> (16 * v), nibbles),
                            _pdep_u64((k.folds & k.open) >> (16 * v), nibbles));
        else
            o = store(o, bytes, keep);
    }
    return o;
}

// The lanes as triples, for a block in which no lane has a suffix.
template <bool Folds>
HZP_AVX512_INLINE unsigned char *storeTriples(unsigned char *o, const Block &k, __m512i x, __m512i main)
{
    const std::uint64_t live = below(k.end);
    const std::uint64_t pre = k.pre & live;
    std::uint64_t spill = 0; // the X of the last lane of the vector before
    for (unsigned v = 0; v < 3; v++) {
        const __m512i bytes = _mm512_mask2_permutex2var_epi8(x, _mm512_loadu_si512(tables.triples[v]),
                                                             tables.tripleSelect[v], main);
        const unsigned first = tables.tripleLane[v];
        const std::uint64_t firsts = _pdep_u64(pre >> first, tables.tripleFirsts[v]);
        std::uint64_t mains = tables.tripleMains[v];
        if (k.end < 64) {
            // The main byte of the vector's first lane may be that of the
            // lane before it.
            const unsigned from = v == 0 ? 0 : (64 * v - 1) / 3;
            mains = _pdep_u64(live >> from, mains);
        }
        const std::uint64_t keep = firsts | firsts << 1 | spill | mains;
        spill = firsts >> 63;
        if (Folds && k.folds != 0)
            o = storeGapped(o, bytes, keep, _pdep_u64(k.folds >> first, tables.tripleFirsts[v]),
                            _pdep_u64((k.folds & k.open) >> first, tables.tripleFirsts[v]));
        else
            o = store(o, bytes, keep);
    }
    return o;
}

/*
 * Writes the lanes of a classified block: X is '}' at single bytes and
 * the second byte of the shift-in at lead bytes, and the keep masks take
 * each lane's prefix, main byte and suffix.  A block in which no lane has
 * a prefix or a suffix, such as ASCII or the middle of a long run, is its
 * main bytes as they stand.
 */
template <class Variant, bool Folds>
HZP_AVX512_INLINE void emit(Run &r, const Block &k)
{
    const __m512i main = Variant::mains512(k.a, k.b, k.leads, k.trails, r.carried);
    if ((k.pre | k.suf | k.folds) == 0 && k.end == 64) {
        _mm512_storeu_si512(r.o, main);
        r.o += 64;
        return;
    }
    __m512i shiftIn = _mm512_set1_epi8(Variant::shiftIn[1][1]);
    if constexpr (statesOf<Variant>() == 2)
        shiftIn = _mm512_mask_mov_epi8(shiftIn, k.second, _mm512_set1_epi8(Variant::shiftIn[2][1]));
    const __m512i x = _mm512_mask_mov_epi8(_mm512_set1_epi8('}'), k.leads, shiftIn);
    r.o = (k.suf & below(k.end)) != 0 ? storeQuads<Folds>(r.o, k, x, main) : storeTriples<Folds>(r.o, k, x, main);
}

// The state after the lanes taken, as the reference leaves it after their
// bytes.
template <class Variant>
HZP_AVX512_INLINE void advance(Run &r, const Block &k)
{
    const std::uint64_t live = below(k.end);
    const std::uint64_t bad = Variant::unreadable512(k.a, k.b) & k.leads & live;
    if (bad != 0) {
        if (r.unreadable.count == 0)
            r.unreadable.first = r.offset + __builtin_ctzll(bad);
        r.unreadable.count += __builtin_popcountll(bad);
    }
    const unsigned n = k.end;
    if (n == 64) {
        r.carry = k.leads >> 63;
        r.pending = k.pendTildes >> 63;
        r.doubledLast = (k.suf & k.pendTildes) >> 63;
        r.unshifted = k.unshifted >> 63;
        // After a pair the run of its lead is open, after a single none.
        const std::uint64_t lastLead = k.leads >> 63 ? k.second >> 63 : (k.second >> 62) & 1;
        r.shift = k.singles >> 63 ? None : lastLead ? 2 : 1;
    } else {
        // A block is cut only before a lane that folds, never the first:
        // a single byte with no '~' pending before it, or a lead byte,
        // which may follow a pending '~' whose doubling is written.
        r.carry = false;
        r.pending = (k.pendTildes >> (n - 1)) & 1;
        r.doubledLast = ((k.suf & k.pendTildes) >> (n - 1)) & 1;
        r.unshifted = (k.unshifted >> (n - 1)) & 1;
        r.shift = !((k.open >> n) & 1) ? None : (k.lastSecond >> n) & 1 ? 2 : 1;
    }
    r.p += n;
    r.offset += n;
}

// The longest distance from one newline of `newlines`, which holds two or
// more, to the next: a line of single bytes within the block is no longer.
HZP_AVX512_INLINE long long widestGap(std::uint64_t newlines)
{
    long long widest = 0;
    for (std::uint64_t m = newlines; (m & (m - 1)) != 0; m &= m - 1) {
        const std::uint64_t rest = m & (m - 1);
        widest = std::max(widest, (long long)(__builtin_ctzll(rest) - __builtin_ctzll(m)));
    }
    return widest;
}

// The kernel's run, from the encoder's state before `p`.  A '~' left
// pending before the first block doubles here, where each block doubles
// its own, as the suffix of the '~'.
HZP_AVX512_INLINE Run runFrom(const unsigned char *p, unsigned char *o, const EncoderState &s)
{
    Run r;
    r.p = p;
    r.o = o;
    r.carry = false;
    r.doubledLast = false;
    r.shift = s.shiftState;
    r.pending = s.pendingTilde;
    r.unshifted = s.readerUnshifted;
    r.column = s.column;
    r.offset = s.offset;
    r.unreadable = s.unreadable;
    r.carried = _mm512_setzero_si512();
    if (r.pending && r.unshifted && !escapes(*r.p)) {
        *r.o++ = '~';
        r.column++;
    }
    return r;
}

/*
 * A block of single bytes other than '~', outside a run, is copied as it
 * stands, as fast as a copy.  With folding it must also fold nowhere: each
 * byte writes one, so its line grows by one a byte up to each newline, and
 * the test of a single byte asks the least room of all.  Returns whether
 * the block was one.
 */
template <class Variant, bool Folds>
HZP_AVX512_INLINE bool copyPlainBlock(Run &r, long long maxlen, const Margins &m)
{
    if (r.shift != None || r.pending || r.carry)
        return false;
    const __m512i a = _mm512_loadu_si512(r.p);
    if ((Variant::leads512(a) | _mm512_cmpeq_epi8_mask(a, _mm512_set1_epi8('~'))) != 0)
        return false;
    if (Folds) {
        const std::uint64_t newlines = _mm512_cmpeq_epi8_mask(a, _mm512_set1_epi8('\n'));
        // The column after the first stretch, up to the first newline or
        // the block's end; the widest stretch between two newlines; and
        // the column after the last newline, at the block's end.
        const long long first = newlines ? r.column + __builtin_ctzll(newlines) + 1 : r.column + 64;
        const long long last = newlines ? __builtin_clzll(newlines) : 0;
        const bool inner = (newlines & (newlines - 1)) != 0;
        if (std::max(first, last) + m.single > maxlen || (inner && widestGap(newlines) + m.single > maxlen))
            return false;
        r.column = newlines ? last : first;
    }
    _mm512_storeu_si512(r.o, a);
    r.p += 64;
    r.o += 64;
    r.offset += 64;
    return true;
}

// Hands the run back as the encoder's state: the last block's last pair,
// cut by the block's end, gets its cell, and a doubling that the reference
// writes only with the next byte is taken back.
template <class Variant, bool Folds>
HZP_AVX512_INLINE void handBack(Run &r, EncoderState &s)
{
    if (r.carry) {
        unsigned char pair[2];
        Variant::mapBytes(r.p[-1], r.p[0], pair);
        *r.o++ = pair[1];
        r.p++;
        r.offset++;
        r.column++;
    }
    if (r.doubledLast) {
        r.o--;
        r.column--;
    }
    s.shiftState = r.shift;
    s.pendingTilde = r.pending;
    s.readerUnshifted = r.unshifted;
    if (Folds)
        s.column = r.column;
    s.offset = r.offset;
    s.unreadable = r.unreadable;
}

/*
 * Encodes whole blocks from `p`, writing at `o`, with `s` the encoder's
 * state before `p`, for as long as at least blockInput bytes remain before
 * `e` and `o` is below `limit`.  Each block writes no more than writeBound
 * bytes from where it starts (some of them scratch past the output), and
 * the first may start one byte late, after the doubling of a '~' left
 * pending, so no byte from `limit + writeBound + 1` on is touched.
 *
 * On return `p` and `o` have moved on over whole bytes of input and their
 * output, and `s` is the state the reference would have after those bytes
 * (the column only when folding, which alone reads it): its offset counts
 * the bytes taken, and its tally the pairs that will not read back.  The
 * bytes written are those the reference writes for the same bytes, so the
 * rest can be left to it.
 */
template <class Variant, bool Folds, bool Literal>
HZP_TARGET_AVX512 void encodeBlocks(const unsigned char *&p, const unsigned char *e, unsigned char *&o,
                                    const unsigned char *limit, EncoderState &s, const Folding &f)
{
    if (e - p < blockInput || o >= limit)
        return;
    Run r = runFrom(p, o, s);
    const Margins m = marginsOf(f);
    do {
        if (copyPlainBlock<Variant, Folds>(r, f.maxlen, m))
            continue;
        Block k;
        classify<Variant>(r, k);
        tildes<Literal>(r, k);
        k.folds = 0;
        k.end = 64;
        if (Folds)
            r.column = folds<Literal>(r, k, f.maxlen, m);
        emit<Variant, Folds>(r, k);
        advance<Variant>(r, k);
    } while (e - r.p >= blockInput && r.o < limit);
    handBack<Variant, Folds>(r, s);
    p = r.p;
    o = r.o;
}

// The kernel over the input from `p` to `end`, as far as encodeBlocks()
// goes; the rest goes to the other steps.
template <class Variant, bool Folds>
void encodeBuffered(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                    unsigned char *&o, const unsigned char *limit)
{
    if (s.literal)
        encodeBlocks<Variant, Folds, true>(p, end, o, limit, s, f);
    else
        encodeBlocks<Variant, Folds, false>(p, end, o, limit, s, f);
}

} // namespace avx512encoder

#endif
#endif
