// The block decoders of the AVX-512 and AVX2 kernels on their own, each
// held to the reference call by call.  The reference is run over a text one step at a time, and
// every place where it stands between two tokens is noted with its state
// there: the shift state, the output written so far, the count of
// malformed sequences and the first offset.  Each call of the kernel, from
// any such place, must stop at another one, in the same state, having
// written the same bytes; and it must stop only where its bounds say.  The
// text is laid in memory of its own, ending where the memory ends, and the
// output gets no more room than the kernel's bound, so that a sanitizer
// build catches a read or a write past either; a guard after the output
// catches a write past it in any build.
//
// The calls are chained as a caller chains them, with the reference's own
// steps between, and made from every place of short texts, with the text
// laid in memory at every offset modulo 64.  The texts are what the
// encoders make of random text, folded and not, random bytes dense in those
// that matter, encoded text with a few bytes changed, every benchmark mix
// as encoded, every code of the grid in each plane, and the pieces that
// make and break escapes and pairs laid across the end of a block.  The
// whole passes are compared in decoder_equivalence_test.cpp, with every
// kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "common/kernel.h"
#include "decoder/avx2.h"
#include "decoder/avx512.h"
#include "decoder/decoder.h"
#include "gb/gb.h"
#include "tests/bytes.h"
#include "tests/hzp_text.h"
#include "tests/random_text.h"
#include "tests/run.h"

#if defined(HZP_AVX2) && defined(HZP_AVX512)

namespace {

// Each kernel's block decoder, with the kernel that runs it.
struct Avx512Blocks {
    static constexpr Kernel kernel = Kernel::Avx512;
    template <class Reader>
    using Hooks = avx512decoder::Blocks<Reader>;
    template <class Reader>
    static const unsigned char *decode(const unsigned char *p, const unsigned char *e, unsigned char *&o,
                                       const unsigned char *limit, DecoderState &s)
    {
        return avx512decoder::decodeBlocks<Reader>(p, e, o, limit, s);
    }
};

struct Avx2Blocks {
    static constexpr Kernel kernel = Kernel::Avx2;
    template <class Reader>
    using Hooks = avx2decoder::Blocks<Reader>;
    template <class Reader>
    static const unsigned char *decode(const unsigned char *p, const unsigned char *e, unsigned char *&o,
                                       const unsigned char *limit, DecoderState &s)
    {
        return avx2decoder::decodeBlocks<Reader>(p, e, o, limit, s);
    }
};

template <class Blocks>
class BlockDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kernelRuns(Blocks::kernel))
            GTEST_SKIP() << "skipped: this machine cannot run the " << kernelName(Blocks::kernel) << " kernel";
    }
};

struct BlocksName {
    template <class Blocks>
    static std::string GetName(int)
    {
        return kernelName(Blocks::kernel);
    }
};

using BlockKernels = ::testing::Types<Avx512Blocks, Avx2Blocks>;
TYPED_TEST_SUITE(BlockDecoder, BlockKernels, BlocksName);

// The reference at one offset of its input.
struct Stop {
    bool between = false; // the reference stands here between two tokens
    int state = None;
    std::size_t written = 0;
    long long malformed = 0, first = -1;
};

struct Trace {
    std::string out;
    std::vector<Stop> at; // indexed by input offset, 0 to the text's size
};

template <class Reader>
Trace traceOf(const std::string &text)
{
    Trace t;
    t.at.resize(text.size() + 1);
    std::vector<unsigned char> out(text.size() + 1);
    Sink sink{out.data()};
    DecoderState s;
    auto mark = [&] {
        t.at[(std::size_t)s.offset] = {true, s.shiftState, (std::size_t)(sink.at - out.data()), s.malformed.count,
                                       s.malformed.first};
    };
    mark();
    for (unsigned char b : text) {
        if (s.held != NoByte) {
            const bool token = finishHeld<Reader>(s, b, sink);
            mark();
            if (token)
                continue;
        }
        startToken<Reader>(s, b, sink);
        if (s.held == NoByte)
            mark();
    }
    decodeEnd<Reader>(s, sink);
    mark();
    t.out.assign(reinterpret_cast<const char *>(out.data()), (std::size_t)(sink.at - out.data()));
    return t;
}

// Memory of exactly `size` bytes at an address that is a multiple of 64.
struct Aligned {
    unsigned char *bytes;
    explicit Aligned(std::size_t size)
        : bytes(static_cast<unsigned char *>(::operator new(size ? size : 1, std::align_val_t(64)))) {}
    ~Aligned() { ::operator delete(bytes, std::align_val_t(64)); }
    Aligned(const Aligned &) = delete;
    Aligned &operator=(const Aligned &) = delete;
};

// A text laid at `align` bytes past a multiple of 64, its last byte the
// last of its memory.
struct Laid {
    Aligned memory;
    const unsigned char *begin, *end;
    Laid(const std::string &text, std::size_t align) : memory(align + text.size())
    {
        std::memcpy(memory.bytes + align, text.data(), text.size());
        begin = memory.bytes + align;
        end = begin + text.size();
    }
};

constexpr std::size_t blockBound = 65; // what a block may store past the limit
constexpr std::size_t guardSize = 64;
constexpr unsigned char guardByte = 0xE5;

/*
 * One call of the block decoder from offset `from` of the text, a place
 * where the reference stands between two tokens, with `room` bytes of
 * output before the limit.  Sets `stop` to where the call returned.
 * Returns what went wrong, or nothing.
 */
template <class Blocks, class Reader>
std::string callFrom(const Laid &laid, const Trace &t, std::size_t from, std::size_t room, std::size_t &stop)
{
    const std::size_t n = (std::size_t)(laid.end - laid.begin);
    const Stop &entry = t.at[from];
    Aligned output(room + blockBound + guardSize);
    std::memset(output.bytes, guardByte, room + blockBound + guardSize);
    unsigned char *o = output.bytes;
    DecoderState s;
    s.shiftState = entry.state;
    s.offset = (long long)from;
    s.malformed.count = entry.malformed;
    s.malformed.first = entry.first;
    const unsigned char *p = Blocks::template decode<Reader>(laid.begin + from, laid.end, o, output.bytes + room, s);
    stop = (std::size_t)(p - laid.begin);
    const std::string where = " (from offset " + std::to_string(from) + " with room " + std::to_string(room) + ")";
    if (stop < from || stop > n || !t.at[stop].between)
        return "stopped at " + std::to_string(stop) + ", where the reference is inside a token" + where;
    for (std::size_t k = room + blockBound; k < room + blockBound + guardSize; k++)
        if (output.bytes[k] != guardByte)
            return "wrote past its bound" + where;
    const Stop &exit = t.at[stop];
    if (s.offset != (long long)stop || s.shiftState != exit.state || s.malformed.count != exit.malformed ||
        s.malformed.first != exit.first)
        return "at " + std::to_string(stop) + ": state " + std::to_string(s.shiftState) + ", offset " +
               std::to_string(s.offset) + ", " + std::to_string(s.malformed.count) + " malformed, the first at " +
               std::to_string(s.malformed.first) + "; the reference has state " + std::to_string(exit.state) + ", " +
               std::to_string(exit.malformed) + " malformed, the first at " + std::to_string(exit.first) + where;
    const std::string wrote(reinterpret_cast<const char *>(output.bytes), (std::size_t)(o - output.bytes));
    const std::string expected = t.out.substr(entry.written, exit.written - entry.written);
    if (wrote != expected) {
        std::size_t i = 0;
        while (i < wrote.size() && i < expected.size() && wrote[i] == expected[i])
            i++;
        return "wrote other bytes from output byte " + std::to_string(i) + " on, stopped at " +
               std::to_string(stop) + where;
    }
    const bool roomLeft = o <= output.bytes + room;
    if (roomLeft && n - stop >= 65)
        return "stopped at " + std::to_string(stop) + " with room and text left" + where;
    if (n - from >= 65 && stop < from + 63)
        return "took less than a block: stopped at " + std::to_string(stop) + where;
    return "";
}

// The next place after `at` where the reference stands between tokens.
inline std::size_t nextStop(const Trace &t, std::size_t at)
{
    do
        at++;
    while (at + 1 < t.at.size() && !t.at[at].between);
    return at;
}

/*
 * Calls chained as a caller chains them: the block decoder, then `steps`
 * tokens of the caller's own (at least one), and the block decoder again,
 * to the end of the text.
 */
template <class Blocks, class Reader>
std::string chained(const std::string &text, const Trace &t, std::size_t align, std::size_t room, unsigned steps)
{
    Laid laid(text, align);
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t stop;
        std::string wrong = callFrom<Blocks, Reader>(laid, t, from, room, stop);
        if (!wrong.empty())
            return wrong + " (laid at " + std::to_string(align) + ")";
        from = stop;
        for (unsigned k = 0; k <= steps && from < text.size(); k++)
            from = nextStop(t, from);
    }
    return "";
}

// A call's or a chain's complaint as a test result.
::testing::AssertionResult held(const std::string &wrong)
{
    if (wrong.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong;
}

// Room for all the output of a text.
std::size_t allOf(const std::string &text)
{
    return text.size() + 64;
}

// The text at every offset modulo 64, with calls chained through it with
// room for everything; and once with little room, so that the limit stops
// the decoder at every block.
template <class Blocks, class Reader>
void compareEverywhere(const std::string &text)
{
    Trace t = traceOf<Reader>(text);
    for (std::size_t align = 0; align < 64; align++)
        ASSERT_TRUE(held(chained<Blocks, Reader>(text, t, align, allOf(text), align % 3)));
    ASSERT_TRUE(held(chained<Blocks, Reader>(text, t, 7, 0, 0)));
    ASSERT_TRUE(held(chained<Blocks, Reader>(text, t, 13, 1, 1)));
}

// One call from every place of the text where the reference stands between
// tokens, the text laid at a different offset for each.
template <class Blocks, class Reader>
void compareFromEveryStop(const std::string &text)
{
    Trace t = traceOf<Reader>(text);
    for (std::size_t align = 0; align < 64; align++) {
        Laid laid(text, align);
        for (std::size_t from = align; from < text.size(); from += 64) {
            if (!t.at[from].between)
                continue;
            std::size_t stop;
            ASSERT_TRUE(held(callFrom<Blocks, Reader>(laid, t, from, allOf(text), stop)))
                << " (laid at " << align << ")";
        }
    }
}

RandomText texts(643);

template <class Blocks, class Variant, class Reader>
void compareShortTexts(bool big5)
{
    for (int i = 0; i < 60; i++) {
        SCOPED_TRACE("input " + std::to_string(i));
        std::size_t length = texts.pick(400);
        for (const std::string &text :
             {wellFormed<Variant>(texts, big5, length, 0),
              wellFormed<Variant>(texts, big5, length, 7 + (int)texts.pick(90)), texts.malformed(length),
              damaged<Variant>(texts, big5, length), texts.otherEncoders(big5, length)}) {
            SCOPED_TRACE(escaped(text));
            ASSERT_NO_FATAL_FAILURE((compareEverywhere<Blocks, Reader>(text)));
            ASSERT_NO_FATAL_FAILURE((compareFromEveryStop<Blocks, Reader>(text)));
        }
    }
}

TYPED_TEST(BlockDecoder, ShortTextsGb) { compareShortTexts<TypeParam, GbVariant, GbReader>(false); }
TYPED_TEST(BlockDecoder, ShortTextsBig5) { compareShortTexts<TypeParam, Big5Variant, Big5Reader>(true); }

// Long texts, with the output room running out at random places.
template <class Blocks, class Variant, class Reader>
void compareLongTexts(bool big5)
{
    const std::size_t length = 20000;
    for (const std::string &text : {wellFormed<Variant>(texts, big5, length, 0),
                                    wellFormed<Variant>(texts, big5, length, 77), texts.malformed(length),
                                    damaged<Variant>(texts, big5, length), texts.otherEncoders(big5, length)}) {
        ASSERT_NO_FATAL_FAILURE((compareEverywhere<Blocks, Reader>(text)));
        Trace t = traceOf<Reader>(text);
        for (int k = 0; k < 20; k++)
            ASSERT_TRUE(held(chained<Blocks, Reader>(text, t, texts.pick(64), texts.pick(2000), texts.pick(4))));
    }
}

TYPED_TEST(BlockDecoder, LongTextsGb) { compareLongTexts<TypeParam, GbVariant, GbReader>(false); }
TYPED_TEST(BlockDecoder, LongTextsBig5) { compareLongTexts<TypeParam, Big5Variant, Big5Reader>(true); }

// The benchmark mixes as their encoders write them, read by both readers.
TYPED_TEST(BlockDecoder, CorpusTexts)
{
    for (const std::string &mix : corpus::mixes()) {
        std::string text = corpus::make(mix, 40000, 11);
        const std::string hzp = textOf(encoding(corpus::isBig5(mix)), text);
        SCOPED_TRACE(mix);
        ASSERT_NO_FATAL_FAILURE((compareEverywhere<TypeParam, GbReader>(hzp)));
        ASSERT_NO_FATAL_FAILURE((compareEverywhere<TypeParam, Big5Reader>(hzp)));
    }
}

// Every code of the grid in a run of each shift-in, where the last codes
// lie past a Big5 plane; then each code alone in a run, followed by one of
// the bytes that end a run of pairs.  Letters in front move the codes over
// every lane of a block.
TYPED_TEST(BlockDecoder, EveryCode)
{
    for (const char *shift : {"~>", "~<", "~{"}) {
        std::string run = shift;
        for (int row = 0x21; row <= 0x7E; row++)
            for (int cell = 0x21; cell <= 0x7E; cell++)
                run += {(char)row, (char)cell};
        std::vector<std::string> cases = {run};
        for (char end : {'~', '\n', ' ', '\x80'}) {
            std::string cut = shift;
            for (std::size_t i = 2; i + 1 < run.size(); i += 2)
                cut += run.substr(i, 2) + end + shift;
            cases.push_back(cut);
        }
        for (const std::string &text : cases) {
            SCOPED_TRACE(escaped(text.substr(0, 40)));
            for (std::size_t letters = 0; letters < 64; letters++) {
                const std::string moved = std::string(letters, 'a') + text;
                Trace big5 = traceOf<Big5Reader>(moved), gb = traceOf<GbReader>(moved);
                ASSERT_TRUE(held(chained<TypeParam, Big5Reader>(moved, big5, letters * 29 % 64, allOf(moved), 0)))
                    << letters;
                ASSERT_TRUE(held(chained<TypeParam, GbReader>(moved, gb, letters * 29 % 64, allOf(moved), 0)))
                    << letters;
            }
        }
    }
}

// "~~" in runs of each shift-in, at pair boundaries of either parity and
// as the second byte of a pair, around the end of a run and across runs,
// and bytes with bit 7 set outside runs, lead bytes of either encoding and
// not.  Letters in front move each over every lane of a block.
TYPED_TEST(BlockDecoder, DoubledTildesAndHighBytesAtEveryLane)
{
    for (const std::string shift : {"~{", "~>", "~<"}) {
        const std::string text = shift + "!!~~!~~~~~!!~\n~~~~~}\xB0\xA1" "a\xFF~~\x80" + shift +
                                 "~~~~~}\xA4\x40" + shift + "!~~~~}~~~" + shift + "~~!!~~";
        SCOPED_TRACE(escaped(text));
        for (std::size_t letters = 0; letters < 64; letters++) {
            const std::string moved = std::string(letters, 'a') + text + std::string(70, 'q');
            Trace big5 = traceOf<Big5Reader>(moved), gb = traceOf<GbReader>(moved);
            const std::size_t align = letters * 29 % 64;
            ASSERT_TRUE(held(chained<TypeParam, Big5Reader>(moved, big5, align, allOf(moved), 0))) << letters;
            ASSERT_TRUE(held(chained<TypeParam, GbReader>(moved, gb, align, allOf(moved), 0))) << letters;
            ASSERT_NO_FATAL_FAILURE((compareFromEveryStop<TypeParam, Big5Reader>(moved)));
            ASSERT_NO_FATAL_FAILURE((compareFromEveryStop<TypeParam, GbReader>(moved)));
        }
    }
}

/*
 * The places where a block is most likely to go wrong: each of these
 * pieces, after the openings below, laid so that it begins at every lane
 * from 58 to 65 of a block.  Each opening leaves the reader in another
 * state: outside a run, in a run of either plane, in a run after a doubled
 * tilde, inside a row of tildes.
 */
TYPED_TEST(BlockDecoder, PiecesAtTheEndOfABlock)
{
    const char *const openings[] = {"", "~{", "~>", "~<", "~>!!~<", "~~", "~", "~{!", "~>!", "~{~~", "~<!~~~"};
    const char *const pieces[] = {
        "~~",     "~{",   "~}",   "~\n",   "~>",     "~<",     "~a",      "~",       "~~~",    "~~~{",
        "~~~~}",  "!!",   "!~",   "!~}",   "!~{!",   "!~>!!",  "!~<!!",   "~}~{",    "!\n!!",  "!\r!!",
        "! !!",   "!\x80", "\x80", "~\r",  "c|~}",   "c{~>",   "~~}",     "{~",      "!~~!!",  "~~~{!~}",
        "~{~{",   "~>~<", "~<~>", "!~\n!", "!!~}~}", "\n",     "~\x7f",   "z~~~>!!", "~}~",    "aa",
        "~\n}\n", "~\n\n", "~\n\r", "\xB0\xA1", "~\xB0", "\xFF~~", "~~}!", "!~~~~!!", "~~~\n", "~~\xA4",
    };
    for (const char *opening : openings) {
        for (const char *piece : pieces) {
            for (std::size_t lane = 58; lane <= 65; lane++) {
                // Pairs "!!" keep a run open until the piece; letters fill the
                // rest of the way outside one.
                std::string head = opening;
                const bool inRun = head.find_first_of("{<>") != std::string::npos;
                std::size_t fill = 64 + lane - head.size();
                if (fill % 2 != 0)
                    head = "a" + head;
                for (; fill >= 2; fill -= 2)
                    head += inRun ? "!!" : "ab";
                std::string text = head + piece + std::string(80, 'q');
                SCOPED_TRACE(escaped(std::string(opening) + " ... " + piece) + " at lane " + std::to_string(lane));
                Trace big5 = traceOf<Big5Reader>(text), gb = traceOf<GbReader>(text);
                for (std::size_t align : {0, 1, 63}) {
                    ASSERT_TRUE(held(chained<TypeParam, Big5Reader>(text, big5, align, allOf(text), 0)));
                    ASSERT_TRUE(held(chained<TypeParam, GbReader>(text, gb, align, allOf(text), 0)));
                }
                ASSERT_NO_FATAL_FAILURE((compareFromEveryStop<TypeParam, Big5Reader>(text)));
                ASSERT_NO_FATAL_FAILURE((compareFromEveryStop<TypeParam, GbReader>(text)));
            }
        }
    }
}

// Texts that went wrong once, each with the reader that read it wrongly.
TYPED_TEST(BlockDecoder, TextsThatWentWrong)
{
    struct Case {
        bool big5;
        const char *text;
    };
    static const Case cases[] = {
        // A soft line break across the end of a block, and then a run
        // with bytes kept alone: the line end after it ends no run.
        {false, "\nbbbbbb~\nbbbbbb~{P|}2~\n222222~\n222222~\n222222~\n22~\n~\n~\n~\n~\n~\n~\n~\n}\n~{hO~}~\n"
                "~{BA~}~\n~{Xh~}~\n~{}|~}~\n~{TB~}~\n~{bJ~}~\n~{wy~}~\n~{0\x7F~}"},
        // Two false opens ('~' as a cell, then '>' as a row) in runs of
        // either kind: the run that the first one fills wrongly covers the
        // later true opens, which must stay.
        {true, "~</6j>6/~}\x80\x01\x80<~><~>aaa~<!!~}aaaaa~>aa~>!~>!<~><~>~}~}(}('~>##~}aa~>!! "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(escaped(c.text));
        for (std::size_t letters : {0, 1, 2, 3, 31, 62, 63, 64}) {
            const std::string text = std::string(letters, 'a') + c.text + std::string(70, 'q');
            if (c.big5) {
                ASSERT_NO_FATAL_FAILURE((compareEverywhere<TypeParam, Big5Reader>(text)));
                ASSERT_NO_FATAL_FAILURE((compareFromEveryStop<TypeParam, Big5Reader>(text)));
            } else {
                ASSERT_NO_FATAL_FAILURE((compareEverywhere<TypeParam, GbReader>(text)));
                ASSERT_NO_FATAL_FAILURE((compareFromEveryStop<TypeParam, GbReader>(text)));
            }
        }
    }
}

/*
 * The runs found again never overlap and never leave both kinds open after
 * the block, so that the block after it is carried into one state, as the
 * reference is in.  Each case is a GB block, padded with letters, in which
 * '~' as the cell of a pair and '{' as the next row make an open that
 * lies inside a run, with the runs open before it and the lane after a
 * token of the block before.
 */
TYPED_TEST(BlockDecoder, RunsFoundAgainAreOneStateAtATime)
{
    struct Case {
        const char *text;
        std::uint64_t skip, inEven, inOdd;
    };
    const Case cases[] = {
        {"~{A~{Bcd", 0, 0, 0},         // an even run with a wrong open at lane 3
        {"A~{Bcd~}", 0, 1, 0},         // the same, in a run open before the block
        {"aA~{Bcd~}", 1, 0, 1},        // an odd run open before, at lane 2
        {"~{\x01" "A~{Bc~}", 0, 0, 0}, // a byte kept alone, then the wrong open in the odd run after it
        {"~{A~{B\nab~{A~{B", 0, 0, 0}, // two stretches of wrong candidates
    };
    for (const Case &c : cases) {
        std::string block = c.text;
        block.resize(65, 'a');
        const auto *p = reinterpret_cast<const unsigned char *>(block.data());
        const blocks::Runs r = TypeParam::template Hooks<GbReader>::findRunsAgain(p, c.skip, c.inEven, c.inOdd);
        EXPECT_EQ(r.even & r.odd, 0u) << escaped(block);
        EXPECT_EQ(r.evenAfter & r.oddAfter, 0u) << escaped(block);
    }
}

} // namespace

#endif
