// The bulk encoders from Unicode, with every kernel this machine runs,
// against their reference, through the library's interface: the same
// bytes for every input, unit size and setting, handed out alike at the
// end of every stretch of input and every call, and the same report; and
// with a converter that stops at problems, the same stops.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "hzp.h"
#include "tests/bytes.h"
#include "tests/kernels.h"
#include "tests/random_unicode.h"
#include "tests/run.h"

namespace {

// How each kernel's run differs from the reference's, or "".
std::string differs(const Ran &ref, const Ran &r)
{
    // The bytes are compared first, so a run that differs in several ways is reported by its
    // output.
    if (ref.text != r.text)
        return "other bytes";
    // Two runs can write the same bytes in all and still hand them out at different stretches,
    // which only the marks show.
    if (ref.marks != r.marks)
        return "other bytes handed out at the end of a stretch";
    // Both halves of the report have to match: two problems from offset 5 against one from offset
    // 5 gives "another report: 2 from 5 instead of 1 from 5".
    if (ref.count != r.count || ref.first != r.first)
        return "another report: " + std::to_string(r.count) + " from " + std::to_string(r.first) + " instead of " +
               std::to_string(ref.count) + " from " + std::to_string(ref.first);
    return "";
}

// Every kernel on `text` against the reference, with the input cut as
// `cut` and the rooms in turn.
::testing::AssertionResult kernelsAgree(Conversion s, const std::string &text, Cut cut,
                                        const std::vector<std::size_t> &rooms)
{
    // `s` is a copy, so whatever kernel the caller put in it is replaced here and in the loop
    // below.
    s.kernel = Kernel::Reference;
    // The reference gets the same cut and rooms as the kernels, as the marks depend on where the
    // stretches end.
    const Ran ref = convert(s, text, cut, rooms);
    for (Kernel k : kernelsHere()) {
        s.kernel = k;
        const Ran r = convert(s, text, cut, rooms);
        const std::string wrong = differs(ref, r);
        if (wrong.empty())
            continue;
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        // When the bytes differ, the message of sameBytes() is kept as the start of the failure;
        // the settings that reproduce the run follow it.
        if (r.text != ref.text)
            failure = sameBytes(ref.text, r.text);
        return failure << "the " << kernelName(k) << " kernel: " << wrong << "; conversion " << s.which << ", unit "
                       << s.unitSize << ", maxlen " << s.maxlen << (s.literal ? ", -l" : "") << ", stretches of "
                       << cut.first << " then " << cut.every << ", room " << rooms[0] << ", input "
                       << (text.size() <= 300 ? escaped(text) : std::to_string(text.size()) + " bytes");
    }
    return ::testing::AssertionSuccess();
}

// One way to feed the input and to take the output: where the stretches end, and the sizes of the
// output rooms, used in turn.
struct Way {
    Cut cut;
    std::vector<std::size_t> rooms;
};

const std::vector<Way> &ways()
{
    // In {{3, 7}, {1}} the first stretch is 3 bytes and the later ones 7, with room for a single
    // byte at a time. Unequal first stretches move the later boundaries off multiples of the
    // stretch size.
    static const std::vector<Way> all = {
        {{}, {std::size_t(1) << 20}}, {{1, 1}, {1 << 16}}, {{3, 7}, {1}},          {{5, 5}, {2, 3, 100}},
        {{17, 17}, {4096}},          {{64, 33}, {5000}},  {{1000, 4099}, {1 << 16}}, {{2, 4096}, {2000, 1, 3000}},
    };
    return all;
}

// The parameter is the unit size; 0 stands for UTF-8 input.
class UnicodeEquivalence : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(UnitSizes, UnicodeEquivalence, ::testing::Values(0, 1, 2, 4),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "unit" + std::to_string(info.param);
                         });

TEST_P(UnicodeEquivalence, RandomText)
{
    const int unit = GetParam();
    for (bool big5 : {false, true}) {
        // Each unit size and table has a seed of its own: 100 and 101 for UTF-8, up to 108 and 109
        // for units of four bytes. A failure therefore comes back on the next run.
        RandomUnicode random(100 + unit * 2 + big5);
        const int conversion = big5 ? HZP_UTF8_TO_HZP_BIG5 : HZP_UTF8_TO_HZP_GB;
        for (int i = 0; i < 12; i++) {
            const std::string text = random.input(50 + random.pick(i < 8 ? 400 : 6000), unit, big5);
            // 0 leaves the output unfolded, while INT_MAX folds at a length that no text here
            // reaches. With both settings of `literal` and the eight ways, each text is compared
            // 112 times per kernel.
            for (int maxlen : {0, 7, 8, 9, 13, 77, INT_MAX})
                for (bool literal : {false, true})
                    for (const Way &way : ways())
                        ASSERT_TRUE(kernelsAgree({conversion, maxlen, literal, Kernel::Reference, unit}, text,
                                                 way.cut, way.rooms))
                            << "text " << i;
        }
    }
}

// Long clean text, where the chunks do all the work: prose of the
// benchmark mixes as UTF-8, or as units of two or four bytes.
TEST_P(UnicodeEquivalence, CleanText)
{
    // A unit of one byte holds nothing past U+00FF, so it can't carry this prose; that parameter
    // runs with units of two bytes instead.
    const int unit = GetParam() == 1 ? 2 : GetParam();
    for (bool big5 : {false, true}) {
        RandomUnicode random(200 + big5);
        std::u32string text;
        while (text.size() < 40000) {
            // A stretch has 0 to 299 characters of the table before ASCII or a line end closes it,
            // so runs of many lengths occur.
            for (int n = (int)random.pick(300); n > 0; n--)
                text += random.tableCharacter(big5);
            text += random.pick(3) ? U"abc, def " : U"\n";
        }
        std::string in;
        if (unit == 0) {
            for (char32_t c : text) {
                unsigned char b[4];
                // writeUtf8() fills `b` while the arguments are evaluated, before append() reads
                // it, in whichever order they are taken.
                in.append(reinterpret_cast<const char *>(b), (std::size_t)writeUtf8(c, b));
            }
        } else {
            in = units(text, unit);
        }
        const int conversion = big5 ? HZP_UTF8_TO_HZP_BIG5 : HZP_UTF8_TO_HZP_GB;
        for (int maxlen : {0, 7, 77})
            for (const Way &way : ways())
                ASSERT_TRUE(kernelsAgree({conversion, maxlen, false, Kernel::Reference, unit}, in, way.cut, way.rooms));
    }
}

// The converters that stop at problems: the stops, their offsets and the
// output between them, the same on every kernel as on the reference.
struct Stops {
    std::string text; // the output, with each stop marked in it
    long long count = 0;
};

// Converts `input` in stretches of `stretch` bytes, emptying the room after every call, and writes
// each stop into the text at the point of output where it happened. One comparison of texts then
// covers output, stops and their order.
Stops runStopping(const Conversion &s, const std::string &input, std::size_t stretch, std::size_t roomSize)
{
    hzp_options o = optionsOf(s);
    o.stop_at_problems = 1;
    hzp_converter *c;
    Stops r;
    if (hzp_open(&c, s.which, &o) != HZP_OK)
        return r;
    const auto *data = reinterpret_cast<const unsigned char *>(input.data());
    std::vector<unsigned char> room(roomSize);
    std::size_t at = 0;
    for (;;) {
        // Comparing with what remains, rather than adding to `at`, lets SIZE_MAX mean the whole
        // input without overflow.
        const std::size_t n0 = stretch < input.size() - at ? stretch : input.size() - at;
        const unsigned char *p = data + at;
        std::size_t n = n0;
        // Empty input makes the first stretch the last one, so the converter still gets its final
        // call.
        const bool last = at + n0 == input.size();
        for (;;) {
            unsigned char *out = room.data();
            std::size_t left = roomSize;
            const int result = hzp_convert(c, &p, &n, &out, &left, last);
            r.text.append(reinterpret_cast<const char *>(room.data()), roomSize - left);
            if (result == HZP_PROBLEM) {
                long long offset;
                std::size_t length;
                hzp_get_problem(c, &offset, &length);
                // `p` points into the whole input, so the last number is how far the converter had
                // read when it stopped, counted from the start of the input.
                r.text += "[" + std::to_string(offset) + "+" + std::to_string(length) + " at " +
                          std::to_string(p - data) + "]";
                // The next call goes on from the `p` and `n` that the stop left, with the room
                // empty again.
                continue;
            }
            if (result == HZP_OK)
                break;
            // A full room is no error: the loop calls again with the same stretch.
            if (result != HZP_OUTPUT_FULL) {
                r.text += "[error]";
                break;
            }
        }
        at += n0;
        if (last)
            break;
    }
    hzp_report report;
    hzp_get_report(c, &report);
    r.count = report.count;
    hzp_close(c);
    return r;
}

TEST_P(UnicodeEquivalence, StopAtProblems)
{
    const int unit = GetParam();
    for (bool big5 : {false, true}) {
        RandomUnicode random(300 + unit * 2 + big5);
        const int conversion = big5 ? HZP_UTF8_TO_HZP_BIG5 : HZP_UTF8_TO_HZP_GB;
        for (int i = 0; i < 10; i++) {
            const std::string text = random.input(100 + random.pick(i < 6 ? 300 : 5000), unit, big5);
            for (int maxlen : {0, 7, 77}) {
                for (std::size_t stretch : {std::size_t(1), std::size_t(3), std::size_t(300), SIZE_MAX}) {
                    for (std::size_t room : {std::size_t(1), std::size_t(7), std::size_t(5000)}) {
                        // Texts with an odd index run with literal tildes, the others without.
                        Conversion s{conversion, maxlen, i % 2 == 1, Kernel::Reference, unit};
                        const Stops ref = runStopping(s, text, stretch, room);
                        for (Kernel k : kernelsHere()) {
                            s.kernel = k;
                            const Stops r = runStopping(s, text, stretch, room);
                            ASSERT_TRUE(sameBytes(ref.text, r.text))
                                << kernelName(k) << ", text " << i << ", maxlen " << maxlen << ", stretch " << stretch
                                << ", room " << room;
                            ASSERT_EQ(ref.count, r.count);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
