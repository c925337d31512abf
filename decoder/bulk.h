// The bulk decoder: the same output as the reference `decode` in
// decoder.h, byte for byte, with the same count of malformed sequences and
// the same first offset, for every input, but made by moving bytes in
// stretches instead of one at a time.
//
// It works on the input buffer in place.  Outside a run it scans for the
// next '~' and copies the clean stretch before it at once; inside a run it
// decodes pairs of printable bytes in bulk.  Escapes and malformed bytes
// whose bytes are all in the buffer it reads as the reference does; what
// needs a byte of the next refill — a '~' or the first byte of a pair at
// the end of the buffer — is left to one step of the reference decoder, on
// the same state.  Since every step it takes is one the reference would
// take, the output between two refills of the input is the same as the
// reference's, and so is what "-f" hands over before each wait.
#ifndef HZP_DECODER_BULK_H
#define HZP_DECODER_BULK_H

#include <cstddef>

#if defined(__SSE2__) && !defined(HZP_NO_SIMD)
#include <emmintrin.h>
#define HZP_BULK_SSE2 1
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

// The pairs of whole bytes at the front of a block with the mask `bad` of
// the bytes that end them: the count of pair boundaries before the first.
inline unsigned pairsBefore(unsigned bad)
{
    return (unsigned)__builtin_ctz(bad | 0x10000u) / 2;
}

// Whether a multiplication by 53431 and a shift by 23 divide every plane
// position by 157, as the Big5 block below does it.
constexpr bool divides157()
{
    for (long p = 0; p < 94 * 94; p++)
        if ((p * 53431) >> 23 != p / 157)
            return false;
    return true;
}
static_assert(divides157(), "the multiplier divides every plane position by 157");

/*
 * Up to eight pairs of a run at the front of the 16 bytes at `p`: their
 * number, with their output written to the 16 bytes at `o` (what follows
 * them there is scratch).  A pair is two bytes 0x21..0x7E at a pair
 * boundary whose first is not '~'; a '~' at an odd offset is the second
 * byte of a pair.
 *
 * GB sets bit 7 of both bytes.  Big5 works out each pair's plane position
 * p, its lead byte (the plane's first plus p div 157) and its trail byte
 * (0x40 + p mod 157, past 0x7E moved up to 0xA1), eight at once in 16-bit
 * lanes; a position past the plane's last pair ends the pairs too.
 */
template <class Reader>
inline unsigned pairBlock(const unsigned char *p, unsigned char *o, int state)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    unsigned bad = ~graphicBytes(v) & 0xFFFFu;
    bad |= (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('~'))) & 0x5555u;
    if (Reader::pairsSetBit7) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_or_si128(v, _mm_set1_epi8((char)0x80)));
        return pairsBefore(bad);
    }
    const __m128i row = _mm_and_si128(v, _mm_set1_epi16(0xFF));
    const __m128i cell = _mm_srli_epi16(v, 8);
    const __m128i position = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(row, _mm_set1_epi16(0x21)), _mm_set1_epi16(94)),
                                           _mm_sub_epi16(cell, _mm_set1_epi16(0x21)));
    const __m128i lead = _mm_srli_epi16(_mm_mulhi_epu16(position, _mm_set1_epi16((short)53431)), 7);
    const __m128i rest = _mm_sub_epi16(position, _mm_mullo_epi16(lead, _mm_set1_epi16(157)));
    const __m128i trail = _mm_add_epi16(_mm_add_epi16(rest, _mm_set1_epi16(0x40)),
                                        _mm_and_si128(_mm_cmpgt_epi16(rest, _mm_set1_epi16(62)), _mm_set1_epi16(0x22)));
    const __m128i first = _mm_set1_epi16((short)planeFirstLead[state == Plane1 ? Plane1 : Plane2]);
    const __m128i pairs = _mm_set1_epi16((short)(planeLeads[state == Plane1 ? Plane1 : Plane2] * 157));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_or_si128(_mm_add_epi16(lead, first), _mm_slli_epi16(trail, 8)));
    // Positions made of bytes that are not printable are nonsense, but
    // those bytes are bad anyway.
    bad |= ~(unsigned)_mm_movemask_epi8(_mm_cmpgt_epi16(pairs, position)) & 0xFFFFu;
    return pairsBefore(bad);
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
        // Each turn of this loop starts below `full` and writes at most 16
        // bytes (a block store) before it comes back here, well within the
        // slack.
        if (o >= full) {
            out.len = (std::size_t)(o - out.buf);
            out.spill();
            o = out.buf + out.len;
        }

        if (state == None) {
            // A clean stretch: every byte but '~' is copied.
#ifdef HZP_BULK_SSE2
            // Store the block whole and count only its clean bytes.
            while (e - p >= 16 && o < full) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
                unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('~')));
                if (m != 0) {
                    unsigned k = (unsigned)__builtin_ctz(m);
                    p += k;
                    o += k;
                    break;
                }
                p += 16;
                o += 16;
            }
#endif
            while (p < e && o < full && *p != '~')
                *o++ = *p++;
            if (p == e)
                break;
            if (o >= full)
                continue;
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

        // Inside a run: pairs, as many as follow one another.
#ifdef HZP_BULK_SSE2
        while (e - p >= 16 && o < full) {
            unsigned n = pairBlock<Reader>(p, o, state);
            p += 2 * n;
            o += 2 * n;
            if (n < 8)
                break;
        }
#endif
        while (e - p >= 2 && o < full && p[0] != '~' && graphic(p[0]) && graphic(p[1])) {
            int first, second;
            if (Reader::unmapPair(state, p[0], p[1], first, second)) {
                o[0] = (unsigned char)first;
                o[1] = (unsigned char)second;
            } else {
                // A code past the plane's last pair: both bytes kept.
                countMalformedAt(s, s.offset + (p - begin));
                o[0] = p[0];
                o[1] = p[1];
            }
            p += 2;
            o += 2;
        }
        if (p == e)
            break;
        if (o >= full)
            continue;
        if (e - p < 2)
            break; // every rule at a pair boundary may need the next byte
        int b = p[0], next = p[1];
        if (b == '~') {
            if (next == '}') {
                state = None;
                p += 2;
            } else if (next == '\n') {
                p += 2;
            } else if (Reader::shiftAfterTilde(next) != None) {
                state = Reader::shiftAfterTilde(next);
                p += 2;
            } else {
                // A lone '~' (or "~~", no escape in a run): the '~' is
                // kept and the byte after it starts the next pair.
                countMalformedAt(s, s.offset + (p - begin));
                *o++ = '~';
                p++;
            }
            continue;
        }
        // What remains is malformed: one byte kept.  A line end also ends
        // the run; a printable byte before one that is not leaves it to
        // start the next pair.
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
