// The UTF-8 helpers of common/unicode.h.  The steps of readUtf8 are the
// maximal-subpart rule worked by hand on each input, and agree with Python's
// bytes.decode("utf-8", "replace"), where each failing step is one U+FFFD,
// and with its incremental decoder, which holds back the bytes of an
// incomplete step at the end.  (That decoder also holds back ED A0..BF at
// the end, which only "surrogatepass" could take; as it is no well-formed
// UTF-8, here it fails at once, and the characters are the same.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "tests/bytes.h"

namespace {

struct Step {
    int length;
    char32_t code; // for a valid step
    bool valid, complete;
};

constexpr bool V = true, X = false; // valid or failing
constexpr bool C = true, H = false; // complete, or held for more input

std::string stepsText(const std::vector<Step> &steps)
{
    std::string r;
    char tmp[40];
    for (const Step &s : steps) {
        if (s.valid)
            std::snprintf(tmp, sizeof tmp, " %d:U+%04X", s.length, (unsigned)s.code);
        else
            std::snprintf(tmp, sizeof tmp, " %d:%s", s.length, s.complete ? "bad" : "held");
        r += tmp;
    }
    return r;
}

// The steps that readUtf8 takes through the whole input, up to an
// incomplete one.
std::vector<Step> walk(const std::string &in)
{
    std::vector<Step> steps;
    const unsigned char *p = (const unsigned char *)in.data();
    std::size_t left = in.size();
    while (left) {
        Utf8Step s = readUtf8(p, left);
        steps.push_back({s.length, s.valid ? s.code : 0, s.valid, s.complete});
        if (!s.complete || s.length < 1 || (std::size_t)s.length > left)
            break;
        p += s.length;
        left -= s.length;
    }
    return steps;
}

TEST(Utf8, Read)
{
    struct Row {
        std::string in;
        std::vector<Step> steps;
        const char *what;
    } rows[] = {
        // Well-formed, at the edges of each length and of each narrowed range.
        {"A\x7F", {{1, 'A', V, C}, {1, 0x7F, V, C}}, "ASCII"},
        {"\xC2\x80\xDF\xBF", {{2, 0x80, V, C}, {2, 0x7FF, V, C}}, "two bytes"},
        {"\xE0\xA0\x80\xE4\xB8\xAD", {{3, 0x800, V, C}, {3, 0x4E2D, V, C}}, "three bytes"},
        {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", {{3, 0xD7FF, V, C}, {3, 0xE000, V, C}, {3, 0xFFFF, V, C}},
         "around the surrogates"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {{4, 0x10000, V, C}, {4, 0x10FFFF, V, C}}, "four bytes"},
        // Overlongs: C0 and C1 never begin a sequence; after E0 and F0 the
        // byte below the range ends the subpart at the lead.
        {"\xC0\x80", {{1, 0, X, C}, {1, 0, X, C}}, "overlong, two bytes"},
        {"\xC1\xBF", {{1, 0, X, C}, {1, 0, X, C}}, "overlong, C1"},
        {"\xE0\x80\x80", {{1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}}, "overlong, three bytes"},
        {"\xE0\x9F\xBF", {{1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}}, "overlong, the last of three bytes"},
        {"\xF0\x8F\xBF\xBF", {{1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}}, "overlong, four bytes"},
        // Surrogates and past U+10FFFF.
        {"\xED\xA0\x80", {{1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}}, "surrogate"},
        {"\xED\xBF\xBF", {{1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}}, "last surrogate"},
        {"\xF4\x90\x80\x80", {{1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}}, "U+110000"},
        {"\xF5\x80\x80\x80", {{1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}}, "lead F5"},
        {"\xF8\x88\x80\x80\x80", {{1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}, {1, 0, X, C}},
         "five-byte form"},
        {"\xFE\xFF", {{1, 0, X, C}, {1, 0, X, C}}, "FE and FF"},
        // Continuation bytes with no lead.
        {"\x80", {{1, 0, X, C}}, "a continuation byte alone"},
        {"\xBF\x80"
         "A", {{1, 0, X, C}, {1, 0, X, C}, {1, 'A', V, C}}, "continuation bytes, then ASCII"},
        {"\xE4\xB8\xAD\x80", {{3, 0x4E2D, V, C}, {1, 0, X, C}}, "one continuation byte too many"},
        // A sequence cut short by a byte that does not continue it fails
        // with the bytes that fit; that byte begins the next step.
        {"\xC2"
         "A",
         {{1, 0, X, C}, {1, 'A', V, C}},
         "two bytes, cut by ASCII"},
        {"\xE4\xB8"
         "A",
         {{2, 0, X, C}, {1, 'A', V, C}},
         "three bytes, cut by ASCII"},
        {"\xF0\x9F\x98"
         "A",
         {{3, 0, X, C}, {1, 'A', V, C}},
         "four bytes, cut by ASCII"},
        {"\xE4\xB8\xE4\xB8\xAD", {{2, 0, X, C}, {3, 0x4E2D, V, C}}, "cut by the lead of a sequence"},
        {"\xF1\x80\x80\xC2\x80", {{3, 0, X, C}, {2, 0x80, V, C}}, "cut by a two-byte sequence"},
        // The input ends where a sequence could still go on: held.
        {"\xC2", {{1, 0, X, H}}, "two bytes, one there"},
        {"\xE4\xB8", {{2, 0, X, H}}, "three bytes, two there"},
        {"\xF0\x9F\x98", {{3, 0, X, H}}, "four bytes, three there"},
        {"\xF4\x8F", {{2, 0, X, H}}, "the last plane's lead and a fitting byte"},
        {"A\xE0", {{1, 'A', V, C}, {1, 0, X, H}}, "ASCII, then a lead"},
        // ... but not where no byte could make it well formed.
        {"\xE0\x9F", {{1, 0, X, C}, {1, 0, X, C}}, "overlong at the end"},
        {"\xED\xA0", {{1, 0, X, C}, {1, 0, X, C}}, "surrogate at the end"},
        {"\xF4\x90", {{1, 0, X, C}, {1, 0, X, C}}, "past U+10FFFF at the end"},
        {"\xF5", {{1, 0, X, C}}, "F5 at the end"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.what) + ": input " + escaped(r.in));
        EXPECT_EQ(stepsText(r.steps), stepsText(walk(r.in)));
    }
}

// Every code point's UTF-8 form, written and read back; the surrogates,
// written in the generalized form, read back as three failing bytes.
TEST(Utf8, WriteAndReadEveryCodePoint)
{
    unsigned char o[8];
    for (char32_t c = 0; c <= 0x10FFFF; c++) {
        std::memset(o, 0xAA, sizeof o);
        int n = writeUtf8(c, o);
        ASSERT_EQ(utf8Length(c), n) << std::hex << (unsigned)c;
        ASSERT_EQ(0xAA, o[n]) << std::hex << (unsigned)c;
        Utf8Step s = readUtf8(o, n);
        bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        if (surrogate) {
            ASSERT_TRUE(!s.valid && s.complete && s.length == 1) << std::hex << (unsigned)c;
        } else {
            ASSERT_TRUE(s.valid && s.complete && s.length == n && s.code == c) << std::hex << (unsigned)c;
            // The same bytes one short are held, not failed.
            if (n > 1) {
                Utf8Step held = readUtf8(o, n - 1);
                ASSERT_TRUE(!held.complete && held.length == n - 1) << std::hex << (unsigned)c;
            }
        }
    }
}

// The bytes at the edges of each length, as Python's
// chr(c).encode("utf-8", "surrogatepass") gives them.
TEST(Utf8, Write)
{
    struct Row {
        char32_t code;
        std::string out;
    } rows[] = {
        {0, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x4E2D, "\xE4\xB8\xAD"},
        {0xD800, "\xED\xA0\x80"},
        {0xDFFF, "\xED\xBF\xBF"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Row &r : rows) {
        unsigned char o[4];
        int n = writeUtf8(r.code, o);
        EXPECT_TRUE(sameBytes(r.out, std::string((const char *)o, n))) << std::hex << (unsigned)r.code;
    }
}

// A unit at an odd address, in the machine's order, and nothing written
// past its size.
TEST(Utf8, Units)
{
    struct Row {
        int size;
        char32_t code;
    } rows[] = {{1, 0xE9}, {2, 0x4E2D}, {2, 0xDC80}, {4, 0x1F600}, {4, 0x10FFFF}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.size);
        unsigned char buffer[8];
        std::memset(buffer, 0xAA, sizeof buffer);
        storeUnit(buffer + 1, r.size, r.code);
        EXPECT_EQ(0xAA, buffer[0]);
        EXPECT_EQ(0xAA, buffer[1 + r.size]);
        EXPECT_EQ(r.code, loadUnit(buffer + 1, r.size));
        std::uint32_t wide = r.code;
        std::uint16_t narrow = (std::uint16_t)r.code;
        const void *expected = r.size == 4 ? (const void *)&wide : r.size == 2 ? (const void *)&narrow : nullptr;
        if (expected) {
            EXPECT_EQ(0, std::memcmp(buffer + 1, expected, r.size));
        }
    }
}

} // namespace
