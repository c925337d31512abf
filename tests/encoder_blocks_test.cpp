// The block kernels of the bulk encoder, AVX-512 and AVX2, on their own:
// started at any byte boundary with the reference's state there, each must
// stop at a boundary, having written what the reference writes between the
// two, and leave the reference's state there in every field; and the Big5
// hooks of each must map every pair as mapBig5Pair does.  The whole passes
// are compared in equivalence_test.cpp, with every kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "common/kernel.h"
#include "encoder/avx2.h"
#include "encoder/avx512.h"
#include "encoder/encoder.h"
#include "gb/gb.h"
#include "tests/bytes.h"
#include "tests/random_text.h"

#ifdef HZP_AVX512

namespace {

class Avx512Kernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kernelRuns(Kernel::Avx512))
            GTEST_SKIP() << "skipped: this machine cannot run the avx512 kernel";
    }
};

// A byte boundary of the reference's pass: the input offset, the output
// written before it, and the state there.
struct Boundary {
    std::size_t at;
    std::size_t output;
    EncoderState state;
};

// Every boundary of the reference's pass over `text`, whose whole output
// lands in `output`.
template <class Variant>
std::vector<Boundary> boundaries(const std::string &text, const Folding &f, bool literal, std::string &output)
{
    std::vector<Boundary> all;
    std::vector<unsigned char> out(8 * text.size() + 16);
    Sink sink{out.data()};
    EncoderState s;
    s.literal = literal;
    all.push_back({0, 0, s});
    for (unsigned char c : text) {
        encodeByte<Variant>(s, f, c, sink);
        if (s.lead == NoLead)
            all.push_back({(std::size_t)s.offset, (std::size_t)(sink.at - out.data()), s});
    }
    output.assign(reinterpret_cast<const char *>(out.data()), (std::size_t)(sink.at - out.data()));
    return all;
}

::testing::AssertionResult sameState(const EncoderState &expected, const EncoderState &actual, bool folds)
{
    if (expected.shiftState == actual.shiftState && expected.pendingTilde == actual.pendingTilde &&
        expected.readerUnshifted == actual.readerUnshifted && expected.offset == actual.offset &&
        expected.unreadable.count == actual.unreadable.count &&
        expected.unreadable.first == actual.unreadable.first && (!folds || expected.column == actual.column))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "state (shift, column, pending, unshifted, offset, unreadable, first): expected "
           << expected.shiftState << " " << expected.column << " " << expected.pendingTilde << " "
           << expected.readerUnshifted << " " << expected.offset << " " << expected.unreadable.count << " "
           << expected.unreadable.first << ", got " << actual.shiftState << " " << actual.column << " "
           << actual.pendingTilde << " " << actual.readerUnshifted << " " << actual.offset << " "
           << actual.unreadable.count << " " << actual.unreadable.first;
}

// The block kernels under test: each runs its block loop, and says how far
// past its output limit it may write.
struct Avx512Blocks {
    static constexpr Kernel kernel = Kernel::Avx512;
    static constexpr long long writeBound = avx512encoder::writeBound;

    template <class Variant, bool Folds, bool Literal>
    static void run(const unsigned char *&p, const unsigned char *e, unsigned char *&o, const unsigned char *limit,
                    EncoderState &s, const Folding &f)
    {
        avx512encoder::Kernel<Variant, Folds, Literal>::run(p, e, o, limit, s, f);
    }
};

struct Avx2Blocks {
    static constexpr Kernel kernel = Kernel::Avx2;
    static constexpr long long writeBound = avx2encoder::writeBound;

    template <class Variant, bool Folds, bool Literal>
    static void run(const unsigned char *&p, const unsigned char *e, unsigned char *&o, const unsigned char *limit,
                    EncoderState &s, const Folding &f)
    {
        avx2encoder::Kernel<Variant, Folds, Literal>::run(p, e, o, limit, s, f);
    }
};

template <class K>
class BlockKernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kernelRuns(K::kernel))
            GTEST_SKIP() << "skipped: this machine cannot run the " << kernelName(K::kernel) << " kernel";
    }
};

struct BlockKernelNames {
    template <class K>
    static std::string GetName(int)
    {
        return kernelName(K::kernel);
    }
};

using BlockKernels = ::testing::Types<Avx512Blocks, Avx2Blocks>;
TYPED_TEST_SUITE(BlockKernel, BlockKernels, BlockKernelNames);

/*
 * The kernel from every boundary of the text, with an output limit one
 * byte past the start, which makes it stop after one block, where a
 * block's state is handed back, and with room for the whole text.  No byte
 * at or past the limit plus the kernel's writeBound and one may change.
 */
template <class K, class Variant, bool Folds, bool Literal>
void compareKernel(const std::string &text, const Folding &f)
{
    std::string output;
    const std::vector<Boundary> all = boundaries<Variant>(text, f, Literal, output);
    std::vector<long> index(text.size() + 1, -1);
    for (std::size_t i = 0; i < all.size(); i++)
        index[all[i].at] = (long)i;
    const auto *data = reinterpret_cast<const unsigned char *>(text.data());
    for (const Boundary &from : all) {
        for (std::size_t room : {std::size_t(1), std::size_t(1) << 20}) {
            std::vector<unsigned char> out(8 * text.size() + 1024, 0xA5);
            const unsigned char *p = data + from.at;
            unsigned char *o = out.data();
            EncoderState s = from.state;
            K::template run<Variant, Folds, Literal>(p, data + text.size(), o, out.data() + room, s, f);
            const std::size_t to = (std::size_t)(p - data);
            ASSERT_TRUE(to <= text.size() && index[to] >= 0) << "stopped inside a pair at " << to;
            const Boundary &stop = all[(std::size_t)index[to]];
            const std::string written(reinterpret_cast<const char *>(out.data()), (std::size_t)(o - out.data()));
            ASSERT_TRUE(sameBytes(output.substr(from.output, stop.output - from.output), written))
                << "from " << from.at << " to " << to << ", maxlen " << f.maxlen;
            ASSERT_TRUE(sameState(stop.state, s, Folds)) << "from " << from.at << " to " << to;
            if (text.size() - from.at >= (std::size_t)blockencoder::blockInput) {
                ASSERT_GT(to, from.at) << "no block taken";
            }
            const std::size_t untouched = room + (std::size_t)K::writeBound + 1;
            for (std::size_t i = untouched; i < out.size(); i++)
                ASSERT_EQ(0xA5, out[i]) << "written past the bound at " << i;
        }
    }
}

template <class K, class Variant>
void compareKernelOn(const std::string &text)
{
    for (int maxlen : {7, 8, 13, 30, 77, 100}) {
        Folding f;
        f.on = true;
        f.maxlen = maxlen;
        compareKernel<K, Variant, true, false>(text, f);
        compareKernel<K, Variant, true, true>(text, f);
    }
    Folding f;
    f.on = false;
    compareKernel<K, Variant, false, false>(text, f);
    compareKernel<K, Variant, false, true>(text, f);
}

TYPED_TEST(BlockKernel, StatesGb)
{
    RandomText random(31);
    compareKernelOn<TypeParam, GbVariant>(random.dense(700));
    compareKernelOn<TypeParam, GbVariant>(random.anything(700));
    compareKernelOn<TypeParam, GbVariant>(corpus::make("tilde-gb", 700, 3));
}

TYPED_TEST(BlockKernel, StatesBig5)
{
    RandomText random(33);
    compareKernelOn<TypeParam, Big5Variant>(random.dense(700));
    compareKernelOn<TypeParam, Big5Variant>(random.anything(700));
    compareKernelOn<TypeParam, Big5Variant>(corpus::make("alt-big5", 700, 3));
}

// Big5's row and cell for one lead byte and 64 trail bytes, from the hook:
// every lane taken as a lead for the rows, and as a trail after the lane
// before for the cells.
HZP_TARGET_AVX512 void big5Lanes(unsigned lead, const unsigned char *trails, unsigned char *rows, unsigned char *cells)
{
    __m512i a = _mm512_set1_epi8((char)lead);
    __m512i b = _mm512_loadu_si512(trails);
    __m512i carried = _mm512_setzero_si512();
    _mm512_storeu_si512(rows, Big5Variant::mains512(a, b, ~0ull, 0, carried));
    carried = _mm512_setzero_si512();
    _mm512_storeu_si512(cells, Big5Variant::mains512(a, b, 0, ~0ull << 1, carried));
    unsigned char last[64];
    _mm512_storeu_si512(last, carried);
    cells[0] = last[63];
}

// The hook maps every pair as mapBig5Pair does, for every lead byte and
// every trail byte 0..255, the odd results of trails below 0x40 included.
TEST_F(Avx512Kernel, Big5MappingOfEveryTrail)
{
    for (unsigned lead = 0xA1; lead <= 0xFE; lead++) {
        for (unsigned first = 0; first < 256; first += 64) {
            unsigned char trails[64], rows[64], cells[64];
            for (unsigned i = 0; i < 64; i++)
                trails[i] = (unsigned char)(first + i);
            big5Lanes(lead, trails, rows, cells);
            for (unsigned i = 0; i < 64; i++) {
                int row, cell;
                mapBig5Pair((int)lead, (int)trails[i], row, cell);
                ASSERT_EQ((unsigned char)row, rows[i]) << std::hex << lead << " " << (unsigned)trails[i];
                // The cell of lane i moves to lane i + 1; the last one is carried.
                const unsigned char got = i == 63 ? cells[0] : cells[i + 1];
                ASSERT_EQ((unsigned char)cell, got) << std::hex << lead << " " << (unsigned)trails[i];
            }
        }
    }
}

// The lanes of the two planes and of no plane, against the lead table.
HZP_TARGET_AVX512 void planes(const unsigned char *bytes, std::uint64_t &leads, std::uint64_t &second)
{
    __m512i a = _mm512_loadu_si512(bytes);
    leads = Big5Variant::leads512(a);
    second = Big5Variant::secondState512(a);
}

TEST_F(Avx512Kernel, Big5Planes)
{
    for (unsigned first = 0; first < 256; first += 64) {
        unsigned char bytes[64];
        for (unsigned i = 0; i < 64; i++)
            bytes[i] = (unsigned char)(first + i);
        std::uint64_t leads, second;
        planes(bytes, leads, second);
        for (unsigned i = 0; i < 64; i++) {
            ASSERT_EQ(Big5Variant::leadState[first + i] != None, ((leads >> i) & 1) != 0) << first + i;
            if (Big5Variant::leadState[first + i] != None) {
                ASSERT_EQ(Big5Variant::leadState[first + i] == Plane2, ((second >> i) & 1) != 0) << first + i;
            }
        }
    }
}

} // namespace

#endif

#ifdef HZP_AVX2

namespace {

class Avx2Kernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kernelRuns(Kernel::Avx2))
            GTEST_SKIP() << "skipped: this machine cannot run the avx2 kernel";
    }
};

// The hook's main bytes of the block at p, whose byte p[64] follows it.
HZP_TARGET_AVX2 void big5Mains256(const unsigned char *p, std::uint64_t leads, std::uint64_t trails,
                                  unsigned char &carried, unsigned char *mains)
{
    const __m256i a[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32))};
    const __m256i b[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 33))};
    __m256i main[2];
    Big5Variant::mains256(a, b, leads, trails, carried, main);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mains), main[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(mains + 32), main[1]);
}

// The main byte of lane i as the scalar mapping gives it: the row at a
// lead, the cell at a trail (the one carried in at lane 0), and the byte
// itself elsewhere.
unsigned char expectedMain(const unsigned char *p, unsigned i, std::uint64_t leads, std::uint64_t trails,
                           unsigned char carriedIn)
{
    unsigned char pair[2];
    if ((leads >> i) & 1) {
        Big5Variant::mapBytes(p[i], p[i + 1], pair);
        return pair[0];
    }
    if (((trails >> i) & 1) && i == 0)
        return carriedIn;
    if ((trails >> i) & 1) {
        Big5Variant::mapBytes(p[i - 1], p[i], pair);
        return pair[1];
    }
    return p[i];
}

// Where a block's pairs begin, in runs of either parity and apart.
struct Big5Layout {
    const char *name;
    std::uint64_t leads;
    bool carriedIn; // lane 0 is the trail of a pair begun in the block before
};

constexpr Big5Layout big5Layouts[] = {
    {"pairs from lane 0", 0x5555555555555555u, false},
    {"pairs from lane 1 to lane 63, after a trail carried in", 0xAAAAAAAAAAAAAAAAu, true},
    {"pairs from lane 0 to lane 63, a single byte after each", 0x9249249249249249u, false},
    {"pairs from lane 1, after a trail carried in, a single byte after each", 0x2492492492492492u, true},
    {"pairs from lane 2, after a single byte", 0x4924924924924924u, false},
};

/*
 * The hook maps every pair as mapBig5Pair does: in each layout, pair k of
 * block (m, n) has lead byte 0xA1 + (m + 5k) mod 94 and trail byte
 * (n + 7k) mod 256, so that every lane that holds a pair meets every lead
 * byte with every trail byte 0..255, next to pairs of other lead and trail
 * bytes.  The single bytes between, and the byte carried in, vary too.
 * The cell carried out is that of the last lane's byte and the byte after
 * the block, whenever the last lane's byte is a lead byte's value.
 */
TEST_F(Avx2Kernel, Big5MappingOfEveryTrail)
{
    for (const Big5Layout &layout : big5Layouts) {
        const std::uint64_t trails = layout.leads << 1 | (layout.carriedIn ? 1 : 0);
        for (unsigned m = 0; m < 94; m++) {
            for (unsigned n = 0; n < 256; n++) {
                unsigned char p[65];
                for (unsigned i = 0; i < 65; i++)
                    p[i] = (unsigned char)(3 * m + n + 13 * i);
                unsigned k = 0;
                for (unsigned i = 0; i < 64; i++) {
                    if ((layout.leads >> i) & 1) {
                        p[i] = (unsigned char)(0xA1 + (m + 5 * k) % 94);
                        p[i + 1] = (unsigned char)(n + 7 * k);
                        k++;
                    }
                }
                const unsigned char carriedIn = (unsigned char)(m ^ n ^ 0x5A);
                unsigned char carried = carriedIn, mains[64];
                big5Mains256(p, layout.leads, trails, carried, mains);
                for (unsigned i = 0; i < 64; i++)
                    ASSERT_EQ(expectedMain(p, i, layout.leads, trails, carriedIn), mains[i])
                        << layout.name << ": lane " << i << ", bytes " << std::hex << (unsigned)p[i] << " "
                        << (unsigned)p[i + 1];
                if (Big5Variant::leadState[p[63]] != None) {
                    unsigned char pair[2];
                    Big5Variant::mapBytes(p[63], p[64], pair);
                    ASSERT_EQ(pair[1], carried) << layout.name << ": carried out of " << std::hex << (unsigned)p[63]
                                                << " " << (unsigned)p[64];
                }
            }
        }
    }
}

HZP_TARGET_AVX2 void planes256(const unsigned char *bytes, std::uint64_t &leads, std::uint64_t &second)
{
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 32));
    leads = Big5Variant::leads256(low, high);
    second = Big5Variant::secondState256(low, high);
}

// The lanes of lead bytes against the lead table, and the lanes of bytes
// from 0xC9 on, the second plane's lead bytes and 0xFF, with each byte
// value in a lane of either half.
TEST_F(Avx2Kernel, Big5Planes)
{
    for (unsigned start = 0; start < 256; start += 32) {
        unsigned char bytes[64];
        for (unsigned i = 0; i < 64; i++)
            bytes[i] = (unsigned char)(start + i);
        std::uint64_t leads, second;
        planes256(bytes, leads, second);
        for (unsigned i = 0; i < 64; i++) {
            const unsigned c = bytes[i];
            ASSERT_EQ(Big5Variant::leadState[c] != None, ((leads >> i) & 1) != 0) << c << " at lane " << i;
            ASSERT_EQ(c >= 0xC9, ((second >> i) & 1) != 0) << c << " at lane " << i;
        }
    }
}

HZP_TARGET_AVX2 std::uint64_t unreadable256(const unsigned char *p)
{
    const __m256i a[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32))};
    const __m256i b[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 33))};
    return Big5Variant::unreadable256(a, b);
}

// Every byte as the trail of every lane, in both halves, against the
// pairs that read back.
TEST_F(Avx2Kernel, Big5UnreadableTrails)
{
    for (unsigned start = 0; start < 256; start += 32) {
        unsigned char p[65];
        for (unsigned i = 0; i < 65; i++)
            p[i] = (unsigned char)(start + i - 1);
        const std::uint64_t unreadable = unreadable256(p);
        for (unsigned i = 0; i < 64; i++)
            ASSERT_EQ(!Big5Variant::readsBack(p[i], p[i + 1]), ((unreadable >> i) & 1) != 0)
                << "trail " << (unsigned)p[i + 1] << " at lane " << i;
    }
}

} // namespace

#endif
