// The bulk decoder: the same output as the reference `decode` in
// decoder.h, byte for byte, with the same count of malformed sequences and
// the same first offset, for every input, but made by moving bytes in
// stretches instead of one at a time.
//
// It works on the input buffer in place, 64 bytes at a time: bit masks of
// a window tell where the next '~' is, outside a run, and where the next
// pair boundary is at which no pair begins, inside one, and the stretch up
// to there is copied or decoded sixteen bytes at a time (walkOutside,
// walkInRun).  What it meets there, escapes and malformed bytes, it reads
// as the reference does; in the rare window that holds lead bytes, which
// are malformed outside a run, a third mask stops the stretches outside a
// run at them too.  The last bytes of a buffer go a byte or a pair at a
// time (tailOutside, tailInRun), and what needs a byte of the next refill
// (a '~' or the first byte of a pair at the end of the buffer) is left to
// one step of the reference decoder, on the same state.  Since every step
// it takes is one the reference would take, the output between two refills
// of the input is the same as the reference's, and so is what "-f" hands
// over before each wait.
//
// The steps name no encoding: pairs are decoded in blocks through the
// reader's block hook where it has one (see gb/gb.h and big5/big5.h), and a
// pair at a time through its unmapPair otherwise.
#ifndef HZP_DECODER_BULK_H
#define HZP_DECODER_BULK_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/kernel.h"
#include "common/vector.h"
#include "decoder/avx2.h"
#include "decoder/avx512.h"
#include "decoder/decoder.h"

namespace bulkdecoder {

// Whether the reader has the block hook that decodes eight pairs at once.
template <class R, class = void>
struct HasPairHook : std::false_type {};
#ifdef HZP_SSE2
// The test names the vector type, whose alignment attribute a template
// argument drops, to no harm here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template <class R>
struct HasPairHook<R, std::void_t<decltype(&R::unmapPairs16)>> : std::true_type {};
#pragma GCC diagnostic pop
#endif

// What a '~' followed by byte c does, outside a run ([0][c]) and inside
// one ([1][c]): the state it goes to, or Keep for a soft line break in a
// run, which keeps the state, or Tilde for "~~" in a run, which keeps it
// too and gives a '~', or Malformed when "~c" is no escape there.  None of
// them can be a shifted state, which are numbered from 1; in a run, the
// escapes that give nothing are those from Keep up.  Outside a run "~~"
// goes to None, and walkOutside writes its '~' without a branch.
constexpr signed char Keep = -1, Tilde = -2, Malformed = -3;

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
        t.to[1][c] = c == '}'    ? None
                     : c == '\n' ? Keep
                     : c == '~'  ? Tilde
                     : shift != None ? (signed char)shift
                                     : Malformed;
    }
    return t;
}

template <class Reader>
inline constexpr Escapes escapes = makeEscapes<Reader>();

#ifdef HZP_SSE2
// The bytes of a 16-byte block that can stand in a pair, 0x21..0x7E.  A
// signed compare puts the bytes with bit 7 set below 0x21.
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
    for (unsigned k = 32; k < length; k += 16) {
        unsigned noCharacter;
        store16(o + k, Reader::unmapPairs16(load16(p + k), state, noCharacter));
        if (length - k < 16)
            noCharacter &= (1u << (length - k)) - 1;
        if (noCharacter != 0)
            return k + (unsigned)__builtin_ctz(noCharacter);
    }
    return length;
}

// Bit i of the result stands for byte i of the 64 at `p`.
inline std::uint64_t tildeBits(const unsigned char *p)
{
    std::uint64_t m = 0;
    for (int k = 0; k < 4; k++)
        m |= (std::uint64_t)equalBytes16(load16(p + 16 * k), '~') << (16 * k);
    return m;
}

/*
 * The lead bytes of the reader's encoding among the 64 at `p`: their top
 * bits alone when the lead bytes are all the bytes with bit 7 set.  HZP
 * text is 7-bit, so a window of it has no byte with bit 7 set at all,
 * which one test of the four blocks together tells; only a window with one
 * is looked at byte by byte.
 */
template <class Reader>
inline std::uint64_t leadBits(const unsigned char *p)
{
    static_assert(leadsFit<Reader>(), "the lead bytes form one range of bytes with bit 7 set");
    constexpr int first = lowestLead(Reader::leadState), last = highestLead(Reader::leadState);
    std::uint64_t m = 0;
    if constexpr (first <= last) {
        const __m128i v[4] = {load16(p), load16(p + 16), load16(p + 32), load16(p + 48)};
        if (highBits16(_mm_or_si128(_mm_or_si128(v[0], v[1]), _mm_or_si128(v[2], v[3]))) == 0)
            return 0;
        for (int k = 0; k < 4; k++) {
            const unsigned leads = last - first == 0x7F ? highBits16(v[k]) : rangeBytes16(v[k], first, last);
            m |= (std::uint64_t)leads << (16 * k);
        }
    }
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

// A walk through one window of 64 bytes, by its masks.  The walk keeps its
// own copies of the pointers, which the compiler can keep in registers: a
// byte stored through `o` might otherwise be the pointer itself.
struct Walk {
    const unsigned char *w;       // the window
    unsigned char *o;             // where the next output byte goes
    int state;                    // the shift state of the text
    unsigned i;                   // the offset in the window of the byte in hand
    std::uint64_t tildes, pairless;
    long long offset;             // the input offset of the window
};

/*
 * Outside a run: the bytes up to the next '~' copied, the first 16 whatever
 * their number, and the escape there read as a table gives it, so that which
 * state it opens is data and not a branch.  In a window with lead bytes
 * (`Leads`), a lead byte stops the stretch too, and is kept and counted.
 * Returns false at the end of the window.
 */
template <class Reader, bool Leads>
HZP_ALWAYS_INLINE bool walkOutside(Walk &k, DecoderState &s, std::uint64_t leads = 0)
{
    const std::uint64_t ahead = (Leads ? k.tildes | leads : k.tildes) >> k.i;
    const unsigned t = ahead != 0 ? k.i + (unsigned)__builtin_ctzll(ahead) : 64;
    store16(k.o, load16(k.w + k.i));
    for (unsigned b = k.i + 16; b < t; b += 16)
        store16(k.o + (b - k.i), load16(k.w + b));
    k.o += t - k.i;
    k.i = t;
    if (t == 64)
        return false;
    if (Leads && k.w[t] != '~') {
        s.malformed.add(k.offset + t);
        *k.o++ = k.w[t];
        k.i++;
        return true;
    }
    const int c = k.w[t + 1];
    const int to = escapes<Reader>.to[0][c];
    if (to != Malformed) {
        *k.o = '~';
        k.o += c == '~';
        k.state = to;
        k.i += 2;
    } else {
        s.malformed.add(k.offset + t);
        *k.o++ = '~';
        k.i++;
    }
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
HZP_ALWAYS_INLINE bool walkInRun(Walk &k, DecoderState &s)
{
    static const std::uint64_t boundaries[2] = {0x5555555555555555u, 0xAAAAAAAAAAAAAAAAu};
    const std::uint64_t ahead = (k.pairless & boundaries[k.i & 1]) >> k.i;
    const unsigned j = ahead != 0 ? k.i + (unsigned)__builtin_ctzll(ahead) : 64 + (k.i & 1);
    const unsigned n = decodePairs<Reader>(k.w + k.i, k.o, j - k.i, k.state);
    k.o += n;
    k.i += n;
    if (k.i < j) {
        s.malformed.add(k.offset + k.i);
        k.o[0] = k.w[k.i];
        k.o[1] = k.w[k.i + 1];
        k.o += 2;
        k.i += 2;
        return true;
    }
    if (k.i >= 64)
        return false;
    const int b = k.w[k.i], c = k.w[k.i + 1];
    const int to = b == '~' ? escapes<Reader>.to[1][c] : Malformed;
    // The escapes that the encoders here write take the straight path; "~~",
    // which none of them writes in a run, is taken apart, so that its '~'
    // costs their text nothing.
    if (__builtin_expect(to >= Keep, 1)) {
        k.state = to == Keep ? k.state : to;
        k.i += 2;
        return true;
    }
    if (__builtin_expect(to == Tilde, 0)) {
        *k.o++ = '~';
        k.i += 2;
        return true;
    }
    s.malformed.add(k.offset + k.i);
    *k.o++ = (unsigned char)b;
    k.i++;
    if (b == '\n' || b == '\r')
        k.state = None;
    return true;
}

/*
 * Decodes the text at `at` 64 bytes at a time, as long as the buffered
 * input holds 96 bytes or more (a window and what its last loads read past
 * it) and the output buffer, with its slack, has room for 96 (a window's
 * text and the scratch of its last stores).  For each window one mask tells
 * where its tildes are and another where no pair can begin, so that the
 * walk finds the next place that needs attention without waiting for the
 * bytes just copied or decoded.  A pair or an escape that begins at the
 * last byte of a window ends in the next, and the walk goes on there past
 * its end.  Returns with `at` on a byte the caller decodes, in state
 * `shift`.
 */
template <class Reader>
inline void windows(const unsigned char *&at, const unsigned char *e, unsigned char *&to, unsigned char *full,
                    int &shift, DecoderState &s, const unsigned char *begin)
{
    Walk k{at, to, shift, 0, 0, 0, 0};
    while (e - k.w >= 96 && full + outputSlack - k.o >= 96) {
        k.tildes = tildeBits(k.w);
        k.pairless = pairlessBits(k.w, k.tildes);
        const std::uint64_t leads = leadBits<Reader>(k.w);
        k.offset = s.offset + (k.w - begin);
        // HZP text has no lead bytes, and its windows take the walk that
        // does not look for them: the walk of the others stops at each.
        if (__builtin_expect(leads == 0, 1)) {
            while (k.i < 64 && (k.state == None ? walkOutside<Reader, false>(k, s) : walkInRun<Reader>(k, s))) {
            }
        } else {
            while (k.i < 64 &&
                   (k.state == None ? walkOutside<Reader, true>(k, s, leads) : walkInRun<Reader>(k, s))) {
            }
        }
        k.w += 64;
        k.i -= 64;
    }
    at = k.w + k.i;
    to = k.o;
    shift = k.state;
}
#endif

// Where the decoder stands in the last bytes of a buffer.
struct Cursor {
    const unsigned char *p, *end, *begin; // begin: where the call started
    unsigned char *o;
    int state;
};

// The input offset of the byte in hand.
inline long long offsetOf(const Cursor &c, const DecoderState &s)
{
    return s.offset + (c.p - c.begin);
}

// Step: outside a run, one byte (counted when it is a lead byte), or a '~'
// and the byte after it.  Returns false when that byte comes with the next
// refill.
template <class Reader>
HZP_ALWAYS_INLINE bool tailOutside(Cursor &c, DecoderState &s)
{
    if (*c.p != '~') {
        if (leadByte<Reader>(*c.p))
            s.malformed.add(offsetOf(c, s));
        *c.o++ = *c.p++;
        return true;
    }
    if (c.end - c.p < 2)
        return false;
    const int next = c.p[1];
    if (next == '~') {
        *c.o++ = '~';
        c.p += 2;
    } else if (next == '\n' || next == '}') {
        c.p += 2;
    } else if (Reader::shiftAfterTilde(next) != None) {
        c.state = Reader::shiftAfterTilde(next);
        c.p += 2;
    } else {
        // A lone '~', kept; reading goes on at the byte after it.
        s.malformed.add(offsetOf(c, s));
        *c.o++ = '~';
        c.p++;
    }
    return true;
}

/*
 * Step: inside a run, at a pair boundary, a pair or an escape ("~~" gives
 * its '~'), or one malformed byte kept.  A lone '~' leaves the byte after
 * it to start the next pair; a line end also ends the run; a printable
 * byte before one that is not leaves that one to start the next pair.
 * Returns false when the byte after the boundary comes with the next
 * refill, since every rule at a boundary may need it.
 */
template <class Reader>
HZP_ALWAYS_INLINE bool tailInRun(Cursor &c, DecoderState &s)
{
    if (c.end - c.p < 2)
        return false;
    const int b = c.p[0], next = c.p[1];
    if (b != '~' && graphic(b) && graphic(next)) {
        int first, second;
        if (Reader::unmapPair(c.state, b, next, first, second)) {
            c.o[0] = (unsigned char)first;
            c.o[1] = (unsigned char)second;
        } else {
            // A code that stands for no character: both bytes kept.
            s.malformed.add(offsetOf(c, s));
            c.o[0] = (unsigned char)b;
            c.o[1] = (unsigned char)next;
        }
        c.p += 2;
        c.o += 2;
        return true;
    }
    if (b == '~' && (next == '}' || next == '\n' || next == '~' || Reader::shiftAfterTilde(next) != None)) {
        if (next == '~')
            *c.o++ = '~';
        else if (next != '\n')
            c.state = next == '}' ? None : Reader::shiftAfterTilde(next);
        c.p += 2;
        return true;
    }
    s.malformed.add(offsetOf(c, s));
    *c.o++ = (unsigned char)b;
    c.p++;
    if (b == '\n' || b == '\r')
        c.state = None;
    return true;
}

/*
 * Step: a kernel's block decoder, `decodeBlocks` (avx512.h or avx2.h),
 * from the cursor, as far as it goes with the output room of the buffer and
 * its slack: a block writes below its limit and 65 more.
 */
template <class DecodeBlocks>
HZP_ALWAYS_INLINE void kernelBlocks(Cursor &c, DecoderState &s, unsigned char *full, DecodeBlocks decodeBlocks)
{
    DecoderState k = s;
    k.offset = s.offset + (c.p - c.begin);
    k.shiftState = c.state;
    c.p = decodeBlocks(c.p, c.end, c.o, full + outputSlack - 65, k);
    c.state = k.shiftState;
    s.malformed = k.malformed;
}

/*
 * Decodes as much of the buffered input as it can without a byte of the
 * next refill, starting in state `s`: the AVX-512 or the AVX2 kernel, the
 * windows, each where the reader has its block hook and the tag allows it,
 * then the tail.  Returns at the end
 * of the buffer, or at a byte that the reference step must take, with
 * `in.pos` on it: a '~', or any byte at a pair boundary, that is the last
 * byte in the buffer.
 *
 * The offset is not counted byte by byte: it is the state's offset plus
 * the distance from where the call began.  Each turn of the loop starts
 * below the end of the output buffer and writes at most 2 bytes before it
 * comes back, or lets the windows write within their own bounds.
 */
template <class Reader, class Isa>
inline void decodeBuffered(DecoderState &s, Input &in, Output &out)
{
    Cursor c{in.buf + in.pos, in.buf + in.end, in.buf + in.pos, out.buf + out.len, s.shiftState};
    unsigned char *const full = out.buf + bufferSize;
    for (;;) {
        if (c.o >= full) {
            out.len = (std::size_t)(c.o - out.buf);
            out.spill();
            c.o = out.buf + out.len;
        }
        // The blocks stop once the output is past the buffer's end, where
        // the steps below may not write: it is handed over first.
#ifdef HZP_AVX512
        if constexpr (Isa::avx512 && avx512decoder::HasHook<Reader>::value) {
            kernelBlocks(c, s, full, avx512decoder::decodeBlocks<Reader>);
            if (c.o >= full)
                continue;
        }
#endif
#ifdef HZP_AVX2
        if constexpr (Isa::avx2 && avx2decoder::HasHook<Reader>::value) {
            kernelBlocks(c, s, full, avx2decoder::decodeBlocks<Reader>);
            if (c.o >= full)
                continue;
        }
#endif
#ifdef HZP_SSE2
        if constexpr (Isa::sse2 && HasPairHook<Reader>::value)
            windows<Reader>(c.p, c.end, c.o, full, c.state, s, c.begin);
#endif
        if (c.p == c.end)
            break;
        if (!(c.state == None ? tailOutside<Reader>(c, s) : tailInRun<Reader>(c, s)))
            break;
    }
    s.offset += c.p - c.begin;
    s.shiftState = c.state;
    in.pos = (std::size_t)(c.p - in.buf);
    out.len = (std::size_t)(c.o - out.buf);
    if (out.len >= bufferSize)
        out.spill();
}

// One pass: the steps over each buffer, and one step of the reference
// wherever they stop short of its end.
template <class Reader, class Isa>
Tally pass(Input &in, Output &out)
{
    DecoderState s;
    for (;;) {
        if (in.pos == in.end && !in.refill())
            break;
        decodeBuffered<Reader, Isa>(s, in, out);
        if (in.pos == in.end)
            continue;
        // One step of the reference, exactly as decode() takes it.  The
        // byte in hand that it returns is still in the buffer, just before
        // the read position, and goes back there to be read afresh.
        if (decodeStep<Reader>(s, in.get(), in, out) == -1)
            break;
        in.pos--;
    }
    return s.malformed;
}

} // namespace bulkdecoder

/*
 * The bulk decoder, a drop-in for decode<Reader>.  Output to a terminal is
 * flushed line by line, which a bulk copy would have to undo byte by byte;
 * there the reference runs as it is.
 */
template <class Reader, class Isa = DefaultIsa>
Tally bulkDecode(Input &in, Output &out)
{
    if (out.lineBuffered)
        return decode<Reader>(in, out);
    return bulkdecoder::pass<Reader, Isa>(in, out);
}

// One pass of the decoder with kernel `k`, which this machine must run.
template <class Reader>
Tally decodeWith(Kernel k, Input &in, Output &out)
{
    switch (k) {
    case Kernel::Reference:
        return decode<Reader>(in, out);
#ifdef HZP_SSE2
    case Kernel::Sse2:
        return bulkDecode<Reader, Sse2>(in, out);
#endif
#ifdef HZP_AVX2
    case Kernel::Avx2:
        return bulkDecode<Reader, Avx2>(in, out);
#endif
#ifdef HZP_AVX512
    case Kernel::Avx512:
        return bulkDecode<Reader, Avx512>(in, out);
#endif
    default:
        return bulkDecode<Reader, Portable>(in, out);
    }
}

#endif
