// The bulk decoder, with every kernel this machine runs, against the
// reference, through the library's interface: the same bytes, the same
// count of malformed sequences and the same first offset for every input,
// handed out alike at the end of every stretch of input, so that a program
// shows a reader the same text at the same moments whatever the kernel.
//
// Each test takes its input in stretches of one size, from a few bytes to
// more than a buffer of the programs, with output room of the same size;
// each input is run behind 0 to size - 1 letters, which leave the decoder
// outside a run, so that across them every offset of the input falls at
// the end of a stretch.  The reference's output for a text is computed
// once, behind no letter, and every kernel and every cut is held to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "decoder/kernels.h"
#include "gb/gb.h"
#include "tests/bytes.h"
#include "tests/encodings.h"
#include "tests/hzp_text.h"
#include "tests/kernels.h"
#include "tests/random_text.h"
#include "tests/reference.h"
#include "tests/run.h"

namespace {

// The stretch sizes: a few bytes, so that stretches end everywhere; an
// SSE2 block and a bit more; a block of the AVX-512 and AVX2 kernels and
// the byte after it that they read; the 96 that the window code looks at,
// once and with 63 more; and one far past any block.
#ifndef HZP_NO_SIMD
const std::vector<std::size_t> sizes = {2, 3, 5, 16, 17, 65, 66, 97, 159, 131072};
#else
const std::vector<std::size_t> sizes = {17, 131072};
#endif

// Every kernel on `text` behind `behindEach` letters, against the
// reference's output for the text.
template <class Reader>
::testing::AssertionResult kernelsAgree(const std::string &text, std::size_t size,
                                        const std::vector<std::size_t> &behindEach)
{
    return kernelsAgree(decoderReference<Reader>(text), reading(big5Of<Reader>), text, 'a', size, behindEach);
}

// 0 to size - 1, or 0 alone for the sizes past 160.
std::vector<std::size_t> prefixesFor(std::size_t size)
{
    std::vector<std::size_t> all;
    for (std::size_t j = 0; j < (size <= 160 ? size : 1); j++)
        all.push_back(j);
    return all;
}

class DecoderEquivalence : public SizeAndEncodingTest {};
INSTANTIATE_TEST_SUITE_P(Sizes, DecoderEquivalence, ::testing::ValuesIn(sizesAndEncodings(sizes)),
                         sizeAndEncodingName);

// How many inputs each test compares, fewer for the larger sizes, which
// take more prefixes to reach every offset.
int inputCount(std::size_t size)
{
    return size <= 8 ? 60 : size <= 160 ? 20 : 200;
}

TEST_P(DecoderEquivalence, ShortTexts)
{
    withEncoding([this](auto e) {
        using Variant = typename decltype(e)::Variant;
        using Reader = typename decltype(e)::Reader;
        RandomText random(1843 + (unsigned)size());
        for (int i = 0; i < inputCount(size()); i++) {
            SCOPED_TRACE("input " + std::to_string(i));
            const std::size_t length = random.pick(400);
            const std::vector<std::size_t> prefixes = prefixesFor(size());
            ASSERT_TRUE(kernelsAgree<Reader>(wellFormed<Variant>(random, e.big5, length, 0), size(), prefixes));
            ASSERT_TRUE(kernelsAgree<Reader>(wellFormed<Variant>(random, e.big5, length, 7 + (int)random.pick(90)),
                                             size(), prefixes));
            ASSERT_TRUE(kernelsAgree<Reader>(random.malformed(length), size(), prefixes));
            ASSERT_TRUE(kernelsAgree<Reader>(damaged<Variant>(random, e.big5, length), size(), prefixes));
            ASSERT_TRUE(kernelsAgree<Reader>(random.otherEncoders(e.big5, length), size(), prefixes));
        }
    });
}

// Texts that span several stretches of the largest size.
TEST_P(DecoderEquivalence, LongTexts)
{
    withEncoding([this](auto e) {
        using Variant = typename decltype(e)::Variant;
        using Reader = typename decltype(e)::Reader;
        RandomText random(1844);
        const std::size_t length = 3 * size() + 1000 < 300000 ? 3 * size() + 1000 : 300000;
        for (const std::string &text : {wellFormed<Variant>(random, e.big5, length, 0),
                                        wellFormed<Variant>(random, e.big5, length, 77), random.malformed(length),
                                        damaged<Variant>(random, e.big5, length), random.otherEncoders(e.big5, length)})
            ASSERT_TRUE(kernelsAgree<Reader>(text, size(), {0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33}));
    });
}

// The benchmark mixes as their encoders write them, read by the test's
// reader.
TEST_P(DecoderEquivalence, CorpusTexts)
{
    withEncoding([this](auto e) {
        using Reader = typename decltype(e)::Reader;
        for (const std::string &mix : corpus::mixes()) {
            const std::string text = corpus::make(mix, size() <= 160 ? 3000 : 40000, 11);
            const std::string hzp = textOf(encoding(corpus::isBig5(mix)), text);
            ASSERT_TRUE(kernelsAgree<Reader>(hzp, size(), prefixesFor(size()))) << mix;
        }
    });
}

// Every code of the grid in a run of each plane, where the last codes are
// past the plane, and in a GB run; after each code, one of the bytes that
// end a stretch of pairs.
TEST_P(DecoderEquivalence, EveryCode)
{
    withEncoding([this](auto e) {
        using Reader = typename decltype(e)::Reader;
        for (const char *shift : {"~>", "~<", "~{"}) {
            std::string text = shift;
            for (int row = 0x21; row <= 0x7E; row++)
                for (int cell = 0x21; cell <= 0x7E; cell++)
                    text += {(char)row, (char)cell};
            ASSERT_TRUE(kernelsAgree<Reader>(text, size(), {0})) << shift;
            for (char end : {'~', '\n', ' ', '\x80'}) {
                std::string cut = shift;
                for (std::size_t i = 2; i + 1 < text.size(); i += 2)
                    cut += text.substr(i, 2) + end + shift;
                ASSERT_TRUE(kernelsAgree<Reader>(cut, size(), {0})) << shift << " " << escaped(std::string(1, end));
            }
        }
    });
}

// Runs of pairs three stretches of the largest size long, behind 0 to 64
// letters, so that the output room fills up at every lane of a block:
// where a kernel goes on after the output has reached its limit, it must
// stop before it writes more (a sanitizer build catches a write past the
// slack).
TEST_P(DecoderEquivalence, OutputFillsUpInABlock)
{
    withEncoding([this](auto e) {
        using Reader = typename decltype(e)::Reader;
        const std::size_t pairs = 3 * size() / 2 + 100 < 200000 ? 3 * size() / 2 + 100 : 200000;
        std::vector<std::size_t> prefixes;
        for (std::size_t j = 0; j <= 64; j++)
            prefixes.push_back(j);
        for (const char *shift : {"~{", "~>"}) {
            std::string run = shift;
            for (std::size_t k = 0; k < pairs; k++)
                run += {(char)(0x21 + k % 60), (char)(0x30 + k % 40)};
            ASSERT_TRUE(kernelsAgree<Reader>(run, size(), prefixes)) << shift;
        }
    });
}

// "~~" in runs of each shift-in, at pair boundaries of either parity and
// as the second byte of a pair, and bytes with bit 7 set outside runs,
// lead bytes of either encoding and not, behind 0 to 64 letters, so that
// each falls at every lane of a block and of a window.
TEST_P(DecoderEquivalence, DoubledTildesAndHighBytesAtEveryLane)
{
    withEncoding([this](auto e) {
        using Reader = typename decltype(e)::Reader;
        std::vector<std::size_t> prefixes;
        for (std::size_t j = 0; j <= 64; j++)
            prefixes.push_back(j);
        for (const std::string shift : {"~{", "~>", "~<"}) {
            const std::string text = shift + "!!~~!~~~~~!!~\n~~~~~}\xB0\xA1" "a\xFF~~\x80" + shift +
                                     "~~~~~}\xA4\x40" + shift + "!~~~~}~~~" + shift + "~~";
            ASSERT_TRUE(kernelsAgree<Reader>(text, size(), prefixes)) << shift;
        }
    });
}

} // namespace
