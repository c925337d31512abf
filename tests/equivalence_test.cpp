// The bulk encoder against the reference: the same bytes for every input
// and every setting, and the same bytes handed over at every flush, so that
// "-f" shows a reader the same text at the same moments.
//
// This file is built several times, with stream buffers of a few bytes and
// of the default size, and with and without the vector code (see
// CMakeLists.txt).  Each input is run behind 0 to bufferSize - 1 newlines,
// which leave the encoder in its start state, so that across them every
// offset of the input falls at a refill of the buffers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "encoder/bulk.h"
#include "encoder/filter.h"
#include "gb/gb.h"
#include "tests/bytes.h"
#include "tests/encodings.h"
#include "tests/kernels.h"
#include "tests/random_text.h"
#include "tests/run.h"

namespace {

// The settings an encoder runs with: folding (0: off), "-f" and "-l".
struct Setting {
    int maxlen;
    bool unbuffered, literal;
};

std::string describe(const Setting &s)
{
    return "maxlen " + std::to_string(s.maxlen) + (s.unbuffered ? ", -f" : "") + (s.literal ? ", -l" : "");
}

// Every setting the tests use, of each fold length in `lengths`.
std::vector<Setting> settings(const std::vector<int> &lengths)
{
    std::vector<Setting> all;
    for (int maxlen : lengths)
        for (bool unbuffered : {false, true})
            for (bool literal : {false, true})
                all.push_back({maxlen, unbuffered, literal});
    return all;
}

// Every fold length: off, every length from 7 to 100, and the largest.
std::vector<Setting> everySetting()
{
    std::vector<int> lengths = {0};
    for (int n = 7; n <= 100; n++)
        lengths.push_back(n);
    lengths.push_back(INT_MAX);
    return settings(lengths);
}

// The encoder with `kernel` against the reference: the same bytes, the same
// flushes and the same count of characters that will not read back.
template <class Variant>
::testing::AssertionResult same(Kernel kernel, const std::string &text, const Setting &setting)
{
    EncoderSettings settings(setting.maxlen, setting.literal);
    Ran reference = runOver(filter<Variant>, text, setting.unbuffered);
    Ran bulk = runOver([kernel](Input &in, Output &out) { return encodeWith<Variant>(kernel, in, out); }, text,
                       setting.unbuffered);
    const std::string input =
        ", input " + (text.size() <= 300 ? escaped(text) : std::to_string(text.size()) + " bytes");
    ::testing::AssertionResult bytes = sameBytes(reference.text, bulk.text);
    if (!bytes)
        return bytes << describe(setting) << input;
    if (reference.flushes != bulk.flushes)
        return ::testing::AssertionFailure()
               << "the same bytes, flushed at other points (" << describe(setting) << ")\n  reference:"
               << flushList(reference.flushes) << "\n  bulk:     " << flushList(bulk.flushes);
    if (reference.count != bulk.count || reference.first != bulk.first)
        return ::testing::AssertionFailure()
               << "characters that will not read back: reference " << reference.count << ", the first at "
               << reference.first << "; bulk " << bulk.count << ", the first at " << bulk.first << "; "
               << describe(setting) << input;
    return ::testing::AssertionSuccess();
}

// How many inputs each test compares, fewer for the larger buffers, which
// need more prefixes to reach every offset.
int inputCount()
{
    return bufferSize <= 8 ? 24 : bufferSize <= 32 ? 8 : 3;
}

class Equivalence : public KernelAndEncodingTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, Equivalence, ::testing::ValuesIn(kernelsAndEncodings()), kernelAndEncodingName);

class EquivalenceOf : public KernelTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, EquivalenceOf, ::testing::ValuesIn(bulkKernels()), kernelTestName);

template <class Variant>
void compareShortTexts(Kernel kernel, unsigned seed)
{
    RandomText random(seed);
    std::size_t prefixes = bufferSize <= 64 ? bufferSize : 1;
    for (int i = 0; i < inputCount(); i++) {
        std::string text = random.anything(random.pick(300));
        for (std::size_t j = 0; j < prefixes; j++) {
            std::string shifted = std::string(j, '\n') + text;
            for (const Setting &setting : everySetting())
                ASSERT_TRUE(same<Variant>(kernel, shifted, setting)) << "input " << i << " behind " << j << " newlines";
        }
    }
}

TEST_P(Equivalence, ShortTexts)
{
    withEncoding([this](auto e) { compareShortTexts<typename decltype(e)::Variant>(kernel(), e.big5 ? 2 : 1); });
}

// Texts that span several buffers of the default size.
template <class Variant>
void compareLongTexts(Kernel kernel, unsigned seed)
{
    RandomText random(seed);
    std::string text = random.anything(3 * bufferSize + 1000 < 300000 ? 3 * bufferSize + 1000 : 300000);
    for (const Setting &setting : settings({0, 7, 8, 9, 10, 20, 33, 76, 77, 78, 100, INT_MAX}))
        for (std::size_t j : {0, 1, 2, 3, 7, 15, 16, 17})
            ASSERT_TRUE(same<Variant>(kernel, std::string(j, '\n') + text, setting)) << "behind " << j << " newlines";
}

TEST_P(Equivalence, LongTexts)
{
    withEncoding([this](auto e) { compareLongTexts<typename decltype(e)::Variant>(kernel(), e.big5 ? 4 : 3); });
}

// Text behind 0 to 63 newlines, which leave the encoder in its start state
// and move the input over every offset of a 64-byte block, every eighth
// offset at every fold length and the others at a few.
template <class Variant>
void compareAtEveryBlockOffset(Kernel kernel, unsigned seed)
{
    RandomText random(seed);
    const std::vector<Setting> some = settings({0, 7, 9, 77, INT_MAX});
    for (int i = 0; i < 6; i++) {
        const std::string text = i % 2 ? random.dense(300 + random.pick(600)) : random.anything(300 + random.pick(600));
        for (std::size_t j = 0; j < 64; j++) {
            const std::string shifted = std::string(j, '\n') + text;
            for (const Setting &setting : j % 8 == 0 ? everySetting() : some)
                ASSERT_TRUE(same<Variant>(kernel, shifted, setting)) << "text " << i << " behind " << j << " newlines";
        }
    }
}

TEST_P(Equivalence, EveryBlockOffset)
{
    withEncoding([this](auto e) { compareAtEveryBlockOffset<typename decltype(e)::Variant>(kernel(), e.big5 ? 6 : 5); });
}

// The benchmark mixes: valid text, where the block code takes every case
// it covers, cut off at every fold length.
TEST_P(EquivalenceOf, CorpusTexts)
{
    for (const std::string &mix : corpus::mixes()) {
        std::string text = corpus::make(mix, bufferSize <= 64 ? 3000 : 40000, 11);
        for (const Setting &setting : everySetting()) {
            if (corpus::isBig5(mix))
                ASSERT_TRUE(same<Big5Variant>(kernel(), text, setting)) << mix;
            else
                ASSERT_TRUE(same<GbVariant>(kernel(), text, setting)) << mix;
        }
    }
}

// Long stretches of one kind, where the block code does most of the work,
// cut by one byte of another kind at every offset.
template <class Variant>
void compareStretches(Kernel kernel, const std::string &unit, const std::vector<std::string> &cuts)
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
                ASSERT_TRUE(same<Variant>(kernel, text, setting));
        }
    }
}

TEST_P(EquivalenceOf, StretchesGb)
{
    // The last four are pairs that will not read back.
    const std::vector<std::string> cuts = {
        "", "~", "~~", "\n", "a", "\xB0\xA1", "\xB0", "~{", "\x7F", "\xFE\xA1", "\xB0\xFF", "\xA0\xB0", "\xB0" "A",
    };
    compareStretches<GbVariant>(kernel(), "a", cuts);
    compareStretches<GbVariant>(kernel(), "\xB0\xA1", cuts);
    // Trail bytes 0xFE, which no lead byte may be.
    compareStretches<GbVariant>(kernel(), "\xB0\xFE", cuts);
}

TEST_P(EquivalenceOf, StretchesBig5)
{
    // The last two are pairs that will not read back.
    const std::vector<std::string> cuts = {
        "", "~", "\n", "a", "\xA4\x41", "\xC9\x42", "\x80", "\xFF", "\xA4", "\xA4\x7F", "\xC9\xFF",
    };
    compareStretches<Big5Variant>(kernel(), "a", cuts);
    compareStretches<Big5Variant>(kernel(), "\xA4\x41", cuts);
    compareStretches<Big5Variant>(kernel(), "\xC9\xA1", cuts);
    compareStretches<Big5Variant>(kernel(), "\x80", cuts);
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

// With output to a terminal the reference runs, flushing at each newline.
TEST_P(EquivalenceOf, LineBufferedOutput)
{
    const std::string text = "ab\n\xB0\xA1\ncd~\n";
    Ran reference = runOver(filter<GbVariant>, text, false, true);
    Ran bulk = runOver([this](Input &in, Output &out) { return encodeWith<GbVariant>(kernel(), in, out); }, text,
                       false, true);
    EXPECT_TRUE(sameBytes("ab\n~{0!~}\ncd~\n", reference.text));
    EXPECT_TRUE(sameBytes(reference.text, bulk.text));
    EXPECT_EQ(reference.flushes, bulk.flushes);
    if (bufferSize >= 16) {
        EXPECT_EQ((std::vector<std::size_t>{3, 10, 14}), reference.flushes);
    }
}

} // namespace
