// Where the UTF-8 input of an encoder from Unicode may be cut
// (hzp_find_cut, hzp_find_cut_fresh): the cuts of hand-worked blocks, and
// on random text before and in the block, with both conversions, every
// option and kernel, a text converted whole against the same text
// converted in two parts at the cut.  A character of the table acts as a
// pair, one that is kept, and a byte that is not UTF-8, as single bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hzp.h"
#include "tests/bytes.h"
#include "tests/kernels.h"
#include "tests/random_unicode.h"
#include "tests/run.h"

namespace {

std::size_t cutOf(const Conversion &s, const std::string &block, bool fresh = false)
{
    const hzp_options o = optionsOf(s);
    std::size_t cut = 12345;
    const auto find = fresh ? hzp_find_cut_fresh : hzp_find_cut;
    EXPECT_EQ(HZP_OK, find(s.which, &o, reinterpret_cast<const unsigned char *>(block.data()), block.size(), &cut));
    return cut;
}

// Whether the text converted whole gives the bytes and the report of its
// two parts at the cut converted on their own.
::testing::AssertionResult cutHolds(const Conversion &s, const std::string &before, const std::string &block,
                                    std::size_t cut, const std::string &after)
{
    const std::string all = before + block + after;
    const std::size_t at = before.size() + cut;
    const Ran whole = convert(s, all);
    const Ran first = convert(s, all.substr(0, at));
    const Ran second = convert(s, all.substr(at));
    ::testing::AssertionResult same = sameBytes(whole.text, first.text + second.text);
    if (!same)
        return same << "cut at " << cut << " of the block, " << at << " of the text " << escaped(all);
    const long long count = first.count + second.count;
    const long long offset = first.count != 0 ? first.first : second.count != 0 ? second.first + (long long)at : -1;
    if (count != whole.count || offset != whole.first)
        return ::testing::AssertionFailure() << "reports differ at cut " << at << ", text " << escaped(all);
    return ::testing::AssertionSuccess();
}

struct CutRow {
    const char *what;
    int conversion;
    bool literal;
    std::string block;
    std::size_t cut;
    bool fresh = false;
};

// U+4E2D (E4 B8 AD) is in both tables, U+4E42 (E4 B9 82) in Big5's second
// plane alone; U+20AC (E2 82 AC) is in neither.
TEST(UnicodeCut, HandWorked)
{
    const int gb = HZP_UTF8_TO_HZP_GB, big5 = HZP_UTF8_TO_HZP_BIG5;
    const std::vector<CutRow> rows = {
        {"ASCII alone: a '~{' before may have left a reader in a run", gb, false, "ab\ncd", 0},
        {"ASCII alone with literal tildes", gb, true, "ab\ncd", 3},
        {"a character of the table closes the run at the newline", gb, false, "x\xE4\xB8\xAD\nab", 5},
        {"the last cut of two", gb, false, "\xE4\xB8\xAD\na\xE4\xB8\xAD\nb", 9},
        {"a kept character tells nothing of a reader", gb, false, "x\xE2\x82\xAC\nab", 0},
        {"nor does a byte that is not UTF-8", gb, false, "x\xFF\nab", 0},
        {"a kept character after one of the table", gb, false, "\xE4\xB8\xAD\xE2\x82\xAC\nab", 7},
        {"a character Big5 lacks is kept", big5, false, "x\xE2\x82\xAC\nab", 0},
        {"the second plane", big5, false, "\xE4\xB9\x82\nab", 4},
        {"continuation bytes at the block's start may end a character before it", gb, false,
         "\xB8\xAD\nx\xE4\xB8\xAD\nab", 8},
        {"an open '~{' passed through after the character", gb, false, "\xE4\xB8\xAD~{ab\ncd", 0},
        {"a '~}' passed through", gb, false, "~}ab\ncd", 5},
        {"a fresh block: ASCII alone", gb, false, "ab\ncd\nef", 6, true},
        {"a fresh block: a '~{' of the input's own", gb, false, "~{ab\ncd\n", 0, true},
        {"a fresh block beginning with a character", big5, false, "\xE4\xB8\xAD\nab", 4, true},
        {"no newline", gb, false, "\xE4\xB8\xAD", 0},
    };
    for (const CutRow &row : rows) {
        const Conversion s{row.conversion, 0, row.literal, Kernel::Reference};
        EXPECT_EQ(row.cut, cutOf(s, row.block, row.fresh)) << row.what << ": " << escaped(row.block);
    }
}

/*
 * A block of random text with its cut, each cut tried after several texts
 * before it and with text after it, with both conversions, folding or not,
 * literal tildes or not, and every kernel; and the cut of a block that
 * begins the input.
 */
TEST(UnicodeCut, CutsHold)
{
    std::vector<Kernel> kernels = kernelsHere();
    kernels.push_back(Kernel::Reference);
    for (bool big5 : {false, true}) {
        RandomUnicode random(41 + big5);
        const int conversion = big5 ? HZP_UTF8_TO_HZP_BIG5 : HZP_UTF8_TO_HZP_GB;
        int found = 0, blocks = 0;
        for (Kernel k : kernels) {
            for (int i = 0; i < 300; i++) {
                const Conversion s{conversion, random.pick(2) ? 0 : 7 + (int)random.pick(60), random.pick(4) == 0, k};
                const std::string block = random.input(1 + random.pick(random.pick(4) ? 60 : 1000), 0, big5);
                const std::size_t cut = cutOf(s, block);
                const std::size_t fresh = cutOf(s, block, true);
                ASSERT_LE(cut, block.size());
                ASSERT_LE(fresh, block.size());
                blocks++;
                if (fresh != 0) {
                    ASSERT_EQ('\n', block[fresh - 1]) << escaped(block);
                    ASSERT_TRUE(cutHolds(s, "", block, fresh, random.input(random.pick(60), 0, big5)));
                }
                if (cut == 0)
                    continue;
                found++;
                ASSERT_EQ('\n', block[cut - 1]) << escaped(block);
                // A cut for any text before is one for none, and the last.
                ASSERT_EQ(cut, fresh) << escaped(block);
                for (int j = 0; j < 4; j++) {
                    std::string before = random.input(random.pick(200), 0, big5);
                    // Now and then ending inside a sequence that the block
                    // may go on with.
                    if (j == 1)
                        before += "\xE4";
                    const std::string after = random.input(random.pick(60), 0, big5);
                    ASSERT_TRUE(cutHolds(s, before, block, cut, after))
                        << kernelName(k) << ", fold " << s.maxlen << (s.literal ? ", literal" : "");
                }
            }
        }
        EXPECT_GT(found, blocks / 4) << "conversion " << conversion;
    }
}

} // namespace
