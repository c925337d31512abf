// The bulk readers to Unicode, with every kernel this machine runs, against
// the reference, through the library's interface: the same bytes, the same
// count of malformed sequences and the same first offset, handed out alike
// at the end of every stretch of input, for every unit size, any cut of the
// input and any room; and, stopping at problems, the same stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/corpus.h"
#include "tests/bytes.h"
#include "tests/hzp_text.h"
#include "tests/kernels.h"
#include "tests/random_text.h"
#include "tests/unicode_hzp_text.h"
#include "tests/unicode_reading.h"

namespace {

// The stretch sizes: a few bytes, an SSE2 block and a bit more, a window
// and the bytes past it that a window reads, and one far past any.
#ifndef HZP_NO_SIMD
const std::vector<std::size_t> sizes = {1, 2, 3, 5, 16, 17, 65, 97, 159, 131072};
#else
const std::vector<std::size_t> sizes = {1, 17, 131072};
#endif

// Why the run of `k` differs from the reference's with the same cut and
// rooms, or "".
std::string differs(const Ran &ref, const Ran &r)
{
    if (r.text != ref.text) {
        const auto verdict = sameBytes(ref.text, r.text);
        return std::string("other bytes: ") + verdict.message();
    }
    if (r.marks != ref.marks)
        return "other output handed out at the end of a stretch";
    if (r.count != ref.count || r.first != ref.first)
        return "a report of " + std::to_string(r.count) + " from " + std::to_string(r.first) + " instead of " +
               std::to_string(ref.count) + " from " + std::to_string(ref.first);
    return "";
}

// Every kernel on `text`, for each unit size, each stretch size and a few
// rooms, against the reference cut and given room alike.
::testing::AssertionResult kernelsAgree(int which, const std::string &text, RandomText &random)
{
    for (int unit : readerUnitSizes)
        for (std::size_t size : sizes) {
            if (size < 16 && text.size() > 3000)
                continue;
            const Cut cut{1 + random.pick((unsigned)size), size};
            for (const std::vector<std::size_t> &rooms :
                 {std::vector<std::size_t>{std::size_t(1) << 20}, {1 + random.pick(7), 1500 + random.pick(600)}}) {
                const Ran ref = readUnicode({which, unit, Kernel::Reference}, text, cut, rooms);
                for (Kernel k : kernelsHere()) {
                    const std::string why = differs(ref, readUnicode({which, unit, k}, text, cut, rooms));
                    if (!why.empty())
                        return ::testing::AssertionFailure()
                               << kernelName(k) << ", unit " << unit << ", stretches of " << cut.first << " then "
                               << size << ", room " << rooms[0] << ": " << why << "\n  input "
                               << (text.size() <= 400 ? escaped(text) : std::to_string(text.size()) + " bytes");
                }
            }
        }
    return ::testing::AssertionSuccess();
}

class UnicodeReaderEquivalence : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Readers, UnicodeReaderEquivalence, ::testing::ValuesIn(unicodeReaders),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == HZP_HZP_GB_TO_UTF8 ? "Gb" : "Big5");
                         });

bool big5Of(int which)
{
    return which == HZP_HZP_BIG5_TO_UTF8;
}

TEST_P(UnicodeReaderEquivalence, DenseTexts)
{
    RandomText random(33 + (unsigned)GetParam());
    for (int i = 0; i < 300; i++) {
        const std::string text = unicodeHzp(random, big5Of(GetParam()), random.pick(500), random.pick(9));
        ASSERT_TRUE(kernelsAgree(GetParam(), text, random)) << "input " << i;
    }
}

TEST_P(UnicodeReaderEquivalence, LongTexts)
{
    RandomText random(34);
    const bool big5 = big5Of(GetParam());
    for (unsigned clean : {5u, 7u, 8u})
        ASSERT_TRUE(kernelsAgree(GetParam(), unicodeHzp(random, big5, 40000, clean), random)) << clean;
}

// What the encoders write, whole and with a few bytes changed.
TEST_P(UnicodeReaderEquivalence, EncodersOutput)
{
    RandomText random(35);
    const bool big5 = big5Of(GetParam());
    for (int i = 0; i < 40; i++) {
        const std::size_t length = random.pick(i < 30 ? 400 : 20000);
        ASSERT_TRUE(kernelsAgree(GetParam(), wellFormed<int>(random, big5, length, 0), random)) << i;
        ASSERT_TRUE(kernelsAgree(GetParam(), wellFormed<int>(random, big5, length, 7 + (int)random.pick(80)), random))
            << i;
        ASSERT_TRUE(kernelsAgree(GetParam(), damaged<int>(random, big5, length), random)) << i;
    }
    for (const std::string &mix : corpus::mixes()) {
        if (corpus::isBig5(mix) != big5 && mix != "ascii")
            continue;
        ASSERT_TRUE(kernelsAgree(GetParam(), textOf(encoding(big5), corpus::make(mix, 30000, 11)), random)) << mix;
    }
}

// Stopping at problems, every kernel stops where the reference stops, with
// the same output before each stop.
TEST_P(UnicodeReaderEquivalence, SameStops)
{
    RandomText random(36);
    const bool big5 = big5Of(GetParam());
    for (int i = 0; i < 60; i++) {
        const std::string text = unicodeHzp(random, big5, i < 50 ? random.pick(400) : 20000, 6 + random.pick(3));
        for (int unit : readerUnitSizes) {
            const std::size_t size = sizes[random.pick((unsigned)sizes.size())];
            const Cut cut{1 + random.pick((unsigned)size), size};
            const std::vector<std::size_t> rooms = {1 + random.pick(5), 2000};
            const UnicodeStops ref = readStopping({GetParam(), unit, Kernel::Reference}, text, cut, rooms);
            ASSERT_EQ("", ref.wrong);
            for (Kernel k : kernelsHere())
                ASSERT_TRUE(ref == readStopping({GetParam(), unit, k}, text, cut, rooms))
                    << kernelName(k) << ", unit " << unit << ", input " << i << ", stretches of " << size;
        }
    }
}

} // namespace
