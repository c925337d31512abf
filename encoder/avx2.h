// The AVX2 kernel of the bulk encoder: 64 bytes of input at a time, as two
// halves of 32, with the same output as the reference `filter` byte for
// byte, in every setting.
//
// Each byte of a block gives one lane of output, and the block is worked
// out as bit masks over its lanes (blocks.h), from the compares of its two
// halves.  AVX2 has no byte compress, so the lanes are written a few at a
// time: four lanes' prefixes and suffixes pick, from a table, a byte
// shuffle of their main bytes and the second bytes of their prefixes that
// lays out the four lanes' output, at most twelve bytes, which a 16-byte
// store writes over the scratch of the store before; in a block with no
// suffix, the common case, eight lanes' prefixes pick one for the eight,
// at most 24 bytes, stored by 32.  A block in which no lane has a prefix
// or a suffix, such as the middle of a long run, is its main bytes as they
// stand, and a block of single bytes other than '~', outside a run, is
// copied.  How it folds is told below, at Line.
//
// The code names no encoding.  It asks the variant for the AVX2 forms of
// the AVX-512 kernel's hooks (see avx512.h), each over the two halves:
// leads256, secondState256, mains256 and unreadable256.
#ifndef HZP_ENCODER_AVX2_H
#define HZP_ENCODER_AVX2_H

#include "common/vector.h"

#ifdef HZP_AVX2

#include <cstdint>
#include <cstring>

#include "encoder/blocks.h"
#include "encoder/encoder.h"

namespace avx2encoder {

using namespace blockencoder;

// The block hooks of the kernel; the second-state hook only a variant
// with two shifted states needs.
template <class V>
using Hooks = decltype(&V::leads256, &V::mains256, &V::unreadable256);

// The most that one block writes from where it starts: four bytes a lane,
// six bytes of a fold before each, and the scratch of the last store.
constexpr long long writeBound = 4 * 64 + 6 * 64 + 32;
static_assert(outputSlack >= writeBound + 1, "the output slack has room for a block and a carried cell");

// One block's lanes, its two loads in halves, and its main bytes.
struct Block : Lanes {
    __m256i in[2], after[2];
    __m256i main[2];
};

/*
 * The bytes that complete an escape after a '~' (escapeAfterTilde), found
 * by two look-ups of 16 entries: each such byte has a bit of its own, set
 * in the entry of its low nibble in one table and of its high nibble in the
 * other, so that only the byte itself has its bit in both.  A byte from
 * 0x80 on finds nothing, as the shuffle gives 0 for it.
 */
struct EscapeNibbles {
    alignas(32) unsigned char low[32], high[32];
    unsigned char opens, closes; // the bits of the bytes that open a run and that close one
};

constexpr EscapeNibbles makeEscapeNibbles()
{
    EscapeNibbles t{};
    unsigned bit = 1;
    for (int c = 0; c < 128; c++) {
        const Escape e = escapeAfterTilde(c);
        if (e == Escape::None)
            continue;
        for (int half = 0; half < 32; half += 16) {
            t.low[half + c % 16] |= (unsigned char)bit;
            t.high[half + c / 16] |= (unsigned char)bit;
        }
        (e == Escape::Opens ? t.opens : t.closes) |= (unsigned char)bit;
        bit <<= 1;
    }
    return t;
}

inline constexpr EscapeNibbles escapeNibbles = makeEscapeNibbles();

constexpr int bytesThatEscape()
{
    int n = 0;
    for (int c = 0; c < 128; c++)
        n += escapeAfterTilde(c) != Escape::None;
    return n;
}
static_assert(bytesThatEscape() <= 8, "each byte that completes an escape has a bit of its own");

// The lanes of `bits` whose byte in `classes` has one of the bits set.
HZP_AVX2_INLINE std::uint64_t having(const __m256i (&classes)[2], unsigned char bits)
{
    const __m256i zero = _mm256_setzero_si256(), mask = splat32(bits);
    return ~highBits64(_mm256_cmpeq_epi8(_mm256_and_si256(classes[0], mask), zero),
                       _mm256_cmpeq_epi8(_mm256_and_si256(classes[1], mask), zero));
}

// Which tildes double (see blockencoder::tildes), with the escapes after
// a '~' found by their nibbles.
template <bool Literal, bool Tildes>
HZP_AVX2_INLINE void tildes(const Run &r, Block &blk)
{
    std::uint64_t opens = 0, closes = 0;
    if constexpr (Tildes && !Literal) {
        const EscapeNibbles &t = escapeNibbles;
        const __m256i low = constant32(t.low), high = constant32(t.high), nibble = splat32(0x0F);
        __m256i classes[2];
        for (int h = 0; h < 2; h++) {
            const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi16(blk.in[h], 4), nibble);
            classes[h] = _mm256_and_si256(_mm256_shuffle_epi8(low, blk.in[h]), _mm256_shuffle_epi8(high, highNibbles));
        }
        opens = having(classes, t.opens);
        closes = having(classes, t.closes);
    }
    blockencoder::tildes<Literal, Tildes>(r, blk, opens, closes);
}

// The lanes of a block whose loads and bytes '~' are in `blk`, from the
// variant's hooks (see blockencoder::classify).
template <class Variant>
HZP_AVX2_INLINE void classify(const Run &r, std::uint64_t leadValues, Block &blk)
{
    Found found;
    found.leadValues = leadValues;
    found.secondValues = 0;
    if constexpr (statesOf<Variant>() == 2)
        found.secondValues = Variant::secondState256(blk.in[0], blk.in[1]);
    found.newlineBytes = highBits64(equal(blk.in[0], '\n'), equal(blk.in[1], '\n'));
    found.unreadable = Variant::unreadable256(blk.in, blk.after);
    blockencoder::classify<Variant>(r, found, blk);
}

/*
 * The output of four lanes, by their key: bit j set when lane j has a
 * prefix, bit 4 + j when it has a suffix.  `shuffle[half]` lays out the
 * lanes from the eight bytes at 8 * half of a 16-byte source (see
 * QuadGroups), their four main bytes and then the second bytes of their
 * prefixes; an entry from 0x80 on stands for a '~'.  `length` is the
 * output's.
 */
struct QuadLayouts {
    alignas(16) unsigned char shuffle[2][256][16];
    unsigned char slack[16]; // for a row read on from one of its bytes (putFrom)
    unsigned char length[256];
};

constexpr QuadLayouts makeQuadLayouts()
{
    QuadLayouts t{};
    for (unsigned key = 0; key < 256; key++) {
        for (unsigned half = 0; half < 2; half++) {
            unsigned n = 0;
            for (unsigned j = 0; j < 4; j++) {
                if ((key >> j) & 1) {
                    t.shuffle[half][key][n++] = 0x80;
                    t.shuffle[half][key][n++] = (unsigned char)(8 * half + 4 + j);
                }
                t.shuffle[half][key][n++] = (unsigned char)(8 * half + j);
                if ((key >> (4 + j)) & 1)
                    t.shuffle[half][key][n++] = 0x80;
            }
            t.length[key] = (unsigned char)n;
            for (; n < 16; n++)
                t.shuffle[half][key][n] = 0x80;
        }
    }
    return t;
}

inline constexpr QuadLayouts quadLayouts = makeQuadLayouts();

/*
 * The output of eight lanes of a block in which no lane has a suffix, by
 * their key, bit j set when lane j has a prefix: a byte shuffle of the
 * sixteen bytes of the lanes' main bytes and then the second bytes of
 * their prefixes, in both halves of a 32-byte vector (see TripleGroups);
 * an entry from 0x80 on stands for a '~'.
 */
struct TripleLayouts {
    alignas(32) unsigned char shuffle[256][32];
    unsigned char slack[32]; // for a row read on from one of its bytes (putFrom)
    unsigned char length[256];
};

constexpr TripleLayouts makeTripleLayouts()
{
    TripleLayouts t{};
    for (unsigned key = 0; key < 256; key++) {
        unsigned n = 0;
        for (unsigned j = 0; j < 8; j++) {
            if ((key >> j) & 1) {
                t.shuffle[key][n++] = 0x80;
                t.shuffle[key][n++] = (unsigned char)(8 + j);
            }
            t.shuffle[key][n++] = (unsigned char)j;
        }
        t.length[key] = (unsigned char)n;
        for (; n < 32; n++)
            t.shuffle[key][n] = 0x80;
    }
    return t;
}

inline constexpr TripleLayouts tripleLayouts = makeTripleLayouts();

/*
 * A block's lanes in groups of eight, for a block in which no lane has a
 * suffix: each group's source holds its eight main bytes and then the
 * eight second bytes of their prefixes, in both halves of a vector, and
 * its key is its lanes' bits of the prefix mask.
 */
struct TripleGroups {
    static constexpr unsigned count = 8, width = 8;
    __m256i sources[8];
    std::uint64_t keys;

    HZP_AVX2_INLINE TripleGroups(const Block &blk, const __m256i (&x)[2]) : keys(blk.prefixed)
    {
        for (int h = 0; h < 2; h++) {
            const __m256i low = _mm256_unpacklo_epi64(blk.main[h], x[h]);
            const __m256i high = _mm256_unpackhi_epi64(blk.main[h], x[h]);
            sources[4 * h] = _mm256_permute4x64_epi64(low, 0x44);
            sources[4 * h + 1] = _mm256_permute4x64_epi64(high, 0x44);
            sources[4 * h + 2] = _mm256_permute4x64_epi64(low, 0xEE);
            sources[4 * h + 3] = _mm256_permute4x64_epi64(high, 0xEE);
        }
    }

    HZP_AVX2_INLINE unsigned key(unsigned g) const { return (unsigned)(keys >> (8 * g)) & 0xFF; }
    HZP_AVX2_INLINE unsigned length(unsigned g) const { return tripleLayouts.length[key(g)]; }

    HZP_AVX2_INLINE unsigned char *put(unsigned char *o, unsigned g) const
    {
        putFrom(o, g, 0);
        return o + length(g);
    }

    // Stores the group's output from its byte `from` on at `o`: the same
    // shuffle, read that far on in its row.
    HZP_AVX2_INLINE void putFrom(unsigned char *o, unsigned g, unsigned from) const
    {
        const __m256i shuffle = load32(&tripleLayouts.shuffle[key(g)][from]);
        store32(o, _mm256_blendv_epi8(_mm256_shuffle_epi8(sources[g], shuffle), splat32('~'), shuffle));
    }
};

/*
 * A block's lanes in groups of four: interleaved by four bytes, each
 * 128-bit half of the main bytes and the prefixes' second bytes holds the
 * sources of four groups, two in each of its halves; each group's key is
 * its lanes' bits of the prefix and suffix masks, a nibble each.
 */
struct QuadGroups {
    static constexpr unsigned count = 16, width = 4;
    __m128i sources[8];
    std::uint64_t keys[2];

    HZP_AVX2_INLINE QuadGroups(const Block &blk, const __m256i (&x)[2])
    {
        const std::uint64_t low = 0x0F0F0F0F0F0F0F0Full;
        for (int h = 0; h < 2; h++) {
            const __m256i first = _mm256_unpacklo_epi32(blk.main[h], x[h]);
            const __m256i second = _mm256_unpackhi_epi32(blk.main[h], x[h]);
            sources[4 * h] = _mm256_castsi256_si128(first);
            sources[4 * h + 1] = _mm256_castsi256_si128(second);
            sources[4 * h + 2] = _mm256_extracti128_si256(first, 1);
            sources[4 * h + 3] = _mm256_extracti128_si256(second, 1);
            keys[h] = _pdep_u64(blk.prefixed >> (32 * h), low) | _pdep_u64(blk.suffixed >> (32 * h), ~low);
        }
    }

    HZP_AVX2_INLINE unsigned key(unsigned g) const { return (unsigned)(keys[g / 8] >> (8 * (g % 8))) & 0xFF; }
    HZP_AVX2_INLINE unsigned length(unsigned g) const { return quadLayouts.length[key(g)]; }

    HZP_AVX2_INLINE unsigned char *put(unsigned char *o, unsigned g) const
    {
        putFrom(o, g, 0);
        return o + length(g);
    }

    // Stores the group's output from its byte `from` on at `o`: the same
    // shuffle, read that far on in its row.
    HZP_AVX2_INLINE void putFrom(unsigned char *o, unsigned g, unsigned from) const
    {
        const unsigned char *row = &quadLayouts.shuffle[g & 1][key(g)][from];
        const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
        const __m128i bytes = _mm_blendv_epi8(_mm_shuffle_epi8(sources[g / 2], shuffle), _mm_set1_epi8('~'), shuffle);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), bytes);
    }
};

/*
 * Folding.  A block that may fold (mayFold) has the fold tests of all its
 * lanes made at once, as the AVX-512 kernel makes them: the offset of
 * each lane's main byte in the block's output by a prefix sum, its reach
 * past it by the lane's kind (see Reaches), and each line's first fold by
 * one compare of the 64 reaches with the line's bound, up to its newline
 * (findFolds).  Its groups are then stored whole, and each fold is written
 * into its group where it falls, with the group's output after it stored
 * again from the group's shuffle, past the fold.
 *
 * A fold before a single byte while a reader stands inside a run of the
 * input's own leaves the reader outside it, which may make a later lone
 * '~' double; the tildes are then settled again, and the rest of the block
 * is written a lane at a time (writeLanes).
 */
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

// Whether a fold before single byte `bit` moves a reader out of a run; if
// so, the reader and the tildes are settled again from there.
template <bool Literal>
HZP_BMI2_INLINE bool unshiftAt(bool unshiftedBefore, Lanes &l, std::uint64_t bit)
{
    if ((l.unshifted & bit) != 0)
        return false;
    l.unshifts |= bit;
    if (Literal)
        l.unshifted = latest(l.unshifts, l.shifts, unshiftedBefore);
    else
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

// The groups of a block without folding.
template <class Groups>
HZP_AVX2_INLINE unsigned char *put(const Groups &groups, unsigned char *o)
{
    for (unsigned g = 0; g < Groups::count; g++)
        o = groups.put(o, g);
    return o;
}

/*
 * Writes the lanes of a block, and with folding its folds: X is '}' at
 * single bytes and the second byte of the shift-in at lead bytes.  A block
 * in which no lane has a prefix or a suffix and none may fold is its main
 * bytes as they stand.
 */
template <class Variant, bool Folds, bool Literal>
HZP_AVX2_INLINE void emit(Run &r, Block &blk, long long maxlen)
{
    LineEnds lines{};
    if (Folds)
        lines = lineEnds(blk);
    const bool folds = Folds && mayFold(r.column, lines, maxlen);
    if ((blk.prefixed | blk.suffixed) == 0 && !folds) {
        store32(r.o, blk.main[0]);
        store32(r.o + 32, blk.main[1]);
        r.o += 64;
        r.column = Folds ? columnAfter(r.column, lines) : 0;
        return;
    }
    __m256i x[2] = {blk.main[0], blk.main[1]};
    __m256i leads[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    if ((blk.prefixed != 0 || folds) && blk.leads != 0)
        laneBytes(blk.leads, leads[0], leads[1]);
    if (blk.prefixed != 0) {
        __m256i second[2];
        if constexpr (statesOf<Variant>() == 2)
            laneBytes(blk.second, second[0], second[1]);
        for (int h = 0; h < 2; h++) {
            __m256i shiftIn = splat32((unsigned char)Variant::shiftIn[1][1]);
            if constexpr (statesOf<Variant>() == 2)
                shiftIn = _mm256_blendv_epi8(shiftIn, splat32((unsigned char)Variant::shiftIn[2][1]), second[h]);
            x[h] = _mm256_blendv_epi8(splat32('}'), shiftIn, leads[h]);
        }
    }
    if (!folds) {
        r.o = blk.suffixed == 0 ? put(TripleGroups(blk, x), r.o) : put(QuadGroups(blk, x), r.o);
        r.column = Folds ? columnAfter(r.column, lines) : 0;
        return;
    }
    if (blk.suffixed == 0)
        r.column =
            putFolded<Variant, Literal>(r.unshifted, blk, leads, lines, TripleGroups(blk, x), r.o, r.column, maxlen);
    else
        r.column =
            putFolded<Variant, Literal>(r.unshifted, blk, leads, lines, QuadGroups(blk, x), r.o, r.column, maxlen);
}

/*
 * Any block but a plain one, with its loads, its lead values and its bytes
 * '~' in `blk`: its lanes, its main bytes, its output and the state after
 * it.  `carried` is what the variant's mapping keeps from the block before.
 */
template <class Variant, bool Folds, bool Literal, bool Tildes>
HZP_AVX2_INLINE void encodeBlock(Run &r, Block &blk, std::uint64_t leadValues, unsigned char &carried, long long maxlen)
{
    classify<Variant>(r, leadValues, blk);
    tildes<Literal, Tildes>(r, blk);
    Variant::mains256(blk.in, blk.after, blk.leads, blk.trails, carried, blk.main);
    emit<Variant, Folds, Literal>(r, blk, maxlen);
    advance(r, blk);
}

/*
 * A block of single bytes other than '~', outside a run, with folding: the
 * block itself with its folds, which fall at fixed distances
 * (placePlainFolds), written in among its bytes from a copy of the block,
 * each store over the scratch of the one before.  A fold leaves a reader
 * outside any run.
 */
template <class Variant>
HZP_AVX2_INLINE void copyFolded(Run &r, const __m256i (&in)[2], long long maxlen)
{
    FoldList list;
    r.column = placePlainFolds<Variant>(r.column, highBits64(equal(in[0], '\n'), equal(in[1], '\n')), maxlen, list);
    alignas(32) unsigned char bytes[128];
    store32(bytes, in[0]);
    store32(bytes + 32, in[1]);
    store32(bytes + 64, _mm256_setzero_si256());
    store32(bytes + 96, _mm256_setzero_si256());
    unsigned from = 0;
    for (unsigned k = 0; k <= list.count; k++) {
        const unsigned at = k < list.count ? list.at[k] : 64;
        store32(r.o, load32(bytes + from));
        store32(r.o + 32, load32(bytes + from + 32));
        r.o += at - from;
        if (k < list.count) {
            std::memcpy(r.o, &list.bytes[k], sizeof list.bytes[k]);
            r.o += list.length[k];
        }
        from = at;
    }
    r.unshifted |= list.count != 0;
    r.p += 64;
}

// The hooks of the block loop (blockencoder::encodeBlocks); the block at
// the run's place, by what it holds.  A block of single bytes other than
// '~', outside a run, is its own output, with its folds if any.
template <class V, bool Folds, bool Literal>
struct Kernel {
    using Variant = V;
    using Carried = unsigned char;
    static constexpr bool folds = Folds;

    static HZP_TARGET_AVX2 inline void next(Run &r, unsigned char &carried, long long maxlen)
    {
        Block blk;
        blk.in[0] = load32(r.p);
        blk.in[1] = load32(r.p + 32);
        blk.tildeBytes = highBits64(equal(blk.in[0], '~'), equal(blk.in[1], '~'));
        const std::uint64_t leadValues = Variant::leads256(blk.in[0], blk.in[1]);
        if ((r.shift != None) | r.pending | r.carry | ((leadValues | blk.tildeBytes) != 0)) {
            blk.after[0] = load32(r.p + 1);
            blk.after[1] = load32(r.p + 33);
            if ((blk.tildeBytes | (std::uint64_t)r.pending) != 0)
                encodeBlock<Variant, Folds, Literal, true>(r, blk, leadValues, carried, maxlen);
            else
                encodeBlock<Variant, Folds, Literal, false>(r, blk, leadValues, carried, maxlen);
        } else if (Folds) {
            copyFolded<Variant>(r, blk.in, maxlen);
        } else {
            store32(r.o, blk.in[0]);
            store32(r.o + 32, blk.in[1]);
            r.p += 64;
            r.o += 64;
        }
    }

    // The block loop, compiled for AVX2 (see blockencoder::encodeBlocks).
    static HZP_TARGET_AVX2 __attribute__((flatten)) void run(const unsigned char *&p, const unsigned char *e,
                                                             unsigned char *&o, const unsigned char *limit,
                                                             EncoderState &s, const Folding &f)
    {
        blockencoder::encodeBlocks<Kernel>(p, e, o, limit, s, f);
    }
};

} // namespace avx2encoder

#endif
#endif
