// Converters that stop at problems: each kind of problem of each
// conversion as a table of the output before each stop, where the stop
// lies and what follows, the same on every kernel, for any cut of the
// input and any room, one byte included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hzp.h"
#include "tests/bytes.h"
#include "tests/kernels.h"
#include "tests/run.h"
#include "tests/unicode_units.h"

namespace {

// The output handed out since the stop before, and the problem the
// converter stopped at: its offset and length, and where `*in` was left,
// as an offset in the whole input.
struct Stop {
    std::string before;
    long long offset;
    std::size_t length;
    std::size_t in = 0;
};

struct Stopped {
    std::vector<Stop> stops;
    std::string rest; // the output after the last stop
    long long count = 0, first = -1;
    std::string wrong; // what broke the interface's rules, if anything
};

hzp_options stoppingOptions(const Conversion &s)
{
    hzp_options o = optionsOf(s);
    o.stop_at_problems = 1;
    return o;
}

/*
 * Converts `input` with a converter of `s` that stops at problems, in
 * stretches as `cut` cuts it, through the `rooms` in turn, as a caller
 * does: at each stop it notes the problem and calls again with the input
 * where `*in` was left.  The last stretch is given with `last`, or with
 * `lastApart` an empty call after it.
 */
Stopped runStopping(const Conversion &s, const std::string &input, Cut cut, const std::vector<std::size_t> &rooms,
                    bool lastApart = false)
{
    const hzp_options o = stoppingOptions(s);
    hzp_converter *c;
    Stopped r;
    if (hzp_open(&c, s.which, &o) != HZP_OK) {
        r.wrong = "no converter";
        return r;
    }
    const auto *data = reinterpret_cast<const unsigned char *>(input.data());
    std::vector<unsigned char> room;
    std::string text;
    std::size_t at = 0, stretch = cut.first, next = 0;
    std::size_t calls = 0;
    bool ended = false;
    while (!ended && r.wrong.empty()) {
        const std::size_t n0 = stretch < input.size() - at ? stretch : input.size() - at;
        const unsigned char *p = data + at;
        std::size_t n = n0;
        const bool last = at + n0 == input.size() && (!lastApart || n0 == 0);
        ended = last;
        for (;;) {
            const std::size_t size = rooms[next++ % rooms.size()];
            room.resize(size + 1);
            unsigned char *out = room.data();
            std::size_t left = size;
            const unsigned char *const callStart = p;
            const int result = hzp_convert(c, &p, &n, &out, &left, last);
            text.append(reinterpret_cast<const char *>(room.data()), size - left);
            long long offset;
            std::size_t length;
            hzp_get_problem(c, &offset, &length);
            if (++calls > 10 * input.size() + 1000) {
                r.wrong = "no progress";
                break;
            }
            if (result == HZP_PROBLEM) {
                const std::size_t in = (std::size_t)(p - data);
                const std::size_t start = (std::size_t)(callStart - data);
                if (in != ((std::size_t)offset > start ? (std::size_t)offset : start))
                    r.wrong = "*in not at the problem, nor at the call's start, at stop " +
                              std::to_string(r.stops.size());
                r.stops.push_back({text, offset, length, in});
                text.clear();
                continue;
            }
            if (offset != -1 || length != 0)
                r.wrong = "a problem told after a call that did not stop";
            if (result == HZP_OK)
                break;
            if (result != HZP_OUTPUT_FULL) {
                r.wrong = std::string("hzp_convert: ") + hzp_strerror(result);
                break;
            }
        }
        at += n0;
        stretch = at < input.size() ? cut.every : 0;
    }
    r.rest = text;
    hzp_report report;
    hzp_get_report(c, &report);
    r.count = report.count;
    r.first = report.first;
    hzp_close(c);
    return r;
}

std::string shown(const std::vector<Stop> &stops, const std::string &rest)
{
    std::string r;
    for (const Stop &s : stops)
        r += escaped(s.before) + " [" + std::to_string(s.offset) + "+" + std::to_string(s.length) + "] ";
    return r + escaped(rest);
}

// Succeeds when the conversion stopped where `stops` says, and gave `rest`
// after the last stop, and its report counts every stop.
::testing::AssertionResult stopsAre(const std::vector<Stop> &stops, const std::string &rest, const Stopped &r)
{
    if (!r.wrong.empty())
        return ::testing::AssertionFailure() << r.wrong;
    bool same = stops.size() == r.stops.size() && rest == r.rest;
    for (std::size_t i = 0; same && i < stops.size(); i++)
        same = stops[i].before == r.stops[i].before && stops[i].offset == r.stops[i].offset &&
               stops[i].length == r.stops[i].length;
    if (!same)
        return ::testing::AssertionFailure() << "expected " << shown(stops, rest) << "\n  got      "
                                             << shown(r.stops, r.rest);
    if (r.count != (long long)stops.size() || r.first != (stops.empty() ? -1 : stops[0].offset))
        return ::testing::AssertionFailure() << "report " << r.count << " from " << r.first;
    return ::testing::AssertionSuccess();
}

// Every kernel, the reference among them, that this machine runs.
std::vector<Kernel> everyKernel()
{
    std::vector<Kernel> all = {Kernel::Reference};
    for (Kernel k : kernelsHere())
        all.push_back(k);
    return all;
}

struct StopRow {
    const char *what;
    int conversion;
    std::string in;
    std::vector<Stop> stops;
    std::string rest;
    int maxlen = 0;
    int unitSize = 0;
};

// Each row on every kernel, in one stretch and cut into stretches of one
// and of two bytes, with ample room, room of one byte and of three.
void checkRows(const std::vector<StopRow> &rows)
{
    struct Way {
        Cut cut;
        std::vector<std::size_t> rooms;
        bool lastApart;
    };
    const std::vector<Way> ways = {{{}, {1 << 16}, false}, {{1, 1}, {1 << 16}, false}, {{2, 2}, {3}, true},
                                   {{}, {1}, true},        {{1, 1}, {1}, false},       {{3, 5}, {2, 4096}, true}};
    for (const StopRow &row : rows) {
        for (Kernel k : everyKernel()) {
            const Conversion s{row.conversion, row.maxlen, false, k, row.unitSize};
            for (const Way &way : ways) {
                EXPECT_TRUE(stopsAre(row.stops, row.rest, runStopping(s, row.in, way.cut, way.rooms, way.lastApart)))
                    << row.what << ": " << (row.in.size() <= 300 ? escaped(row.in) : std::to_string(row.in.size()) + " bytes")
                    << ", " << kernelName(k) << ", stretches of "
                    << way.cut.first << " then " << way.cut.every << ", room " << way.rooms[0]
                    << (way.lastApart ? ", last apart" : "");
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The readers: every malformed sequence is left out of the output, and the
// reading goes on after it as it would without the stop.

TEST(StopAtProblems, GbReader)
{
    const int r = HZP_HZP_TO_GB;
    checkRows({
        {"clean text gives no stop", r, "a~~b~{0!~}c", {}, "a~b\xB0\xA1" "c"},
        {"a '~' that makes no escape: the '~' alone", r, "a~xb", {{"a", 1, 1}}, "xb"},
        {"a '~' before a lead byte: two problems, one byte each", r, "~\xB0z", {{"", 0, 1}, {"", 1, 1}}, "z"},
        {"a lead byte outside a run", r, "a\xB0" "b", {{"a", 1, 1}}, "b"},
        {"both bytes of a GB character", r, "\xB0\xA1", {{"", 0, 1}, {"", 1, 1}}, ""},
        {"a newline in a run ends the run after the stop", r, "~{0!\n0!", {{"\xB0\xA1", 4, 1}}, "0!"},
        {"a carriage return in a run ends it too", r, "~{\r0!", {{"", 2, 1}}, "0!"},
        {"another non-pair byte in a run: the run goes on", r, "~{\x01" "0!~}", {{"", 2, 1}}, "\xB0\xA1"},
        {"a graphic byte before a newline: two problems", r, "~{0\nx", {{"", 2, 1}, {"", 3, 1}}, "x"},
        {"a graphic byte before a space, which is kept too", r, "~{0 !!", {{"", 2, 1}, {"", 3, 1}}, "\xA1\xA1"},
        {"a plane shift in a GB run: the '~' alone", r, "~{0!~>0!!", {{"\xB0\xA1", 4, 1}}, "\xBE\xB0\xA1\xA1"},
        {"a '~' held at the end", r, "ab~", {{"ab", 2, 1}}, ""},
        {"the first byte of a pair held at the end", r, "~{0", {{"", 2, 1}}, ""},
    });
}

TEST(StopAtProblems, Big5Reader)
{
    const int r = HZP_HZP_TO_BIG5;
    checkRows({
        {"clean text in both planes", r, "~>&#~<!#~}z", {}, "\xA4\x41\xC9\x42z"},
        {"a pair past the first plane: both bytes", r, "~>cm&#~}z", {{"", 2, 2}}, "\xA4\x41z"},
        {"the last pair of the first plane is no problem", r, "~>cl", {}, "\xC8\xFE"},
        {"a pair past the second plane", r, "a~<{3", {{"a", 3, 2}}, ""},
        {"a lead byte of Big5 outside a run, and the byte after it", r, "\xA4\x41", {{"", 0, 1}}, "A"},
        {"a byte 0x80..0xA0 or 0xFF outside a run is no problem", r, "\x80\xA0\xFF", {}, "\x80\xA0\xFF"},
                {"a '~{' in a Big5 run: the '~' alone, then a pair past the plane", r, "~>&#~{&",
         {{"\xA4\x41", 4, 1}, {"", 5, 2}}, ""},
        {"a newline in a run", r, "~<!#\n&#", {{"\xC9\x42", 4, 1}}, "&#"},
        {"a graphic byte held at the end", r, "~>&", {{"", 2, 1}}, ""},
    });
}

// ---------------------------------------------------------------------------
// The encoders: a character that will not read back is left out as its two
// pair bytes; the shift-in before it stays, and the run stays open.

TEST(StopAtProblems, GbEncoder)
{
    const int e = HZP_GB_TO_HZP;
    checkRows({
        {"clean text gives no stop", e, "a\xB0\xA1~b", {}, "a~{0!~}~~b"},
        {"a trail byte below 0xA1: the shift-in stays", e, "a\xB0\x41" "b", {{"a~{", 1, 2}}, "~}b"},
        {"a lead byte 0xFE, whose row is a '~'", e, "\xFE\xA1", {{"~{", 0, 2}}, "~}"},
        {"inside a run, the run goes on", e, "\xB0\xA1\xB0\x41\xB0\xA1", {{"~{0!", 2, 2}}, "0!~}"},
        {"after a lone '~', doubled before the shift-in", e, "~\x80\x80", {{"~~~{", 1, 2}}, "~}"},
        {"two in a row", e, "\x80\x41\x80\x42", {{"~{", 0, 2}, {"", 2, 2}}, "~}"},
        {"a lead byte at the end: one byte", e, "a\xB0", {{"a~{", 1, 1}}, "~}"},
        {"a lead byte at the end of a run", e, "\xB0\xA1\xB0", {{"~{0!", 2, 1}}, "~}"},
        // Folded at 7, a pair needs the column at 2 or less: the pair left
        // out takes no room, so the next one fits on the line.
        {"the pair left out takes no room on the line", e, "\xB0\x41\xB0\xA1\xB0\xA1", {{"~{", 0, 2}},
         "0!~}~\n~{0!~}", 7},
    });
}

TEST(StopAtProblems, Big5Encoder)
{
    const int e = HZP_BIG5_TO_HZP;
    checkRows({
        {"clean text in both planes", e, "\xA4\x41\xC9\x42", {}, "~>&#~<!#~}"},
        // The shift-in waits for the trail byte, and then stays.
        {"a trail byte below 0x40", e, "\xA4\x30z", {{"~>", 0, 2}}, "~}z"},
        {"a trail byte 0x7F..0xA0, in the second plane", e, "a\xC9\x80", {{"a~<", 1, 2}}, "~}"},
        {"in a run of the other plane: the shift-in stays", e, "\xA4\x41\xC9\x30\xC9\x42",
         {{"~>&#~<", 2, 2}}, "!#~}"},
        {"a lead byte at the end", e, "a\xA4", {{"a~>", 1, 1}}, "~}"},
    });
}

// The encoders from Unicode: a character that the table lacks, and each
// maximal subpart that is not UTF-8, is left out as its bytes of input;
// the run before it is closed, as the bytes kept there stand outside any.
TEST(StopAtProblems, UnicodeEncoders)
{
    const int gb = HZP_UTF8_TO_HZP_GB, big5 = HZP_UTF8_TO_HZP_BIG5;
    checkRows({
        // U+4E2D is GB D6D0, HZP "VP"; U+20AC is in neither table.
        {"clean text gives no stop", gb, "a\xE4\xB8\xAD~b", {}, "a~{VP~}~~b"},
        {"a character GB2312 lacks, after a run", gb, "\xE4\xB8\xAD\xE2\x82\xAC" "b", {{"~{VP~}", 3, 3}}, "b"},
        {"a four-byte character", gb, "a\xF0\x9F\x98\x80", {{"a", 1, 4}}, ""},
        {"after a lone '~', doubled", gb, "~\xE2\x82\xAC", {{"~~", 1, 3}}, ""},
        {"a maximal subpart, and a byte that begins none", gb, "a\xE4\xB8" "b\xFF", {{"a", 1, 2}, {"b", 4, 1}}, ""},
        {"a surrogate in UTF-8: three subparts of one byte", gb, "\xED\xA0\x80", {{"", 0, 1}, {"", 1, 1}, {"", 2, 1}},
         ""},
        {"an incomplete sequence at the end", gb, "\xE4\xB8\xAD\xE4\xB8", {{"~{VP~}", 3, 2}}, ""},
        // Folded at 7: the kept character takes no room, so "b" fits.
        {"the character left out takes no room on the line", gb, "abcd\xE2\x82\xAC" "e", {{"abcd", 4, 3}}, "e", 7},
        // U+4E42 is Big5 C940, in the second plane: "!!"; U+4E2D is A4A4: "&d".
        {"Big5, both planes around a stop", big5, "\xE4\xB9\x82\xE2\x82\xAC\xE4\xB8\xAD", {{"~<!!~}", 3, 3}},
         "~>&d~}"},
        {"units of two bytes: the problem is one unit", gb, units(U"\u4E2D\u20AC" "b", 2), {{"~{VP~}", 2, 2}}, "b",
         0, 2},
        {"units of four bytes: a value past U+10FFFF", gb, units(U"a\U0010FFFF", 4) + units({0x110000}, 4),
         {{"a", 4, 4}, {"", 8, 4}}, "", 0, 4},
        {"units of one byte: U+00FF", gb, units(U"\u00B0\u00FF", 1), {{"~{!c~}", 1, 1}}, "", 0, 1},
        {"an incomplete unit at the end", big5, units(U"a", 2) + "b", {{"a", 2, 1}}, "", 0, 2},
    });
}

// ---------------------------------------------------------------------------
// Where the stop leaves `*in`, and what it passes over after.

struct InRow {
    const char *what;
    int conversion;
    std::string in;
    std::size_t first; // the first stretch; the rest comes in one
    bool lastApart;    // `last` is given in an empty call after the input
    std::vector<Stop> stops;
    std::string rest;
};

TEST(StopAtProblems, FirstByteInAnEarlierCall)
{
    const std::vector<InRow> rows = {
        {"a '~' held from the call before: *in at the byte after it", HZP_HZP_TO_GB, "ab~xc", 3, false,
         {{"ab", 2, 1, 3}}, "xc"},
        {"a '~' of this call: *in at it", HZP_HZP_TO_GB, "ab~xc", 2, false, {{"ab", 2, 1, 2}}, "xc"},
        {"a pair whose first byte came before: *in at its second", HZP_HZP_TO_BIG5, "~>cm&#", 3, false,
         {{"", 2, 2, 3}}, "\xA4\x41"},
        {"a pair of this call: *in at its first byte", HZP_HZP_TO_BIG5, "~>cm&#", 2, false, {{"", 2, 2, 2}},
         "\xA4\x41"},
        {"a lead byte from the call before: *in at the trail byte", HZP_GB_TO_HZP, "a\xB0\x41z", 2, false,
         {{"a~{", 1, 2, 2}}, "~}z"},
        {"a Big5 lead byte from the call before", HZP_BIG5_TO_HZP, "\xA4\x30z", 1, false, {{"~>", 0, 2, 1}},
         "~}z"},
        {"a lead byte at the end, before a last call of its own", HZP_GB_TO_HZP, "a\xB0", SIZE_MAX, true,
         {{"a~{", 1, 1, 2}}, "~}"},
        {"a lead byte at the end, given with the last call", HZP_GB_TO_HZP, "a\xB0", SIZE_MAX, false,
         {{"a~{", 1, 1, 1}}, "~}"},
        {"a '~' at the end, given with the last call", HZP_HZP_TO_GB, "ab~", 2, false, {{"ab", 2, 1, 2}}, ""},
        {"a '~' at the end, before a last call of its own", HZP_HZP_TO_BIG5, "ab~", SIZE_MAX, true,
         {{"ab", 2, 1, 3}}, ""},
    };
    for (const InRow &row : rows) {
        for (Kernel k : everyKernel()) {
            const Stopped r = runStopping(Conversion{row.conversion, 0, false, k}, row.in, {row.first, SIZE_MAX},
                                          {1 << 16}, row.lastApart);
            ASSERT_TRUE(stopsAre(row.stops, row.rest, r)) << row.what << ", " << kernelName(k);
            for (std::size_t i = 0; i < row.stops.size(); i++)
                EXPECT_EQ(row.stops[i].in, r.stops[i].in) << row.what << ", " << kernelName(k);
        }
    }
}

// After a stop, the converter passes over the problem's bytes once they are
// given again, whatever the stretch they come in, and the problem is told
// by that call alone.
TEST(StopAtProblems, PassesOverTheProblemInPieces)
{
    hzp_converter *c;
    hzp_options o = stoppingOptions(reading(true));
    ASSERT_EQ(HZP_OK, hzp_open(&c, HZP_HZP_TO_BIG5, &o));
    const std::string input = "~>cm&#";
    const auto *p = reinterpret_cast<const unsigned char *>(input.data());
    unsigned char room[16];
    unsigned char *out = room;
    std::size_t n = input.size(), left = sizeof room;
    ASSERT_EQ(HZP_PROBLEM, hzp_convert(c, &p, &n, &out, &left, 0));
    EXPECT_EQ(4u, n);
    long long offset;
    std::size_t length;
    ASSERT_EQ(HZP_OK, hzp_get_problem(c, &offset, &length));
    EXPECT_EQ(2, offset);
    EXPECT_EQ(2u, length);
    // The two bytes of the pair, one at a time: both passed over.
    for (int i = 0; i < 2; i++) {
        std::size_t one = 1;
        ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &one, &out, &left, 0));
        ASSERT_EQ(HZP_OK, hzp_get_problem(c, &offset, &length));
        EXPECT_EQ(-1, offset);
        EXPECT_EQ(0u, length);
    }
    n = 2;
    ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &n, &out, &left, 1));
    EXPECT_TRUE(sameBytes("\xA4\x41", std::string(reinterpret_cast<char *>(room), sizeof room - left)));
    hzp_close(c);
}

// A stop waits until the output before it is all handed out: with no room,
// the call gives HZP_OUTPUT_FULL, and the problem comes with the call that
// takes the last of it.
TEST(StopAtProblems, OutputBeforeTheStopComesFirst)
{
    hzp_converter *c;
    hzp_options o = stoppingOptions(reading(false));
    ASSERT_EQ(HZP_OK, hzp_open(&c, HZP_HZP_TO_GB, &o));
    const std::string input = "abc~xd";
    const auto *p = reinterpret_cast<const unsigned char *>(input.data());
    std::size_t n = input.size();
    std::string text;
    int r;
    do {
        unsigned char one[1];
        unsigned char *out = one;
        std::size_t left = 0;
        r = hzp_convert(c, &p, &n, &out, &left, 1);
        ASSERT_EQ(HZP_OUTPUT_FULL, r);
        left = 1;
        out = one;
        r = hzp_convert(c, &p, &n, &out, &left, 1);
        text.append(reinterpret_cast<char *>(one), 1 - left);
    } while (r == HZP_OUTPUT_FULL);
    ASSERT_EQ(HZP_PROBLEM, r);
    EXPECT_EQ("abc", text);
    EXPECT_EQ(input.data() + 3, reinterpret_cast<const char *>(p));
    hzp_close(c);
}

// Long clean stretches between problems, so that the bulk paths take the
// input in chunks of every size between the stops.
TEST(StopAtProblems, FarApart)
{
    const std::string a(3000, 'a'), b(70000, 'b'), pairs = times("\xB0\xA1", 40000);
    checkRows({
        {"a reader", HZP_HZP_TO_GB, a + "~x" + b + "\xB0" + "cc", {{a, 3000, 1}, {"x" + b, 73002, 1}}, "cc"},
        {"an encoder", HZP_GB_TO_HZP, a + "\xB0\x41" + pairs + "\x80\x80" + "c",
         {{a + "~{", 3000, 2}, {times("0!", 40000), 83002, 2}}, "~}c"},
    });
}

// ---------------------------------------------------------------------------
// The one-call conversion and the rest of the interface.

TEST(StopAtProblems, ConvertBufferStopsAtTheFirst)
{
    const hzp_options o = stoppingOptions(reading(false));
    const std::string input = "ab~xc\xB0";
    unsigned char out[16];
    std::size_t size = sizeof out;
    hzp_report report;
    EXPECT_EQ(HZP_PROBLEM, hzp_convert_buffer(HZP_HZP_TO_GB, &o, reinterpret_cast<const unsigned char *>(input.data()),
                                              input.size(), out, &size, &report));
    EXPECT_TRUE(sameBytes("ab", std::string(reinterpret_cast<char *>(out), size)));
    EXPECT_EQ(1, report.count);
    EXPECT_EQ(2, report.first);
    // Room too small for the output before the stop.
    size = 1;
    EXPECT_EQ(HZP_OUTPUT_FULL, hzp_convert_buffer(HZP_HZP_TO_GB, &o,
                                                  reinterpret_cast<const unsigned char *>(input.data()), input.size(),
                                                  out, &size, &report));
    EXPECT_EQ(1u, size);
}

TEST(StopAtProblems, Interface)
{
    for (int conversion : {HZP_GB_TO_HZP, HZP_BIG5_TO_HZP, HZP_HZP_TO_GB, HZP_HZP_TO_BIG5}) {
        const hzp_options o = stoppingOptions(Conversion{conversion});
        hzp_converter *c;
        ASSERT_EQ(HZP_OK, hzp_open(&c, conversion, &o)) << conversion;
        long long offset = 0;
        std::size_t length = 7;
        EXPECT_EQ(HZP_OK, hzp_get_problem(c, &offset, &length));
        EXPECT_EQ(-1, offset);
        EXPECT_EQ(0u, length);
        EXPECT_EQ(HZP_ERR_NULL, hzp_get_problem(c, nullptr, &length));
        EXPECT_EQ(HZP_ERR_NULL, hzp_get_problem(c, &offset, nullptr));
        EXPECT_EQ(HZP_ERR_NULL, hzp_get_problem(nullptr, &offset, &length));
        // A reset forgets the stop, and what was to be passed over.
        const unsigned char text[] = "\xB0\x30";
        const unsigned char *p = text;
        std::size_t n = 2, left = 16;
        unsigned char room[16];
        unsigned char *out = room;
        EXPECT_EQ(HZP_PROBLEM, hzp_convert(c, &p, &n, &out, &left, 1)) << conversion;
        ASSERT_EQ(HZP_OK, hzp_reset(c));
        EXPECT_EQ(HZP_OK, hzp_get_problem(c, &offset, &length));
        EXPECT_EQ(-1, offset);
        p = text + 2;
        n = 0;
        EXPECT_EQ(HZP_OK, hzp_convert(c, &p, &n, &out, &left, 1)) << conversion;
        hzp_close(c);
    }
    EXPECT_STREQ("stopped at a problem", hzp_strerror(HZP_PROBLEM));
}

} // namespace
