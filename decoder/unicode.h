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

/*
 * The reader to Unicode of a byte reader `Bytes` (GbReader, Big5Reader):
 * the same escapes and shifted states; every 8-bit byte taken for a lead
 * byte, malformed outside a run; and the pair hook that writes a pair's
 * character from the variant's table, `Bytes::pairCodes(state)`, the code
 * points of the state's 94 x 94 grid (0 where a pair has none).
 */
template <class Bytes>
struct UnicodeReader {
    static constexpr bool writesCharacters = true;
    static constexpr int shiftAfterTilde(int c) { return Bytes::shiftAfterTilde(c); }
    static constexpr const LeadStates &leadState = eightBitBytes;

    // The code point of the pair row, cell (both 0x21..0x7E) in state
    // `state`, or 0.
    static char32_t pairCode(int state, int row, int cell)
    {
        return Bytes::pairCodes(state)[(row - 0x21) * 94 + (cell - 0x21)];
    }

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
// two units of 4 bytes).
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
