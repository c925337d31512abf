// Where the input may be cut (hzp_find_cut, hzp_find_cut_fresh): the cuts
// of hand-worked blocks, the results of misuse, and, on random text before
// and in the block, with every conversion, option and kernel, a text
// converted whole against the same text converted in two parts at the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hzp.h"
#include "tests/bytes.h"
#include "tests/kernels.h"
#include "tests/random_text.h"
#include "tests/run.h"

namespace {

// The cut of hzp_find_cut(), or with `fresh` of hzp_find_cut_fresh().
std::size_t cutOf(const Conversion &s, const std::string &block, bool fresh = false)
{
    const hzp_options o = optionsOf(s);
    std::size_t cut = 12345;
    const auto find = fresh ? hzp_find_cut_fresh : hzp_find_cut;
    const int r = find(s.which, &o, reinterpret_cast<const unsigned char *>(block.data()), block.size(), &cut);
    EXPECT_EQ(HZP_OK, r);
    return cut;
}

/*
 * Whether `before` + `block` + `after`, converted in one converter, gives
 * the bytes and the report of the text up to `cut` in the block converted
 * in one converter and the rest in a fresh one.
 */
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
        return ::testing::AssertionFailure()
               << "reports differ at cut " << at << ": whole " << whole.count << " from " << whole.first
               << ", parts " << count << " from " << offset << ", text " << escaped(all);
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Hand-worked blocks.  In GB every byte from 0x80 up is a lead byte, in
// Big5 those from 0xA1; the encoder's state at the start of a block is any
// that some earlier text leaves, and a cut must hold for each of them.

struct CutRow {
    const char *what;
    int conversion;
    bool literal;
    int maxlen;
    std::string block;
    std::size_t cut;
};

// Each row's block against its cut, found with the reference kernel.
void expectCuts(const std::vector<CutRow> &rows, bool fresh)
{
    for (const CutRow &row : rows) {
        const Conversion s{row.conversion, row.maxlen, row.literal, Kernel::Reference};
        EXPECT_EQ(row.cut, cutOf(s, row.block, fresh)) << row.what << ": " << escaped(row.block);
    }
}

TEST(FindCut, HandWorked)
{
    const int gb = HZP_GB_TO_HZP, big5 = HZP_BIG5_TO_HZP, ungb = HZP_HZP_TO_GB, unbig5 = HZP_HZP_TO_BIG5;
    const std::vector<CutRow> rows = {
        // Encoders: what a reader of the output is known to be in.
        {"ASCII alone: a '~{' before may have left a reader in a run", gb, false, 0, "ab\ncd", 0},
        {"ASCII alone with literal tildes", gb, true, 0, "ab\ncd", 3},
        {"a pair closes the run at the newline", gb, false, 0, "x\xB0\xA1\nab", 4},
        {"the last cut of two", gb, false, 0, "x\xB0\xA1\nab\xB0\xA1\ncd", 9},
        {"a run of lead bytes from the block's start", gb, false, 0, "\xB0\xA1\nab", 0},
        {"a run of lead bytes from the start, literal", gb, true, 0, "\xB0\xA1\nab", 0},
        {"a newline that is a second byte", gb, false, 0, "x\xB0\nab", 0},
        {"a newline that is a second byte, then one of its own", gb, false, 0, "x\xB0\nab\ncd", 6},
        {"an odd run of lead bytes before the newline", gb, false, 0, "x\xB0\xA1\xB2\nab", 0},
        {"an open '~{' passed through", gb, false, 0, "x\xB0\xA1~{ab\n~x", 0},
        {"an open plane shift passed through", gb, false, 0, "x\xB0\xA1~>ab\ncd", 0},
        {"a '~}' passed through", gb, false, 0, "~}ab\ncd", 5},
        {"'~~' closes as well", gb, false, 0, "~~ab\ncd", 5},
        {"a soft break of the input's own", gb, false, 0, "~\nab", 2},
        {"a soft break after text", gb, false, 0, "ab~\ncd", 4},
        {"'~{' with literal tildes is text", gb, true, 0, "~{ab\ncd", 5},
        {"folding changes no cut", gb, false, 7, "x\xB0\xA1\xB0\xA1\xB0\xA1\nab", 8},
        {"folding, an open '~{' passed through", gb, false, 7, "x\xB0\xA1~{abcdefgh\nab", 0},
        {"no newline", gb, false, 0, "x\xB0\xA1~}ab", 0},
        {"an empty block", gb, false, 0, "", 0},
        {"Big5: bytes below 0xA1 are single", big5, false, 0, "\x80\xA4\x40\nab", 4},
        {"Big5: a newline that is a second byte", big5, false, 0, "x\xA4\nab", 0},
        {"Big5: an open plane shift passed through", big5, false, 0, "x\xA4\x40~<ab\ncd", 0},
        {"Big5: literal tildes", big5, true, 0, "x\xA4\x40~<ab\ncd", 8},
        // Readers: the newline and the byte before it.
        {"a newline", ungb, false, 0, "ab\ncd", 3},
        {"the last of two newlines", unbig5, false, 0, "a\nb\ncd", 4},
        {"a newline after a newline", ungb, false, 0, "\n\n", 2},
        {"a newline ends a run", ungb, false, 0, "~{ab\ncd", 5},
        {"a newline after the first byte of a pair", unbig5, false, 0, "~>a\ncd", 4},
        {"a soft break in a run continues it", ungb, false, 0, "~{ab~\ncd", 0},
        {"a soft break, and a newline before it", ungb, false, 0, "ab\n~{cd~\nef", 3},
        {"'~~' before a newline may be a '~' held and a soft break", unbig5, false, 0, "a~~\nb", 0},
        {"a newline at the block's start may follow a '~'", ungb, false, 0, "\nab", 0},
        {"no newline", unbig5, false, 0, "~{abcd", 0},
        {"an empty block", ungb, false, 0, "", 0},
    };
    expectCuts(rows, false);
}

// A block that begins the input, or follows a cut, leaves out the states
// that only earlier text could leave: the cut of hzp_find_cut_fresh().
TEST(FindCut, HandWorkedFresh)
{
    const int gb = HZP_GB_TO_HZP, big5 = HZP_BIG5_TO_HZP, ungb = HZP_HZP_TO_GB, unbig5 = HZP_HZP_TO_BIG5;
    const std::vector<CutRow> rows = {
        {"ASCII alone", gb, false, 0, "ab\ncd\nef", 6},
        {"ASCII alone, Big5", big5, false, 0, "ab\ncd", 3},
        {"ASCII alone, folding", gb, false, 7, "abcdefghij\ncd", 11},
        {"a '~{' of the input's own leaves a reader in a run", gb, false, 0, "~{ab\ncd\n", 0},
        {"until a '~}' of its own", gb, false, 0, "~{ab\n~}cd\nef", 10},
        {"a pair's run is closed at the newline", gb, false, 0, "\xB0\xA1\nab", 3},
        {"a newline that is a second byte", gb, false, 0, "\xB0\nab", 0},
        {"the cut of hzp_find_cut where it has one", gb, false, 0, "ab\nx\xB0\xA1\ncd", 7},
        {"no newline", gb, false, 0, "abcd", 0},
        {"a reader: a newline at the block's start", ungb, false, 0, "\nab", 1},
        {"a reader: a soft break still continues a run", unbig5, false, 0, "~{ab~\ncd", 0},
    };
    expectCuts(rows, true);
}

// Misuse, and options that a converter would refuse, give the codes of
// hzp_open() and no cut.
TEST(FindCut, Misuse)
{
    const unsigned char text[] = "ab\ncd";
    std::size_t cut = 7;
    EXPECT_EQ(HZP_ERR_NULL, hzp_find_cut(HZP_HZP_TO_GB, nullptr, text, 5, nullptr));
    EXPECT_EQ(HZP_ERR_NULL, hzp_find_cut(HZP_HZP_TO_GB, nullptr, nullptr, 5, &cut));
    EXPECT_EQ(0u, cut);
    cut = 7;
    EXPECT_EQ(HZP_OK, hzp_find_cut(HZP_HZP_TO_GB, nullptr, nullptr, 0, &cut));
    EXPECT_EQ(0u, cut);
    cut = 7;
    EXPECT_EQ(HZP_ERR_CONVERSION, hzp_find_cut(9, nullptr, text, 5, &cut));
    EXPECT_EQ(0u, cut);
    hzp_options o;
    hzp_options_init(&o);
    o.fold = 1;
    cut = 7;
    EXPECT_EQ(HZP_ERR_OPTION, hzp_find_cut(HZP_HZP_TO_BIG5, &o, text, 5, &cut));
    EXPECT_EQ(0u, cut);
    hzp_options_init(&o);
    o.kernel = "no such kernel";
    cut = 7;
    EXPECT_EQ(HZP_ERR_KERNEL, hzp_find_cut(HZP_GB_TO_HZP, &o, text, 5, &cut));
    EXPECT_EQ(0u, cut);
    EXPECT_EQ(HZP_OK, hzp_find_cut(HZP_HZP_TO_GB, nullptr, text, 5, &cut));
    EXPECT_EQ(3u, cut);
}

// ---------------------------------------------------------------------------
// Random text.

// Text of every kind that the conversion treats apart.
std::string textFor(int conversion, RandomText &random, std::size_t length)
{
    const bool big5 = isBig5(conversion);
    if (isEncoder(conversion)) {
        switch (random.pick(3)) {
        case 0: return random.anything(length);
        case 1: return random.dense(length);
        default: return random.encoderInput(big5, length);
        }
    }
    switch (random.pick(3)) {
    case 0: return random.malformed(length);
    case 1: return random.otherEncoders(big5, length).substr(0, length);
    default:
        return textOf(encoding(big5, random.pick(2) ? 0 : 7 + (int)random.pick(40), random.pick(2)),
                      random.encoderInput(big5, length))
            .substr(0, length);
    }
}

// The conversion with random options (folding or not, literal tildes or
// not, for an encoder) and kernel `k`.
Conversion randomOptions(int conversion, Kernel k, RandomText &random)
{
    Conversion s{conversion, 0, false, k};
    if (isEncoder(conversion)) {
        s.maxlen = random.pick(2) ? 0 : 7 + (int)random.pick(60);
        s.literal = random.pick(4) == 0;
    }
    return s;
}

// A block short enough to lack a cut now and then, and long enough to
// have one most often.
std::string randomBlock(int conversion, RandomText &random)
{
    return textFor(conversion, random, 1 + random.pick(random.pick(4) ? 120 : 2000));
}

/*
 * A block of random text with its cut, each cut tried after several texts
 * before it and with text after it, with every conversion, folding or not,
 * literal tildes or not, and every kernel.
 */
TEST(FindCut, CutsHold)
{
    RandomText random(29);
    std::vector<Kernel> kernels = kernelsHere();
    kernels.push_back(Kernel::Reference);
    for (int conversion : conversions) {
        int found = 0, blocks = 0;
        for (Kernel k : kernels) {
            for (int i = 0; i < 400; i++) {
                const Conversion s = randomOptions(conversion, k, random);
                const std::string block = randomBlock(conversion, random);
                const std::size_t cut = cutOf(s, block);
                ASSERT_LE(cut, block.size());
                blocks++;
                if (cut == 0)
                    continue;
                found++;
                ASSERT_EQ('\n', block[cut - 1]) << escaped(block);
                // A cut for any text before is one for none, and the last.
                ASSERT_EQ(cut, cutOf(s, block, true)) << escaped(block);
                for (int j = 0; j < 4; j++) {
                    const std::string before = textFor(conversion, random, random.pick(300));
                    const std::string after = textFor(conversion, random, random.pick(100));
                    ASSERT_TRUE(cutHolds(s, before, block, cut, after))
                        << kernelName(k) << ", conversion " << conversion << ", fold " << s.maxlen
                        << (s.literal ? ", literal" : "");
                }
            }
        }
        // A test that found no cut would hold nothing to its contract.
        EXPECT_GT(found, blocks / 4) << "conversion " << conversion;
    }
}

/*
 * Random blocks that begin the input, each with the cut that
 * hzp_find_cut_fresh() gives and text after it, with every conversion,
 * option and kernel.
 */
TEST(FindCut, FreshCutsHold)
{
    RandomText random(31);
    std::vector<Kernel> kernels = kernelsHere();
    kernels.push_back(Kernel::Reference);
    for (int conversion : conversions) {
        for (Kernel k : kernels) {
            for (int i = 0; i < 400; i++) {
                const Conversion s = randomOptions(conversion, k, random);
                const std::string block = randomBlock(conversion, random);
                const std::size_t cut = cutOf(s, block, true);
                ASSERT_LE(cut, block.size());
                if (cut == 0)
                    continue;
                ASSERT_EQ('\n', block[cut - 1]) << escaped(block);
                for (int j = 0; j < 3; j++) {
                    const std::string after = textFor(conversion, random, random.pick(100));
                    ASSERT_TRUE(cutHolds(s, "", block, cut, after))
                        << kernelName(k) << ", conversion " << conversion << ", fold " << s.maxlen
                        << (s.literal ? ", literal" : "");
                }
            }
        }
    }
}

} // namespace
