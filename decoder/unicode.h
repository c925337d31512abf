// The readers to Unicode: HZP text read by the rules of decoder/decoder.h,
// with each pair of a run written as the character that Python's codecs
// "gb2312" and "big5" give its bytes, as UTF-8 or as a code unit of 2 or 4
// bytes.
//
// Two things differ from the byte readers, and both are malformed, counted
// and written so that no byte of the input is lost:
//   - a pair that stands for no character is written as the two bytes of
//     the encoding that the byte reader would write for it (GB: the pair's
//     bytes with bit 7 set; Big5: the pair that unmapBig5Pair gives, or the
//     pair's own bytes past a plane's last pair), malformed of length 2;
//   - every byte with bit 7 set outside a run is malformed, of length 1,
//     and copied: UTF-8 text has no place for a byte of GB or Big5, so such
//     a byte says that the input was not all HZP (the Big5 byte reader
//     counts only Big5's lead bytes there).
// With UTF-8 output a byte that is kept is written as it is, so that what
// an encoder from UTF-8 kept as bytes comes back as it was.  With code
// units, a kept byte b is written as code point b when it is below 0x80 and
// as U+DC00 + b above (U+DC80..U+DCFF, the lone surrogates with which
// Python's "surrogateescape" stands for bytes), and a character as one unit.
//
// The reference of these readers is decoder.h's state machine itself, run
// with the output policies and the pair hook below.
#ifndef HZP_DECODER_UNICODE_H
#define HZP_DECODER_UNICODE_H

#include <cstddef>
#include <cstdint>

#include "common/shift.h"
#include "common/sink.h"
#include "common/unicode.h"
#include "decoder/decoder.h"

// UTF-8 output: a byte that the text carries is written as it is, and a
// character as its UTF-8 bytes.
struct Utf8Out {
    unsigned char *at;

    void put(int b) { *at++ = (unsigned char)b; }
    void putCode(char32_t code) { at += writeUtf8(code, at); }
};

// The code point that a byte the text carries stands for in code units:
// itself below 0x80, U+DC00 + b above (Python's "surrogateescape").
constexpr char32_t keptCode(int b)
{
    return b < 0x80 ? (char32_t)b : (char32_t)(0xDC00 + b);
}

// Code-unit output, `Unit` bytes a unit in the machine's order.
template <int Unit>
struct UnitOut {
    unsigned char *at;

    void put(int b) { putCode(keptCode(b)); }
    void putCode(char32_t code)
    {
        storeUnit(at, Unit, code);
        at += Unit;
    }
};

// Every byte with bit 7 set, as the lead bytes of a reader: outside a run,
// each of them is malformed.
inline constexpr LeadStates eightBitBytes = leadStates(0x80, 0x100, 0xFF);

// The positions of a shifted state's grid of pairs, 94 x 94.
constexpr int gridPositions = 94 * 94;

/*
 * The words of the bulk path's pair tables (decoder/unicode_bulk.h), one
 * for each grid position, 0 for a pair with no character.  A UTF-8 word
 * holds the character's bytes from the lowest and their number in the top
 * byte, 2 or 3, so that bit `utf8Present` is set in every word of a
 * character.  A unit word holds the code point and bit `unitPresent`.  An
 * AND of the words of a block of pairs thus tells at once whether every
 * pair of it has a character.
 */
constexpr std::uint32_t utf8Present = 2u << 24;
constexpr std::uint32_t unitPresent = 1u << 16;

constexpr std::uint32_t utf8Word(char32_t code)
{
    if (code == 0)
        return 0;
    if (code < 0x800)
        return (0xC0 | code >> 6) | (0x80 | (code & 0x3F)) << 8 | 2u << 24;
    return (0xE0 | code >> 12) | (0x80 | (code >> 6 & 0x3F)) << 8 | (0x80 | (code & 0x3F)) << 16 | 3u << 24;
}

constexpr std::uint32_t unitWord(char32_t code)
{
    return code == 0 ? 0 : code | unitPresent;
}

// The words of the code points of grids of pairs, for UTF-8 and for units.
template <std::size_t N>
struct PairWords {
    std::uint32_t utf8[N];
    std::uint32_t unit[N];
};

template <std::size_t N>
constexpr PairWords<N> pairWordsOf(const std::uint16_t (&codes)[N])
{
    PairWords<N> words{};
    for (std::size_t i = 0; i < N; i++) {
        words.utf8[i] = utf8Word(codes[i]);
        words.unit[i] = unitWord(codes[i]);
    }
    return words;
}

// Whether every code point is one the words hold: no ASCII, which a run's
// pair never stands for in these codecs and whose UTF-8 word would have no
// bit `utf8Present`, and none past 0xFFFF.
template <std::size_t N>
constexpr bool wordsHoldEvery(const std::uint16_t (&codes)[N])
{
    for (std::size_t i = 0; i < N; i++)
        if (codes[i] != 0 && codes[i] < 0x80)
            return false;
    return true;
}

/*
 * The reader to Unicode of a byte reader `Bytes` (GbReader, Big5Reader):
 * the same escapes and shifted states; every 8-bit byte taken for a lead
 * byte, malformed outside a run; and the pair hook that writes a pair's
 * character from the variant's table, `Bytes::unicodeGrids`, the code
 * points of each shifted state's grid of pairs, state 1 first (0 where a
 * pair has none).  The tables hold no code point past 0xFFFF, so that a
 * character is at most three bytes of UTF-8.
 */
template <class Bytes>
struct UnicodeReader {
    static constexpr bool writesCharacters = true;
    static constexpr int shiftAfterTilde(int c) { return Bytes::shiftAfterTilde(c); }
    static constexpr const LeadStates &leadState = eightBitBytes;

    static constexpr std::size_t positions = sizeof Bytes::unicodeGrids / sizeof Bytes::unicodeGrids[0];
    static_assert(positions % gridPositions == 0, "a grid of pairs for each shifted state");
    static_assert(wordsHoldEvery(Bytes::unicodeGrids), "the pair tables' words hold every character");
    inline static constexpr PairWords<positions> words = pairWordsOf(Bytes::unicodeGrids);

    // The code points of state `state`'s grid, and the words of the bulk
    // path's tables.
    static const std::uint16_t *codeGrid(int state) { return Bytes::unicodeGrids + (state - 1) * gridPositions; }
    static const std::uint32_t *utf8Grid(int state) { return words.utf8 + (state - 1) * gridPositions; }
    static const std::uint32_t *unitGrid(int state) { return words.unit + (state - 1) * gridPositions; }

    // The code point of the pair row, cell (both 0x21..0x7E) in state
    // `state`, or 0.
    static char32_t pairCode(int state, int row, int cell) { return codeGrid(state)[(row - 0x21) * 94 + (cell - 0x21)]; }

    // The two bytes that the byte reader writes for a pair: its
    // encoding's character, or the pair itself where the encoding has
    // none.
    static void pairBytes(int state, int row, int cell, int &first, int &second)
    {
        if (!Bytes::unmapPair(state, row, cell, first, second)) {
            first = row;
            second = cell;
        }
    }

    static bool unmapPair(int state, int row, int cell, int &first, int &second)
    {
        return Bytes::unmapPair(state, row, cell, first, second);
    }

    template <class Out>
    static bool putPair(int state, int row, int cell, Out &out)
    {
        const char32_t code = pairCode(state, row, cell);
        if (code != 0) {
            out.putCode(code);
            return true;
        }
        int first, second;
        pairBytes(state, row, cell, first, second);
        out.put(first);
        out.put(second);
        return false;
    }
};

/*
 * Runs `step` with the output policy of the state's unit size: one choice
 * per call, so that the steps inside are compiled for one output each.
 */
template <class Step>
inline auto withOutput(int unitSize, Step step)
{
    switch (unitSize) {
    case 2:
        return step(UnitOut<2>{nullptr});
    case 4:
        return step(UnitOut<4>{nullptr});
    default:
        return step(Utf8Out{nullptr});
    }
}

// The reference reader to Unicode over a stretch (decode in decoder.h):
// a step writes at most 8 bytes past `limit` (a pair with no character, as
// two units of 4 bytes), well within the converter's slack.
template <class Reader>
void decodeUnicode(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                   const unsigned char *limit)
{
    withOutput(s.unitSize, [&](auto out) {
        decode<Reader, decltype(out)>(s, p, end, o, limit);
        return 0;
    });
}

// The end of input (decodeEnd in decoder.h), into the converter's Sink.
template <class Reader>
void decodeUnicodeEnd(DecoderState &s, Sink &sink)
{
    withOutput(s.unitSize, [&](auto out) {
        out.at = sink.at;
        decodeEnd<Reader>(s, out);
        sink.at = out.at;
        return 0;
    });
}

// The reference that stops at the first malformed sequence
// (decodeToProblem in decoder.h).
template <class Reader>
int decodeUnicodeToProblem(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                           const unsigned char *limit)
{
    return withOutput(s.unitSize,
                      [&](auto out) { return decodeToProblem<Reader, decltype(out)>(s, p, end, o, limit); });
}

// And its end (decodeEndToProblem in decoder.h).
template <class Reader>
int decodeUnicodeEndToProblem(DecoderState &s, Sink &sink)
{
    return withOutput(s.unitSize, [&](auto out) {
        out.at = sink.at;
        const int length = decodeEndToProblem<Reader>(s, out);
        sink.at = out.at;
        return length;
    });
}

#endif
