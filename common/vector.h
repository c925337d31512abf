// The instruction sets that the bulk paths may use, and the vector helpers
// they share.
//
// A bulk step is instantiated with one of the tags below and takes its
// vector code only where the tag allows it; with `Portable` it runs on
// plain C++ alone.  HZP_NO_SIMD leaves the vector code out of a build
// entirely, as on a machine that has none.
#ifndef HZP_COMMON_VECTOR_H
#define HZP_COMMON_VECTOR_H

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__) && !defined(HZP_NO_SIMD)
#define HZP_SSE2 1
#include <emmintrin.h>
#endif

// The AVX2 and AVX-512 kernels are compiled for their instructions
// function by function, with the target attributes below, and chosen at
// run time, so that one program runs on every x86-64 machine.
#if defined(HZP_SSE2) && defined(__x86_64__) && defined(__GNUC__)
#define HZP_AVX2 1
#define HZP_AVX512 1
#include <immintrin.h>
#define HZP_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define HZP_AVX2_INLINE HZP_TARGET_AVX2 __attribute__((always_inline)) inline
#define HZP_TARGET_AVX512                                                                                   \
    __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")))
#define HZP_AVX512_INLINE HZP_TARGET_AVX512 __attribute__((always_inline)) inline
// What both block kernels share, the bit arithmetic of their masks, is
// compiled for the instructions that both have, so that it inlines into
// either.
#define HZP_BMI2_INLINE __attribute__((target("bmi,bmi2,popcnt"), always_inline)) inline
#endif

#if defined(__GNUC__)
#define HZP_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define HZP_ALWAYS_INLINE inline
#endif

struct Portable {
    static constexpr bool sse2 = false;
    static constexpr bool avx2 = false;
    static constexpr bool avx512 = false;
};

#ifdef HZP_SSE2
struct Sse2 {
    static constexpr bool sse2 = true;
    static constexpr bool avx2 = false;
    static constexpr bool avx512 = false;
};
#endif

#ifdef HZP_AVX2
// The AVX2 kernels take their 64-byte blocks first and leave the rest to
// the SSE2 steps.
struct Avx2 {
    static constexpr bool sse2 = true;
    static constexpr bool avx2 = true;
    static constexpr bool avx512 = false;
};
#endif

#ifdef HZP_AVX512
// The AVX-512 kernels take their 64-byte blocks first and leave the rest
// to the SSE2 steps.
struct Avx512 {
    static constexpr bool sse2 = true;
    static constexpr bool avx2 = false;
    static constexpr bool avx512 = true;
};
#endif

#ifdef HZP_SSE2

inline __m128i load16(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store16(unsigned char *o, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
}

// Bit i of each mask stands for byte i of the block.
inline unsigned equalBytes16(__m128i v, char c)
{
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
}

inline unsigned highBits16(__m128i v)
{
    return (unsigned)_mm_movemask_epi8(v);
}

// The bytes of the block from `first` to `last`, unsigned: one subtraction
// moves the range to the bottom, where an unsigned minimum tells it apart.
inline unsigned rangeBytes16(__m128i v, int first, int last)
{
    __m128i x = _mm_sub_epi8(v, _mm_set1_epi8((char)first));
    return highBits16(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8((char)(last - first))), x));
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
#endif

#ifdef HZP_AVX2
/*
 * Constant vectors of the AVX2 code: every byte value 32 times, what
 * laneBytes() spreads a mask with, and the numbers of 64 lanes.  They are
 * defined in vector.cpp, out of the sight of the compiler here, so that it
 * takes them from memory as the operands of the instructions that use
 * them: as constants it knew, GCC made each anew in every block, a move, a
 * transfer and a broadcast.
 */
struct Avx2Constants {
    alignas(32) unsigned char splats[256][32];
    alignas(32) unsigned char spreadLow[32], spreadHigh[32], ownBit[32];
    alignas(32) unsigned char laneNumbers[2][32]; // 0 to 63
};
extern const Avx2Constants avx2Constants;

HZP_AVX2_INLINE __m256i constant32(const unsigned char (&bytes)[32])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(bytes));
}

// Byte `c` in all 32 lanes.
HZP_AVX2_INLINE __m256i splat32(unsigned char c)
{
    return constant32(avx2Constants.splats[c]);
}

HZP_AVX2_INLINE __m256i load32(const unsigned char *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

HZP_AVX2_INLINE void store32(unsigned char *o, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), v);
}

HZP_AVX2_INLINE __m256i equal(__m256i x, unsigned char c)
{
    return _mm256_cmpeq_epi8(x, splat32(c));
}

// All ones in the bytes of `x` from `first` to `last`, zero in the others.
// AVX2 compares bytes only as signed numbers, so an addition first moves
// the range to the bottom of them, where one compare tells it apart.
HZP_AVX2_INLINE __m256i inRange32(__m256i x, int first, int last)
{
    return _mm256_cmpgt_epi8(splat32((unsigned char)(last - first - 127)),
                             _mm256_add_epi8(x, splat32((unsigned char)(0x80 - first))));
}

// Bit i of the result stands for byte i of the 64 in `low` and `high`:
// their top bits.
HZP_AVX2_INLINE std::uint64_t highBits64(__m256i low, __m256i high)
{
    return (std::uint64_t)(std::uint32_t)_mm256_movemask_epi8(low) |
           (std::uint64_t)(std::uint32_t)_mm256_movemask_epi8(high) << 32;
}

// The inverse: 0xFF in byte i of the 64 where bit i of `bits` is set, 0
// elsewhere.  Each byte of the mask is spread over the eight bytes it
// stands for, and each of those keeps its own bit.
HZP_AVX2_INLINE void laneBytes(std::uint64_t bits, __m256i &low, __m256i &high)
{
    const __m256i all = _mm256_set1_epi64x((long long)bits), own = constant32(avx2Constants.ownBit);
    const __m256i spreadLow = _mm256_shuffle_epi8(all, constant32(avx2Constants.spreadLow));
    const __m256i spreadHigh = _mm256_shuffle_epi8(all, constant32(avx2Constants.spreadHigh));
    low = _mm256_cmpeq_epi8(_mm256_and_si256(spreadLow, own), own);
    high = _mm256_cmpeq_epi8(_mm256_and_si256(spreadHigh, own), own);
}
#endif

/*
 * Whether variant V has the block hooks that `Hooks<V>` names (the type
 * of a pointer to one, or of a list of them joined by commas), so that a
 * bulk path takes its vector code only for a variant that gives it, and
 * its portable code otherwise.  The pointers' types name the vector types,
 * whose alignment attribute a template argument drops, to no harm here.
 */
template <class V, template <class> class Hooks, class = void>
struct HasHooks : std::false_type {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
template <class V, template <class> class Hooks>
struct HasHooks<V, Hooks, std::void_t<Hooks<V>>> : std::true_type {};
#pragma GCC diagnostic pop

template <class V, template <class> class Hooks>
inline constexpr bool hasHooks = HasHooks<V, Hooks>::value;

// The instruction set that the bulk paths use unless told otherwise.
#ifdef HZP_SSE2
using DefaultIsa = Sse2;
#else
using DefaultIsa = Portable;
#endif

#endif
