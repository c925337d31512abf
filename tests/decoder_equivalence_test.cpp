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

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "decoder/bulk.h"
#include "decoder/decoder.h"
#include "decoder/readers.h"
#include "driver/settings.h"
#include "driver/stream.h"
#include "encoder/filter.h"
#include "encoder/gb.h"
#include "tests/bytes.h"

namespace {

struct Decoded {
    std::string text;
    std::vector<std::size_t> flushes; // the size of the text after each flush
    long long malformed = 0, first = -1;
};

// One pass of `decoder` over `text`; with `unbuffered`, output is handed
// over before every refill of the input, as "-f" does.
template <class Decoder>
Decoded decodeWith(Decoder decoder, const std::string &text, bool unbuffered, bool lineBuffered = false)
{
    Decoded r;
    Input in(text.data(), text.size());
    Output out(&r.text);
    out.flushSizes = &r.flushes;
    out.lineBuffered = lineBuffered;
    if (unbuffered)
        in.flushFirst = &out;
    DecoderState s = decoder(in, out);
    out.flush();
    r.malformed = s.malformed;
    r.first = s.firstMalformed;
    return r;
}

std::string flushList(const std::vector<std::size_t> &flushes)
{
    std::string r;
    for (std::size_t n : flushes)
        r += " " + std::to_string(n);
    return r;
}

template <class Reader>
::testing::AssertionResult same(const std::string &text, bool unbuffered)
{
    Decoded reference = decodeWith(decode<Reader>, text, unbuffered);
    Decoded bulk = decodeWith(bulkDecode<Reader>, text, unbuffered);
    std::string input = (unbuffered ? "-f, input " : "input ") +
                        (text.size() <= 300 ? escaped(text) : std::to_string(text.size()) + " bytes");
    ::testing::AssertionResult bytes = sameBytes(reference.text, bulk.text);
    if (!bytes)
        return bytes << input;
    if (reference.malformed != bulk.malformed || reference.first != bulk.first)
        return ::testing::AssertionFailure()
               << "malformed: reference " << reference.malformed << ", the first at " << reference.first
               << "; bulk " << bulk.malformed << ", the first at " << bulk.first << "; " << input;
    if (reference.flushes != bulk.flushes)
        return ::testing::AssertionFailure()
               << "the same bytes, flushed at other points (" << input << ")\n  reference:"
               << flushList(reference.flushes) << "\n  bulk:     " << flushList(bulk.flushes);
    return ::testing::AssertionSuccess();
}

std::mt19937 rng(1843);

unsigned pick(unsigned n)
{
    return std::uniform_int_distribution<unsigned>(0, n - 1)(rng);
}

// Text for the encoders: runs of valid pairs of the variant, pairs with
// any trail byte, ASCII, tildes and escapes of the text's own, newlines.
std::string encoderInput(bool big5, std::size_t length)
{
    std::string t;
    while (t.size() < length) {
        switch (pick(8)) {
        case 0: case 1: t.append(pick(30), "abc 012"[pick(7)]); break;
        case 2: case 3: case 4:
            for (int n = (int)pick(30); n > 0; n--) {
                if (big5) {
                    unsigned trail = pick(157);
                    t += (char)(0xA1 + pick(94));
                    t += (char)(trail < 63 ? 0x40 + trail : 0xA1 + trail - 63);
                } else {
                    t += (char)(0xA1 + pick(93));
                    t += (char)(0xA1 + pick(94));
                }
            }
            break;
        case 5: t += (char)(0x80 + pick(128)); t += (char)pick(256); break;
        case 6: t += '~'; t += "~{}<>\na"[pick(7)]; break;
        default: t += "\n~\r"[pick(3)]; break;
        }
    }
    t.resize(length);
    return t;
}

// HZP text as the encoder writes it from random text, folded or not.
template <class Variant>
std::string wellFormed(std::size_t length, int maxlen)
{
    std::string text = encoderInput(!Variant::pairsFlipBit7, length);
    termStyle = maxlen != 0;
    MAXLEN = maxlen != 0 ? maxlen : 77;
    std::string hzp;
    Input in(text.data(), text.size());
    Output out(&hzp);
    filter<Variant>(in, out);
    out.flush();
    termStyle = 0;
    MAXLEN = 77;
    return hzp;
}

// Bytes of every kind a reader treats apart, dense in those that make and
// break escapes and pairs, in stretches that a bulk path may take whole.
std::string malformed(std::size_t length)
{
    static const char special[] = "~{}<>\n\r";
    std::string t;
    while (t.size() < length) {
        switch (pick(10)) {
        case 0: case 1: t += special[pick(7)]; break;
        case 2: t += '~'; t += special[pick(7)]; break;
        case 3: for (int n = (int)pick(40); n > 0; n--) t += (char)(0x21 + pick(0x5E)); break;
        case 4: t += "~{"; for (int n = (int)pick(20); n > 0; n--) t += (char)(0x21 + pick(0x5E)); break;
        case 5: t += "~>"[pick(2)]; t += "~<"[pick(2)]; break;
        case 6: t += (char)pick(0x21); break;
        case 7: t += (char)(0x7F + pick(0x81)); break;
        case 8: t.append(pick(20), "ab "[pick(3)]); break;
        default: t += (char)(0x21 + pick(0x5E)); break;
        }
    }
    t.resize(length);
    return t;
}

// Well-formed text with a few bytes changed: mostly what the fast cases
// take, broken where they least expect it.
template <class Variant>
std::string damaged(std::size_t length)
{
    std::string t = wellFormed<Variant>(length, pick(2) ? 0 : 7 + (int)pick(80));
    for (int n = (int)pick(6); n > 0 && !t.empty(); n--)
        t[pick((unsigned)t.size())] = "~{}<>\n\r \x80\x01!"[pick(11)];
    return t;
}

// How many inputs each test compares, fewer for the larger buffers, which
// need more prefixes to reach every offset.
int inputCount()
{
    return bufferSize <= 8 ? 60 : bufferSize <= 160 ? 20 : 200;
}

template <class Reader>
void compareBehindLetters(const std::string &text)
{
    std::size_t prefixes = bufferSize <= 160 ? bufferSize : 1;
    for (std::size_t j = 0; j < prefixes; j++)
        for (bool unbuffered : {false, true})
            ASSERT_TRUE(same<Reader>(std::string(j, 'a') + text, unbuffered)) << "behind " << j << " letters";
}

template <class Variant, class Reader>
void compareShortTexts()
{
    for (int i = 0; i < inputCount(); i++) {
        SCOPED_TRACE("input " + std::to_string(i));
        std::size_t length = pick(400);
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Reader>(wellFormed<Variant>(length, 0)));
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Reader>(wellFormed<Variant>(length, 7 + (int)pick(90))));
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Reader>(malformed(length)));
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Reader>(damaged<Variant>(length)));
    }
}

TEST(DecoderEquivalence, ShortTextsGb) { compareShortTexts<GbVariant, GbReader>(); }
TEST(DecoderEquivalence, ShortTextsBig5) { compareShortTexts<Big5Variant, Big5Reader>(); }

// Texts that span several buffers of the default size.
template <class Variant, class Reader>
void compareLongTexts()
{
    std::size_t length = 3 * bufferSize + 1000 < 300000 ? 3 * bufferSize + 1000 : 300000;
    for (const std::string &text : {wellFormed<Variant>(length, 0), wellFormed<Variant>(length, 77),
                                    malformed(length), damaged<Variant>(length)})
        for (bool unbuffered : {false, true})
            for (std::size_t j : {0, 1, 2, 3, 7, 15, 16, 17, 31, 32, 33})
                ASSERT_TRUE(same<Reader>(std::string(j, 'a') + text, unbuffered)) << "behind " << j << " letters";
}

TEST(DecoderEquivalence, LongTextsGb) { compareLongTexts<GbVariant, GbReader>(); }
TEST(DecoderEquivalence, LongTextsBig5) { compareLongTexts<Big5Variant, Big5Reader>(); }

// The benchmark mixes as their encoders write them, read by both readers.
TEST(DecoderEquivalence, CorpusTexts)
{
    for (const std::string &mix : corpus::mixes()) {
        std::string text = corpus::make(mix, bufferSize <= 160 ? 3000 : 40000, 11);
        std::string hzp;
        Input in(text.data(), text.size());
        Output out(&hzp);
        if (corpus::isBig5(mix))
            filter<Big5Variant>(in, out);
        else
            filter<GbVariant>(in, out);
        out.flush();
        SCOPED_TRACE(mix);
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<GbReader>(hzp));
        ASSERT_NO_FATAL_FAILURE(compareBehindLetters<Big5Reader>(hzp));
    }
}

// Every code of the grid in a run of each plane, where the last codes are
// past the plane, and in a GB run; after each code, one of the bytes that
// end a stretch of pairs.
TEST(DecoderEquivalence, EveryCode)
{
    for (const char *shift : {"~>", "~<", "~{"}) {
        std::string text = shift;
        for (int row = 0x21; row <= 0x7E; row++)
            for (int cell = 0x21; cell <= 0x7E; cell++)
                text += {(char)row, (char)cell};
        ASSERT_TRUE(same<Big5Reader>(text, false)) << shift;
        ASSERT_TRUE(same<GbReader>(text, false)) << shift;
        for (char end : {'~', '\n', ' ', '\x80'}) {
            std::string cut = shift;
            for (std::size_t i = 2; i + 1 < text.size(); i += 2)
                cut += text.substr(i, 2) + end + shift;
            ASSERT_TRUE(same<Big5Reader>(cut, false)) << shift << " " << escaped(std::string(1, end));
            ASSERT_TRUE(same<GbReader>(cut, false)) << shift << " " << escaped(std::string(1, end));
        }
    }
}

// With output to a terminal the reference runs, flushing at each newline.
TEST(DecoderEquivalence, LineBufferedOutput)
{
    const std::string text = "ab\n~{0!~}\ncd~\n";
    for (auto decoder : {decode<GbReader>, bulkDecode<GbReader>}) {
        Decoded d = decodeWith(decoder, text, false, true);
        EXPECT_TRUE(sameBytes("ab\n\xB0\xA1\ncd", d.text));
        if (bufferSize >= 16) {
            EXPECT_EQ((std::vector<std::size_t>{3, 6, 8}), d.flushes);
        }
    }
}

} // namespace
