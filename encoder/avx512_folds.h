// The folding of the AVX-512 encoder: where the reference's soft line
// breaks fall in a block, found in the block's output as its lanes write it.
//
// The column of an output byte is its offset in the block's output less
// the offset where its line starts: the block's start less the column
// before it, the byte after a newline, or a fold.  Each lane's main byte
// has its offset from the prefixes and suffixes of the lanes before it
// (mainOffsets), and the reference's fold test of a lane, made before the
// lane is written, reaches a fixed number of bytes past that byte: its
// test point and the room that Folding asks for there (see Reaches).  So a
// lane folds when its main byte's offset plus its reach, less its line's
// start, comes to maxlen.  The reaches of the lanes that the reference
// tests grow strictly from one to the next, so the first fold of a line is
// its first tested lane whose reach passes the line's bound: one compare
// of the 64 lanes and a count of trailing zeros.
//
// The first line of each stretch between newlines is known before any fold
// (laterFires); a fold starts a line whose bound is compared again only up
// to the next newline.  A fold is an insertion into the output between two
// lanes, or after a "~}" prefix: it changes no lane's bytes, so the stores
// (avx512_stores.h) write the lanes as they stand and the folds into them.
// The one thing a fold changes besides is the reader: it leaves a reader
// outside any run, and where a fold falls on a single byte while the
// input's own escapes have a reader inside one, a later lone '~' may now
// double; then the lanes after it are worked out again, on a slower path
// that only such text takes.
//
// A block of single bytes other than '~' outside a run is its own output,
// and its folds fall at fixed distances from where each line starts; they
// are placed by that arithmetic (placePlainFolds), without the reaches.
#ifndef HZP_ENCODER_AVX512_FOLDS_H
#define HZP_ENCODER_AVX512_FOLDS_H

#include "common/vector.h"

#ifdef HZP_AVX512

#include <cstdint>

#include "encoder/avx512_lanes.h"
#include "encoder/encoder.h"

namespace avx512encoder {

/*
 * For each lane of a block that may fold, what a fold before it would
 * write and start, as bytes that a fold loads by its lane: where the fold
 * goes in the block's output, which of foldBytes it writes, and the bound
 * of the line that it starts.
 */
struct FoldLanes {
    alignas(64) unsigned char at[64];
    alignas(64) unsigned char kind[64];
    alignas(64) unsigned char bound[64];
};

// The exclusive prefix sums of the 64 bytes of w, whose total is below 256:
// shifts sum each quadword's bytes, a scalar multiplication the quadwords'
// totals.  A vector multiplication of quadwords would do either in one
// step, but it takes 15 cycles on Intel's cores, and both searches of a
// block's folds wait on these sums.
HZP_AVX512_INLINE __m512i exclusiveSums(__m512i w)
{
    __m512i x = _mm512_add_epi8(w, _mm512_maskz_slli_epi64(0xFF, w, 8));
    x = _mm512_add_epi8(x, _mm512_maskz_slli_epi64(0xFF, x, 16));
    x = _mm512_add_epi8(x, _mm512_maskz_slli_epi64(0xFF, x, 32));
    const __m512i tops = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, 0x3F372F271F170F07ll);
    const __m512i gathered = _mm512_maskz_permutexvar_epi8(~0ull, tops, x);
    const std::uint64_t totals = (std::uint64_t)_mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xF, gathered, 0));
    const __m512i before = _mm512_zextsi128_si512(_mm_cvtsi64_si128((long long)(totals * 0x0101010101010101ull << 8)));
    const __m512i spread = _mm512_set_epi64(0x0707070707070707ll, 0x0606060606060606ll, 0x0505050505050505ll,
                                            0x0404040404040404ll, 0x0303030303030303ll, 0x0202020202020202ll,
                                            0x0101010101010101ll, 0);
    return _mm512_sub_epi8(_mm512_add_epi8(x, _mm512_maskz_permutexvar_epi8(~0ull, spread, before)), w);
}

// The offset of each lane's main byte in the block's output, from the
// lanes' numbers in `lanes`.
HZP_AVX512_INLINE __m512i mainOffsets(const Block &blk, __m512i lanes)
{
    if ((blk.prefixed | blk.suffixed) == 0)
        return lanes;
    const __m512i prefixes = _mm512_maskz_mov_epi8(blk.prefixed, _mm512_set1_epi8(2));
    const __m512i extra = _mm512_mask_add_epi8(prefixes, blk.suffixed, prefixes, _mm512_set1_epi8(1));
    return _mm512_add_epi8(_mm512_add_epi8(lanes, exclusiveSums(extra)), prefixes);
}

/*
 * Where each lane's fold test reaches in the block's output.  Even the
 * fullest block writes fewer than 200 bytes (a lane of four bytes, a '~'
 * with "~}" before it and its doubling after, needs a pair before it), so
 * a reach fits a byte, and a bound of 255 is passed by none.
 */
HZP_AVX512_INLINE __m512i reachOffsets(const Block &blk, __m512i mains)
{
    const std::uint64_t runLeads = blk.leads & blk.inRun;
    __m512i reach = _mm512_mask_mov_epi8(_mm512_set1_epi8(reaches.single), blk.tildes, _mm512_set1_epi8(reaches.tilde));
    reach = _mm512_mask_mov_epi8(reach, runLeads, _mm512_set1_epi8(reaches.pair));
    reach = _mm512_mask_mov_epi8(reach, runLeads & blk.prefixed, _mm512_set1_epi8(reaches.planeChange));
    reach = _mm512_mask_mov_epi8(reach, blk.leads & ~blk.inRun, _mm512_set1_epi8(reaches.opening));
    return _mm512_add_epi8(mains, reach);
}

// The bound of a line that starts at `lineStart`, where its reaches pass
// maxlen, as a byte for the compares.
HZP_AVX512_INLINE __m512i boundOf(long long lineStart, long long maxlen)
{
    const long long bound = lineStart + maxlen;
    return _mm512_set1_epi8((char)(bound < 0 ? 0 : bound > 255 ? 255 : bound));
}

/*
 * The first fold of each line that starts at a newline of the block, of
 * the lanes in `tested`.  A lane's line starts after the last newline
 * before it, which the count of newlines before it picks from a list of
 * their ends; the lines are not folded yet, so that a lane's column is its
 * reach less that start.  The count is a prefix sum beside the one of the
 * offsets, so that the search waits on neither for long.
 */
HZP_AVX512_INLINE std::uint64_t laterFires(const Block &blk, __m512i mains, __m512i reach, std::uint64_t tested,
                                           long long maxlen)
{
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i line = exclusiveSums(_mm512_maskz_mov_epi8(blk.newlines, one));
    const __m512i ends = _mm512_maskz_compress_epi8(blk.newlines, _mm512_add_epi8(mains, one));
    const __m512i starts = _mm512_maskz_permutexvar_epi8(~0ull, _mm512_sub_epi8(line, one), ends);
    const std::uint64_t fires = _mm512_cmpge_epu8_mask(_mm512_sub_epi8(reach, starts), boundOf(0, maxlen));
    return fires & tested & ~_blsmsk_u64(blk.newlines);
}

/*
 * Where the lanes of a block reach, for its folds, as far as the block
 * decides them before the column it starts at is known: the reach of each
 * lane, the lanes tested, what a fold before each would do (`lanes`), and
 * the first fold of each line that a newline starts.  Such a line is
 * shorter than what the block writes after its first newline, and at the
 * longer lengths seldom long enough to fold: its search is made only when
 * it may.  A fold's line starts at the main byte of a single byte, and at
 * the shift-in of a lead byte, which the fold writes itself where the run
 * goes on; a bound that saturates is passed by no reach, as it should be.
 */
HZP_AVX512_INLINE void lineReaches(Block &blk, long long maxlen, FoldLanes &lanes)
{
    const __m512i mains = mainOffsets(blk, laneNumberVector());
    const std::uint64_t runLeads = blk.leads & blk.inRun, reopened = runLeads & ~blk.prefixed;
    const __m512i two = _mm512_set1_epi8(2);
    blk.tested = testedLanes(blk);
    blk.reach = reachOffsets(blk, mains);
    _mm512_store_si512(lanes.at, _mm512_mask_sub_epi8(mains, blk.leads & blk.prefixed, mains, two));
    const __m512i kinds = _mm512_mask_mov_epi8(_mm512_maskz_mov_epi8(runLeads, _mm512_set1_epi8(1)), reopened, two);
    _mm512_store_si512(lanes.kind, _mm512_mask_add_epi8(kinds, reopened & blk.pairSecond, kinds, _mm512_set1_epi8(1)));
    const __m512i room = _mm512_set1_epi8((char)(maxlen > 255 ? 255 : maxlen));
    const __m512i starts = _mm512_maskz_mov_epi8(blk.leads, two);
    _mm512_store_si512(lanes.bound, _mm512_subs_epu8(_mm512_adds_epu8(mains, room), starts));
    blk.later = 0;
    if (blk.lines.output - blk.lines.firstLine + overreach >= maxlen)
        blk.later = laterFires(blk, mains, blk.reach, blk.tested, maxlen);
}

/*
 * Where a fold on single byte f leaves a reader that was inside a run:
 * outside it, up to the next event that moves it.  When a pending '~' from
 * lane f on may now double, the tildes are settled again, and the lanes'
 * reaches with them, on a path of its own that only such text takes; it
 * gets a copy of the block and gives back what changes, which keeps the
 * block itself out of memory.
 */
struct Resettled {
    __m512i reach;
    std::uint64_t unshifted, suffixed, later;
    LineEnds lines;
};

__attribute__((noinline, cold)) HZP_TARGET_AVX512 inline Resettled resettle(bool unshiftedBefore, Block blk,
                                                                            long long maxlen, FoldLanes &lanes)
{
    settleTildes(unshiftedBefore, blk);
    blk.lines = lineEnds(blk);
    lineReaches(blk, maxlen, lanes);
    return {blk.reach, blk.unshifted, blk.suffixed, blk.later, blk.lines};
}

template <bool Literal>
HZP_AVX512_INLINE void unshiftAtFold(bool unshiftedBefore, Block &blk, unsigned f, long long maxlen,
                                     FoldLanes &lanes)
{
    blk.unshifts |= 1ull << f;
    if (Literal || (blk.pending & ~blk.escapeAfter & ~below(f)) == 0) {
        blk.unshifted = latest(blk.unshifts, blk.shifts, unshiftedBefore);
        return;
    }
    const Resettled again = resettle(unshiftedBefore, blk, maxlen, lanes);
    blk.reach = again.reach;
    blk.unshifted = again.unshifted;
    blk.suffixed = again.suffixed;
    blk.later = again.later;
    blk.lines = again.lines;
}

/*
 * Takes the fold before lane f, the first of those left, into the list,
 * and returns the folds left after it: the later lines' first folds, and
 * the rest of f's line, up to its newline, compared again with the bound
 * of the line that the fold starts.
 */
template <class Variant, bool Literal>
HZP_AVX512_INLINE std::uint64_t takeFold(bool unshiftedBefore, Block &blk, unsigned f, long long maxlen,
                                         FoldLanes &lanes, FoldList &list)
{
    const std::uint64_t lane = 1ull << f;
    const unsigned n = list.count++, kind = lanes.kind[f];
    list.at[n] = lanes.at[f];
    list.length[n] = foldBytes<Variant>.length[kind];
    list.bytes[n] = foldBytes<Variant>.bytes[kind];
    if ((blk.singles & ~blk.unshifted & lane) != 0)
        unshiftAtFold<Literal>(unshiftedBefore, blk, f, maxlen, lanes);
    const std::uint64_t through = _blsmsk_u64(blk.newlines & ~below(f)); // to the end of f's line
    const std::uint64_t line = blk.tested & through & ~below(f + 1);
    const __m512i bound = _mm512_set1_epi8((char)lanes.bound[f]);
    return (blk.later & ~through) | _mm512_mask_cmpge_epu8_mask(line, blk.reach, bound);
}

/*
 * Finds the folds of a block that starts at `column`, with a reader as
 * `unshiftedBefore` says, and fills `list`.  Each turn takes the first fold
 * left, from the first of a line past the bound of the line that the
 * column leaves.  Returns the column after the block: its output
 * less the start of its last line, which a newline starts if no fold comes
 * after it (a line starts later in the output the later its lane).
 */
template <class Variant, bool Literal>
HZP_AVX512_INLINE long long placeFolds(long long column, bool unshiftedBefore, Block &blk, long long maxlen,
                                       FoldList &list)
{
    long long lineStart = -column;
    list.count = 0;
    blk.lines = lineEnds(blk);
    if (mayFold(column, blk.lines, maxlen)) {
        FoldLanes lanes;
        lineReaches(blk, maxlen, lanes);
        const std::uint64_t firstLine = blk.tested & _blsmsk_u64(blk.newlines);
        std::uint64_t fires = blk.later | _mm512_mask_cmpge_epu8_mask(firstLine, blk.reach, boundOf(lineStart, maxlen));
        unsigned last = 64;
        while (fires != 0) {
            last = (unsigned)__builtin_ctzll(fires);
            fires = takeFold<Variant, Literal>(unshiftedBefore, blk, last, maxlen, lanes, list);
        }
        if (last < 64)
            lineStart = (long long)lanes.at[last] - 2 * (long long)(((blk.leads & ~blk.prefixed) >> last) & 1);
    }
    list.at[list.count] = 0xFFFF;
    return blk.lines.output - (blk.lines.lastLine > lineStart ? blk.lines.lastLine : lineStart);
}

} // namespace avx512encoder

#endif
#endif
