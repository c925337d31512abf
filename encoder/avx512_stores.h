// The stores of the AVX-512 encoder: a block's lanes written out, each lane
// its prefix, its main byte and its suffix, and the block's folds written
// in among them.
//
// The lanes are laid out four bytes each in four vectors (three bytes each
// in three vectors when no lane has a suffix) and squeezed together by
// vpcompressb, each vector into a register that is then stored whole; the
// output moves on by the number of bytes kept.  A fold goes in where its
// list puts it (avx512_folds.h): the bytes of the vector before it are
// stored, then the fold's bytes, then the vector's bytes from there on,
// moved down by a byte permute, each store over the scratch of the one
// before.
#ifndef HZP_ENCODER_AVX512_STORES_H
#define HZP_ENCODER_AVX512_STORES_H

#include "common/vector.h"

#ifdef HZP_AVX512

#include <cstdint>
#include <cstring>

#include "encoder/avx512_folds.h"
#include "encoder/avx512_lanes.h"

namespace avx512encoder {

// The most that one block writes from where it starts: four bytes a lane,
// six bytes of a fold before each, and the scratch of the last 64-byte
// store.
constexpr long long writeBound = 4 * 64 + 6 * 64 + 64;
static_assert(outputSlack >= writeBound + 1, "the output slack has room for a block and a carried cell");

/*
 * The lane layouts.  A block's lanes are laid out as quads (prefix '~', X,
 * main byte, suffix '~') in four vectors of 16 lanes, or, in a block with
 * no suffix, as triples in three vectors, lanes 0..21, 22..42 and 43..63,
 * whose first and last lane may have a byte in the vector beside.  Each
 * vector comes from one permutation of X and the main bytes, with '~' from
 * the index itself where the selection mask leaves it.
 */
struct Layouts {
    unsigned char quads[4][64];
    unsigned char triples[3][64];
    std::uint64_t tripleSelect[3]; // the bytes that are X or a main byte
    std::uint64_t tripleFirsts[3]; // the bytes that are the first of a lane
    std::uint64_t tripleMains[3];  // the bytes that are a main byte
    unsigned tripleLane[3];        // the first lane whose first byte is in the vector
};

constexpr Layouts makeLayouts()
{
    Layouts t{};
    for (unsigned v = 0; v < 4; v++) {
        for (unsigned j = 0; j < 16; j++) {
            t.quads[v][4 * j] = '~';
            t.quads[v][4 * j + 1] = (unsigned char)(16 * v + j);
            t.quads[v][4 * j + 2] = (unsigned char)(64 + 16 * v + j);
            t.quads[v][4 * j + 3] = '~';
        }
    }
    for (unsigned v = 0; v < 3; v++) {
        t.tripleLane[v] = (64 * v + 2) / 3;
        for (unsigned j = 0; j < 64; j++) {
            const unsigned at = 64 * v + j, lane = at / 3;
            const std::uint64_t bit = 1ull << j;
            if (at % 3 == 0) {
                t.triples[v][j] = '~';
                t.tripleFirsts[v] |= bit;
            } else {
                t.triples[v][j] = (unsigned char)(at % 3 == 1 ? lane : 64 + lane);
                t.tripleSelect[v] |= bit;
                if (at % 3 == 2)
                    t.tripleMains[v] |= bit;
            }
        }
    }
    return t;
}

alignas(64) inline constexpr Layouts layouts = makeLayouts();

/*
 * Where the squeezed vectors of a block go: straight to the output, one
 * after the other, or with the block's folds written in among them (see
 * FoldingSink::put()).  Each takes the first n bytes of a vector.
 */
struct PlainSink {
    unsigned char *o;

    HZP_AVX512_INLINE void put(__m512i squeezed, unsigned n)
    {
        _mm512_storeu_si512(o, squeezed);
        o += n;
    }
};

struct FoldingSink {
    unsigned char *o;
    const FoldList *list;
    unsigned offset; // in the block's output, of the next vector's first byte
    unsigned next;   // the list's next entry

    HZP_AVX512_INLINE void put(__m512i squeezed, unsigned n);
};

/*
 * Stores the first n bytes of `squeezed` with the folds that fall among
 * them: the bytes before a fold, the fold's bytes over the rest, and the
 * rest, moved down by a byte permute, over the scratch of those.
 */
HZP_AVX512_INLINE void FoldingSink::put(__m512i squeezed, unsigned n)
{
    const unsigned end = offset + n;
    unsigned from = offset;
    _mm512_storeu_si512(o, squeezed);
    for (; list->at[next] < end; next++) {
        const unsigned at = list->at[next];
        o += at - from;
        std::memcpy(o, &list->bytes[next], sizeof list->bytes[0]);
        o += list->length[next];
        const __m512i down = _mm512_add_epi8(laneNumberVector(), _mm512_set1_epi8((char)(at - from)));
        squeezed = _mm512_maskz_permutexvar_epi8(~0ull, down, squeezed);
        _mm512_storeu_si512(o, squeezed);
        from = at;
    }
    o += end - from;
    offset = end;
}

/*
 * The same for a block with one fold, without a search or a branch: each
 * vector's bytes before the fold go where they stand, those after it as
 * far on as the fold is long, each by a masked store, after the fold's
 * bytes, whose scratch the stores after them overwrite.
 */
struct OneFoldSink {
    unsigned char *o;
    unsigned at;     // the fold's offset, less the offset of the next vector's first byte
    unsigned length; // the fold's

    HZP_AVX512_INLINE void put(__m512i squeezed, unsigned n)
    {
        const unsigned before = at < n ? at : n;
        const std::uint64_t kept = below(n), front = below(before);
        _mm512_mask_storeu_epi8(o, front, squeezed);
        _mm512_mask_storeu_epi8(o + length, kept & ~front, squeezed);
        o += n;
        at -= before;
    }
};

// The lanes as quads, for a block in which some lanes have a suffix.
template <class Sink>
HZP_AVX512_INLINE void putQuads(const Block &blk, __m512i x, Sink &sink)
{
    const std::uint64_t nibbles = 0x1111111111111111ull;
    for (unsigned v = 0; v < 4; v++) {
        const __m512i bytes =
            _mm512_mask2_permutex2var_epi8(x, _mm512_load_si512(layouts.quads[v]), 0x6666666666666666ull, blk.main);
        const std::uint64_t keep = _pdep_u64(blk.prefixed >> (16 * v), nibbles) * 3 |
                                   _pdep_u64(blk.suffixed >> (16 * v), nibbles) << 3 | nibbles << 2;
        sink.put(_mm512_maskz_compress_epi8(keep, bytes), (unsigned)__builtin_popcountll(keep));
    }
}

// The lanes as triples, for a block in which no lane has a suffix.
template <class Sink>
HZP_AVX512_INLINE void putTriples(const Block &blk, __m512i x, Sink &sink)
{
    std::uint64_t spill = 0; // the X of the last lane of the vector before
    for (unsigned v = 0; v < 3; v++) {
        const __m512i bytes = _mm512_mask2_permutex2var_epi8(x, _mm512_load_si512(layouts.triples[v]),
                                                             layouts.tripleSelect[v], blk.main);
        const unsigned first = layouts.tripleLane[v];
        const std::uint64_t firsts = _pdep_u64(blk.prefixed >> first, layouts.tripleFirsts[v]);
        const std::uint64_t keep = firsts | firsts << 1 | spill | layouts.tripleMains[v];
        spill = firsts >> 63;
        sink.put(_mm512_maskz_compress_epi8(keep, bytes), (unsigned)__builtin_popcountll(keep));
    }
}

/*
 * The lanes of a block into `sink`: X is '}' at single bytes and
 * the second byte of the shift-in at lead bytes, and the keep masks take
 * each lane's prefix, main byte and suffix.  A block in which no lane has
 * a prefix or a suffix, such as ASCII or the middle of a long run, is its
 * main bytes as they stand.
 */
template <class Variant, class Sink>
HZP_AVX512_INLINE void putLanes(const Block &blk, Sink &sink)
{
    if ((blk.prefixed | blk.suffixed) == 0) {
        sink.put(blk.main, 64);
        return;
    }
    __m512i shiftIn = _mm512_set1_epi8(Variant::shiftIn[1][1]);
    if constexpr (statesOf<Variant>() == 2)
        shiftIn = _mm512_mask_mov_epi8(shiftIn, blk.second, _mm512_set1_epi8(Variant::shiftIn[2][1]));
    const __m512i x = _mm512_mask_mov_epi8(_mm512_set1_epi8('}'), blk.leads, shiftIn);
    if (blk.suffixed != 0)
        putQuads(blk, x, sink);
    else
        putTriples(blk, x, sink);
}

// Writes the lanes of a block, and its folds.
template <class Variant, bool Folds>
HZP_AVX512_INLINE void emit(Run &r, const Block &blk, const FoldList &list)
{
    if (Folds && list.count == 1) {
        std::memcpy(r.o + list.at[0], &list.bytes[0], sizeof list.bytes[0]);
        OneFoldSink sink{r.o, list.at[0], list.length[0]};
        putLanes<Variant>(blk, sink);
        r.o = sink.o + sink.length;
    } else if (Folds && list.count != 0) {
        FoldingSink sink{r.o, &list, 0, 0};
        putLanes<Variant>(blk, sink);
        r.o = sink.o;
    } else {
        PlainSink sink{r.o};
        putLanes<Variant>(blk, sink);
        r.o = sink.o;
    }
}

} // namespace avx512encoder

#endif
#endif
