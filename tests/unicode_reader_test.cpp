// The readers to Unicode on text worked by hand: each rule of the byte
// readers with its UTF-8 and its code units, what is malformed and what is
// written for it, on every kernel, cut into single bytes and with room of
// one byte; their stops at problems; and what the interface says of them.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "hzp.h"
#include "tests/bytes.h"
#include "tests/kernels.h"
#include "tests/unicode_reading.h"

namespace {

const int Gb = HZP_HZP_GB_TO_UTF8, Big5 = HZP_HZP_BIG5_TO_UTF8;

std::vector<Kernel> everyKernel()
{
    std::vector<Kernel> all = {Kernel::Reference};
    for (Kernel k : kernelsHere())
        all.push_back(k);
    return all;
}

// An input, its UTF-8 output and its code points, and what the report says.
struct Row {
    const char *what;
    int which;
    std::string in;
    std::string utf8;
    std::u32string units;
    long long count = 0, first = -1;
};

// 中 is GB D6D0, the pair "VP", and Big5 A4A4, "&d" in the first plane;
// 文 is GB CEC4, "ND", and Big5 A4E5, "'G"; 乂 is Big5 C940, "!!" in the
// second plane.
const std::string zhong = "\xE4\xB8\xAD", wen = "\xE6\x96\x87", yi = "\xE4\xB9\x82";

const std::vector<Row> rows = {
    {"ASCII is copied", Gb, "a b\n", "a b\n", U"a b\n"},
    {"a run of two pairs", Gb, "~{VPND~}", zhong + wen, U"\u4E2D\u6587"},
    {"text around a run", Gb, "a~{VPND~}b", "a" + zhong + wen + "b", U"a\u4E2D\u6587b"},
    {"the escapes: \"~~\" outside and in a run, a soft break", Gb, "~~~\n~{VP~~ND~}", "~" + zhong + "~" + wen,
     U"~\u4E2D~\u6587"},
    {"a GB pair with no character keeps its GB bytes", Gb, "~{*!~}", "\xAA\xA1", U"\xDCAA\xDCA1", 1, 2},
    {"an 8-bit byte outside a run", Gb, "a\xB0z", "a\xB0z", U"a\xDCB0z", 1, 1},
    {"every 8-bit byte outside a run, 0x80 and 0xFF too", Gb, "\x80\xFF", "\x80\xFF", U"\xDC80\xDCFF", 2, 0},
    {"8-bit bytes in a run are kept one by one", Gb, "~{\xD6\xD0~}", "\xD6\xD0", U"\xDCD6\xDCD0", 2, 2},
    {"a line end in a run is kept and ends it", Gb, "~{VP\nND", zhong + "\nND", U"\u4E2D\nND", 1, 4},
    {"a first byte before a space is kept alone, and the space too", Gb, "~{V ~}a", "V a", U"V a", 2, 2},
    {"'~' as the second byte of a pair, and a pair with no character after", Gb, "~{V~}a",
     "\xE7\xAD\x91\xFD\xE1", U"\u7B51\xDCFD\xDCE1", 1, 4},
    {"a first byte at the end is kept", Gb, "~{V", "V", U"V", 1, 2},
    {"a lone '~' is kept and the byte after it read afresh", Gb, "~x", "~x", U"~x", 1, 0},
    {"a run left open ends without complaint", Gb, "~{VP", zhong, U"\u4E2D"},
    {"a Big5 run of two pairs", Big5, "~>&d'G~}", zhong + wen, U"\u4E2D\u6587"},
    {"a shift-in changes the plane inside a run", Big5, "~>&d~<!!~}", zhong + yi, U"\u4E2D\u4E42"},
    {"a Big5 pair with no character keeps its Big5 bytes", Big5, "~>%b~}", "\xA3\xE1", U"\xDCA3\xDCE1", 1, 2},
    {"a pair past the plane's last keeps its own bytes", Big5, "~<{3~}", "{3", U"{3", 1, 2},
    {"every 8-bit byte outside a Big5 run, not just lead bytes", Big5, "\x80\xA0\xA4", "\x80\xA0\xA4",
     U"\xDC80\xDCA0\xDCA4", 3, 0},
    {"\"~{\" is no Big5 shift-in", Big5, "~{&d", "~{&d", U"~{&d", 1, 0},
};

// Rows long enough for the block kernels: runs of a hundred pairs with a
// pair that has no character, a line end and 8-bit bytes among them.
std::string times(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

std::u32string times(const std::u32string &s, int n)
{
    std::u32string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

const std::vector<Row> longRows = {
    {"long GB runs", Gb, "ab~{" + times("VPND", 50) + "*!" + times("ND", 30) + "\nVP~{" + times("VP", 40) + "~}z\xB0",
     "ab" + times(zhong + wen, 50) + "\xAA\xA1" + times(wen, 30) + "\nVP" + times(zhong, 40) + "z\xB0",
     U"ab" + times(U"\u4E2D\u6587", 50) + U"\xDCAA\xDCA1" + times(U"\u6587", 30) + U"\nVP" + times(U"\u4E2D", 40) +
         U"z\xDCB0",
     3, 204},
    {"long Big5 runs in both planes", Big5, times("~>&d'G~<!!", 30) + "~<{3" + times("!!", 50) + "~}" + times("x", 70),
     times(zhong + wen + yi, 30) + "{3" + times(yi, 50) + times("x", 70),
     times(U"\u4E2D\u6587\u4E42", 30) + U"{3" + times(U"\u4E42", 50) + times(U"x", 70), 1, 302},
};

TEST(UnicodeReader, RowsOnEveryKernelCutAndUnit)
{
    const std::vector<std::pair<Cut, std::vector<std::size_t>>> ways = {
        {{}, {1 << 16}}, {{1, 1}, {1 << 16}}, {{}, {1}}, {{1, 1}, {1}}, {{2, 3}, {3, 5}}};
    std::vector<Row> all = rows;
    all.insert(all.end(), longRows.begin(), longRows.end());
    for (const Row &row : all)
        for (int unit : readerUnitSizes)
            for (Kernel k : everyKernel())
                for (const auto &way : ways) {
                    const Ran r = readUnicode({row.which, unit, k}, row.in, way.first, way.second);
                    const std::string expected = unit == 0 ? row.utf8 : unitsOf(row.units, unit);
                    EXPECT_TRUE(sameBytes(expected, r.text))
                        << row.what << ", unit " << unit << ", " << kernelName(k) << ", stretches of " << way.first.first
                        << ", room " << way.second[0];
                    EXPECT_EQ(row.count, r.count) << row.what;
                    EXPECT_EQ(row.first, r.first) << row.what;
                }
}

// What a converter that stops at problems gives: the output before each
// stop, each problem as offset+length, and the rest.
struct StopRow {
    const char *what;
    int which;
    std::string in;
    std::vector<std::string> before;
    std::vector<long long> offsets;
    std::vector<std::size_t> lengths;
    std::string rest;
};

TEST(UnicodeReader, StopsAtEachProblem)
{
    const std::vector<StopRow> stopRows = {
        {"clean text", Gb, "a~{VP~}", {}, {}, {}, "a" + zhong},
        {"a pair with no character, then an 8-bit byte", Gb, "a~{VP*!ND~}\xB0z", {"a" + zhong, wen}, {5, 11},
         {2, 1}, "z"},
        {"a first byte that makes no pair, and the line end after it read afresh", Gb, "~{V\nVP", {"", ""},
         {2, 3}, {1, 1}, "VP"},
        {"a first byte at the end of input", Gb, "~{VPN", {zhong}, {4}, {1}, ""},
        {"a Big5 pair past the plane", Big5, "~<!!{3~}", {yi}, {4}, {2}, ""},
        {"an 8-bit byte outside a Big5 run", Big5, "\xA0!", {""}, {0}, {1}, "!"},
    };
    const std::vector<std::pair<Cut, std::vector<std::size_t>>> ways = {
        {{}, {1 << 16}}, {{1, 1}, {1 << 16}}, {{}, {1}}, {{1, 1}, {1}}, {{2, 2}, {3}}};
    for (const StopRow &row : stopRows)
        for (Kernel k : everyKernel())
            for (const auto &way : ways) {
                const UnicodeStops r = readStopping({row.which, 0, k}, row.in, way.first, way.second);
                EXPECT_EQ("", r.wrong) << row.what;
                EXPECT_EQ(row.before, r.before) << row.what << ", " << kernelName(k);
                EXPECT_EQ(row.offsets, r.offsets) << row.what << ", " << kernelName(k);
                EXPECT_EQ(row.lengths, r.lengths) << row.what << ", " << kernelName(k);
                EXPECT_TRUE(sameBytes(row.rest, r.rest)) << row.what << ", " << kernelName(k);
            }
}

// A stop takes back what the reference wrote for the problem, whatever
// its size in units.
TEST(UnicodeReader, StopsInUnits)
{
    for (int unit : {2, 4}) {
        const UnicodeStops r = readStopping({Gb, unit}, "~{VP*!ND~}\xB0z", {1, 1}, {1});
        EXPECT_EQ(std::vector<std::string>({unitsOf(U"\u4E2D", unit), unitsOf(U"\u6587", unit)}), r.before);
        EXPECT_EQ(std::vector<long long>({4, 10}), r.offsets);
        EXPECT_EQ(std::vector<std::size_t>({2, 1}), r.lengths);
        EXPECT_EQ(unitsOf(U"z", unit), r.rest);
    }
}

TEST(UnicodeReader, MaxOutputBoundsTheWorstText)
{
    hzp_options o;
    hzp_options_init(&o);
    EXPECT_EQ(15u, hzp_max_output(Gb, &o, 10));
    EXPECT_EQ(16u, hzp_max_output(Gb, &o, 11));
    o.unit_size = 2;
    EXPECT_EQ(22u, hzp_max_output(Big5, &o, 11));
    o.unit_size = 4;
    EXPECT_EQ(44u, hzp_max_output(Big5, &o, 11));
    EXPECT_EQ(SIZE_MAX, hzp_max_output(Gb, &o, SIZE_MAX / 2));
    o.unit_size = 1;
    EXPECT_EQ(0u, hzp_max_output(Gb, &o, 11)); // a reader takes no units of one byte

    // A run of pairs that each give three bytes, the most the bound allows,
    // after an odd byte: the buffer of the bound's size takes it exactly.
    std::string in = "a~{";
    for (int i = 0; i < 40; i++)
        in += "VP";
    hzp_options_init(&o);
    std::vector<unsigned char> out(hzp_max_output(Gb, &o, in.size()));
    std::size_t length = out.size();
    ASSERT_EQ(HZP_OK, hzp_convert_buffer(Gb, &o, reinterpret_cast<const unsigned char *>(in.data()), in.size(),
                                         out.data(), &length, nullptr));
    EXPECT_EQ(1u + 40 * 3, length);
}

TEST(UnicodeReader, CutIsTheReadersAndTakesUtf8Only)
{
    const std::string block = "~{VP\nND~}\nab";
    const auto *b = reinterpret_cast<const unsigned char *>(block.data());
    hzp_options o;
    hzp_options_init(&o);
    for (int which : unicodeReaders) {
        std::size_t cut = 99;
        EXPECT_EQ(HZP_OK, hzp_find_cut(which, &o, b, block.size(), &cut));
        EXPECT_EQ(10u, cut);
        for (int unit : {2, 4}) {
            o.unit_size = unit;
            EXPECT_EQ(HZP_ERR_OPTION, hzp_find_cut(which, &o, b, block.size(), &cut));
            EXPECT_EQ(0u, cut);
            o.unit_size = 0;
        }
    }
}

TEST(UnicodeReader, OptionsOfAReader)
{
    hzp_options o;
    hzp_options_init(&o);
    hzp_converter *c;
    o.unit_size = 1;
    EXPECT_EQ(HZP_ERR_OPTION, hzp_open(&c, Gb, &o));
    o.unit_size = 3;
    EXPECT_EQ(HZP_ERR_OPTION, hzp_open(&c, Big5, &o));
    hzp_options_init(&o);
    o.fold = 1;
    EXPECT_EQ(HZP_ERR_OPTION, hzp_open(&c, Gb, &o));
}

/*
 * A stream's place as the Python incremental decoder keeps it: the run
 * from hzp_get_state() and the bytes it holds, given to a fresh converter
 * put in that run with hzp_set_shift(), which must go on as the first
 * would have, at every cut of the input, for every unit size.
 */
TEST(UnicodeReader, PlaceRestoredFromTheState)
{
    const std::vector<std::pair<int, std::string>> inputs = {
        {Gb, "a~{VP*!N\nD~~~}b~{V\xB0P~x"}, {Big5, "~>&d'G~<!!{3~>%b\n\xA4~~z~<!"}};
    for (const auto &[which, in] : inputs)
        for (int unit : readerUnitSizes) {
            const UnicodeReading s{which, unit};
            const std::string whole = readUnicode(s, in).text;
            for (std::size_t cut = 0; cut <= in.size(); cut++) {
                const hzp_options o = optionsOf(s);
                hzp_converter *c;
                ASSERT_EQ(HZP_OK, hzp_open(&c, which, &o));
                std::vector<unsigned char> room(4 * in.size() + 64);
                const auto *p = reinterpret_cast<const unsigned char *>(in.data());
                std::size_t left = cut, roomLeft = room.size();
                unsigned char *out = room.data();
                ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &left, &out, &roomLeft, 0));
                std::string text(reinterpret_cast<const char *>(room.data()), (std::size_t)(out - room.data()));
                int shift;
                std::size_t held;
                ASSERT_EQ(HZP_OK, hzp_get_state(c, &shift, &held));
                hzp_close(c);
                ASSERT_LE(held, cut);
                ASSERT_EQ(HZP_OK, hzp_open(&c, which, &o));
                ASSERT_EQ(HZP_OK, hzp_set_shift(c, shift));
                p = reinterpret_cast<const unsigned char *>(in.data()) + cut - held;
                left = in.size() - cut + held;
                out = room.data();
                roomLeft = room.size();
                ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &left, &out, &roomLeft, 1));
                text.append(reinterpret_cast<const char *>(room.data()), (std::size_t)(out - room.data()));
                hzp_close(c);
                EXPECT_TRUE(sameBytes(whole, text)) << "cut at " << cut << ", unit " << unit;
            }
        }
}

} // namespace
