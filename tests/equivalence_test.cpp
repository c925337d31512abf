// The bulk encoder, with every kernel this machine runs, against the
// reference, through the library's interface: the same bytes for every
// input and every setting, handed out alike at the end of every stretch of
// input, so that a program shows a reader the same text at the same
// moments whatever the kernel, and the same count of characters that will
// not read back.
//
// Each test takes its input in stretches of one size, from a few bytes to
// more than a buffer of the programs, with output room of the same size;
// each input is run behind 0 to size - 1 newlines, which leave the encoder
// in its start state, so that across them every offset of the input falls
// at the end of a stretch.  The reference's output for a text and a
// setting is computed once, behind no newline, and every kernel and every
// cut is held to it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "encoder/kernels.h"
#include "gb/gb.h"
#include "tests/bytes.h"
#include "tests/encodings.h"
#include "tests/kernels.h"
#include "tests/random_text.h"
#include "tests/reference.h"
#include "tests/run.h"

namespace {

// The encoder's settings: folding (0: off) and "-l".
struct Setting {
    int maxlen;
    bool literal;
};

// Every setting the tests use, of each fold length in `lengths`.
std::vector<Setting> settings(const std::vector<int> &lengths)
{
    std::vector<Setting> all;
    for (int maxlen : lengths)
        for (bool literal : {false, true})
            all.push_back({maxlen, literal});
    return all;
}

// Every fold length: off, every length from 7 to 100, and the largest.
const std::vector<Setting> &everySetting()
{
    static const std::vector<Setting> all = [] {
        std::vector<int> lengths = {0};
        for (int n = 7; n <= 100; n++)
            lengths.push_back(n);
        lengths.push_back(INT_MAX);
        return settings(lengths);
    }();
    return all;
}

// The stretch sizes: a few bytes, so that stretches end everywhere; an
// SSE2 block and a bit more; an AVX-512 block, the byte after it that its
// kernel reads, and more; and one far past any block.
#ifndef HZP_NO_SIMD
const std::vector<std::size_t> sizes = {2, 3, 5, 16, 17, 64, 65, 66, 100, 127, 200, 131072};
#else
const std::vector<std::size_t> sizes = {17, 131072};
#endif

// Every kernel on `text` behind `behindEach` newlines, against the
// reference's output for the text.
template <class Variant>
::testing::AssertionResult kernelsAgree(const std::string &text, const Setting &setting, std::size_t size,
                                        const std::vector<std::size_t> &behindEach)
{
    const Conversion setup = encoding(big5Of<Variant>, setting.maxlen, setting.literal);
    return kernelsAgree(encoderReference<Variant>(setup, text), setup, text, '\n', size, behindEach);
}

// 0 to size - 1, or 0 alone for the larger sizes, which take more texts
// rather than more prefixes.
std::vector<std::size_t> prefixesFor(std::size_t size)
{
    std::vector<std::size_t> all;
    for (std::size_t j = 0; j < (size <= 64 ? size : 1); j++)
        all.push_back(j);
    return all;
}

class Equivalence : public SizeAndEncodingTest {};
INSTANTIATE_TEST_SUITE_P(Sizes, Equivalence, ::testing::ValuesIn(sizesAndEncodings(sizes)), sizeAndEncodingName);

// How many inputs each test compares, fewer for the larger sizes, which
// take more prefixes to reach every offset.
int inputCount(std::size_t size)
{
    return size <= 8 ? 24 : size <= 32 ? 8 : 3;
}

TEST_P(Equivalence, ShortTexts)
{
    withEncoding([this](auto e) {
        using Variant = typename decltype(e)::Variant;
        RandomText random(big5Of<Variant> ? 2 : 1);
        for (int i = 0; i < inputCount(size()); i++) {
            const std::string text = random.anything(random.pick(300));
            for (const Setting &setting : everySetting())
                ASSERT_TRUE(kernelsAgree<Variant>(text, setting, size(), prefixesFor(size()))) << "input " << i;
        }
    });
}

// Texts that span several stretches of the largest size.
TEST_P(Equivalence, LongTexts)
{
    withEncoding([this](auto e) {
        using Variant = typename decltype(e)::Variant;
        RandomText random(big5Of<Variant> ? 4 : 3);
        const std::string text = random.anything(3 * size() + 1000 < 300000 ? 3 * size() + 1000 : 300000);
        for (const Setting &setting : settings({0, 7, 8, 9, 10, 20, 33, 76, 77, 78, 100, 128, 200, INT_MAX}))
            ASSERT_TRUE(kernelsAgree<Variant>(text, setting, size(), {0, 1, 2, 3, 7, 15, 16, 17}));
    });
}

// Text behind 0 to 63 newlines, which move the input over every offset of
// a 64-byte block, every eighth offset at every fold length and the others
// at a few.
TEST_P(Equivalence, EveryBlockOffset)
{
    withEncoding([this](auto e) {
        using Variant = typename decltype(e)::Variant;
        RandomText random(big5Of<Variant> ? 6 : 5);
        const std::vector<Setting> some = settings({0, 7, 9, 77, INT_MAX});
        std::vector<std::size_t> eighths, others;
        for (std::size_t j = 0; j < 64; j++)
            (j % 8 == 0 ? eighths : others).push_back(j);
        for (int i = 0; i < 6; i++) {
            const std::string text =
                i % 2 ? random.dense(300 + random.pick(600)) : random.anything(300 + random.pick(600));
            for (const Setting &setting : everySetting())
                ASSERT_TRUE(kernelsAgree<Variant>(text, setting, size(), eighths)) << "text " << i;
            for (const Setting &setting : some)
                ASSERT_TRUE(kernelsAgree<Variant>(text, setting, size(), others)) << "text " << i;
        }
    });
}

// The benchmark mixes of the test's encoding: valid text, where the block
// code takes every case it covers, cut off at every fold length.
TEST_P(Equivalence, CorpusTexts)
{
    withEncoding([this](auto e) {
        using Variant = typename decltype(e)::Variant;
        for (const std::string &mix : corpus::mixes()) {
            if (corpus::isBig5(mix) != big5Of<Variant>)
                continue;
            const std::string text = corpus::make(mix, size() <= 64 ? 3000 : 40000, 11);
            for (const Setting &setting : everySetting())
                ASSERT_TRUE(kernelsAgree<Variant>(text, setting, size(), {0})) << mix;
        }
    });
}

// Long stretches of one kind, where the block code does most of the work,
// cut by one byte of another kind at every offset.
template <class Variant>
void compareStretches(std::size_t size, const std::string &unit, const std::vector<std::string> &cuts)
{
    for (const std::string &cut : cuts) {
        for (std::size_t at = 0; at <= 70; at += unit.size()) {
            std::string text;
            for (std::size_t n = 0; n < at; n += unit.size())
                text += unit;
            text += cut;
            for (int n = 0; n < 40; n++)
                text += unit;
            for (const Setting &setting : everySetting())
                ASSERT_TRUE(kernelsAgree<Variant>(text, setting, size, {0}));
        }
    }
}

TEST_P(Equivalence, Stretches)
{
    if (GetParam().big5) {
        // The last two are pairs that will not read back.
        const std::vector<std::string> cuts = {
            "", "~", "\n", "a", "\xA4\x41", "\xC9\x42", "\x80", "\xFF", "\xA4", "\xA4\x7F", "\xC9\xFF",
        };
        for (const char *unit : {"a", "\xA4\x41", "\xC9\xA1", "\x80"})
            ASSERT_NO_FATAL_FAILURE(compareStretches<Big5Variant>(size(), unit, cuts)) << escaped(unit);
    } else {
        // The last four are pairs that will not read back.
        const std::vector<std::string> cuts = {
            "", "~", "~~", "\n", "a", "\xB0\xA1", "\xB0", "~{", "\x7F", "\xFE\xA1", "\xB0\xFF", "\xA0\xB0", "\xB0" "A",
        };
        // Trail bytes 0xFE, which no lead byte may be, as well.
        for (const char *unit : {"a", "\xB0\xA1", "\xB0\xFE"})
            ASSERT_NO_FATAL_FAILURE(compareStretches<GbVariant>(size(), unit, cuts)) << escaped(unit);
    }
}

// Each bulk kernel of the build, to say which this machine cannot run,
// since the tests above run only those it can.
class KernelHere : public KernelTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, KernelHere, ::testing::ValuesIn(bulkKernels()), kernelTestName);

TEST_P(KernelHere, Runs)
{
    const std::vector<Kernel> here = kernelsHere();
    EXPECT_NE(here.end(), std::find(here.begin(), here.end(), kernel()));
}

// The pair table of the bulk Big5 encoder is the pair mapping itself.
TEST(Big5Tables, PairTable)
{
    for (unsigned lead = 0xA1; lead <= 0xFE; lead++) {
        for (unsigned trail = 0; trail <= 0xFF; trail++) {
            int row, cell;
            mapBig5Pair((int)lead, (int)trail, row, cell);
            unsigned char bytes[2];
            Big5Variant::mapBytes(lead, trail, bytes);
            ASSERT_EQ((unsigned char)row, bytes[0]) << std::hex << lead << " " << trail;
            ASSERT_EQ((unsigned char)cell, bytes[1]) << std::hex << lead << " " << trail;
        }
    }
}

#ifdef HZP_SSE2
// The block mapping of Big5 pairs by arithmetic is the pair mapping itself
// for every pair with a Big5 trail byte, and tells the others apart.
TEST(Big5Tables, BlockMapping)
{
    for (unsigned lead = 0xA1; lead <= 0xFE; lead++) {
        for (unsigned trail0 = 0; trail0 <= 0xFF; trail0 += 8) {
            unsigned char in[16], out[16];
            for (int i = 0; i < 8; i++) {
                in[2 * i] = (unsigned char)lead;
                in[2 * i + 1] = (unsigned char)(trail0 + i);
            }
            unsigned valid = mapBig5Block(in, out);
            for (int i = 0; i < 8; i++) {
                unsigned trail = trail0 + i;
                bool big5 = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE);
                ASSERT_EQ(big5, ((valid >> (2 * i)) & 1) != 0) << std::hex << lead << " " << trail;
                if (!big5)
                    continue;
                int row, cell;
                mapBig5Pair((int)lead, (int)trail, row, cell);
                ASSERT_EQ((unsigned char)row, out[2 * i]) << std::hex << lead << " " << trail;
                ASSERT_EQ((unsigned char)cell, out[2 * i + 1]) << std::hex << lead << " " << trail;
            }
        }
    }
}
#endif

} // namespace
