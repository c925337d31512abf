// The encoder, as tables of bytes in and bytes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "big5/big5.h"
#include "gb/gb.h"
#include "tests/bytes.h"
#include "tests/encodings.h"
#include "tests/run.h"

using namespace std::string_literals;

namespace {

// Runs the encoder over byte tables and compares what comes out, then tests the pair mappings on
// their own. Each table row goes through check, which encodes the input with the row's fold length
// and compares the whole output, and a second kind of row goes through checkCounts, which looks
// only at how many characters will not read back and where the first one is. Rows without lead
// bytes serve both variants through the typed suite, while rows with pairs are tied to one
// variant. The mapping tests call mapGbPair and mapBig5Pair directly, so a wrong number there can
// be told apart from a wrong shift or fold in the encoder.
struct Row {
    // The smallest value in the tables, 7, is just enough for one pair on a folded line: "~{0!~}"
    // takes six columns and the '~' of the fold the seventh.
    int maxlen; // 0: folding off
    // A zero byte has to be appended to a std::string, as the control byte row does, since the
    // conversion from a plain literal stops at the first zero. Literals such as "\xB0" "A" are
    // split because a hex escape swallows every hex digit that follows it.
    std::string in;
    std::string out;
    // Goes into the failure trace; all rows share one EXPECT line, so the line number alone does
    // not tell which row failed.
    const char *what;
};

// With `literal`, as "-l" runs the encoder.
template <class Variant>
void check(const std::vector<Row> &rows, bool literal = false)
{
    for (const Row &r : rows) {
        // The trace lives for one turn of the loop, and the expectation below does not stop it, so
        // one run reports every failing row with its own input and settings.
        SCOPED_TRACE(std::string(r.what) + ": input " + escaped(r.in) +
                     (r.maxlen ? ", MAXLEN " + std::to_string(r.maxlen) : "") + (literal ? ", -l" : ""));
        EXPECT_TRUE(sameBytes(r.out, textOf(encoding(big5Of<Variant>, r.maxlen, literal), r.in)));
    }
}

// Lengths around the fold limit of 77, where the last column is kept for the '~' of the fold, so
// that plain text breaks after 76. They must stay above the tables: objects at namespace scope in
// one source file are initialized in order of definition, and a table placed earlier would copy
// strings not yet constructed.
const std::string a70 = times("a", 70), a71 = times("a", 71), a74 = times("a", 74),
                  a75 = times("a", 75), a76 = times("a", 76);

// ---------------------------------------------------------------------------
// Single bytes and the tilde rules, the same in both variants.

const std::vector<Row> commonRows = {
    {0, "", "", "no input, no output: no shift and no newline at the end"},
    {0, "abc\n", "abc\n", "ASCII is copied"},
    {0, "\x01\t\r\x1B\x7F"s + '\0', "\x01\t\r\x1B\x7F"s + '\0', "control bytes are copied"},
    {0, "~a", "~~a", "a lone tilde is doubled"},
    {0, "~~a", "~~a", "a doubled tilde is copied"},
    {0, "~~~a", "~~~~a", "the third tilde is pending again"},
    {0, "~{~a", "~{~a", "after the input's own shift-in the reader is shifted: no doubling"},
    {0, "~}~a", "~}~~a", "the input's own shift-out makes the reader unshifted again"},
    {0, "~\n~a", "~\n~~a", "the input's own soft line break"},
    {0, "~<~a~}~b", "~<~a~}~~b", "'<' and '>' after a tilde act like '{'"},
    {0, "~>~a", "~>~a", "'>' after a tilde acts like '{'"},
    {0, "a~", "a~~", "a lone tilde at the end of input is doubled"},
    {0, "~", "~~", "a lone tilde is the whole input"},
    {0, "~~", "~~", "a doubled tilde at the end of input stays as it is"},
    {0, "~{~", "~{~", "a tilde at the end of a shifted reader is not doubled"},
    {77, times("a", 80), a76 + "~\n" + "aaaa", "the first line holds 77 characters with the '~'"},
    {77, a76 + "\nb", a76 + "~\n\nb", "a soft line break, then the input's newline"},
    {77, a75 + "\nb", a75 + "\nb", "no fold before a newline that fits"},
    {77, a74 + "~b", a74 + "~~b", "no fold: a 77-character line"},
    {77, a75 + "~b", a75 + "~\n~~b", "fold before a '~' one column earlier"},
    {77, a74 + "~~b", a74 + "~~~\nb", "no fold between the two tildes of the input"},
    {77, a75 + "~~b", a75 + "~\n~~b", "the fold comes before the pair of tildes"},
    {77, a74 + "~x" + a75, a74 + "~~x" + "~\n" + a75, "the fold held back by a lone tilde comes right after it"},
    {7, "abcdefghijklmnopqrst", "abcdef~\nghijkl~\nmnopqr~\nst", "the smallest MAXLEN"},
    {2147483647, times("a", 200), times("a", 200), "the largest MAXLEN never folds"},
};

// Holds no state; the typed suite needs a class template to instantiate once per encoding.
template <class Encoding>
class Encoder : public ::testing::Test {};
TYPED_TEST_SUITE(Encoder, Encodings, EncodingName);

// These rows can be shared because none has a byte above 0x7F, so neither variant opens a run. A
// lone tilde is settled by the byte after it: 74 letters and "~b" give 74 + 3 = 77 columns and no
// fold, while with 75 letters the fold goes in front of the tilde.
TYPED_TEST(Encoder, SingleBytes) { check<typename TypeParam::Variant>(commonRows); }

// ---------------------------------------------------------------------------
// The GB variant: every byte with bit 7 set is a lead byte.

const std::vector<Row> gbRows = {
    {0, "\xB0\xA1", "~{0!~}", "one pair, bytes minus 0x80, run closed at the end"},
    {0, "\xB0\xA1\xB0\xA1", "~{0!0!~}", "one run holds many pairs"},
    {0, "~\xB0\xA1", "~~~{0!~}", "a lone tilde before a lead byte is doubled"},
    {0, "a~\xB0\xA1~b", "a~~~{0!~}~~b", "lone tildes on both sides of a pair"},
    {0, "~{~\xB0\xA1", "~{~~{0!~}", "a tilde before a lead byte, the reader shifted: no doubling"},
    {0, "~~\xB0\xA1", "~~~{0!~}", "a doubled tilde before a lead byte stays doubled"},
    {0, "\xB0", "~{0\x7F~}", "end of input after a lead byte"},
    {0, "\xB0" "A", "~{0\xC1~}", "any second byte is accepted"},
    {0, "\xB0\n", "~{0\x8A~}", "a newline after a lead byte is its second byte"},
    {0, "\xB0~a", "~{0\xFE~}a", "a tilde after a lead byte is its second byte"},
    {0, "\x80\xFF", "~{"s + '\0' + "\x7F~}", "0x80 and 0xFF are lead bytes"},
    {0, "\xB0\xA1" "a\xB0\xA1", "~{0!~}a~{0!~}", "shift-out before a single byte, a new shift-in after it"},
    {0, "~{\xB0\xA1~a", "~{~{0!~}~~a", "the input's own shift-in does not change the encoder's"},
    {77, a70 + "\xB0\xA1", a70 + "~{0!~}", "no fold"},
    {77, a71 + "\xB0\xA1", a71 + "~\n~{0!~}", "fold outside a run at column 71"},
    {77, a70 + "~\xB0\xA1", a70 + "~~~\n~{0!~}", "the doubled tilde, then the fold, then the shift-in"},
    {77, times("\xB0\xA1", 37), "~{" + times("0!", 36) + "~}~\n~{0!~}", "fold inside a run at column 74"},
    {77, times("\xB0\xA1", 36) + "a", "~{" + times("0!", 36) + "~}~\na", "the shift-out, then the fold of a single byte"},
    {7, times("\xB0\xA1", 3), "~{0!~}~\n~{0!~}~\n~{0!~}", "one pair per line"},
    {7, "a\xB0\xA1", "a~\n~{0!~}", "outside a run a lead byte at any column above 0 folds first"},
};

// The fold rows count the closing shift and the fold's '~' as well. After 70 letters a pair needs
// 2 + 2 + 2 + 1 more columns, which makes 77 and fits; after 71 it would make 78. Inside a run,
// "~{" and 36 pairs reach column 74, and "~}~" fills the line to 77. A missing second byte enters
// the mapping as -1, and -1 - 0x80 cut to a byte is 0x7F.
TEST(EncoderVariant, Gb) { check<GbVariant>(gbRows); }

// ---------------------------------------------------------------------------
// The Big5 variant: two planes, each with a shift-in of its own.

const std::vector<Row> big5Rows = {
    {0, "\xA4\x41", "~>&#~}", "one pair in Plane1"},
    {0, "\xC9\x42", "~<!#~}", "one pair in Plane2"},
    {0, "~\xA4\x41", "~~~>&#~}", "a lone tilde before a lead byte is doubled"},
    {0, "~<\xA4\x41~a", "~<~>&#~}~~a", "the input's own plane shift does not change the encoder's"},
    {0, "\xA4", "~>&\xE1~}", "end of input after a lead byte"},
    {0, "\x80\xA0\xFF", "\x80\xA0\xFF", "bytes that are no Big5 lead bytes are copied"},
    {0, "\xA4\x41\x80", "~>&#~}\x80", "the same inside a run: shift-out first"},
    {0, "\xA4\x41\xC9\x42", "~>&#~<!#~}", "Plane1 to Plane2 directly, with no shift-out between"},
    {0, "\xA4\x41\xC9\x42\xA4\x41" "a", "~>&#~<!#~>&#~}a", "and back"},
    {77, times("\xA4\x41", 35) + "\xC9\x42" "a", "~>" + times("&#", 35) + "~<!#~}~\na",
     "a line of 79 characters before the newline"},
    {7, "\xA4\x41\xC9\x42", "~>&#~}~\n~<!#~}", "the fold closes the run; the next plane opens a new one"},
};

// The expected pairs follow from the grid of 94 cells a row. For 0xA4 0x41 the position is 3 * 157
// + 1 = 472, which is row 5, cell 2, hence 0x26 0x23 or "&#". With the trail byte missing, the
// cell is 0x22 - 65 = -31, written as 0xE1. The line of 79 is made of 2 for "~>", 70 for the
// pairs, 2 for "~<", 2 for its pair, 2 for "~}" and 1 for the fold.
TEST(EncoderVariant, Big5) { check<Big5Variant>(big5Rows); }

// ---------------------------------------------------------------------------
// Literal tildes ("-l"): every '~' of the input is written "~~" at once.

const std::vector<Row> literalRows = {
    {0, "~", "~~", "a tilde alone"},
    {0, "~~gone~~ end~\nnext\n", "~~~~gone~~~~ end~~\nnext\n", "what looks like escapes is text"},
    {0, "~{a~}", "~~{a~~}", "the input's own shifts pass as text"},
    {0, "~<~>", "~~<~~>", "and the plane shifts"},
    {0, "~~~", "~~~~~~", "a run of tildes: no pairing up"},
    {0, "a~", "a~~", "at the end of input"},
    {77, a74 + "~b", a74 + "~~~\nb", "the doubled tilde fits at column 74; the fold comes after it"},
    {77, a75 + "~b", a75 + "~\n~~b", "at column 75 the fold comes before it, never between its two"},
    {7, "abcd~~", "abcd~~~\n~~", "the smallest MAXLEN"},
};

// The fold differs from the default mode for the same input. There, 74 letters and "~b" stay on
// one line, as the tilde waits for the 'b'; here "~~" is out at column 76 before the 'b' is looked
// at, so the fold falls between them.
TYPED_TEST(Encoder, LiteralTildes) { check<typename TypeParam::Variant>(literalRows, true); }

// Checks that doubling each tilde of the text leaves the encoder's own shifts single, and that a
// tilde, being a single byte, ends an open run first.
TEST(EncoderVariant, LiteralTildesNextToRuns)
{
    check<GbVariant>(
        {
            {0, "~\xB0\xA1", "~~~{0!~}", "a tilde before a pair"},
            {0, "\xB0\xA1~\xB0\xA1", "~{0!~}~~~{0!~}", "a tilde between two pairs closes the run"},
            {0, "~{\xB0\xA1~}", "~~{~{0!~}~~}", "the encoder's own shifts around text that looks like them"},
            {77, times("\xB0\xA1", 36) + "~", "~{" + times("0!", 36) + "~}~\n~~", "the shift-out, then the fold"},
        },
        true);
    // Without the flag, the plane shift in the input would make the reader shifted and stay as it
    // is, like the "~<" row of the Big5 table; here its tilde is doubled.
    check<Big5Variant>({{0, "~>\xA4\x41~a", "~~>~>&#~}~~a", "a plane shift of the text's own is text"}}, true);
}

// ---------------------------------------------------------------------------
// Characters that will not read back: written as always, and counted at
// their lead byte.

struct CountRow {
    std::string in;
    // The first offset is counted in input bytes from 0 and points at the lead byte; it is -1 when
    // the count is 0.
    long long count, first;
    const char *what;
};

template <class Variant>
void checkCounts(const std::vector<CountRow> &rows)
{
    for (const CountRow &r : rows) {
        SCOPED_TRACE(std::string(r.what) + ": input " + escaped(r.in));
        // Only the two counters are compared here; the bytes written for such characters are
        // covered by the tables above.
        Ran ran = convert(encoding(big5Of<Variant>), r.in);
        EXPECT_EQ(r.count, ran.count);
        EXPECT_EQ(r.first, ran.first);
    }
}

TEST(EncoderVariant, GbCharactersThatWillNotReadBack)
{
    // Pairs that read back have a lead byte from 0xA1 to 0xFD and a trail byte from 0xA1 to 0xFE.
    // The UTF-8 row splits into E4 BD, A0 E5 and A5 BD; only the middle one has a lead byte out of
    // range, which gives offset 2.
    checkCounts<GbVariant>({
        {"\xB0\xA1\xA1\xFE\xFD\xFE", 0, -1, "GB pairs, the corners of the range included"},
        {"\xFE\xA1", 1, 0, "lead 0xFE: its row is a '~' inside a run"},
        {"\xA0\xA1", 1, 0, "lead 0xA0: its row is a space"},
        {"\xB0\xFF", 1, 0, "trail 0xFF"},
        {"\xB0\xA0", 1, 0, "trail 0xA0"},
        {"\xB0" "A", 1, 0, "a trail byte below 0x80"},
        {"ab\xB0", 1, 2, "the input ends after a lead byte"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD\n", 1, 2, "UTF-8 for two characters: one pair of it is no GB pair"},
        {"\x80\x80\x80\x80", 2, 0, "each pair counts"},
        {"~\xFE\xFE", 1, 1, "the offset counts single bytes too"},
    });
}

TEST(EncoderVariant, Big5CharactersThatWillNotReadBack)
{
    // Unlike in GB, a lead byte of 0xFE is fine here. In the last row the good pair takes bytes 1
    // and 2, C9 A0 starts at 3, and the newline is taken as the trail byte of the A4 at 5.
    checkCounts<Big5Variant>({
        {"\xA1\x40\xFE\x7E\xC9\xA1\xFE\xFE", 0, -1, "Big5 pairs, the corners of both trail ranges included"},
        {"\x80\xA0\xFF", 0, -1, "single bytes that are no characters read back as they are"},
        {"\xA4\x7F", 1, 0, "trail 0x7F"},
        {"\xA4\xA0", 1, 0, "trail 0xA0"},
        {"\xA4\xFF", 1, 0, "trail 0xFF"},
        {"\xA4\x3F", 1, 0, "trail 0x3F"},
        {"\xA4", 1, 0, "the input ends after a lead byte"},
        {"a\xA4\x41\xC9\xA0\xA4\n", 2, 3, "two, the first at byte 3"},
    });
}

// ---------------------------------------------------------------------------
// The pair mappings.

struct PairRow {
    // A trail of -1 stands for the end of input. Row and cell are compared as full ints, before
    // any cut to a byte, so they may be negative.
    int lead, trail, row, cell;
};

TEST(PairMapping, Gb)
{
    // Both numbers are the byte minus 0x80 with no range check: 0x41 gives -0x3F, and the end of
    // input gives -0x81.
    const std::vector<PairRow> rows = {
        {0xB0, 0xA1, 0x30, 0x21}, {0xA1, 0xFE, 0x21, 0x7E}, {0x80, 0xFF, 0x00, 0x7F},
        {0xB0, 0x41, 0x30, -0x3F}, {0xB0, -1, 0x30, -0x81},
    };
    for (const PairRow &p : rows) {
        // No row expects -999, so a mapping that leaves an output unset fails instead of passing
        // on a value left from the row before.
        int row = -999, cell = -999;
        mapGbPair(p.lead, p.trail, row, cell);
        EXPECT_EQ(p.row, row) << std::hex << p.lead << " " << p.trail;
        EXPECT_EQ(p.cell, cell) << std::hex << p.lead << " " << p.trail;
    }
}

TEST(PairMapping, Big5)
{
    // A valid pair has position (lead - first lead of its plane) * 157 + trail index, split by 94
    // with 0x21 added to both parts. For 0xA2 0xFE that is 157 + 156 = 313 = 3 * 94 + 31, so 0x24
    // 0x40. Trail bytes from 0x7F to 0xA0 count on from 0x40 like the first range, which is why
    // they share codes with valid pairs. Below 0x40 the cell just drops and the row stays.
    const std::vector<PairRow> rows = {
        {0xA1, 0x40, 0x21, 0x21}, // first pair of Plane1
        {0xC9, 0x40, 0x21, 0x21}, // first pair of Plane2: the same bytes
        {0xA1, 0x7E, 0x21, 0x5F}, // end of the first trail range
        {0xA1, 0xA1, 0x21, 0x60}, // the second trail range follows at once
        {0xA1, 0xFE, 0x22, 0x5F}, // one carry step
        {0xC9, 0xFE, 0x22, 0x5F}, // Plane2 repeats the Plane1 grid
        {0xA2, 0x40, 0x22, 0x60}, // positions that start inside a row
        {0xA2, 0x7E, 0x23, 0x40}, // one carry step
        {0xA2, 0xFE, 0x24, 0x40}, // two carry steps
        {0xA3, 0xFE, 0x26, 0x21}, // two carry steps, ending on cell 0x21
        {0xC8, 0x40, 0x62, 0x2E}, // last Plane1 lead byte
        {0xC8, 0xFE, 0x63, 0x6C}, // last pair of Plane1
        {0xFE, 0x40, 0x79, 0x52}, // last lead byte
        {0xFE, 0x7E, 0x7A, 0x32},
        {0xFE, 0xA1, 0x7A, 0x33},
        {0xFE, 0xFE, 0x7B, 0x32}, // last pair of Plane2
        {0xA1, 0x7F, 0x21, 0x60}, // as (0xA1, 0xA1)
        {0xA1, 0xA0, 0x22, 0x23}, // as (0xA1, 0xC2)
        {0xA1, 0xFF, 0x22, 0x60}, // as (0xA2, 0x40)
        {0xC8, 0xFF, 0x63, 0x6D}, // just past the last pair of Plane1
        {0xFE, 0xFF, 0x7B, 0x33}, // just past the last pair of Plane2
        {0xA2, 0x3F, 0x22, 0x5F}, // as (0xA1, 0xFE)
        {0xA1, 0x3F, 0x21, 0x20}, // a cell below 0x21, no borrow from the row
        {0xA1, 0x20, 0x21, 0x01},
        {0xA1, 0x00, 0x21, -31},  // a negative cell
        {0xC8, 0x0A, 0x62, -8},
        {0xA1, -1, 0x21, -32},    // end of input: the lowest cell of all
        {0xC9, -1, 0x21, -32},
        {0xA2, -1, 0x22, 0x1F},
        {0xC8, -1, 0x62, -19},
        {0xFE, -1, 0x79, 0x11},
    };
    for (const PairRow &p : rows) {
        int row = -999, cell = -999;
        mapBig5Pair(p.lead, p.trail, row, cell);
        EXPECT_EQ(p.row, row) << std::hex << "lead 0x" << p.lead << " trail 0x" << p.trail;
        EXPECT_EQ(p.cell, cell) << std::hex << "lead 0x" << p.lead << " trail 0x" << p.trail;
    }
}

// Every Big5 pair of a plane lands on its own grid code, and the codes fill
// the grid row by row from 0x21 0x21 without a gap.
TEST(PairMapping, Big5PlanesFillTheGrid)
{
    // The position starts again at 0 for each plane, as both use the same codes and only the
    // shift-in tells them apart.
    for (int first : {0xA1, 0xC9}) {
        int last = first == 0xA1 ? 0xC8 : 0xFE;
        int position = 0;
        for (int lead = first; lead <= last; lead++) {
            for (int trail = 0x40; trail <= 0xFE; trail++) {
                // Skips the gap between the trail ranges, leaving 63 + 94 = 157 trail bytes for
                // each lead byte.
                if (trail > 0x7E && trail < 0xA1)
                    continue;
                int row, cell;
                mapBig5Pair(lead, trail, row, cell);
                // Comparing with a running position proves both claims at once: no code is
                // repeated and none is left out. An assertion stops the test at the first
                // mismatch, since one slip would shift the thousands of pairs after it.
                ASSERT_EQ(0x21 + position / 94, row) << std::hex << lead << " " << trail;
                ASSERT_EQ(0x21 + position % 94, cell) << std::hex << lead << " " << trail;
                position++;
            }
        }
        // Confirms that the loops took in the whole plane: 40 * 157 = 6280 pairs for the first and
        // 54 * 157 = 8478 for the second.
        EXPECT_EQ((last - first + 1) * 157, position);
    }
}

} // namespace
