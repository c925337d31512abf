// The bulk encoders from Unicode: the same output as the reference
// `unicodeFilter` in unicode.h, byte for byte, at the same flushes, for
// every input, every setting and every cut of input and room.
//
// Most text is ASCII and characters of the table.  For as long as it is,
// a chunk of it is transcoded into the variant's bytes (GB2312 or Big5)
// in a buffer on the stack, and the buffer is handed to the byte
// encoder's bulk stretch for the kernel, on the same EncoderState: the
// byte encoder's steps for those bytes are the very steps that the
// reference takes for the characters (unicode.h feeds it the same bytes),
// so the output, the columns, the runs and the tildes come out alike.
// The first character that is not in the table, and the bytes of an
// incomplete sequence, go through one step of the reference, and the
// chunks go on after it.
//
// The state's offset counts Unicode input, the byte encoder's steps count
// the buffer's bytes: it is set right after each chunk.  The tally is the
// byte encoder's own, and it counts nothing for a chunk, since every pair
// of the tables reads back (a test holds every pair of both to that).
#ifndef HZP_ENCODER_UNICODE_BULK_H
#define HZP_ENCODER_UNICODE_BULK_H

#include <cstddef>

#include "common/kernel.h"
#include "common/vector.h"
#include "encoder/kernels.h"
#include "encoder/unicode.h"

namespace unicodeencoder {

// The buffer of a chunk: large enough that the cost of a call of the byte
// encoder is lost in it, small enough for any stack.
constexpr std::size_t chunkBytes = 8192;
// The least chunk worth a call of the byte encoder; the reference takes
// the last few characters that fill the room.
constexpr std::size_t leastChunk = 16;

/*
 * Transcodes the UTF-8 at `in`, up to `end`, into the variant's bytes at
 * `to`, at most `room` of them, for as long as each character is ASCII or
 * one of the table, and leaves `in` at the first that is not taken.
 * Returns the bytes written.  ASCII goes 16 bytes at a time where the
 * kernel has SSE2; a sequence of two or three bytes (every character of
 * the tables is below U+10000) is checked and looked up in the table.  A
 * sequence that is not well formed, a character of four bytes and one cut
 * by `end` stop it, as the reference decides those.
 */
template <class U, bool Vectors>
std::size_t transcodeUtf8(const unsigned char *&in, const unsigned char *end, unsigned char *to, std::size_t room)
{
    // A copy of the cursor, which the compiler keeps in a register.
    const unsigned char *p = in;
    unsigned char *t = to;
    unsigned char *const full = to + room;
    while (p != end) {
        const unsigned b = *p;
        if (b < 0x80) {
#ifdef HZP_SSE2
            if constexpr (Vectors) {
                if (end - p >= 16 && full - t >= 16) {
                    const __m128i v = load16(p);
                    const unsigned high = highBits16(v);
                    store16(t, v);
                    // A branch, not a choice of the count: taken alike
                    // through a stretch of ASCII, it lets the next block
                    // be read before this one is decided.
                    if (high == 0) {
                        p += 16;
                        t += 16;
                        continue;
                    }
                    const unsigned ascii = (unsigned)__builtin_ctz(high);
                    p += ascii;
                    t += ascii;
                    continue;
                }
            }
#endif
            if (t == full)
                break;
            *t++ = (unsigned char)b;
            p++;
            continue;
        }
        // The characters of Chinese text come in runs of three-byte
        // sequences, which this loop takes one after the other.
        const unsigned char *const before = p;
        while (end - p >= 3 && full - t >= 2) {
            const unsigned b0 = p[0], b1 = p[1], b2 = p[2];
            if ((b0 & 0xF0) != 0xE0 || (((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80)) != 0)
                break;
            const char32_t code = (b0 & 0x0F) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
            // Below U+0800 is overlong, not UTF-8; a surrogate has no pair.
            const unsigned pair = code >= 0x800 ? U::pairOf(code) : 0;
            if (pair == 0)
                break;
            t[0] = (unsigned char)(pair >> 8);
            t[1] = (unsigned char)pair;
            t += 2;
            p += 3;
        }
        if (p != before)
            continue;
        if (b >= 0xC2 && b < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80 && full - t >= 2) {
            const unsigned pair = U::pairOf((b & 0x1F) << 6 | (p[1] & 0x3Fu));
            if (pair == 0)
                break;
            t[0] = (unsigned char)(pair >> 8);
            t[1] = (unsigned char)pair;
            t += 2;
            p += 2;
            continue;
        }
        break;
    }
    in = p;
    return (std::size_t)(t - to);
}

#ifdef HZP_SSE2
// How many of the eight 2-byte units (four 4-byte units) of a 16-byte
// block at `p`, from the first, are ASCII, written as bytes at `t`.
template <int UnitSize>
inline unsigned asciiUnits16(const unsigned char *p, unsigned char *t)
{
    const __m128i v = load16(p);
    const __m128i zero = _mm_setzero_si128();
    if constexpr (UnitSize == 2) {
        const unsigned high = highBits16(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16((short)0xFF80)), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(t), _mm_packus_epi16(v, v));
        return high == 0xFFFF ? 8 : (unsigned)__builtin_ctz(~high) / 2;
    } else {
        const unsigned high = highBits16(_mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32((int)0xFFFFFF80)), zero));
        const __m128i words = _mm_packs_epi32(v, v); // exact for the ASCII units, which are what is kept
        const __m128i bytes = _mm_packus_epi16(words, words);
        const int four = _mm_cvtsi128_si32(bytes);
        __builtin_memcpy(t, &four, 4);
        return high == 0xFFFF ? 4 : (unsigned)__builtin_ctz(~high) / 4;
    }
}
#endif

// transcodeUtf8 for an array of code units of `UnitSize` bytes: each unit
// one character, ASCII or one of the table, and an incomplete unit at
// `end` left to the reference.
template <class U, bool Vectors, int UnitSize>
std::size_t transcodeUnits(const unsigned char *&in, const unsigned char *end, unsigned char *to, std::size_t room)
{
    // A copy of the cursor, which the compiler keeps in a register.
    const unsigned char *p = in;
    unsigned char *t = to;
    unsigned char *const full = to + room;
    while (end - p >= UnitSize) {
        const char32_t code = loadUnit(p, UnitSize);
        if (code < 0x80) {
#ifdef HZP_SSE2
            if constexpr (Vectors) {
                if (end - p >= 16 && full - t >= 16) {
                    unsigned ascii;
                    if constexpr (UnitSize == 1) {
                        const __m128i v = load16(p);
                        const unsigned high = highBits16(v);
                        store16(t, v);
                        ascii = high == 0 ? 16 : (unsigned)__builtin_ctz(high);
                    } else {
                        ascii = asciiUnits16<UnitSize>(p, t);
                    }
                    // A branch for a whole block, as in transcodeUtf8.
                    if (ascii == 16 / UnitSize) {
                        p += 16;
                        t += 16 / UnitSize;
                        continue;
                    }
                    p += ascii * UnitSize;
                    t += ascii;
                    continue;
                }
            }
#endif
            if (t == full)
                break;
            *t++ = (unsigned char)code;
            p += UnitSize;
            continue;
        }
        const unsigned pair = U::pairOf(code);
        if (pair == 0 || full - t < 2)
            break;
        t[0] = (unsigned char)(pair >> 8);
        t[1] = (unsigned char)pair;
        t += 2;
        p += UnitSize;
    }
    in = p;
    return (std::size_t)(t - to);
}

template <class U, bool Vectors>
std::size_t transcode(int unitSize, const unsigned char *&p, const unsigned char *end, unsigned char *to,
                      std::size_t room)
{
    switch (unitSize) {
    case 1: return transcodeUnits<U, Vectors, 1>(p, end, to, room);
    case 2: return transcodeUnits<U, Vectors, 2>(p, end, to, room);
    case 4: return transcodeUnits<U, Vectors, 4>(p, end, to, room);
    default: return transcodeUtf8<U, Vectors>(p, end, to, room);
    }
}

// The input of the first `bytes` bytes of a chunk transcoded from `p`, all
// of its characters whole: each ASCII character gave one byte, each other
// two.  Asked only when the byte encoder took a chunk in part.
inline const unsigned char *inputOf(int unitSize, const unsigned char *p, std::size_t bytes)
{
    for (std::size_t n = 0; n < bytes;) {
        const bool ascii = unitSize == 0 ? *p < 0x80 : loadUnit(p, unitSize) < 0x80;
        n += ascii ? 1 : 2;
        p += unitSize != 0 ? unitSize : ascii ? 1 : *p >= 0xE0 ? 3 : 2;
    }
    return p;
}

/*
 * The bulk encoder from Unicode over a stretch of input, with the same
 * interface and the same output as `unicodeFilter`: chunks transcoded and
 * handed to `bytes`, the byte encoder's stretch with the kernel, and one
 * step of the reference wherever a chunk stops short.  A chunk is no
 * larger than a third of the output room, so that the room most often
 * takes all of it, and the chunks after it shrink with the room, down to
 * a few characters that the reference takes.  When the room runs out
 * within a chunk all the same, the byte encoder may have stopped after a
 * lead byte: the pair is finished as the reference finishes it in the
 * same step, and the input goes on after the characters it took.
 */
template <class U, bool Vectors>
void encodeStretch(EncodeStretch bytes, EncoderState &s, const Folding &f, const unsigned char *&p,
                   const unsigned char *end, unsigned char *&o, const unsigned char *limit)
{
    unsigned char chunk[chunkBytes];
    while (p != end && o < limit) {
        // A third of the room, which the output of a chunk fills only where
        // it is dense in tildes, shifts or folds.
        const std::size_t room = (std::size_t)(limit - o) / 3;
        if (s.heldCount == 0 && room >= leastChunk) {
            const unsigned char *const from = p;
            const std::size_t n = transcode<U, Vectors>(s.unitSize, p, end, chunk, room < chunkBytes ? room : chunkBytes);
            if (n > 0) {
                const long long offset = s.offset;
                const unsigned char *q = chunk;
                bytes(s, f, q, chunk + n, o, limit);
                if (q != chunk + n) {
                    if (s.lead != NoLead) {
                        Sink out{o};
                        finishPair<typename U::Variant>(s, *q++, out);
                        o = out.at;
                    }
                    p = inputOf(s.unitSize, from, (std::size_t)(q - chunk));
                }
                s.offset = offset + (p - from);
                continue;
            }
        }
        UnicodeCharacter c;
        Sink out{o};
        if (readCharacter(s, p, end, c))
            encodeCharacter<U>(s, f, c, out);
        o = out.at;
    }
}

template <class U, Kernel K, bool Folds>
void kernelStretch(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                   unsigned char *&o, const unsigned char *limit)
{
    encodeStretch<U, K != Kernel::Portable>(U::bytes(K, Folds), s, f, p, end, o, limit);
}

template <class U, Kernel K>
EncodeStretch kernelOf(bool folds)
{
    return folds ? kernelStretch<U, K, true> : kernelStretch<U, K, false>;
}

} // namespace unicodeencoder

// The encoder from Unicode with kernel `k`, which this build must have,
// and folding on or off.
template <class U>
EncodeStretch unicodeEncoderOf(Kernel k, bool folds)
{
    switch (k) {
    case Kernel::Reference:
        return unicodeFilter<U>;
#ifdef HZP_SSE2
    case Kernel::Sse2:
        return unicodeencoder::kernelOf<U, Kernel::Sse2>(folds);
#endif
#ifdef HZP_AVX2
    case Kernel::Avx2:
        return unicodeencoder::kernelOf<U, Kernel::Avx2>(folds);
#endif
#ifdef HZP_AVX512
    case Kernel::Avx512:
        return unicodeencoder::kernelOf<U, Kernel::Avx512>(folds);
#endif
    default:
        return unicodeencoder::kernelOf<U, Kernel::Portable>(folds);
    }
}

#endif
