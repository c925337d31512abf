// The bulk decoder: the same output as the reference `decode` in
// decoder.h, byte for byte, with the same count of malformed sequences and
// the same first offset, for every input, but made by moving bytes in
// stretches instead of one at a time.
//
// It works on the input in place, 64 bytes at a time: bit masks of a
// window tell where the next '~' or lead byte is, outside a run, and where
// the next pair boundary is at which no pair begins, inside one, and the
// stretch up to there is copied or decoded sixteen bytes at a time
// (walkOutside, walkInRun).  What it meets there, escapes and malformed
// bytes, it reads as the reference does.  The last bytes of the input go a
// byte or a pair at a time (tailOutside, tailInRun), and what needs a byte
// that has not come yet (a '~' or the first byte of a pair at the end of
// the input) is left to one step of the reference decoder, on the same
// state.  Since every step it takes is one the reference would take, the
// output for each stretch of input is the same as the reference's, and so
// is the state it leaves for the next.
//
// The steps name no encoding: pairs are decoded in blocks through the
// reader's block hook where it has one (see gb/gb.h and big5/big5.h), and a
// pair at a time through its unmapPair otherwise.
#ifndef HZP_DECODER_BULK_H
#define HZP_DECODER_BULK_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/vector.h"
#include "decoder/decoder.h"

namespace bulkdecoder {

// The reader's block hook that decodes eight pairs at once.
template <class R>
using PairHook = decltype(&R::unmapPairs16);

// What a '~' followed by byte b does, outside a run ([0][b]) and inside
// one ([1][b]): the state it goes to, or Keep for a soft line break or a
// literal tilde in a run, which keep the state, or Malformed when "~b" is
// no escape there.  Neither can be a shifted state, which are numbered
// from 1.  "~~" is the one escape that gives a byte, its '~', in both.
constexpr signed char Keep = -2, Malformed = -1;

struct Escapes {
    signed char to[2][256];
};

template <class Reader>
constexpr Escapes makeEscapes()
{
    Escapes table{};
    for (int b = 0; b < 256; b++) {
        const TildeEscape escape = tildeEscape<Reader>(b);
        const signed char shifted = escape == TildeEscape::Shift ? (signed char)Reader::shiftAfterTilde(b) : Malformed;
        const bool keeps = escape == TildeEscape::SoftBreak || escape == TildeEscape::Tilde;
        table.to[0][b] = escape == TildeEscape::Close || keeps ? None : shifted;
        table.to[1][b] = escape == TildeEscape::Close ? None : keeps ? Keep : shifted;
    }
    return table;
}

template <class Reader>
inline constexpr Escapes escapes = makeEscapes<Reader>();

/*
 * The escape of a '~' and the byte after it, `next`, outside a run or
 * (InRun) at a pair boundary inside one, as the table gives it: the '~' of
 * "~~" written at `o`, and the state moved on.  False when "~next" is no
 * escape there.
 */
template <class Reader, bool InRun>
HZP_ALWAYS_INLINE bool takeEscape(int next, unsigned char *&o, int &state)
{
    const int to = escapes<Reader>.to[InRun][next];
    if (to == Malformed)
        return false;
    *o = '~';
    o += next == '~';
    if constexpr (InRun)
        state = to == Keep ? state : to;
    else
        state = to;
    return true;
}

// A byte kept alone at a pair boundary inside a run, as malformed; a line
// end also ends the run.
HZP_ALWAYS_INLINE void keepInRun(int byte, unsigned char *&o, int &state)
{
    *o++ = (unsigned char)byte;
    if (lineEnd(byte))
        state = None;
}

#ifdef HZP_SSE2
// The bytes of a 16-byte block that can stand in a pair, 0x21..0x7E.  A
// signed compare puts the bytes with bit 7 set below 0x21.
constexpr bool graphicBySignedCompare()
{
    for (int b = 0; b < 256; b++)
        if (((signed char)b > 0x20 && (signed char)b < 0x7F) != graphic(b))
            return false;
    return true;
}
static_assert(graphicBySignedCompare(), "the compares find the bytes that can stand in a pair");

inline unsigned graphicBytes(__m128i v)
{
    __m128i in = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    return (unsigned)_mm_movemask_epi8(in);
}

/*
 * The `length` bytes at `p`, an even number of them, as pairs of a run in
 * state `state`, decoded to `o` sixteen bytes at a time by the reader's
 * hook (what follows them there is scratch).  Every byte is printable and
 * no pair begins with '~'.  Returns the number of bytes decoded: `length`,
 * or fewer when a pair stands for no character, which is then the next.
 *
 * The first 32 bytes are decoded whatever the length, so that a run of
 * the usual length takes no branch on its length; 32 bytes must be
 * readable at `p`.
 */
template <class Reader>
HZP_ALWAYS_INLINE unsigned decodePairs(const unsigned char *p, unsigned char *o, unsigned length, int state)
{
    unsigned none0, none1;
    store16(o, Reader::unmapPairs16(load16(p), state, none0));
    store16(o + 16, Reader::unmapPairs16(load16(p + 16), state, none1));
    // Only the pairs within `length` count.
    std::uint32_t none = (none0 | none1 << 16) & (length >= 32 ? ~0u : (1u << length) - 1);
    if (none != 0)
        return (unsigned)__builtin_ctz(none);
    for (unsigned done = 32; done < length; done += 16) {
        unsigned noCharacter;
        store16(o + done, Reader::unmapPairs16(load16(p + done), state, noCharacter));
        if (length - done < 16)
            noCharacter &= (1u << (length - done)) - 1;
        if (noCharacter != 0)
            return done + (unsigned)__builtin_ctz(noCharacter);
    }
    return length;
}

// Bit i of the result stands for byte i of the 64 at `p`.
inline std::uint64_t tildeBits(const unsigned char *p)
{
    std::uint64_t tildes = 0;
    for (int part = 0; part < 4; part++)
        tildes |= (std::uint64_t)equalBytes16(load16(p + 16 * part), '~') << (16 * part);
    return tildes;
}

// The lead bytes of the reader's encoding among the 64 at `p`: their top
// bits alone when the lead bytes are all the bytes with bit 7 set.
template <class Reader>
inline std::uint64_t leadBits(const unsigned char *p)
{
    static_assert(leadsFit<Reader>(), "the lead bytes form one range of bytes with bit 7 set");
    constexpr int first = lowestLead(Reader::leadState), last = highestLead(Reader::leadState);
    std::uint64_t found = 0;
    if constexpr (first <= last) {
        const __m128i v[4] = {load16(p), load16(p + 16), load16(p + 32), load16(p + 48)};
        if (highBits16(_mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]))) == 0)
            return 0;
        for (int part = 0; part < 4; part++) {
            const unsigned leads = last - first == 0x7F ? highBits16(v[part]) : rangeBytes16(v[part], first, last);
            found |= (std::uint64_t)leads << (16 * part);
        }
    }
    return found;
}

// The bytes of the 64 at `p` at which no pair of a run can begin: those
// that are not printable, a '~', and those followed by a byte that is not
// printable (p[64] too).
inline std::uint64_t pairlessBits(const unsigned char *p, std::uint64_t tildes)
{
    std::uint64_t printable = 0;
    for (int part = 0; part < 4; part++)
        printable |= (std::uint64_t)graphicBytes(load16(p + 16 * part)) << (16 * part);
    std::uint64_t lastTrail = (std::uint64_t)!graphic(p[64]) << 63;
    return ~printable | tildes | ~printable >> 1 | lastTrail;
}

// A window of 64 bytes, and what a walk through it needs: the input a
// window's steps read, the window and the 32 bytes that decodePairs loads
// from its last pair boundary on; and the output room they need, as many
// for the text and the scratch of the last 16-byte stores.
constexpr std::ptrdiff_t windowSize = 64;
constexpr std::ptrdiff_t windowInput = windowSize + 32;
constexpr std::ptrdiff_t windowOutput = windowSize + 32;

// A walk through one window, by its masks.  The walk keeps its own copies
// of the pointers, which the compiler can keep in registers: a byte stored
// through `out` might otherwise be the pointer itself.
struct Walk {
    const unsigned char *window;
    unsigned char *out;           // where the next output byte goes
    int state;                    // the shift state of the text
    unsigned at;                  // the offset in the window of the byte in hand
    std::uint64_t tildes, pairless;
    std::uint64_t stops;          // where a stretch outside a run stops: its tildes and lead bytes
    long long offset;             // the input offset of the window
};

/*
 * Outside a run: the bytes up to the next '~' or lead byte copied, the
 * first 16 whatever their number.  A lead byte is kept and counted; the
 * escape at a '~' is read as the table gives it, so that which state it
 * opens is data and not a branch.  Well-formed text holds no lead byte
 * outside a run, so it stops only at its tildes, as it would without the
 * test.  Returns false at the end of the window.
 */
template <class Reader>
HZP_ALWAYS_INLINE bool walkOutside(Walk &walk, DecoderState &s)
{
    const std::uint64_t ahead = walk.stops >> walk.at;
    const unsigned stop = ahead != 0 ? walk.at + (unsigned)__builtin_ctzll(ahead) : windowSize;
    store16(walk.out, load16(walk.window + walk.at));
    for (unsigned from = walk.at + 16; from < stop; from += 16)
        store16(walk.out + (from - walk.at), load16(walk.window + from));
    walk.out += stop - walk.at;
    walk.at = stop;
    if (stop == windowSize)
        return false;
    const int byte = walk.window[stop];
    if (byte == '~' && takeEscape<Reader, false>(walk.window[stop + 1], walk.out, walk.state)) {
        walk.at += 2;
        return true;
    }
    // A lead byte or a lone '~', kept; reading goes on at the byte after it.
    s.malformed.add(walk.offset + stop);
    *walk.out++ = (unsigned char)byte;
    walk.at++;
    return true;
}

/*
 * Inside a run: the pairs up to the next pair boundary at which no pair
 * begins decoded, and what stands there taken as the reference takes it:
 * an escape, a pair that stands for no character (both bytes kept), or a
 * malformed byte (kept; a line end also ends the run).  Returns false when
 * the pairs reach the end of the window.
 */
template <class Reader>
HZP_ALWAYS_INLINE bool walkInRun(Walk &walk, DecoderState &s)
{
    static const std::uint64_t boundaries[2] = {0x5555555555555555u, 0xAAAAAAAAAAAAAAAAu};
    const std::uint64_t ahead = (walk.pairless & boundaries[walk.at & 1]) >> walk.at;
    const unsigned stop = ahead != 0 ? walk.at + (unsigned)__builtin_ctzll(ahead) : windowSize + (walk.at & 1);
    const unsigned decoded = decodePairs<Reader>(walk.window + walk.at, walk.out, stop - walk.at, walk.state);
    walk.out += decoded;
    walk.at += decoded;
    if (walk.at < stop) {
        s.malformed.add(walk.offset + walk.at);
        walk.out[0] = walk.window[walk.at];
        walk.out[1] = walk.window[walk.at + 1];
        walk.out += 2;
        walk.at += 2;
        return true;
    }
    if (walk.at >= windowSize)
        return false;
    const int byte = walk.window[walk.at];
    if (byte == '~' && takeEscape<Reader, true>(walk.window[walk.at + 1], walk.out, walk.state)) {
        walk.at += 2;
        return true;
    }
    s.malformed.add(walk.offset + walk.at);
    keepInRun(byte, walk.out, walk.state);
    walk.at++;
    return true;
}

/*
 * Decodes the text at `p` a window at a time, as long as the input holds
 * windowInput bytes or more and the output, up to its limit and the slack
 * past it, has room for windowOutput.  For each window one mask tells
 * where its tildes are and another where no pair can begin, so that the
 * walk finds the next place that needs attention without waiting for the
 * bytes just copied or decoded.  A pair or an escape that begins at the
 * last byte of a window ends in the next, and the walk goes on there past
 * its end.  Returns with `p` on a byte the caller decodes, in state
 * `shift`, and the output at `o`.
 */
template <class Reader>
inline void windows(const unsigned char *&p, const unsigned char *e, unsigned char *&o, const unsigned char *limit,
                    int &shift, DecoderState &s, const unsigned char *begin)
{
    Walk walk{p, o, shift, 0, 0, 0, 0, 0};
    while (e - walk.window >= windowInput && limit + outputSlack - walk.out >= windowOutput) {
        walk.tildes = tildeBits(walk.window);
        walk.pairless = pairlessBits(walk.window, walk.tildes);
        walk.stops = walk.tildes | leadBits<Reader>(walk.window);
        walk.offset = s.offset + (walk.window - begin);
        while (walk.at < windowSize &&
               (walk.state == None ? walkOutside<Reader>(walk, s) : walkInRun<Reader>(walk, s))) {
        }
        walk.window += windowSize;
        walk.at -= windowSize;
    }
    p = walk.window + walk.at;
    o = walk.out;
    shift = walk.state;
}
#endif

// Where the decoder stands in the last bytes of the input.
struct Cursor {
    const unsigned char *p, *end;
    const unsigned char *begin; // where the call started
    unsigned char *o;
    int state;
};

// The input offset of the byte in hand.
inline long long offsetOf(const Cursor &at, const DecoderState &s)
{
    return s.offset + (at.p - at.begin);
}

// Step: outside a run, one byte (counted when it is a lead byte), or a '~'
// and the byte after it.  Returns false when that byte has not come yet.
template <class Reader>
HZP_ALWAYS_INLINE bool tailOutside(Cursor &at, DecoderState &s)
{
    const int byte = *at.p;
    if (byte != '~') {
        if (leadByte<Reader>(byte))
            s.malformed.add(offsetOf(at, s));
        *at.o++ = (unsigned char)byte;
        at.p++;
        return true;
    }
    if (at.end - at.p < 2)
        return false;
    if (takeEscape<Reader, false>(at.p[1], at.o, at.state)) {
        at.p += 2;
        return true;
    }
    // A lone '~', kept; reading goes on at the byte after it.
    s.malformed.add(offsetOf(at, s));
    *at.o++ = '~';
    at.p++;
    return true;
}

/*
 * Step: inside a run, at a pair boundary, a pair or an escape ("~~" gives
 * its '~'), or one malformed byte kept.  A lone '~' leaves the byte after
 * it to start the next pair; a line end also ends the run; a printable
 * byte before one that is not leaves that one to start the next pair.
 * Returns false when the byte after the boundary comes with the next
 * stretch of input, since every rule at a boundary may need it.
 */
template <class Reader>
HZP_ALWAYS_INLINE bool tailInRun(Cursor &at, DecoderState &s)
{
    if (at.end - at.p < 2)
        return false;
    const int byte = at.p[0], next = at.p[1];
    if (byte != '~' && graphic(byte) && graphic(next)) {
        int first, second;
        if (!Reader::unmapPair(at.state, byte, next, first, second)) {
            // A code that stands for no character: both bytes kept.
            s.malformed.add(offsetOf(at, s));
            first = byte;
            second = next;
        }
        at.o[0] = (unsigned char)first;
        at.o[1] = (unsigned char)second;
        at.p += 2;
        at.o += 2;
        return true;
    }
    if (byte == '~' && takeEscape<Reader, true>(next, at.o, at.state)) {
        at.p += 2;
        return true;
    }
    s.malformed.add(offsetOf(at, s));
    keepInRun(byte, at.o, at.state);
    at.p++;
    return true;
}

} // namespace bulkdecoder

#endif
