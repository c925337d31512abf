// The GB variant: 8-bit GB text, in which both bytes of a double-byte
// character have bit 7 set, and the HZP text that sellow writes for it and
// unsellow reads back.  Everything that knows GB is here: the encoder's
// variant, the reader's variant, and the block hooks of both bulk paths.
#ifndef HZP_GB_GB_H
#define HZP_GB_GB_H

#include "common/shift.h"
#include "common/vector.h"
#include "gb/gb2312_unicode.h"

// The one shifted state of the GB variant, opened by "~{".
constexpr int Gb = 1;

// The lead bytes of 8-bit GB: every byte with bit 7 set, each asking for
// the one shifted state.  The encoder takes each for the first byte of a
// character.  The reader, whose input is 7-bit outside its runs, takes
// each one it meets there for a sign that the text is 8-bit GB itself.
inline constexpr LeadStates gbLeadStates = leadStates(0x80, 0x100, 0xFF);

// Clears bit 7 of both bytes by subtraction.  The values are not checked:
// a trail byte below 0x80 gives a negative cell, which is written as its
// low 8 bits, and the end of input (-1) gives the byte 0x7F.
inline void mapGbPair(int lead, int trail, int &row, int &cell)
{
    row = lead - 0x80;
    cell = trail - 0x80;
}

// A pair of a "~{" run stands for the GB character whose two bytes are the
// pair's with bit 7 set.  Every pair of printable bytes has one.
inline void unmapGbPair(int row, int cell, int &lead, int &trail)
{
    lead = row + 0x80;
    trail = cell + 0x80;
}

// The encoder's variant (see encoder/encoder.h for what each point means).
struct GbVariant {
    static constexpr const LeadStates &leadState = gbLeadStates;
    static constexpr const char *shiftIn[] = {"", "~{"};
    // The shift-in goes out before the trail byte is read, so that with
    // unbuffered output a reader sees it as soon as the lead byte arrives.
    static constexpr bool readsTrailFirst = false;
    static void mapPair(int lead, int trail, int &row, int &cell) { mapGbPair(lead, trail, row, cell); }
    // A pair reads back when both of its bytes come out as codes 0x21..0x7E
    // of a run, and the row is not 0x7E, which a reader takes for a '~'.
    static constexpr bool readsBack(int lead, int trail)
    {
        return lead >= 0xA1 && lead <= 0xFD && trail >= 0xA1 && trail <= 0xFE;
    }

    // Subtracting 0x80 from a byte and keeping the low 8 bits flips bit 7.
    static void mapBytes(unsigned lead, unsigned trail, unsigned char *to)
    {
        to[0] = (unsigned char)(lead ^ 0x80);
        to[1] = (unsigned char)(trail ^ 0x80);
    }

#ifdef HZP_SSE2
    // Block hooks of the bulk encoder (encoder/bulk.h).

    // The bytes that would not read back as a trail byte (outside
    // 0xA1..0xFE), and those that would not as a lead byte (0xFE as well),
    // among bytes with bit 7 set: adding 0x5F moves 0xA1..0xFE to 0..0x5D
    // and every other such byte above, where an unsigned maximum finds it.
    static __m128i beyond16(__m128i v, __m128i last)
    {
        const __m128i t = _mm_add_epi8(v, _mm_set1_epi8(0x5F));
        return _mm_cmpeq_epi8(_mm_max_epu8(t, last), t);
    }

    // Every lead byte asks for the one state and every pair maps by
    // flipping bit 7, so eight pairs map at once whatever their bytes; the
    // mask has the lead bytes of those that read back.
    static unsigned mapPairs16(const unsigned char *p, unsigned char *o, int)
    {
        const __m128i v = load16(p);
        store16(o, _mm_xor_si128(v, _mm_set1_epi8((char)0x80)));
        // Lead bytes stand at even offsets, trail bytes at odd ones.
        const unsigned bad = highBits16(beyond16(v, _mm_set1_epi16(0x5E5D)));
        const unsigned good = highBits16(v) & ~bad;
        return good & (good >> 1) & 0x5555u;
    }

    // A lead byte and a trail byte with bit 7 set are bytes of one kind,
    // so in text whose trail bytes all have it, each run of such bytes is
    // a run of pairs, and a block maps byte by byte: bit 7 cleared, which
    // leaves the single bytes as they are.  Of the lead bytes, given the
    // block and the bytes after each, those whose pairs will not read back.
    static unsigned pairBytes16(__m128i v) { return highBits16(v); }
    static __m128i mapPairBytes16(__m128i v) { return _mm_and_si128(v, _mm_set1_epi8(0x7F)); }
    static unsigned unreadablePairs16(__m128i v, __m128i after, unsigned leads)
    {
        return leads & (highBits16(beyond16(v, _mm_set1_epi8(0x5D))) | highBits16(beyond16(after, _mm_set1_epi8(0x5E))));
    }
#endif

#ifdef HZP_AVX2
    // Block hooks of the AVX2 kernel (encoder/avx2.h), as those of the
    // AVX-512 kernel below, over a block in two halves.
    static HZP_AVX2_INLINE std::uint64_t leads256(__m256i low, __m256i high) { return highBits64(low, high); }

    static HZP_AVX2_INLINE void mains256(const __m256i (&a)[2], const __m256i (&)[2], std::uint64_t leads,
                                         std::uint64_t trails, unsigned char &, __m256i (&main)[2])
    {
        __m256i inLow, inHigh;
        laneBytes(leads | trails, inLow, inHigh);
        const __m256i top = splat32(0x80);
        main[0] = _mm256_xor_si256(a[0], _mm256_and_si256(inLow, top));
        main[1] = _mm256_xor_si256(a[1], _mm256_and_si256(inHigh, top));
    }

    // Bytes 0xA1..0xFD as a lead and 0xA1..0xFE as a trail are those that
    // an unsigned minimum leaves as they stand, once 0xA1 is taken away.
    static HZP_AVX2_INLINE std::uint64_t unreadable256(const __m256i (&a)[2], const __m256i (&b)[2])
    {
        const __m256i first = splat32(0xA1), lastLead = splat32(0x5C), lastTrail = splat32(0x5D);
        std::uint32_t halves[2];
        for (int h = 0; h < 2; h++) {
            const __m256i lead = _mm256_sub_epi8(a[h], first), trail = _mm256_sub_epi8(b[h], first);
            const __m256i fits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(lead, lastLead), lead),
                                                  _mm256_cmpeq_epi8(_mm256_min_epu8(trail, lastTrail), trail));
            halves[h] = ~(std::uint32_t)_mm256_movemask_epi8(fits);
        }
        return halves[0] | (std::uint64_t)halves[1] << 32;
    }
#endif

#ifdef HZP_AVX512
    // Block hooks of the AVX-512 kernel (encoder/avx512.h): a lead byte is
    // one with bit 7 set, and subtracting 0x80 flips bit 7, which is
    // mapGbPair's row at a lead and cell at a trail, whatever the trail.
    static HZP_AVX512_INLINE std::uint64_t leads512(__m512i a) { return _mm512_movepi8_mask(a); }

    static HZP_AVX512_INLINE __m512i mains512(__m512i a, __m512i, std::uint64_t leads, std::uint64_t trails, __m512i &)
    {
        return _mm512_mask_sub_epi8(a, leads | trails, a, _mm512_set1_epi8((char)0x80));
    }

    // The pairs outside GB2312's rows 0xA1..0xFD and cells 0xA1..0xFE.
    static HZP_AVX512_INLINE std::uint64_t unreadable512(__m512i a, __m512i b)
    {
        const __m512i first = _mm512_set1_epi8((char)0xA1);
        const std::uint64_t lead = _mm512_cmple_epu8_mask(_mm512_sub_epi8(a, first), _mm512_set1_epi8(0x5C));
        const std::uint64_t trail = _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, first), _mm512_set1_epi8(0x5D));
        return ~(lead & trail);
    }
#endif
};

// The reader's variant (see decoder/decoder.h).
struct GbReader {
    // "~{" is the one shift-in; inside a run it changes nothing.
    static constexpr int shiftAfterTilde(int c) { return c == '{' ? Gb : None; }
    // Outside a run every byte with bit 7 set is malformed.
    static constexpr const LeadStates &leadState = gbLeadStates;
    static bool unmapPair(int, int row, int cell, int &lead, int &trail)
    {
        unmapGbPair(row, cell, lead, trail);
        return true;
    }
    // The reader to Unicode (decoder/unicode.h): the code point of each
    // pair of the run's grid, Python's gb2312 codec's character.
    static constexpr const std::uint16_t (&unicodeGrids)[94 * 94] = gbUnicode;

#ifdef HZP_SSE2
    // Block hook of the bulk decoder (decoder/bulk.h): eight pairs at once,
    // bit 7 set on every byte; no pair stands for nothing.
    static __m128i unmapPairs16(__m128i v, int, unsigned &noCharacter)
    {
        noCharacter = 0;
        return _mm_or_si128(v, _mm_set1_epi8((char)0x80));
    }
#endif

#ifdef HZP_AVX512
    // Block hook of the AVX-512 decoder (decoder/avx512.h): the bytes of a
    // pair are printable, so adding 0x80 sets bit 7; every pair stands for
    // a character.
    static HZP_AVX512_INLINE __m512i unmapPairs512(const unsigned char *p, __m512i x, __m512i, std::uint64_t pairs,
                                                   std::uint64_t, std::uint64_t &kept, unsigned char &lastTrail)
    {
        kept = 0;
        lastTrail = (unsigned char)(p[64] | 0x80);
        return _mm512_mask_add_epi8(x, pairs | pairs << 1, x, _mm512_set1_epi8((char)0x80));
    }
#endif

#ifdef HZP_AVX2
    // Block hook of the AVX2 decoder (decoder/avx2.h): bit 7 set on both
    // bytes of every pair, which are printable, and on no other byte;
    // every pair stands for a character.
    static HZP_AVX2_INLINE void unmapPairs256(const unsigned char *p, __m256i &low, __m256i &high, std::uint64_t pairs,
                                              std::uint64_t, std::uint64_t &kept, unsigned char &lastTrail)
    {
        kept = 0;
        lastTrail = (unsigned char)(p[64] | 0x80);
        __m256i inLow, inHigh;
        laneBytes(pairs | pairs << 1, inLow, inHigh);
        const __m256i top = splat32(0x80);
        low = _mm256_or_si256(low, _mm256_and_si256(inLow, top));
        high = _mm256_or_si256(high, _mm256_and_si256(inHigh, top));
    }
#endif
};

// The encoder from Unicode's lookup: the GB2312 bytes of code point `c`,
// lead << 8 | trail, or 0 when Python's gb2312 codec has no pair for it
// (the generated table of gb/gb2312_unicode.h, two levels by the high and
// the low byte of the code point).
inline unsigned gbPairOf(char32_t c)
{
    return c < 0x10000 ? gbPairBlocks[gbPairPages[c >> 8]][c & 0xFF] : 0;
}

#endif
