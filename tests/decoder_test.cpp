// The decoder, as tables of HZP text in and bytes out, and the round trip
// through the encoder.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "big5/big5.h"
#include "decoder/decoder.h"
#include "gb/gb.h"
#include "tests/bytes.h"
#include "tests/encodings.h"
#include "tests/random_text.h"
#include "tests/run.h"

using namespace std::string_literals;

namespace {

// One case for the decoder: the input, and all that a conversion must report about it. The tables
// below hold nothing else, so a new case is one more row. In a literal, "\xB0\xA1" "b" is split on
// purpose: a hex escape takes in every hex digit that follows, so an unsplit "\xA1b" would be a
// single escape.
struct Row {
    std::string in;
    std::string out;
    // A bad byte, a lone tilde and a pair past its plane each add one, so the figure can be
    // smaller than the number of bytes kept. "~>cm" keeps two bytes and counts 1.
    long long malformed; // how many malformed sequences
    long long first;     // the offset of the first, or -1
    const char *what;
};

// Runs each row through the reader of one encoding and compares text, count and first offset. The
// checks are EXPECT, not ASSERT, so a row that fails still shows its other values and the rows
// after it still run.
template <class Reader>
void check(const std::vector<Row> &rows)
{
    for (const Row &r : rows) {
        // Names the row in any failure below; without it a failure would point only at this loop,
        // which all the tables share.
        SCOPED_TRACE(std::string(r.what) + ": input " + escaped(r.in));
        Ran d = convert(reading(big5Of<Reader>), r.in);
        EXPECT_TRUE(sameBytes(r.out, d.text));
        EXPECT_EQ(r.malformed, d.count);
        EXPECT_EQ(r.first, d.first);
    }
}

// ---------------------------------------------------------------------------
// Well-formed text.

const std::vector<Row> commonRows = {
    {"", "", 0, -1, "no input, no output"},
    {"abc\n", "abc\n", 0, -1, "ASCII is copied"},
    {"\x01\t\r\x1B\x7F"s + '\0', "\x01\t\r\x1B\x7F"s + '\0', 0, -1, "control bytes are copied"},
    {"{}<>", "{}<>", 0, -1, "shift characters without a tilde are plain text"},
    {"a~~b", "a~b", 0, -1, "a doubled tilde is a tilde"},
    {"~~~~", "~~", 0, -1, "two doubled tildes"},
    {"~~{", "~{", 0, -1, "a doubled tilde before '{' opens no run"},
    {"ab~\ncd", "abcd", 0, -1, "a soft line break is removed"},
    {"~\n~\n", "", 0, -1, "soft line breaks alone"},
    {"a~}b", "ab", 0, -1, "a shift-out outside a run is nothing"},
};

// An empty fixture, there to run the same rows once for each encoding. Rows in the common tables
// must therefore not depend on the variant: no pairs and no shift-in that just one of them knows.
template <class Encoding>
class Decoder : public ::testing::Test {};
TYPED_TEST_SUITE(Decoder, Encodings, EncodingName);

TYPED_TEST(Decoder, WellFormedText) { check<typename TypeParam::Reader>(commonRows); }

TEST(ReaderVariant, WellFormedGb)
{
    // A pair is taken whole before a tilde is looked at as an escape, so position decides what '~'
    // means. In "~{!!}~~}" the pairs are "!!" and "}~", giving A1 A1 FD FE, and only the last "~}"
    // shifts out. At a boundary "~~" is one tilde and leaves the run open.
    check<GbReader>({
        {"~{0!~}", "\xB0\xA1", 0, -1, "one pair, each byte plus 0x80"},
        {"a~{0!0!~}b", "a\xB0\xA1\xB0\xA1" "b", 0, -1, "a run of two pairs between text"},
        {"~{0!", "\xB0\xA1", 0, -1, "the end of input ends a run"},
        {"~{", "", 0, -1, "an empty run at the end"},
        {"~{!!}~~}", "\xA1\xA1\xFD\xFE", 0, -1, "'}' and '~' are pair bytes after a pair boundary"},
        {"~{0!~\n0!~}", "\xB0\xA1\xB0\xA1", 0, -1, "a soft line break inside a run"},
        {"~{0!~{0!~}", "\xB0\xA1\xB0\xA1", 0, -1, "a shift-in inside a run changes nothing"},
        {"~{0!~}~~", "\xB0\xA1~", 0, -1, "a doubled tilde after the run"},
        {"~{0!~}~\n~{0!~}", "\xB0\xA1\xB0\xA1", 0, -1, "the encoder's fold: shift-out, soft line break, shift-in"},
        {"A~{!!~~0!~}Z", "A\xA1\xA1~\xB0\xA1Z", 0, -1, "a tilde between two characters, doubled within the run"},
        {"~{~~0!", "~\xB0\xA1", 0, -1, "a doubled tilde at a pair boundary is a tilde, and the run goes on"},
        {"~{0!~~~~~}~~", "\xB0\xA1~~~", 0, -1, "two doubled tildes in a run, one after it"},
        {"~{!~~~0!", "\xA1\xFE~\xB0\xA1", 0, -1, "a tilde as the second byte of a pair, then a doubled tilde"},
        {"~{~~}!~}", "~\xFD\xA1", 0, -1, "the second tilde of a doubled tilde begins no escape"},
    });
}

TEST(ReaderVariant, WellFormedBig5)
{
    // A code is a position in a 94 by 94 grid, and each lead byte covers 157 positions: 63 trails
    // from 0x40 to 0x7E, then 94 from 0xA1 to 0xFE. For "&#" the position is 5 * 94 + 2 = 472 = 3
    // * 157 + 1, hence lead 0xA1 + 3 = 0xA4 and trail 0x41. Plane2 counts the same way from lead
    // 0xC9.
    check<Big5Reader>({
        {"~>&#~}", "\xA4\x41", 0, -1, "one pair in Plane1"},
        {"~<!#~}", "\xC9\x42", 0, -1, "one pair in Plane2"},
        {"~>!!", "\xA1\x40", 0, -1, "the first pair of Plane1, run ended by the end of input"},
        {"~<!!", "\xC9\x40", 0, -1, "the first pair of Plane2: same bytes, other plane"},
        {"~>!_~>!`", "\xA1\x7E\xA1\xA1", 0, -1, "the two trail ranges meet"},
        {"~>\"_~>\"`", "\xA1\xFE\xA2\x40", 0, -1, "the next lead byte starts inside a row"},
        {"~>cl", "\xC8\xFE", 0, -1, "the last pair of Plane1"},
        {"~<cm", "\xF1\x40", 0, -1, "the same code is a pair of Plane2"},
        {"~<{2", "\xFE\xFE", 0, -1, "the last pair of Plane2"},
        {"~>&#~<!#~>&#~}a", "\xA4\x41\xC9\x42\xA4\x41" "a", 0, -1, "the planes change directly"},
        {"~>&#~\n&#~}", "\xA4\x41\xA4\x41", 0, -1, "a soft line break inside a run"},
        {"~>&#~>&#", "\xA4\x41\xA4\x41", 0, -1, "a shift-in to the open plane changes nothing"},
        {"\xA0~>&#~}\xFF", "\xA0\xA4\x41\xFF", 0, -1, "single bytes of Big5 text around a run"},
        {"\x80\xA0\xFF~~\x9F", "\x80\xA0\xFF~\x9F", 0, -1, "bytes with bit 7 set that are no lead bytes"},
        {"~>&#~~&#~}", "\xA4\x41~\xA4\x41", 0, -1, "a doubled tilde in a run"},
        {"~>~<~~cm", "~\xF1\x40", 0, -1, "a doubled tilde keeps the plane that the run changed to"},
        {"~<!#~~~>&#", "\xC9\x42~\xA4\x41", 0, -1, "a doubled tilde, then a change of plane"},
    });
}

// ---------------------------------------------------------------------------
// Malformed text: kept as it was, counted at its first byte, and reading
// goes on where each rule says.

const std::vector<Row> commonMalformedRows = {
    {"~", "~", 1, 0, "a tilde at the end of input"},
    {"ab~", "ab~", 1, 2, "the offset counts from 0"},
    {"~a", "~a", 1, 0, "a tilde before an ordinary byte"},
    {"~ab~c", "~ab~c", 2, 0, "each lone tilde counts"},
    {"~~~", "~~", 1, 2, "a doubled tilde, then a lone one"},
    {"~\xB0\xA1", "~\xB0\xA1", 3, 0, "a tilde before a lead byte: the tilde and each byte count"},
    {"ab\xB0\xA1\xC4", "ab\xB0\xA1\xC4", 3, 2, "a lead byte outside a run counts once per byte"},
    {"~~\xFE~}\xA1", "~\xFE\xA1", 2, 2, "lead bytes after escapes"},
    {"~a~~", "~a~", 1, 0, "reading goes on at the byte after the tilde"},
    {"~\r\n", "~\r\n", 1, 0, "a tilde before a carriage return is no soft line break"},
};

TYPED_TEST(Decoder, MalformedText) { check<typename TypeParam::Reader>(commonMalformedRows); }

TEST(ReaderVariant, MalformedGb)
{
    // When a second byte does not fit, just the first byte is given up, and the second is read
    // afresh at a pair boundary. So "0\x80!!" in a run counts 0 and \x80 separately and then reads
    // "!!" as a pair. A line end in a run is itself counted and closes the run; a space, a control
    // byte or a byte with bit 7 set is counted but leaves it open.
    check<GbReader>({
        {"~<!!~>", "~<!!~>", 2, 0, "the plane shifts are not GB shifts"},
        {"~x~{0!", "~x\xB0\xA1", 1, 0, "a run still opens after a lone tilde"},
        {"~{0", "0", 1, 2, "the end of input after the first byte of a pair"},
        {"~{0!0", "\xB0\xA1" "0", 1, 4, "the same after a pair"},
        {"~{\n0!", "\n0!", 1, 2, "a newline ends the run"},
        {"~{\r\n0!", "\r\n0!", 1, 2, "so does a carriage return"},
        {"~{0\n!", "0\n!", 2, 2, "a newline as the second byte: two malformed, the run ends"},
        {"~{0!~{0\r~{0!", "\xB0\xA1" "0\r\xB0\xA1", 2, 6, "the next run after a line end"},
        {"~{ 0!", " \xB0\xA1", 1, 2, "a space is kept, the run goes on"},
        {"~{\x80\xB0", "\x80\xB0", 2, 2, "each byte with bit 7 is kept alone"},
        {"~{\t0!", "\t\xB0\xA1", 1, 2, "a control byte is kept alone"},
        {"~{0\x80!!~}", "0\x80\xA1\xA1", 2, 2, "the second byte starts the next pair"},
        {"~{0 !!", "0 \xA1\xA1", 2, 2, "a space as the second byte"},
        {"~{~", "~", 1, 2, "a tilde at the end of input in a run"},
        {"~{~a!", "~\xE1\xA1", 1, 2, "a lone tilde in a run; its next byte starts a pair"},
        {"~{~~~a!", "~~\xE1\xA1", 1, 4, "a doubled tilde, then a lone one in a run"},
        {"~{~<0!!", "~\xBC\xB0\xA1\xA1", 1, 2, "no plane shift in a GB run"},
        {"~{~x~}a", "~\xF8\xFE\xFD\xE1", 1, 2, "after a lone tilde the pairs fall differently: no shift-out"},
        {times("~{0!", 3) + "~", "\xB0\xA1\xB0\xA1\xB0\xA1~", 1, 12, "a lone tilde at the end of a long run"},
        {"\x80\xA1\xFF", "\x80\xA1\xFF", 3, 0, "outside a run every byte with bit 7 set counts"},
        {"\xC4\xE3\xBA\xC3\n", "\xC4\xE3\xBA\xC3\n", 4, 0, "8-bit GB given by mistake comes out as it was"},
        {"~{0!~}\xB0\xA1", "\xB0\xA1\xB0\xA1", 2, 6, "8-bit GB after a run"},
        {"~{0!\n\xFF", "\xB0\xA1\n\xFF", 2, 4, "after a line end that ends a run, a byte with bit 7 set counts"},
    });
}

TEST(ReaderVariant, MalformedBig5)
{
    // A pair past the end of its plane is well formed as a pair, so it counts once, both bytes are
    // kept, and reading goes on after them. Plane1 ends at position 40 * 157 - 1 = 6279, which is
    // "cl"; "cm" is one further. Outside a run only lead byte values count, so the 0x41 of
    // \xA4\x41 adds nothing.
    check<Big5Reader>({
        {"~{0!~}", "~{0!", 1, 0, "the GB shift is not a Big5 shift"},
        {"~>cm", "cm", 1, 2, "just past the last pair of Plane1: both bytes kept"},
        {"~>}~", "}~", 1, 2, "the highest code that a run can hold is past both planes"},
        {"~<{3", "{3", 1, 2, "just past the last pair of Plane2"},
        {"~>!!cm!!", "\xA1\x40" "cm\xA1\x40", 1, 4, "the run goes on after a pair past the plane"},
        {"~<}}{3~}", "}}{3", 2, 2, "every code past the plane counts"},
        {"~>~{", "~{", 2, 2, "the GB shift in a run: a lone tilde, then '{' alone at the end"},
        {"~>&", "&", 1, 2, "the end of input after the first byte of a pair"},
        {"~>&\n&#", "&\n&#", 2, 2, "a newline ends the run"},
        {"~<!#~>\x80&#", "\xC9\x42\x80\xA4\x41", 1, 6, "a byte with bit 7 in a run is kept alone"},
        {"\x80\xA0\xA1\xFE\xFF", "\x80\xA0\xA1\xFE\xFF", 2, 2, "outside a run the lead bytes 0xA1..0xFE count"},
        {"a\xA4\x41\xC9\x42", "a\xA4\x41\xC9\x42", 2, 1, "Big5 given by mistake: each lead byte counts"},
        {"~>&#\r\xA4\x41", "\xA4\x41\r\xA4\x41", 2, 4, "after a line end that ends a run, a lead byte counts"},
    });
}

// ---------------------------------------------------------------------------
// The inverse Big5 mapping, over the whole grid of both planes.

TEST(PairMapping, Big5InverseOverTheGrid)
{
    for (int plane : {Plane1, Plane2}) {
        // Plane1 has the 40 lead bytes 0xA1..0xC8 and Plane2 the 54 from 0xC9 to 0xFE, so 6280 and
        // 8478 of the 8836 grid cells hold a pair. The filled cells come first, without gaps.
        int pairs = plane == Plane1 ? 40 * 157 : 54 * 157;
        int position = 0;
        for (int row = 0x21; row <= 0x7E; row++) {
            // The position advances in the loop header, so the continue for an empty cell does not
            // skip it.
            for (int cell = 0x21; cell <= 0x7E; cell++, position++) {
                // Values that no byte can have, to show below that a failed call leaves both
                // outputs untouched.
                int lead = -1, trail = -1;
                bool found = unmapBig5Pair(plane, row, cell, lead, trail);
                ASSERT_EQ(position < pairs, found) << std::hex << plane << " " << row << " " << cell;
                if (!found) {
                    EXPECT_EQ(-1, lead);
                    EXPECT_EQ(-1, trail);
                    continue;
                }
                // Checked before mapping back, because mapBig5Pair is given no plane: a lead byte
                // from the wrong plane could still return the same row and cell.
                ASSERT_TRUE(plane == Plane1 ? lead >= 0xA1 && lead <= 0xC8 : lead >= 0xC9 && lead <= 0xFE);
                ASSERT_TRUE((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE));
                int r, c;
                mapBig5Pair(lead, trail, r, c);
                ASSERT_EQ(row, r) << std::hex << lead << " " << trail;
                ASSERT_EQ(cell, c) << std::hex << lead << " " << trail;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The round trip: what the encoder writes, the decoder reads back.

template <class Variant, class Reader>
void roundTrip(const std::string &text, int maxlen)
{
    std::string encoded = textOf(encoding(big5Of<Variant>, maxlen), text);
    Ran d = convert(reading(big5Of<Reader>), encoded);
    // A failed ASSERT leaves only this helper, so the calling loops go on with the next text or
    // length. The encoded text is cut to 200 bytes to keep the message readable.
    ASSERT_TRUE(sameBytes(text, d.text)) << "MAXLEN " << maxlen << ", encoded " << escaped(encoded.substr(0, 200));
    ASSERT_EQ(0, d.count) << "first at " << d.first << " of " << escaped(encoded.substr(0, 200));
}

// Short lengths make folds frequent, and neighbouring ones move the fold by a byte, so that it
// falls at different places around pairs and escapes.
const int foldLengths[] = {0, 7, 8, 9, 10, 20, 77};

template <class Encoding>
class RoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(RoundTrip, Encodings, EncodingName);

// Random texts that read back, of every length class, each at every fold
// length.
TYPED_TEST(RoundTrip, RandomText)
{
    RandomText random(TypeParam::big5 ? 5843 : 1843);
    for (int tokens : {0, 1, 2, 3, 5, 10, 40, 200, 2000, 30000}) {
        for (int sample = 0; sample < 20; sample++) {
            // Made once, outside the loop over lengths, so that each length gets the same text.
            // The generator must keep to texts that read back, since roundTrip does not ask for
            // literal tildes.
            std::string text = random.readsBack(TypeParam::big5, tokens);
            for (int maxlen : foldLengths)
                roundTrip<typename TypeParam::Variant, typename TypeParam::Reader>(text, maxlen);
        }
    }
}

// With "-l", any plain text reads back: every tilde in it is a tilde,
// whatever follows it, at every fold length, and neither the encoder nor
// the reader has anything to report.
TYPED_TEST(RoundTrip, LiteralTildes)
{
    RandomText random(TypeParam::big5 ? 7843 : 9843);
    // No length from 1 to 6 is tried. INT_MAX is the far end, where a sum that adds to the length
    // would overflow.
    std::vector<int> lengths = {0, INT_MAX};
    for (int n = 7; n <= 100; n++)
        lengths.push_back(n);
    for (int tokens : {0, 1, 2, 3, 5, 10, 40, 200, 2000}) {
        for (int sample = 0; sample < 6; sample++) {
            std::string text = random.plain(TypeParam::big5, tokens);
            for (int maxlen : lengths) {
                // Calls convert directly instead of roundTrip, as it needs the literal flag and
                // the encoder's own count as well as the decoder's.
                Ran encoded = convert(encoding(TypeParam::big5, maxlen, true), text);
                ASSERT_EQ(0, encoded.count) << "MAXLEN " << maxlen << ", input " << escaped(text.substr(0, 200));
                Ran decoded = convert(reading(TypeParam::big5), encoded.text);
                ASSERT_TRUE(sameBytes(text, decoded.text))
                    << "MAXLEN " << maxlen << ", encoded " << escaped(encoded.text.substr(0, 200));
                ASSERT_EQ(0, decoded.count) << "first at " << decoded.first;
            }
        }
    }
}

// Every GB pair with a lead byte 0xA1..0xFD and a trail byte 0xA1..0xFE,
// and every pair of both Big5 planes, each variant in one text.
TEST(RoundTripOfEveryPair, BothVariants)
{
    std::string gb, big5;
    // Lead 0xFE is left out because less 0x80 it is 0x7E, a tilde, which at a pair boundary would
    // be read as an escape. As a trail byte it does no harm.
    for (int lead = 0xA1; lead <= 0xFD; lead++)
        for (int trail = 0xA1; trail <= 0xFE; trail++)
            gb += {(char)lead, (char)trail};
    for (int lead = 0xA1; lead <= 0xFE; lead++)
        for (int trail = 0x40; trail <= 0xFE; trail++)
            if (trail <= 0x7E || trail >= 0xA1)
                big5 += {(char)lead, (char)trail};
    // Guards the loops above: a wrong bound would otherwise shrink the test unnoticed. The factors
    // are leads, trails and two bytes a pair, so 17484 bytes here and 29516 for Big5.
    ASSERT_EQ(93u * 94 * 2, gb.size());
    ASSERT_EQ(94u * 157 * 2, big5.size());
    for (int maxlen : foldLengths) {
        roundTrip<GbVariant, GbReader>(gb, maxlen);
        // The leads ascend, so this text changes from Plane1 to Plane2 just once, between 0xC8 and
        // 0xC9.
        roundTrip<Big5Variant, Big5Reader>(big5, maxlen);
    }
}

} // namespace
