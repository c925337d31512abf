// The bulk decoder against the reference: the same bytes, the same count of
// malformed sequences and the same first offset for every input, and the
// same bytes handed over at every flush, so that "-f" shows a reader the
// same text at the same moments.
//
// This file is built several times, with stream buffers of a few bytes and
// of the default size, and with and without the vector code (see
// CMakeLists.txt).  Each input is run behind 0 to bufferSize - 1 letters,
// which leave the decoder outside a run, so that across them every offset
// of the input falls at a refill of the buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "decoder/bulk.h"
#include "decoder/decoder.h"
#include "encoder/filter.h"
#include "gb/gb.h"
#include "tests/bytes.h"
#include "tests/encodings.h"
#include "tests/hzp_text.h"
#include "tests/kernels.h"
#include "tests/random_text.h"
#include "tests/run.h"

namespace {

// The decoder with `kernel` against the reference: the same bytes, the same
// flushes and the same count of malformed sequences.
template <class Reader>
::testing::AssertionResult same(Kernel kernel, const std::string &text, bool unbuffered)
{
    Ran reference = runOver(decode<Reader>, text, unbuffered);
    Ran bulk =
        runOver([kernel](Input &in, Output &out) { return decodeWith<Reader>(kernel, in, out); }, text, unbuffered);
    std::string input = (unbuffered ? "-f, input " : "input ") +
                        (text.size() <= 300 ? escaped(text) : std::to_string(text.size()) + " bytes");
    ::testing::AssertionResult bytes = sameBytes(reference.text, bulk.text);
    if (!bytes)
        return bytes << input;
    if (reference.count != bulk.count || reference.first != bulk.first)
        return ::testing::AssertionFailure()
               << "malformed: reference " << reference.count << ", the first at " << reference.first << "; bulk "
               << bulk.count << ", the first at " << bulk.first << "; " << input;
    if (reference.flushes != bulk.flushes)
        return ::testing::AssertionFailure()
               << "the same bytes, flushed at other points (" << input << ")\n  reference:"
               << flushList(reference.flushes) << "\n  bulk:     " << flushList(bulk.flushes);
    return ::testing::AssertionSuccess();
}

RandomText random(1843);

// How many inputs each test compares, fewer for the larger buffers, which
// need more prefixes to reach every offset.
int inputCount()
{
    return bufferSize <= 8 ? 60 : bufferSize <= 160 ? 20 : 200;
}

template <class Reader>
void compareBehindLetters(Kernel kernel, const std::string &text)
{
    std::size_t prefixes = bufferSize <= 160 ? bufferSize : 1;
    for (std::size_t j = 0; j < prefixes; j++)
        for (bool unbuffered : {false, true})
            ASSERT_TRUE(same<Reader>(kernel, std::string(j, 'a') + text, unbuffered)) << "behind " << j << " letters";
}

class DecoderEquivalence : public KernelAndEncodingTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, DecoderEquivalence, ::testing::ValuesIn(kernelsAndEncodings()),
                         kernelAndEncodingName);

class DecoderEquivalenceOf : public KernelTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, DecoderEquivalenceOf, ::testing::ValuesIn(bulkKernels()), kernelTestName);

template <class Variant, class Reader>
void compareShortTexts(Kernel kernel, bool big5)
{
    for (int i = 0; i < inputCount(); i++) {
        SCOPED_TRACE("input " + std::to_string(i));
        std::size_t length = random.pick(400);
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Reader>(kernel, wellFormed<Variant>(random, big5, length, 0)));
        ASSERT_NO_FATAL_FAILURE(
            compareBehindLetters<Reader>(kernel, wellFormed<Variant>(random, big5, length, 7 + (int)random.pick(90))));
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Reader>(kernel, random.malformed(length)));
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Reader>(kernel, damaged<Variant>(random, big5, length)));
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Reader>(kernel, random.otherEncoders(big5, length)));
    }
}

TEST_P(DecoderEquivalence, ShortTexts)
{
    withEncoding([this](auto e) {
        compareShortTexts<typename decltype(e)::Variant, typename decltype(e)::Reader>(kernel(), e.big5);
    });
}

// Texts that span several buffers of the default size.
template <class Variant, class Reader>
void compareLongTexts(Kernel kernel, bool big5)
{
    std::size_t length = 3 * bufferSize + 1000 < 300000 ? 3 * bufferSize + 1000 : 300000;
    for (const std::string &text : {wellFormed<Variant>(random, big5, length, 0), wellFormed<Variant>(random, big5, length, 77),
                                    random.malformed(length), damaged<Variant>(random, big5, length),
                                    random.otherEncoders(big5, length)})
        for (bool unbuffered : {false, true})
            for (std::size_t j : {0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33})
                ASSERT_TRUE(same<Reader>(kernel, std::string(j, 'a') + text, unbuffered))
                    << "behind " << j << " letters";
}

TEST_P(DecoderEquivalence, LongTexts)
{
    withEncoding([this](auto e) {
        compareLongTexts<typename decltype(e)::Variant, typename decltype(e)::Reader>(kernel(), e.big5);
    });
}

// The benchmark mixes as their encoders write them, read by both readers.
TEST_P(DecoderEquivalenceOf, CorpusTexts)
{
    for (const std::string &mix : corpus::mixes()) {
        std::string text = corpus::make(mix, bufferSize <= 160 ? 3000 : 40000, 11);
        std::string hzp = corpus::isBig5(mix) ? textOf(filter<Big5Variant>, text) : textOf(filter<GbVariant>, text);
        SCOPED_TRACE(mix);
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<GbReader>(kernel(), hzp));
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Big5Reader>(kernel(), hzp));
    }
}

// Every code of the grid in a run of each plane, where the last codes are
// past the plane, and in a GB run; after each code, one of the bytes that
// end a stretch of pairs.
TEST_P(DecoderEquivalenceOf, EveryCode)
{
    for (const char *shift : {"~>", "~<", "~{"}) {
        std::string text = shift;
        for (int row = 0x21; row <= 0x7E; row++)
            for (int cell = 0x21; cell <= 0x7E; cell++)
                text += {(char)row, (char)cell};
        ASSERT_TRUE(same<Big5Reader>(kernel(), text, false)) << shift;
        ASSERT_TRUE(same<GbReader>(kernel(), text, false)) << shift;
        for (char end : {'~', '\n', ' ', '\x80'}) {
            std::string cut = shift;
            for (std::size_t i = 2; i + 1 < text.size(); i += 2)
                cut += text.substr(i, 2) + end + shift;
            ASSERT_TRUE(same<Big5Reader>(kernel(), cut, false)) << shift << " " << escaped(std::string(1, end));
            ASSERT_TRUE(same<GbReader>(kernel(), cut, false)) << shift << " " << escaped(std::string(1, end));
        }
    }
}

// Runs of pairs three buffers long, behind 0 to 64 letters, so that a
// buffer of output fills up at every lane of a block: where a kernel goes
// on after the output has run past the end of its buffer, it must hand the
// output over before it writes more (a sanitizer build catches a write
// past the slack).
TEST_P(DecoderEquivalenceOf, OutputFillsUpInABlock)
{
    const std::size_t pairs = 3 * bufferSize / 2 + 100 < 200000 ? 3 * bufferSize / 2 + 100 : 200000;
    for (const char *shift : {"~{", "~>"}) {
        std::string run = shift;
        for (std::size_t k = 0; k < pairs; k++)
            run += {(char)(0x21 + k % 60), (char)(0x30 + k % 40)};
        for (std::size_t j = 0; j <= 64; j++) {
            ASSERT_TRUE(same<GbReader>(kernel(), std::string(j, 'a') + run, false)) << shift << " behind " << j;
            ASSERT_TRUE(same<Big5Reader>(kernel(), std::string(j, 'a') + run, false)) << shift << " behind " << j;
        }
    }
}

// "~~" in runs of each shift-in, at pair boundaries of either parity and
// as the second byte of a pair, and bytes with bit 7 set outside runs,
// lead bytes of either encoding and not, behind 0 to 64 letters, so that
// each falls at every lane of a block and of a window.
TEST_P(DecoderEquivalenceOf, DoubledTildesAndHighBytesAtEveryLane)
{
    for (const std::string shift : {"~{", "~>", "~<"}) {
        const std::string text = shift + "!!~~!~~~~~!!~\n~~~~~}\xB0\xA1" "a\xFF~~\x80" + shift +
                                 "~~~~~}\xA4\x40" + shift + "!~~~~}~~~" + shift + "~~";
        for (std::size_t j = 0; j <= 64; j++)
            for (bool unbuffered : {false, true}) {
                ASSERT_TRUE(same<GbReader>(kernel(), std::string(j, 'a') + text, unbuffered)) << "behind " << j;
                ASSERT_TRUE(same<Big5Reader>(kernel(), std::string(j, 'a') + text, unbuffered)) << "behind " << j;
            }
    }
}

// With output to a terminal the reference runs, flushing at each newline.
TEST_P(DecoderEquivalenceOf, LineBufferedOutput)
{
    const std::string text = "ab\n~{0!~}\ncd~\n";
    for (Kernel k : {Kernel::Reference, kernel()}) {
        Ran r = runOver([k](Input &in, Output &out) { return decodeWith<GbReader>(k, in, out); }, text, false, true);
        EXPECT_TRUE(sameBytes("ab\n\xB0\xA1\ncd", r.text));
        if (bufferSize >= 16) {
            EXPECT_EQ((std::vector<std::size_t>{3, 6, 8}), r.flushes);
        }
    }
}

} // namespace
