// The bulk decoder: the same output as the reference `decode` in
// decoder.h, byte for byte, with the same count of malformed sequences and
// the same first offset, for every input, but made by moving bytes in
// stretches instead of one at a time.
//
// It works on the input buffer in place, 64 bytes at a time: bit masks of
// a window tell where the next '~' is, outside a run, and where the next
// pair boundary is at which no pair begins, inside one, and the stretch up
// to there is copied or decoded sixteen bytes at a time.  What it meets
// there, escapes and malformed bytes, it reads as the reference does.  The
// last bytes of a buffer go a byte or a pair at a time, and what needs a
// byte of the next refill (a '~' or the first byte of a pair at the end of
// the buffer) is left to one step of the reference decoder, on the same
// state.  Since every step it takes is one the reference would take, the
// output between two refills of the input is the same as the reference's,
// and so is what "-f" hands over before each wait.
#ifndef HZP_DECODER_BULK_H
#define HZP_DECODER_BULK_H

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(HZP_NO_SIMD)
#include <emmintrin.h>
#define HZP_BULK_SSE2 1
#endif

#if defined(__GNUC__) && !defined(HZP_ALWAYS_INLINE)
#define HZP_ALWAYS_INLINE __attribute__((always_inline))
#elif !defined(HZP_ALWAYS_INLINE)
#define HZP_ALWAYS_INLINE
#endif

#include "big5/big5.h"
#include "decoder/decoder.h"
#include "decoder/readers.h"

namespace bulkread {

// Counts a malformed sequence that begins at input offset `at`.
inline void countMalformedAt(DecoderState &s, long long at)
{
    if (s.malformed++ == 0)
        s.firstMalformed = at;
}

#ifdef HZP_BULK_SSE2
// The bytes of a 16-byte block that can stand in a pair, 0x21..0x7E.  A
// signed compare puts the bytes with bit 7 set below 0x21.
inline unsigned graphicBytes(__m128i v)
{
    __m128i in = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    return (unsigned)_mm_movemask_epi8(in);
}

inline __m128i load16(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store16(unsigned char *o, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
}

// Whether a multiplication by 53431 and a shift by 23 divide every plane
// position by 157, as big5Pairs does it.
constexpr bool divides157()
{
    for (long p = 0; p < 94 * 94; p++)
        if ((p * 53431) >> 23 != p / 157)
            return false;
    return true;
}
static_assert(divides157(), "the multiplier divides every plane position by 157");

// What big5Pairs needs of a plane, in 16-bit lanes: the grid's width
// (held here, not written into the code, so that the compiler keeps one
// multiplication instead of a row of shifts), the plane's number of pairs,
// and its first lead byte with the trail byte's 0x40 in the high byte.
struct PlaneLanes {
    short width[8], pairs[8], base[8];
};

constexpr PlaneLanes planeLanes(int plane)
{
    PlaneLanes l{};
    for (int k = 0; k < 8; k++) {
        l.width[k] = 94;
        l.pairs[k] = (short)(planeLeads[plane] * 157);
        l.base[k] = (short)(planeFirstLead[plane] + 0x4000);
    }
    return l;
}

// Indexed by the shifted state; outside a run no pairs are decoded.
alignas(16) inline constexpr PlaneLanes planes[3] = {planeLanes(Plane1), planeLanes(Plane1), planeLanes(Plane2)};

inline __m128i lanes(const short *l)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(l));
}

/*
 * Eight pairs of printable bytes of a Big5 run in the plane of `lanes`,
 * decoded in 16-bit lanes by the arithmetic of unmapBig5Pair: the plane
 * position p = (row - 0x21) * 94 + (cell - 0x21), the lead byte the
 * plane's first plus p div 157, the trail byte 0x40 + p mod 157, moved up
 * to 0xA1 past 0x7E.  `pastPlane` gets the bytes of the pairs that lie
 * past the plane's last pair, which stand for no Big5 pair.
 */
inline __m128i big5Pairs(__m128i v, const PlaneLanes &plane, unsigned &pastPlane)
{
    const __m128i row = _mm_and_si128(v, _mm_set1_epi16(0xFF));
    const __m128i cell = _mm_srli_epi16(v, 8);
    const __m128i position =
        _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(row, lanes(plane.width)), cell), _mm_set1_epi16(0x21 * 94 + 0x21));
    const __m128i lead = _mm_srli_epi16(_mm_mulhi_epu16(position, _mm_set1_epi16((short)53431)), 7);
    const __m128i rest = _mm_sub_epi16(position, _mm_mullo_epi16(lead, _mm_set1_epi16(157)));
    const __m128i high = _mm_and_si128(_mm_cmpgt_epi16(rest, _mm_set1_epi16(62)), _mm_set1_epi16(0x2200));
    pastPlane = ~(unsigned)_mm_movemask_epi8(_mm_cmpgt_epi16(lanes(plane.pairs), position)) & 0xFFFFu;
    return _mm_add_epi16(_mm_add_epi16(lead, lanes(plane.base)), _mm_add_epi16(_mm_slli_epi16(rest, 8), high));
}

/*
 * The `length` bytes at `p`, an even number of them, as pairs of a run in
 * state `state`, decoded to `o` sixteen bytes at a time (what follows them
 * there is scratch).  Every byte is printable and no pair begins with '~'.
 * Returns the number of bytes decoded: `length`, or fewer when a Big5 pair
 * lies past its plane, which is then the next pair.
 *
 * The first 32 bytes are decoded whatever the length, so that a run of
 * the usual length takes no branch on its length; 32 bytes must be
 * readable at `p`.
 */
template <class Reader>
HZP_ALWAYS_INLINE inline unsigned decodePairs(const unsigned char *p, unsigned char *o, unsigned length, int state)
{
    if (Reader::pairsSetBit7) {
        const __m128i high = _mm_set1_epi8((char)0x80);
        store16(o, _mm_or_si128(load16(p), high));
        store16(o + 16, _mm_or_si128(load16(p + 16), high));
        for (unsigned k = 32; k < length; k += 16)
            store16(o + k, _mm_or_si128(load16(p + k), high));
        return length;
    }
    const PlaneLanes &plane = planes[state];
    unsigned past0, past1;
    store16(o, big5Pairs(load16(p), plane, past0));
    store16(o + 16, big5Pairs(load16(p + 16), plane, past1));
    // Only the pairs within `length` count.
    std::uint32_t past = (past0 | past1 << 16) & (length >= 32 ? ~0u : (1u << length) - 1);
    if (past != 0)
        return (unsigned)__builtin_ctz(past);
    for (unsigned k = 32; k < length; k += 16) {
        unsigned pastPlane;
        store16(o + k, big5Pairs(load16(p + k), plane, pastPlane));
        if (length - k < 16)
            pastPlane &= (1u << (length - k)) - 1;
        if (pastPlane != 0)
            return k + (unsigned)__builtin_ctz(pastPlane);
    }
    return length;
}

// What a '~' followed by byte c does, outside a run ([0][c]) and inside
// one ([1][c]): the state it goes to, or Keep for a soft line break in a
// run, which keeps the state, or Malformed when "~c" is no escape there.
constexpr signed char Keep = 3, Malformed = -1;

struct Escapes {
    signed char to[2][256];
};

template <class Reader>
constexpr Escapes makeEscapes()
{
    Escapes t{};
    for (int c = 0; c < 256; c++) {
        int shift = Reader::shiftAfterTilde(c);
        t.to[0][c] = c == '~' || c == '\n' || c == '}' ? None : shift != None ? (signed char)shift : Malformed;
        t.to[1][c] = c == '}' ? None : c == '\n' ? Keep : shift != None ? (signed char)shift : Malformed;
    }
    return t;
}

template <class Reader>
inline constexpr Escapes escapes = makeEscapes<Reader>();

// Bit i of the result stands for byte i of the 64 at `p`.
inline std::uint64_t tildeBits(const unsigned char *p)
{
    std::uint64_t m = 0;
    for (int k = 0; k < 4; k++)
        m |= (std::uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p + 16 * k), _mm_set1_epi8('~'))) << (16 * k);
    return m;
}

// The bytes of the 64 at `p` at which no pair of a run can begin: those
// that are not printable, a '~', and those followed by a byte that is not
// printable (p[64] too).
inline std::uint64_t pairlessBits(const unsigned char *p, std::uint64_t tildes)
{
    std::uint64_t printable = 0;
    for (int k = 0; k < 4; k++)
        printable |= (std::uint64_t)graphicBytes(load16(p + 16 * k)) << (16 * k);
    std::uint64_t lastTrail = (std::uint64_t)!graphic(p[64]) << 63;
    return ~printable | tildes | ~printable >> 1 | lastTrail;
}

/*
 * Decodes the text at `p` 64 bytes at a time, as long as the buffered
 * input holds 96 bytes or more (a window and what its last loads read past
 * it) and the output buffer, with its slack, has room for 96 (a window's
 * text and the scratch of its last stores).
 *
 * For each window of 64 bytes a bit mask tells where its tildes are, and
 * another where no pair can begin.  The walk
 * through the window then goes from one place that needs attention to the
 * next by looking at the masks alone: outside a run to the next '~', the
 * stretch before it copied; inside a run to the next pair boundary at which
 * no pair begins, the pairs before it decoded.  So the next place is found
 * without waiting for the bytes just copied or decoded.  There an escape is
 * looked up in a table, so that which of the shifted states it opens is
 * data, not a branch, and every place where the reference would act is
 * taken exactly as it takes it: escapes, lone tildes, line ends in a run,
 * bytes that fit no pair, Big5 pairs past their plane.  A pair or an escape
 * that begins at the last byte of a window ends in the next, and the walk
 * goes on there past its end.
 *
 * Returns with `at` on a byte the caller decodes, in state `shift`.
 */
template <class Reader>
inline void windows(const unsigned char *&at, const unsigned char *e, unsigned char *&to, unsigned char *full,
                    int &shift, DecoderState &s, const unsigned char *begin)
{
    static const std::uint64_t boundaries[2] = {0x5555555555555555u, 0xAAAAAAAAAAAAAAAAu};
    // Copies, which the compiler can keep in registers: a byte stored
    // through `o` might otherwise be the pointer itself.
    const unsigned char *w = at;
    unsigned char *o = to;
    int state = shift;
    unsigned i = 0;
    while (e - w >= 96 && full + outputSlack - o >= 96) {
        const std::uint64_t tildes = tildeBits(w);
        const std::uint64_t pairless = pairlessBits(w, tildes);
        while (i < 64) {
            if (state == None) {
                std::uint64_t ahead = tildes >> i;
                unsigned t = ahead != 0 ? i + (unsigned)__builtin_ctzll(ahead) : 64;
                // The first 16 bytes whatever the length, as in decodePairs.
                store16(o, load16(w + i));
                for (unsigned k = i + 16; k < t; k += 16)
                    store16(o + (k - i), load16(w + k));
                o += t - i;
                i = t;
                if (t == 64)
                    break;
                const int c = w[t + 1];
                const int to = escapes<Reader>.to[0][c];
                if (to != Malformed) {
                    *o = '~';
                    o += c == '~';
                    state = to;
                    i += 2;
                } else {
                    countMalformedAt(s, s.offset + (w + t - begin));
                    *o++ = '~';
                    i++;
                }
                continue;
            }

            std::uint64_t ahead = (pairless & boundaries[i & 1]) >> i;
            unsigned j = ahead != 0 ? i + (unsigned)__builtin_ctzll(ahead) : 64 + (i & 1);
            unsigned n = decodePairs<Reader>(w + i, o, j - i, state);
            o += n;
            i += n;
            if (i < j) {
                // A Big5 pair past its plane: both bytes kept.
                countMalformedAt(s, s.offset + (w + i - begin));
                o[0] = w[i];
                o[1] = w[i + 1];
                o += 2;
                i += 2;
                continue;
            }
            if (i >= 64)
                break;
            const int b = w[i], c = w[i + 1];
            const int to = b == '~' ? escapes<Reader>.to[1][c] : Malformed;
            if (to != Malformed) {
                state = to == Keep ? state : to;
                i += 2;
                continue;
            }
            // Malformed, as in run() below: one byte kept.
            countMalformedAt(s, s.offset + (w + i - begin));
            *o++ = (unsigned char)b;
            i++;
            if (b == '\n' || b == '\r')
                state = None;
        }
        w += 64;
        i -= 64;
    }
    at = w + i;
    to = o;
    shift = state;
}
#endif

/*
 * Decodes as much of the buffered input as it can without a byte of the
 * next refill, starting in state `s`.  Returns at the end of the buffer, or
 * at a byte that the reference step must take, with `in.pos` on it: a '~',
 * or any byte at a pair boundary, that is the last byte in the buffer.
 *
 * The offset is not counted byte by byte: it is the state's offset plus
 * the distance from where the call began.
 */
template <class Reader>
inline void run(DecoderState &s, Input &in, Output &out)
{
    const unsigned char *p = in.buf + in.pos;
    const unsigned char *const begin = p;
    const unsigned char *const e = in.buf + in.end;
    unsigned char *o = out.buf + out.len;
    unsigned char *const full = out.buf + bufferSize;
    int state = s.shiftState;

    for (;;) {
        // Each turn of this loop starts below `full` and writes at most 2
        // bytes before it comes back here, or lets the windows write within
        // their own bounds.
        if (o >= full) {
            out.len = (std::size_t)(o - out.buf);
            out.spill();
            o = out.buf + out.len;
        }
#ifdef HZP_BULK_SSE2
        windows<Reader>(p, e, o, full, state, s, begin);
#endif
        // What the windows leave: the last bytes of the buffer, or the end
        // of the output buffer, a few bytes at a time.
        if (p == e)
            break;
        if (state == None) {
            if (*p != '~') {
                *o++ = *p++;
                continue;
            }
            if (e - p < 2)
                break; // the byte after the '~' comes with the next refill
            int next = p[1];
            if (next == '~') {
                *o++ = '~';
                p += 2;
            } else if (next == '\n' || next == '}') {
                p += 2;
            } else if (Reader::shiftAfterTilde(next) != None) {
                state = Reader::shiftAfterTilde(next);
                p += 2;
            } else {
                // A lone '~', kept; reading goes on at the byte after it.
                countMalformedAt(s, s.offset + (p - begin));
                *o++ = '~';
                p++;
            }
            continue;
        }

        // Inside a run, at a pair boundary.
        if (e - p < 2)
            break; // every rule at a pair boundary may need the next byte
        int b = p[0], next = p[1];
        if (b != '~' && graphic(b) && graphic(next)) {
            int first, second;
            if (Reader::unmapPair(state, b, next, first, second)) {
                o[0] = (unsigned char)first;
                o[1] = (unsigned char)second;
            } else {
                // A code past the plane's last pair: both bytes kept.
                countMalformedAt(s, s.offset + (p - begin));
                o[0] = (unsigned char)b;
                o[1] = (unsigned char)next;
            }
            p += 2;
            o += 2;
            continue;
        }
        if (b == '~') {
            if (next == '}') {
                state = None;
                p += 2;
                continue;
            }
            if (next == '\n') {
                p += 2;
                continue;
            }
            if (Reader::shiftAfterTilde(next) != None) {
                state = Reader::shiftAfterTilde(next);
                p += 2;
                continue;
            }
        }
        // What remains is malformed: one byte kept.  A lone '~' (or "~~",
        // no escape in a run) leaves the byte after it to start the next
        // pair; a line end also ends the run; a printable byte before one
        // that is not leaves that one to start the next pair.
        countMalformedAt(s, s.offset + (p - begin));
        *o++ = (unsigned char)b;
        p++;
        if (b == '\n' || b == '\r')
            state = None;
    }

    s.offset += p - begin;
    s.shiftState = state;
    in.pos = (std::size_t)(p - in.buf);
    out.len = (std::size_t)(o - out.buf);
    out.spill();
}

template <class Reader>
DecoderState pass(Input &in, Output &out)
{
    DecoderState s;
    for (;;) {
        if (in.pos == in.end && !in.refill())
            break;
        run<Reader>(s, in, out);
        if (in.pos == in.end)
            continue;
        // One step of the reference, exactly as decode() takes it.  The
        // byte in hand that it returns is still in the buffer, just before
        // the read position, and goes back there to be read afresh.
        if (decodeStep<Reader>(s, in.get(), in, out) == -1)
            break;
        in.pos--;
    }
    return s;
}

} // namespace bulkread

/*
 * The bulk decoder, a drop-in for decode<Reader>.  Output to a terminal is
 * flushed line by line, which a bulk copy would have to undo byte by byte;
 * there the reference runs as it is.
 */
template <class Reader>
DecoderState bulkDecode(Input &in, Output &out)
{
    if (out.lineBuffered)
        return decode<Reader>(in, out);
    return bulkread::pass<Reader>(in, out);
}

#endif
