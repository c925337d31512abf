// The bulk encoder: the same output as the reference `filter` in filter.h,
// byte for byte, for every input and every setting, but made by moving
// bytes in stretches instead of one at a time.
//
// It works on the input buffer in place.  Outside a run it scans for the
// next byte that needs attention (bit 7 set, '~', a newline when folding,
// or the fold column) and copies the clean stretch before it at once;
// inside a run it maps pairs in bulk.  Every case it does not cover — a
// '~' and the byte after it, a newline when folding, a pair split by the
// end of the buffer, a run folded in the middle — is left to one step of the
// reference encoder, on the same state.  Since every step it takes is one the
// reference would take, the output between two refills of the input is the
// same as the reference's, and so is what "-f" hands over before each wait.
#ifndef HZP_ENCODER_BULK_H
#define HZP_ENCODER_BULK_H

#include <cstddef>
#include <cstring>

#if defined(__SSE2__) && !defined(HZP_NO_SIMD)
#include <emmintrin.h>
#define HZP_BULK_SSE2 1
#endif

#include "encoder/filter.h"

namespace bulk {

// Whether `c` is copied unchanged without a look at the bytes around it:
// a single byte that is not '~', and no newline when folding.
template <class Variant, bool Folds>
inline bool plain(unsigned char c)
{
    return Variant::leadState[c] == None && c != '~' && !(Folds && c == '\n');
}

#ifdef HZP_BULK_SSE2
// The bytes of a 16-byte block that may need attention: bit 7 set, '~',
// and with folding a newline.  Bit i of the result stands for byte i.
template <bool Folds>
inline unsigned attention(__m128i v)
{
    unsigned m = (unsigned)_mm_movemask_epi8(v) |
                 (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('~')));
    if (Folds)
        m |= (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    return m;
}
#endif

// Writes a sequence of at most a few bytes.
inline unsigned char *emit(unsigned char *o, const char *s)
{
    while (*s)
        *o++ = (unsigned char)*s++;
    return o;
}

/*
 * Encodes as much of the buffered input as the fast cases cover, starting
 * in state `s` with no '~' pending.  Returns at the end of the buffer, or
 * at a byte that the reference step must take, with `in.pos` on it.
 *
 * Folding is a template parameter so that the common case keeps no
 * column count at all: with folding off the reference never reads it.
 */
template <class Variant, bool Folds>
inline void run(EncoderState &s, const Folding &f, Input &in, Output &out)
{
    const unsigned char *p = in.buf + in.pos;
    const unsigned char *const e = in.buf + in.end;
    unsigned char *o = out.buf + out.len;
    unsigned char *const full = out.buf + bufferSize;
    const long long maxlen = f.maxlen;
    long long column = s.column;
    int shift = s.shiftState;

    for (;;) {
        // Each turn of this loop starts below `full` and writes at most 16
        // bytes (a block store, or a fold, a shift-in and a pair) before it
        // comes back here, well within the slack.
        if (o >= full) {
            out.len = (std::size_t)(o - out.buf);
            out.spill();
            o = out.buf + out.len;
        }

        if (shift == None) {
            // A clean stretch of single bytes, cut at the fold column.
            const unsigned char *start = p;
            const unsigned char *limit = e;
            if (Folds) {
                long long room = maxlen - 1 - column; // single bytes that still fit on the line
                if (room < e - p)
                    limit = room > 0 ? p + room : p;
            }
#ifdef HZP_BULK_SSE2
            // Store the block whole and count only its clean bytes.
            while (limit - p >= 16 && o < full) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
                unsigned m = attention<Folds>(v);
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
            while (p < limit && o < full && plain<Variant, Folds>(*p))
                *o++ = *p++;
            if (Folds)
                column += p - start;
            if (p == e)
                break;
            if (o >= full)
                continue;

            unsigned char c = *p;
            int target = Variant::leadState[c];
            if (target == None) {
                // A plain byte stops the scan only at the fold column.
                if (!Folds || !plain<Variant, Folds>(c))
                    break; // '~' or a newline: the reference step
                // The line is full: a soft line break, as fold() makes it.
                o = emit(o, "~\n");
                column = 0;
                s.readerUnshifted = true;
                continue;
            }
            if (e - p < 2)
                break; // the trail byte comes with the next refill
            // Open a run, folding first if the shift-in and a pair do not fit.
            if (Folds && column > maxlen - 7) {
                o = emit(o, "~\n");
                column = 0;
            }
            o = emit(o, Variant::shiftIn[target]);
            Variant::mapBytes(p[0], p[1], o);
            p += 2;
            o += 2;
            if (Folds)
                column += 4;
            shift = target;
            s.readerUnshifted = false;
            continue;
        }

        // Inside a run: pairs of the open state, as many as fit the line.
        long long pairs = e - p; // an upper bound, no more than the bytes
        if (Folds)
            pairs = column <= maxlen - 5 ? (maxlen - 5 - column) / 2 + 1 : 0;
        const unsigned char *start = p;
#ifdef HZP_BULK_SSE2
        if (Variant::pairsFlipBit7) {
            // Sixteen bytes with bit 7 set are eight pairs.
            const __m128i flip = _mm_set1_epi8((char)0x80);
            while (e - p >= 16 && o < full && (!Folds || pairs >= 8)) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                if (_mm_movemask_epi8(v) != 0xFFFF)
                    break;
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_xor_si128(v, flip));
                p += 16;
                o += 16;
                if (Folds)
                    pairs -= 8;
            }
        }
#endif
        while (e - p >= 2 && o < full && (!Folds || pairs > 0) && Variant::leadState[*p] == shift) {
            Variant::mapBytes(p[0], p[1], o);
            p += 2;
            o += 2;
            if (Folds)
                pairs--;
        }
        if (Folds)
            column += p - start;
        if (p == e)
            break;
        if (o >= full)
            continue;

        unsigned char c = *p;
        int target = Variant::leadState[c];
        if (target == None) {
            if (!plain<Variant, Folds>(c))
                break; // '~' or a newline after a run: the reference step closes it
            // Close the run; the single byte goes with the stretch that follows.
            o = emit(o, "~}");
            if (Folds)
                column += 2;
            shift = None;
            s.readerUnshifted = true;
            continue;
        }
        if (e - p < 2)
            break; // the trail byte comes with the next refill
        if (Folds && column > maxlen - 5) {
            // The next pair does not fit: close the run and fold, as fold()
            // does; the pair then opens a run on the next line.
            o = emit(o, "~}~\n");
            column = 0;
            shift = None;
            s.readerUnshifted = true;
            continue;
        }
        // A lead byte of another shifted state: its shift-in, directly, and
        // its pair, which has no fold test of its own after the shift-in.
        o = emit(o, Variant::shiftIn[target]);
        Variant::mapBytes(p[0], p[1], o);
        p += 2;
        o += 2;
        if (Folds)
            column += 4;
        shift = target;
    }

    in.pos = (std::size_t)(p - in.buf);
    out.len = (std::size_t)(o - out.buf);
    out.spill();
    s.column = column;
    s.shiftState = shift;
}

template <class Variant, bool Folds>
void pass(Input &in, Output &out, const Folding &f)
{
    EncoderState s;
    for (;;) {
        if (in.pos == in.end && !in.refill())
            break;
        if (!s.pendingTilde) {
            run<Variant, Folds>(s, f, in, out);
            if (in.pos == in.end)
                continue;
        }
        // One step of the reference, exactly as filter() takes it.
        int ch = in.get();
        if (Variant::leadState[ch] != None)
            encodePair<Variant>(s, f, ch, in, out);
        else
            encodeSingle(s, f, ch, out);
    }
    encodeEnd(s, out);
}

} // namespace bulk

/*
 * The bulk encoder, a drop-in for filter<Variant>.  Output to a terminal
 * is flushed line by line, which a bulk copy would have to undo byte by
 * byte; there the reference runs as it is.
 */
template <class Variant>
void bulkFilter(Input &in, Output &out)
{
    if (out.lineBuffered) {
        filter<Variant>(in, out);
        return;
    }
    const Folding f;
    if (f.on)
        bulk::pass<Variant, true>(in, out, f);
    else
        bulk::pass<Variant, false>(in, out, f);
}

#endif
