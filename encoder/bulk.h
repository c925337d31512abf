// The bulk encoder: the same output as the reference `filter` in filter.h,
// byte for byte, for every input and every setting, but made by moving
// bytes in stretches instead of one at a time.
//
// It works on the input buffer in place, in four ways, from the fastest:
//   - GB text 16 bytes at a time with no branch on where runs of pairs
//     begin and end (gbBlock), while it has no '~' and no odd trail bytes;
//   - outside a run, a scan for the next byte that needs attention (bit 7
//     set, '~', a newline when folding, or the fold column), with the clean
//     stretch before it copied at once;
//   - inside a run, the pairs of the open state counted and mapped eight at
//     a time (pairBlock), and one single byte between two pairs, the worst
//     case, in a loop of its own;
//   - every case those do not cover (a '~' and the byte after it, a pair
//     split by the end of the buffer) is left to one step of the reference
//     encoder, on the same state.
// Since every step it takes is one the reference would take, the output
// between two refills of the input is the same as the reference's, and so is
// what "-f" hands over before each wait.  With SSE2 missing (or HZP_NO_SIMD
// defined) only the scalar parts remain.
#ifndef HZP_ENCODER_BULK_H
#define HZP_ENCODER_BULK_H

#include <cstddef>
#include <cstring>

#if defined(__SSE2__) && !defined(HZP_NO_SIMD)
#include <emmintrin.h>
#define HZP_BULK_SSE2 1
#endif

#include "encoder/filter.h"

#if defined(__GNUC__)
#define HZP_ALWAYS_INLINE __attribute__((always_inline))
#else
#define HZP_ALWAYS_INLINE
#endif

namespace bulk {

// Whether `c` is copied unchanged without a look at the bytes around it:
// a single byte that is not '~', and with folding no newline either.
template <class Variant, bool Folds>
inline bool plain(unsigned char c)
{
    return Variant::leadState[c] == None && c != '~' && !(Folds && c == '\n');
}

// The lead bytes of each shifted state form one range of byte values, as
// leadStates() makes them; the block code compares against its ends.
template <class Variant>
constexpr int firstLead(int state)
{
    int b = 0;
    while (b < 256 && Variant::leadState[b] != state)
        b++;
    return b;
}

template <class Variant>
constexpr int lastLead(int state)
{
    int b = 255;
    while (b >= 0 && Variant::leadState[b] != state)
        b--;
    return b;
}

template <class Variant>
constexpr bool rangesOfLeads()
{
    bool ended[256] = {}; // states whose range has been left behind
    for (int b = 0; b < 256; b++) {
        int state = Variant::leadState[b];
        if (ended[state])
            return false;
        if (b > 0 && Variant::leadState[b - 1] != None && Variant::leadState[b - 1] != state)
            ended[Variant::leadState[b - 1]] = true;
    }
    return true;
}

// Writes a two-byte sequence: a shift-in, "~}" or a soft line break.
inline unsigned char *emit2(unsigned char *o, const char *s)
{
    std::memcpy(o, s, 2);
    return o + 2;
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

/*
 * Up to eight pairs of shifted state `shift` at the front of the 16 bytes at
 * `p`: their number, with their output written to the 16 bytes at `o`
 * (what follows them there is scratch).  A pair is a lead byte of the state
 * at an even offset and whatever byte comes after it, so the count is that
 * of the even offsets, from the first on, that hold such a lead byte.
 */
template <class Variant>
inline unsigned pairBlock(const unsigned char *p, unsigned char *o, int shift)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    unsigned leads;
    if constexpr (Variant::pairsFlipBit7) {
        leads = (unsigned)_mm_movemask_epi8(v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_xor_si128(v, _mm_set1_epi8((char)0x80)));
    } else {
        const int first = shift == 1 ? firstLead<Variant>(1) : firstLead<Variant>(2);
        const int last = shift == 1 ? lastLead<Variant>(1) : lastLead<Variant>(2);
        __m128i x = _mm_sub_epi8(v, _mm_set1_epi8((char)first));
        __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8((char)(last - first))), x);
        // Only pairs with a trail byte of the encoding are mapped here;
        // the block ends before any other.
        leads = (unsigned)_mm_movemask_epi8(in) & Variant::mapBlock(p, o);
    }
    // Odd offsets count as leads, so the trailing ones end at the first even
    // offset without one.
    unsigned ones = (unsigned)__builtin_ctz(~(leads | 0xAAAAu) | 0x10000u);
    return ones / 2;
}

// The number of bits set in a 16-bit mask, without a library call where
// the processor has no instruction for it.
inline unsigned popcount16(unsigned x)
{
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}

/*
 * Sixteen bytes of GB text in one go, with no branch on where runs begin
 * and end, for text with no '~' in which every lead byte has a trail byte
 * with bit 7 set.  There every byte with bit 7 set belongs to a pair, each
 * run of such bytes is a run of pairs, and the output is the input with bit
 * 7 cleared and a "~{" or "~}" wherever a run begins or ends.
 *
 * A block always moves on by 16 bytes, so that the next block's load never
 * waits for this one's arithmetic.  When it ends on a lead byte, `carry` is
 * set: the first byte of the next block is that lead's trail byte, already
 * checked to have bit 7 set.  The caller writes it if no block follows.
 *
 * Returns false, having done nothing, for a block it does not cover: one
 * with a '~' or with a lead byte whose trail byte lacks bit 7, or with
 * folding one in which a fold might fall.  At least 32 bytes must be
 * readable at `p`.
 */
template <bool Folds>
HZP_ALWAYS_INLINE inline bool gbBlock(const unsigned char *&p, unsigned char *&o, int &shift, long long &column,
                    long long maxlen, bool &readerUnshifted, unsigned &carry)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    unsigned tildes = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('~')));
    unsigned high = (unsigned)_mm_movemask_epi8(v);
    // A run of bit-7 bytes that starts at an odd offset (or, with a carry,
    // before the block) turns into carries when a bit is added at its
    // start; a run is odd in length when it ends at an offset of the parity
    // it started at, and then it ends on a lead byte.  Both outcomes of the
    // carry are worked out and one is picked at the end, so that from one
    // block to the next only that choice waits on the block before.
    const unsigned starts = high & ~(high << 1);
    const unsigned ends = high & ~(high >> 1);
    const unsigned oddStarts = starts & 0xAAAAu;
    const unsigned oddRuns0 = high & ~(high + oddStarts);
    const unsigned oddRuns1 = high & ~(high + (oddStarts | 1u));
    const unsigned oddLength0 = ends & ((oddRuns0 & 0xAAAAu) | (~oddRuns0 & 0x5555u));
    const unsigned oddLength1 = ends & ((oddRuns1 & 0xAAAAu) | (~oddRuns1 & 0x5555u));
    const unsigned oddLength = carry ? oddLength1 : oddLength0;
    const unsigned next = (oddLength >> 15) & 1u;
    if ((tildes | (oddLength & 0x7FFFu) | (next & ~((unsigned)p[16] >> 7))) != 0)
        return false;
    unsigned changes = (high ^ ((high << 1) | (shift != None ? 1u : 0u))) & 0xFFFFu;
    // Many changes, as in text that alternates between the two kinds byte
    // by byte, go faster through the loop made for them.
    if (popcount16(changes) > 5)
        return false;
    if (Folds) {
        // No fold test in the block may come out true.  A pair is tested at
        // its lead byte, which is at least one byte before the end of what
        // the block writes, and must be at most maxlen - 5; a run is opened
        // three bytes or more before the end and must be at most maxlen - 7;
        // a single byte needs less.  So a line that stays within maxlen - 4
        // folds nowhere.  Before the first newline the line goes on from
        // `column`; after it every part of the block is shorter than the
        // whole.
        const long long written = 16 + 2 * popcount16(changes);
        unsigned newlines = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        if (newlines == 0) {
            if (column + written > maxlen - 4)
                return false;
            column += written;
        } else {
            unsigned first = (unsigned)__builtin_ctz(newlines);
            unsigned last = 31u - (unsigned)__builtin_clz(newlines);
            long long beforeFirst = first + 2 * popcount16(changes & ((2u << first) - 1));
            long long throughLast = last + 1 + 2 * popcount16(changes & ((2u << last) - 1));
            if (written > maxlen - 4 || column + beforeFirst > maxlen - 4)
                return false;
            column = written - throughLast;
        }
    }
    carry = next;
    const __m128i low7 = _mm_set1_epi8(0x7F);
    if (changes == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_and_si128(v, low7));
        o += 16;
        p += 16;
        return true;
    }
    // The parts between changes, each followed by its escape.  Where the
    // block's output ends, and in which state, is known without them.
    unsigned char *const end = o + 16 + 2 * popcount16(changes);
    unsigned open = shift != None;
    unsigned from = 0;
    do {
        unsigned at = (unsigned)__builtin_ctz(changes);
        __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_and_si128(part, low7));
        o += at - from;
        std::memcpy(o, open ? "~}" : "~{", 2);
        o += 2;
        open ^= 1;
        from = at;
        changes &= changes - 1;
    } while (changes != 0);
    __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_and_si128(part, low7));
    o = end;
    p += 16;
    shift = (high >> 15) != 0 ? 1 : None;
    readerUnshifted = shift == None;
    return true;
}
#endif

/*
 * Encodes as much of the buffered input as the fast cases cover, starting
 * in state `s` with no '~' pending.  Returns at the end of the buffer, or
 * at a byte that the reference step must take, with `in.pos` on it: a '~',
 * or a lead byte whose trail byte is not in the buffer yet.
 *
 * Folding is a template parameter so that the common case keeps no
 * column count at all: with folding off the reference never reads it.
 */
template <class Variant, bool Folds>
inline void run(EncoderState &s, const Folding &f, Input &in, Output &out)
{
    static_assert(rangesOfLeads<Variant>(), "the lead bytes of each state form one range");
    const unsigned char *p = in.buf + in.pos;
    const unsigned char *const e = in.buf + in.end;
    unsigned char *o = out.buf + out.len;
    unsigned char *const full = out.buf + bufferSize;
    const long long maxlen = f.maxlen;
    long long column = s.column;
    int shift = s.shiftState;
#ifdef HZP_BULK_SSE2
    const unsigned char *retry = p;
#endif

    for (;;) {
        // Each turn of this loop starts below `full` and writes at most 16
        // bytes (a block store, or a fold, a shift-in and a pair) before it
        // comes back here, well within the slack.
        if (o >= full) {
            out.len = (std::size_t)(o - out.buf);
            out.spill();
            o = out.buf + out.len;
        }

#ifdef HZP_BULK_SSE2
        // GB text a block at a time, from a run or a lead byte on (a stretch
        // of single bytes goes faster through the scan below), while the line
        // has room for a block.
        // After a block it does not cover, the next try waits 16 bytes.
        if (Variant::pairsFlipBit7 && e - p >= 32 && p >= retry &&
            (shift != None || Variant::leadState[*p] != None) && (!Folds || column <= maxlen - 24)) {
            const unsigned char *before = p;
            unsigned carry = 0;
            while (e - p >= 32 && o < full &&
                   gbBlock<Folds>(p, o, shift, column, maxlen, s.readerUnshifted, carry)) {
            }
            if (carry) {
                // The trail byte of the last block's last pair.
                *o++ = (unsigned char)(*p++ & 0x7F);
                if (Folds)
                    column++;
            }
            if (p != before)
                continue;
            retry = p + 16;
        }
#endif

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
            // Store the block whole and count only its clean bytes.  With
            // folding the fold column counts as a byte that needs attention,
            // so that a block may reach past it.
            while ((Folds ? e : limit) - p >= 16 && p < limit && o < full) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
                unsigned m = attention<Folds>(v);
                if (Folds && limit - p < 16)
                    m |= 1u << (limit - p);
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
                if (c == '~')
                    break; // the reference step
                if (!Folds)
                    break; // not reached: every other single byte is plain
                // A newline, or any byte at the fold column: first the soft
                // line break if the line is full, as encodeSingle() makes it.
                if (column > maxlen - 2) {
                    o = emit2(o, "~\n");
                    column = 0;
                    s.readerUnshifted = true;
                }
                if (c == '\n') {
                    *o++ = '\n';
                    p++;
                    column = 0;
                }
                continue;
            }
            if (e - p < 2)
                break; // the trail byte comes with the next refill
            // Open a run, folding first if the shift-in and a pair do not
            // fit, and encode its first pair, as encodePair() does.
            if (Folds && column > maxlen - 7) {
                o = emit2(o, "~\n");
                column = 0;
            }
            o = emit2(o, Variant::shiftIn[target]);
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
        while (e - p >= 16 && o < full) {
            long long n = pairBlock<Variant>(p, o, shift);
            if (Folds && n > pairs)
                n = pairs;
            p += 2 * n;
            o += 2 * n;
            pairs -= n;
            if (n < 8)
                break;
        }
#endif
        while (e - p >= 2 && o < full && pairs > 0 && Variant::leadState[*p] == shift) {
            Variant::mapBytes(p[0], p[1], o);
            p += 2;
            o += 2;
            pairs--;
        }
        if (Folds)
            column += p - start;

        // The worst case, one single byte between two pairs: the shift-out,
        // the byte, a shift-in and the pair, as long as the line has room
        // for all of them.
        const unsigned char *alternation = p;
        while (e - p >= 3 && o < full && plain<Variant, Folds>(p[0]) &&
               Variant::leadState[p[1]] != None && (!Folds || column <= maxlen - 10)) {
            int target = Variant::leadState[p[1]];
            o = emit2(o, "~}");
            *o++ = p[0];
            o = emit2(o, Variant::shiftIn[target]);
            Variant::mapBytes(p[1], p[2], o);
            p += 3;
            o += 2;
            if (Folds)
                column += 7;
            shift = target;
        }
        if (p != alternation)
            continue; // more pairs of the new run may follow
        if (p == e)
            break;
        if (o >= full)
            continue;

        unsigned char c = *p;
        int target = Variant::leadState[c];
        if (target == None) {
            if (c == '~')
                break; // the reference step closes the run and takes the '~'
            // Close the run; the single byte goes with the stretch that follows.
            o = emit2(o, "~}");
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
            std::memcpy(o, "~}~\n", 4);
            o += 4;
            column = 0;
            shift = None;
            s.readerUnshifted = true;
            continue;
        }
        // A lead byte of another shifted state: its shift-in, directly, and
        // its pair, which has no fold test of its own after the shift-in.
        o = emit2(o, Variant::shiftIn[target]);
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
