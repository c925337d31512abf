// The bulk reader to Unicode: the same output as the reference of
// decoder/unicode.h, byte for byte, with the same count of malformed
// sequences and the same first offset, for every input and unit size, made
// by taking the text in stretches instead of a byte at a time.
//
// Its shape is that of the byte readers' bulk decoder (decoder/bulk.h),
// whose masks it uses: a window of 64 input bytes at a time, with masks of
// its tildes, of its 8-bit bytes and of the pair boundaries at which no
// pair can begin.  Outside a run, the ASCII up to the next '~' or 8-bit
// byte is copied sixteen bytes at a time (widened to code units with
// SSE2's unpacks).  Inside a run, the pairs up to the next boundary that
// needs attention are looked up, eight to a block with no branch on the
// run's length, in a direct table from the pair to its output: for UTF-8,
// a word per grid position with the character's UTF-8 bytes and their
// number, built at compile time from the generated tables; for code units,
// the code point (see PairWords in decoder/unicode.h).  A pair with no
// character, an escape, a line end or a byte that fits no pair is then
// read as the reference reads it.  The last bytes of the input go a byte
// or a pair at a time, and a '~' or the first byte of a pair that is the
// last byte of the input is left to one step of the reference, on the same
// state, so that the state left for the next stretch is the reference's.
#ifndef HZP_DECODER_UNICODE_BULK_H
#define HZP_DECODER_UNICODE_BULK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/vector.h"
#include "decoder/bulk.h"
#include "decoder/unicode.h"

namespace unicodedecoder {

using bulkdecoder::escapes;
using bulkdecoder::Keep;
using bulkdecoder::Malformed;

// Writes a byte that the text carries, in the output of `Unit` (0: UTF-8).
template <int Unit>
HZP_ALWAYS_INLINE void putKept(unsigned char *&o, int b)
{
    if constexpr (Unit == 0) {
        *o++ = (unsigned char)b;
    } else {
        storeUnit(o, Unit, keptCode(b));
        o += Unit;
    }
}

// Writes a pair's word of the reader's table for `Unit` (see PairWords in
// decoder/unicode.h), stored whole: the top byte of a UTF-8 word, its
// length, and the top half of a word of 2-byte units are overwritten by
// what comes next or left as scratch.  The words are laid out for a
// little-endian store; a big-endian machine turns them round first, so
// that the bytes and the unit that count come first in memory there too.
template <int Unit>
HZP_ALWAYS_INLINE void putWord(unsigned char *o, std::uint32_t word)
{
    if constexpr (Unit == 4)
        word ^= unitPresent;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (Unit == 0)
        word = __builtin_bswap32(word);
    else if constexpr (Unit == 2)
        word <<= 16;
#endif
    std::memcpy(o, &word, 4);
}

// The bytes a word writes.
template <int Unit>
HZP_ALWAYS_INLINE unsigned wordLength(std::uint32_t word)
{
    if constexpr (Unit == 0)
        return word >> 24;
    else
        return Unit;
}

template <int Unit>
HZP_ALWAYS_INLINE void putEntry(unsigned char *&o, std::uint32_t word)
{
    putWord<Unit>(o, word);
    o += wordLength<Unit>(word);
}

// The bit that every word of a character has.
template <int Unit>
constexpr std::uint32_t present = Unit == 0 ? utf8Present : unitPresent;

// The pair table for `Unit` in state `state`.
template <class Reader, int Unit>
HZP_ALWAYS_INLINE const std::uint32_t *gridOf(int state)
{
    if constexpr (Unit == 0)
        return Reader::utf8Grid(state);
    else
        return Reader::unitGrid(state);
}

// The grid position of the pair at `p`.
HZP_ALWAYS_INLINE unsigned positionOf(const unsigned char *p)
{
    return (unsigned)p[0] * 94 + p[1] - (0x21 * 94 + 0x21);
}

/*
 * The `pairs` pairs at `p` of a run whose table is `grid`, written at `o`:
 * the first as putEntry writes them, up to the first that stands for no
 * character.  Returns the pairs written.  The slow way, for a block that
 * holds a pair with no character.
 */
template <int Unit>
inline unsigned putPairsUpToNone(const unsigned char *p, unsigned pairs, unsigned char *&o, const std::uint32_t *grid)
{
    for (unsigned i = 0; i < pairs; i++) {
        const std::uint32_t word = grid[positionOf(p + 2 * i)];
        if (word == 0)
            return i;
        putEntry<Unit>(o, word);
    }
    return pairs;
}

#ifdef HZP_SSE2
// The lanes of a block of eight pairs that lie in a run of `n` of them,
// n = 0..8: all ones for those before n.
struct LaneMasks {
    std::uint32_t in[9][8];
};

constexpr LaneMasks makeLaneMasks()
{
    LaneMasks m{};
    for (int n = 0; n <= 8; n++)
        for (int i = 0; i < 8; i++)
            m.in[n][i] = i < n ? ~0u : 0;
    return m;
}

inline constexpr LaneMasks laneMasks = makeLaneMasks();

/*
 * The first `pairs` (1..8) of the eight pairs at `p`, written at `o`.  The
 * grid positions of all eight are worked out at once, 16 bits a lane, and
 * clamped into the grid, as the bytes past the run may be anything; each
 * pair's word is then looked up and stored whole, and the output moves on
 * by the length of those inside the run, so that a run shorter than the
 * block takes no branch on its length.  The AND of their words says
 * whether all of them have a character; if not, the block is written
 * again the slow way, up to the first that has none.  Returns the pairs
 * written.  16 bytes must be readable at `p`.
 */
template <int Unit>
HZP_ALWAYS_INLINE unsigned putBlock(const unsigned char *p, unsigned pairs, unsigned char *&out,
                                    const std::uint32_t *grid)
{
    const __m128i v = load16(p);
    const __m128i rows = _mm_and_si128(v, _mm_set1_epi16(0xFF)), cells = _mm_srli_epi16(v, 8);
    __m128i position = _mm_add_epi16(_mm_mullo_epi16(rows, _mm_set1_epi16(94)), cells);
    position = _mm_sub_epi16(position, _mm_set1_epi16(0x21 * 94 + 0x21));
    position = _mm_max_epi16(_mm_min_epi16(position, _mm_set1_epi16(gridPositions - 1)), _mm_setzero_si128());
    alignas(16) std::uint16_t at[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(at), position);

    const std::uint32_t *in = laneMasks.in[pairs];
    unsigned char *o = out;
    std::uint32_t all = ~0u;
    for (int i = 0; i < 8; i++) {
        const std::uint32_t word = grid[at[i]];
        all &= word | ~in[i];
        putWord<Unit>(o, word);
        if constexpr (Unit == 0)
            o += (word >> 24) & in[i];
        else
            o += Unit;
    }
    if (all & present<Unit>) {
        out = Unit == 0 ? o : out + pairs * Unit;
        return pairs;
    }
    return putPairsUpToNone<Unit>(p, pairs, out, grid);
}

/*
 * The `length` bytes at `p`, an even number of them, as pairs of a run
 * whose table is `grid`, written at `o`, eight pairs a block.  Every byte
 * is printable and no pair begins with '~'; 14 bytes past the last pair
 * must be readable.  Returns the bytes taken: `length`, or fewer when a
 * pair stands for no character, which is then the next.
 */
template <int Unit>
HZP_ALWAYS_INLINE unsigned putPairs(const unsigned char *p, unsigned length, unsigned char *&o,
                                    const std::uint32_t *grid)
{
    const unsigned pairs = length / 2;
    // A pair or two, as text that changes between ASCII and Chinese at
    // every character has them, go one at a time, not in a block of eight.
    if (pairs <= 2)
        return 2 * putPairsUpToNone<Unit>(p, pairs, o, grid);
    for (unsigned done = 0; done < pairs; done += 8) {
        const unsigned block = pairs - done < 8 ? pairs - done : 8;
        const unsigned written = putBlock<Unit>(p + 2 * done, block, o, grid);
        if (written != block)
            return 2 * (done + written);
    }
    return 2 * pairs;
}
#endif

// A pair with no character, malformed: the bytes the byte reader writes
// for it, each kept.
template <class Reader, int Unit>
inline void keepPair(const unsigned char *p, unsigned char *&o, int state)
{
    int first, second;
    Reader::pairBytes(state, p[0], p[1], first, second);
    putKept<Unit>(o, first);
    putKept<Unit>(o, second);
}

/*
 * The escape of a '~' and the byte after it, `next`, outside a run or
 * (InRun) at a pair boundary inside one, as the byte readers' table gives
 * it: the '~' of "~~" written, and the state moved on.  False when
 * "~next" is no escape there.
 */
template <class Reader, bool InRun, int Unit>
HZP_ALWAYS_INLINE bool takeEscape(int next, unsigned char *&o, int &state)
{
    const int to = escapes<Reader>.to[InRun][next];
    if (to == Malformed)
        return false;
    if (next == '~')
        putKept<Unit>(o, '~');
    if constexpr (InRun)
        state = to == Keep ? state : to;
    else
        state = to;
    return true;
}

// A byte kept alone at a pair boundary inside a run, as malformed; a line
// end also ends the run.
template <int Unit>
HZP_ALWAYS_INLINE void keepInRun(int byte, unsigned char *&o, int &state)
{
    putKept<Unit>(o, byte);
    if (lineEnd(byte))
        state = None;
}

#ifdef HZP_SSE2
// The ASCII bytes from `p` up to `stop` bytes, written at `o` sixteen at a
// time, the first sixteen whatever their number (what is past `stop` is
// scratch); as code units, each widened with zeros.
template <int Unit>
HZP_ALWAYS_INLINE void copyAscii(const unsigned char *p, unsigned length, unsigned char *&o)
{
    const __m128i zero = _mm_setzero_si128();
    for (unsigned from = 0;;) {
        const __m128i v = load16(p + from);
        if constexpr (Unit == 0) {
            store16(o + from, v);
        } else if constexpr (Unit == 2) {
            store16(o + 2 * from, _mm_unpacklo_epi8(v, zero));
            store16(o + 2 * from + 16, _mm_unpackhi_epi8(v, zero));
        } else {
            const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
            store16(o + 4 * from, _mm_unpacklo_epi16(low, zero));
            store16(o + 4 * from + 16, _mm_unpackhi_epi16(low, zero));
            store16(o + 4 * from + 32, _mm_unpacklo_epi16(high, zero));
            store16(o + 4 * from + 48, _mm_unpackhi_epi16(high, zero));
        }
        from += 16;
        if (from >= length)
            break;
    }
    o += length * (Unit == 0 ? 1 : Unit);
}

// A window of 64 input bytes, and what a walk through it needs: the input
// its steps read (the window, the 16-byte loads of the copies from its
// last bytes, and the byte after it that the masks look at); and the
// output room, as many bytes as the window's input gives at most, with
// the scratch of the last stores and a pair or an escape that crosses
// into the next window.
constexpr std::ptrdiff_t windowSize = 64;
constexpr std::ptrdiff_t windowInput = windowSize + 32;
template <int Unit>
constexpr std::ptrdiff_t windowOutput = (windowSize + 32) * (Unit == 0 ? 2 : Unit);
static_assert(windowOutput<4> <= (std::ptrdiff_t)outputSlack, "a window's output fits the slack");

// A walk through one window, by its masks (see bulkdecoder::Walk).
struct Walk {
    const unsigned char *window;
    unsigned char *out;
    int state;
    unsigned at;                 // the offset in the window of the byte in hand
    std::uint64_t pairless;      // the bytes at which no pair can begin
    std::uint64_t stops;         // where a stretch outside a run stops: its tildes and 8-bit bytes
    long long offset;            // the input offset of the window
};

/*
 * Outside a run: the ASCII up to the next '~' or 8-bit byte copied.  An
 * 8-bit byte is kept and counted; the escape at a '~' is read as the table
 * gives it.  Returns false at the end of the window.
 */
template <class Reader, int Unit>
HZP_ALWAYS_INLINE bool walkOutside(Walk &walk, DecoderState &s)
{
    const std::uint64_t ahead = walk.stops >> walk.at;
    const unsigned stop = ahead != 0 ? walk.at + (unsigned)__builtin_ctzll(ahead) : windowSize;
    copyAscii<Unit>(walk.window + walk.at, stop - walk.at, walk.out);
    walk.at = stop;
    if (stop == windowSize)
        return false;
    const int byte = walk.window[stop];
    if (byte == '~' && takeEscape<Reader, false, Unit>(walk.window[stop + 1], walk.out, walk.state)) {
        walk.at += 2;
        return true;
    }
    // An 8-bit byte or a lone '~', kept; reading goes on at the byte after it.
    s.malformed.add(walk.offset + stop);
    putKept<Unit>(walk.out, byte);
    walk.at++;
    return true;
}

/*
 * Inside a run: the pairs up to the next pair boundary at which no pair
 * begins written, and what stands there taken as the reference takes it:
 * a pair with no character, an escape, or a malformed byte.  Returns false
 * when the pairs reach the end of the window.
 */
template <class Reader, int Unit>
HZP_ALWAYS_INLINE bool walkInRun(Walk &walk, DecoderState &s)
{
    static const std::uint64_t boundaries[2] = {0x5555555555555555u, 0xAAAAAAAAAAAAAAAAu};
    const std::uint64_t ahead = (walk.pairless & boundaries[walk.at & 1]) >> walk.at;
    const unsigned stop = ahead != 0 ? walk.at + (unsigned)__builtin_ctzll(ahead) : windowSize + (walk.at & 1);
    walk.at += putPairs<Unit>(walk.window + walk.at, stop - walk.at, walk.out, gridOf<Reader, Unit>(walk.state));
    if (walk.at < stop) {
        s.malformed.add(walk.offset + walk.at);
        keepPair<Reader, Unit>(walk.window + walk.at, walk.out, walk.state);
        walk.at += 2;
        return true;
    }
    if (walk.at >= windowSize)
        return false;
    const int byte = walk.window[walk.at];
    if (byte == '~' && takeEscape<Reader, true, Unit>(walk.window[walk.at + 1], walk.out, walk.state)) {
        walk.at += 2;
        return true;
    }
    s.malformed.add(walk.offset + walk.at);
    keepInRun<Unit>(byte, walk.out, walk.state);
    walk.at++;
    return true;
}

/*
 * Reads the text at `p` a window at a time, as long as the input holds
 * windowInput bytes or more and the output, up to its limit and the slack
 * past it, has room for windowOutput.  Returns with `p` on a byte the
 * caller reads, in state `shift`, and the output at `o`.
 */
template <class Reader, int Unit>
inline void windows(const unsigned char *&p, const unsigned char *e, unsigned char *&o, const unsigned char *limit,
                    int &shift, DecoderState &s, const unsigned char *begin)
{
    Walk walk{p, o, shift, 0, 0, 0, 0};
    while (e - walk.window >= windowInput && limit + outputSlack - walk.out >= windowOutput<Unit>) {
        const std::uint64_t tildes = bulkdecoder::tildeBits(walk.window);
        walk.pairless = bulkdecoder::pairlessBits(walk.window, tildes);
        walk.stops = tildes | bulkdecoder::leadBits<Reader>(walk.window);
        walk.offset = s.offset + (walk.window - begin);
        while (walk.at < windowSize && (walk.state == None ? walkOutside<Reader, Unit>(walk, s)
                                                           : walkInRun<Reader, Unit>(walk, s))) {
        }
        walk.window += windowSize;
        walk.at -= windowSize;
    }
    p = walk.window + walk.at;
    o = walk.out;
    shift = walk.state;
}
#endif

using bulkdecoder::Cursor;
using bulkdecoder::offsetOf;

// Step: outside a run, one byte (counted when it has bit 7 set), or a '~'
// and the byte after it.  Returns false when that byte has not come yet.
template <class Reader, int Unit>
HZP_ALWAYS_INLINE bool tailOutside(Cursor &at, DecoderState &s)
{
    const int byte = *at.p;
    if (byte != '~') {
        if (byte >= 0x80)
            s.malformed.add(offsetOf(at, s));
        putKept<Unit>(at.o, byte);
        at.p++;
        return true;
    }
    if (at.end - at.p < 2)
        return false;
    if (takeEscape<Reader, false, Unit>(at.p[1], at.o, at.state)) {
        at.p += 2;
        return true;
    }
    s.malformed.add(offsetOf(at, s));
    putKept<Unit>(at.o, '~');
    at.p++;
    return true;
}

/*
 * Step: inside a run, at a pair boundary, a pair or an escape, or one
 * malformed byte kept (see bulkdecoder::tailInRun).  Returns false when
 * the byte after the boundary comes with the next stretch of input.
 */
template <class Reader, int Unit>
HZP_ALWAYS_INLINE bool tailInRun(Cursor &at, DecoderState &s)
{
    if (at.end - at.p < 2)
        return false;
    const int byte = at.p[0], next = at.p[1];
    if (byte != '~' && graphic(byte) && graphic(next)) {
        const auto entry = gridOf<Reader, Unit>(at.state)[positionOf(at.p)];
        if (entry != 0) {
            putEntry<Unit>(at.o, entry);
        } else {
            s.malformed.add(offsetOf(at, s));
            keepPair<Reader, Unit>(at.p, at.o, at.state);
        }
        at.p += 2;
        return true;
    }
    if (byte == '~' && takeEscape<Reader, true, Unit>(next, at.o, at.state)) {
        at.p += 2;
        return true;
    }
    s.malformed.add(offsetOf(at, s));
    keepInRun<Unit>(byte, at.o, at.state);
    at.p++;
    return true;
}

} // namespace unicodedecoder

#endif
