// The folding of the AVX2 encoder: where the reference's soft line breaks
// fall in a block, and how they are written into its groups.
//
// A block that may fold (mayFold) has the fold tests of all its lanes made
// at once, as the AVX-512 kernel makes them: the offset of each lane's main
// byte in the block's output by a prefix sum, its reach past it by the
// lane's kind (see Reaches), and each line's first fold by one compare of
// the 64 reaches with the line's bound, up to its newline (findFolds).  Its groups are then stored whole, and each fold is written
// into its group where it falls, with the group's output after it stored
// again from the group's shuffle, past the fold.
//
// A fold before a single byte while a reader stands inside a run of the
// input's own leaves the reader outside it, which may make a later lone
// '~' double; the tildes are then settled again, and the rest of the block
// is written a lane at a time (writeLanes).
#ifndef HZP_ENCODER_AVX2_FOLDS_H
#define HZP_ENCODER_AVX2_FOLDS_H

#include "common/vector.h"

#ifdef HZP_AVX2

#include <cstdint>
#include <cstring>

#include "encoder/avx2_lanes.h"
#include "encoder/encoder.h"

namespace avx2encoder {

// The line that a block's output stands in, and the length it folds at.
struct Line {
    long long start; // where the line starts, from the block's first output byte
    long long maxlen;
};

// How far lane `bit`'s fold test reaches past its main byte.
HZP_BMI2_INLINE int reachOf(const Lanes &l, std::uint64_t bit)
{
    if ((l.leads & bit) == 0)
        return (l.tildes & bit) != 0 ? reaches.tilde : reaches.single;
    if ((l.inRun & bit) == 0)
        return reaches.opening;
    return (l.prefixed & bit) != 0 ? reaches.planeChange : reaches.pair;
}

// The kind of the fold before lane `bit` (see FoldBytes): a run that goes
// on is closed and opened again.
HZP_BMI2_INLINE unsigned foldKind(const Lanes &l, std::uint64_t bit)
{
    if ((l.leads & l.inRun & bit) == 0)
        return 0;
    return (l.prefixed & bit) != 0 ? 1 : 2 + ((l.pairSecond & bit) != 0);
}

// The line that a fold of `kind` starts, its bytes ending at `end`: at the
// shift-in that it writes, if it writes one, or else after it.
HZP_BMI2_INLINE long long lineAfter(unsigned kind, long long end)
{
    return end - (kind >= 2 ? 2 : 0);
}

/*
 * Whether a fold before single byte `bit` moves a reader out of a run; if
 * so, the reader and the tildes are settled again from there.  With
 * literal tildes it never does: every '~' of the input is doubled, so only
 * the encoder's own shift-ins open a run for a reader, and the encoder has
 * closed its run before any single byte, in the lane itself (a shift-out)
 * or before it.
 */
template <bool Literal>
HZP_BMI2_INLINE bool unshiftAt(bool unshiftedBefore, Lanes &l, std::uint64_t bit)
{
    if (Literal || (l.unshifted & bit) != 0)
        return false;
    l.unshifts |= bit;
    settleTildes(unshiftedBefore, l);
    return true;
}

// Writes lane j's main byte and its suffix at `o`, and returns where they
// end; a newline starts the next line there.
HZP_BMI2_INLINE unsigned char *putMain(const Lanes &l, const unsigned char *mains, unsigned j, unsigned char *o,
                                       const unsigned char *base, Line &line)
{
    *o++ = mains[j];
    if (((l.suffixed >> j) & 1) != 0)
        *o++ = '~';
    if (((l.newlines >> j) & 1) != 0)
        line.start = o - base;
    return o;
}

/*
 * Writes lanes `from` to `to` of a block one at a time at `o`, each with
 * the fold that the reference makes before it, if any, with `base` the
 * block's first output byte; returns where they end.  A single byte folds
 * after the "~}" that closes a run before it, a lead byte before its
 * shift-in.
 */
template <class Variant, bool Literal>
HZP_AVX2_INLINE unsigned char *writeLanes(bool unshiftedBefore, Block &blk, const unsigned char *mains, unsigned from,
                                          unsigned to, unsigned char *o, const unsigned char *base, Line &line)
{
    const std::uint64_t tested = testedLanes(blk);
    for (unsigned j = from; j < to; j++) {
        const std::uint64_t bit = 1ull << j;
        const bool lead = (blk.leads & bit) != 0, prefixed = (blk.prefixed & bit) != 0;
        const char x = lead ? Variant::shiftIn[(blk.second & bit) != 0 ? 2 : 1][1] : '}';
        if (prefixed && !lead) {
            std::memcpy(o, "~}", 2);
            o += 2;
        }
        const long long main = (o - base) + 2 * (lead && prefixed);
        if ((tested & bit) != 0 && main + reachOf(blk, bit) >= line.start + line.maxlen) {
            const unsigned kind = foldKind(blk, bit);
            std::memcpy(o, &foldBytes<Variant>.bytes[kind], sizeof foldBytes<Variant>.bytes[kind]);
            o += foldBytes<Variant>.length[kind];
            line.start = lineAfter(kind, o - base);
            if (!lead)
                unshiftAt<Literal>(unshiftedBefore, blk, bit);
        }
        if (prefixed && lead) {
            o[0] = '~';
            o[1] = (unsigned char)x;
            o += 2;
        }
        o = putMain(blk, mains, j, o, base, line);
    }
    return o;
}

// Writes the fold before lane `bit` at `at` from the block's first output
// byte `base`, and returns its length; the bytes after it are written by
// the caller.
template <class Variant>
HZP_AVX2_INLINE unsigned writeFold(const Lanes &l, std::uint64_t bit, long long at, unsigned char *base, Line &line)
{
    const unsigned kind = foldKind(l, bit), length = foldBytes<Variant>.length[kind];
    std::memcpy(base + at, &foldBytes<Variant>.bytes[kind], sizeof foldBytes<Variant>.bytes[kind]);
    line.start = lineAfter(kind, at + length);
    return length;
}

// The sums of the bytes of the 64 lanes in two halves, each lane's own
// and those before it, whose total is below 256.
HZP_AVX2_INLINE void inclusiveSums(__m256i (&w)[2])
{
    const __m256i last = splat32(15);
    for (int h = 0; h < 2; h++) {
        __m256i x = w[h];
        x = _mm256_add_epi8(x, _mm256_slli_si256(x, 1));
        x = _mm256_add_epi8(x, _mm256_slli_si256(x, 2));
        x = _mm256_add_epi8(x, _mm256_slli_si256(x, 4));
        x = _mm256_add_epi8(x, _mm256_slli_si256(x, 8));
        const __m256i totals = _mm256_shuffle_epi8(x, last);
        w[h] = _mm256_add_epi8(x, _mm256_permute2x128_si256(totals, totals, 0x08));
    }
    w[1] = _mm256_add_epi8(w[1], _mm256_permute4x64_epi64(_mm256_shuffle_epi8(w[0], last), 0xFF));
}

/*
 * For each lane of a block, as bytes: where its main byte goes in the
 * block's output without folds, where its fold test reaches, and the
 * bound of the line that a fold before it starts, or a newline at it; a
 * bound that saturates is passed by no reach, as it should be.
 */
struct FoldLanes {
    alignas(32) unsigned char mains[64];
    alignas(32) unsigned char reach[64];
    alignas(32) unsigned char afterFold[64];
    alignas(32) unsigned char afterNewline[64];
};

/*
 * The fold lanes of a block (FoldLanes), and its reaches also in `reach`:
 * a main byte's offset is its lane's number, two bytes for each prefix
 * before it and its own, and one for each suffix before it; its reach
 * adds how far past it the lane's fold test looks.  Even the fullest
 * block writes fewer than 200 bytes, so each fits a byte.  `leads` is the
 * lead bytes' mask as bytes.
 */
HZP_AVX2_INLINE void lineReaches(const Lanes &l, const __m256i (&leads)[2], long long maxlen, FoldLanes &lanes,
                                 __m256i (&reach)[2])
{
    static_assert(reaches.single == 1 && reaches.tilde == 2 && reaches.pair == 4 && reaches.opening == 4 &&
                      reaches.planeChange == 2,
                  "the reaches as the byte arithmetic below adds them up");
    __m256i prefixes[2], w[2];
    laneBytes(l.prefixed, prefixes[0], prefixes[1]);
    for (int h = 0; h < 2; h++) {
        prefixes[h] = _mm256_and_si256(prefixes[h], splat32(2));
        w[h] = prefixes[h];
        reach[h] = _mm256_add_epi8(splat32(1), _mm256_and_si256(leads[h], splat32(3)));
    }
    if (l.suffixed != 0) {
        __m256i suffixed[2];
        laneBytes(l.suffixed, suffixed[0], suffixed[1]);
        for (int h = 0; h < 2; h++)
            w[h] = _mm256_sub_epi8(w[h], suffixed[h]);
    }
    if (l.tildes != 0) {
        __m256i tildes[2];
        laneBytes(l.tildes, tildes[0], tildes[1]);
        for (int h = 0; h < 2; h++)
            reach[h] = _mm256_sub_epi8(reach[h], tildes[h]);
    }
    const std::uint64_t changes = l.leads & l.inRun & l.prefixed;
    if (changes != 0) {
        __m256i change[2];
        laneBytes(changes, change[0], change[1]);
        for (int h = 0; h < 2; h++)
            reach[h] = _mm256_sub_epi8(reach[h], _mm256_and_si256(change[h], splat32(2)));
    }
    __m256i sums[2] = {w[0], w[1]};
    inclusiveSums(sums);
    const __m256i room = splat32((unsigned char)(maxlen > 255 ? 255 : maxlen));
    for (int h = 0; h < 2; h++) {
        const __m256i numbers = _mm256_add_epi8(constant32(avx2Constants.laneNumbers[h]), sums[h]);
        // A lane's own suffix comes after its main byte.
        const __m256i main = _mm256_sub_epi8(numbers, _mm256_sub_epi8(w[h], prefixes[h]));
        store32(lanes.mains + 32 * h, main);
        reach[h] = _mm256_add_epi8(main, reach[h]);
        store32(lanes.reach + 32 * h, reach[h]);
        const __m256i ends = _mm256_adds_epu8(main, room);
        store32(lanes.afterFold + 32 * h, _mm256_subs_epu8(ends, _mm256_and_si256(leads[h], splat32(2))));
        store32(lanes.afterNewline + 32 * h, _mm256_adds_epu8(ends, splat32(1)));
    }
}

// The lanes whose reach comes to `bound` or past it, a byte in every lane.
HZP_AVX2_INLINE std::uint64_t reaching(const __m256i (&reach)[2], __m256i bound)
{
    return highBits64(_mm256_cmpeq_epi8(_mm256_max_epu8(reach[0], bound), reach[0]),
                      _mm256_cmpeq_epi8(_mm256_max_epu8(reach[1], bound), reach[1]));
}

// Lines shorter than this fold every few lanes, and each fold's search
// starts from the one before.  A walk over the lanes, whose branches the
// processor predicts, finds the next fold sooner than a compare of all the
// reaches, whose mask the search must wait for.
constexpr long long shortLine = 24;

/*
 * The lanes of a block before which the reference folds, from a line that
 * starts at `lineStart`, in the block's output as its lanes write it
 * without folds.  The lanes are taken a line at a time, up to each
 * newline; the reaches grow from one tested lane to the next, so a line's
 * first fold is its first tested lane whose reach passes the bound, and
 * the fold starts a line at the lane's main byte, or at the shift-in
 * before a pair.  A fold that moves a reader out of a run ends the search
 * at its lane (`moved`), whose tildes are settled again.  Returns where
 * the last line starts.
 */
template <bool Literal>
HZP_AVX2_INLINE long long findFolds(bool unshiftedBefore, Block &blk, const FoldLanes &lanes,
                                    const __m256i (&reach)[2], long long lineStart, long long maxlen,
                                    std::uint64_t &folds, unsigned &moved)
{
    const std::uint64_t tested = testedLanes(blk);
    const long long first = lineStart + maxlen;
    const unsigned char firstBound = (unsigned char)(first < 0 ? 0 : first > 255 ? 255 : first);
    const unsigned char *bound = &firstBound;
    std::uint64_t rest = ~0ull;
    folds = 0;
    moved = 64;
    while (rest != 0) {
        const std::uint64_t newline = blk.newlines & rest;
        const std::uint64_t ofLine = newline != 0 ? rest & _blsmsk_u64(newline) : rest;
        std::uint64_t fires = tested & ofLine;
        // The line folds only if its last test reaches the bound; most do not.
        if (fires != 0 && lanes.reach[63 - __builtin_clzll(fires)] < *bound)
            fires = 0;
        else if (maxlen >= shortLine)
            fires &= reaching(reach, _mm256_set1_epi8((char)*bound));
        else
            while (fires != 0 && lanes.reach[_tzcnt_u64(fires)] < *bound)
                fires &= fires - 1;
        if (fires == 0) {
            if (newline == 0)
                break;
            const unsigned n = (unsigned)_tzcnt_u64(newline);
            bound = &lanes.afterNewline[n];
            lineStart = lanes.mains[n] + 1;
            rest &= ~ofLine;
            continue;
        }
        const unsigned f = (unsigned)_tzcnt_u64(fires);
        const std::uint64_t bit = 1ull << f;
        folds |= bit;
        // A newline that takes a fold before it still ends its line.
        const bool ends = (blk.newlines & bit) != 0;
        bound = ends ? &lanes.afterNewline[f] : &lanes.afterFold[f];
        lineStart = lanes.mains[f] + (ends ? 1 : (blk.leads & bit) != 0 ? -2 : 0);
        if ((blk.leads & bit) == 0 && unshiftAt<Literal>(unshiftedBefore, blk, bit)) {
            moved = f;
            break;
        }
        rest &= ~below(f + 1);
    }
    return lineStart;
}

/*
 * Writes the folds before the lanes `of` into group g, stored from
 * `start`, with `inserted` the bytes of the block's folds before them: each
 * fold's bytes go where it falls, and the group's output from there is
 * stored again after them, from its shuffle, over their scratch.  Returns
 * the group's end.
 */
template <class Variant, class Groups>
HZP_AVX2_INLINE unsigned char *insertFolds(const Lanes &l, const Groups &groups, unsigned g, std::uint64_t of,
                                           const unsigned char (&mains)[64], unsigned char *start, unsigned char *base,
                                           long long &inserted, Line &line)
{
    const long long from = (start - base) - inserted; // the group's first byte, without folds
    unsigned char *o = start + groups.length(g);
    for (; of != 0; of &= of - 1) {
        const unsigned f = (unsigned)_tzcnt_u64(of);
        const std::uint64_t bit = 1ull << f;
        const long long at = mains[f] - ((l.leads & l.prefixed & bit) != 0 ? 2 : 0);
        const unsigned length = writeFold<Variant>(l, bit, at + inserted, base, line);
        inserted += length;
        groups.putFrom(base + at + inserted, g, (unsigned)(at - from));
        o += length;
    }
    return o;
}

/*
 * The groups of a block with folding, from `o`, and its folds: each group
 * is stored whole, and the folds that fall in it are then written into it
 * (insertFolds).  When a fold moves a reader out of a run, the rest of the
 * block is written a lane at a time from there (writeLanes).  Returns the
 * column after the block.
 */
template <class Variant, bool Literal, class Groups>
HZP_AVX2_INLINE long long putFolded(bool unshiftedBefore, Block &blk, const __m256i (&leads)[2], const LineEnds &lines,
                                    const Groups &groups, unsigned char *&o, long long column, long long maxlen)
{
    FoldLanes lanes;
    __m256i reach[2];
    lineReaches(blk, leads, maxlen, lanes, reach);
    const unsigned char(&mains)[64] = lanes.mains;
    std::uint64_t folds;
    unsigned moved;
    const long long lineStart = findFolds<Literal>(unshiftedBefore, blk, lanes, reach, -column, maxlen, folds, moved);
    unsigned char *const base = o;
    Line line{0, maxlen};
    long long inserted = 0; // the bytes of the folds written so far
    const std::uint64_t movedLane = moved < 64 ? 1ull << moved : 0;
#pragma GCC unroll 16
    for (unsigned g = 0; g < Groups::count; g++) {
        unsigned char *const start = o;
        o = groups.put(o, g);
        const std::uint64_t of = folds & below(Groups::width) << (g * Groups::width);
        if (of == 0)
            continue;
        o = insertFolds<Variant>(blk, groups, g, of, mains, start, base, inserted, line);
        if ((of & movedLane) != 0) {
            alignas(32) unsigned char bytes[64];
            store32(bytes, blk.main[0]);
            store32(bytes + 32, blk.main[1]);
            o = putMain(blk, bytes, moved, base + mains[moved] + inserted, base, line);
            o = writeLanes<Variant, Literal>(unshiftedBefore, blk, bytes, moved + 1, 64, o, base, line);
            return (o - base) - line.start;
        }
    }
    return lines.output - lineStart;
}

} // namespace avx2encoder

#endif
#endif
