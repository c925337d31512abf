// The HZP stream decoder shared by both readers.
//
// HZP text is read as RFC 1843 reads HZ.  Outside a run "~~" stands for a
// '~', "~\n" is a soft line break that is removed, "~}" is nothing, and a
// shift-in opens a run; every other byte is copied.  Inside a run the bytes
// are read two at a time, each pair of bytes 0x21..0x7E one double-byte
// character, until "~}" closes the run; at a pair boundary "~~" stands for
// a '~' there too.  A variant may have more than one shifted state, each
// opened by a shift-in of its own; inside a run a shift-in changes to its
// state directly.
//
// Whatever fits no rule is malformed.  It is copied unchanged and counted,
// and reading goes on, so that no byte of the input is ever lost and the
// count tells that something was wrong.  HZ text is 7-bit (RFC 1843), so
// outside a run a byte that the variant's encoding takes for a lead byte
// is malformed too: it says that the input is that encoding itself.
//
// A reader variant is a traits type with three points:
//   shiftAfterTilde(c)  the shifted state that '~' followed by byte c
//                       opens, or None when "~c" is no shift-in (constexpr:
//                       the bulk decoder makes a table of it);
//   leadState[b]        the lead-byte table of the variant's encoding, the
//                       one its encoder variant carries (see
//                       common/shift.h): outside a run, byte b is malformed
//                       when the entry is not None;
//   unmapPair(state, row, cell, first, second)
//                       the two bytes of the double-byte character that
//                       the pair row, cell (both 0x21..0x7E) stands for in
//                       shifted state `state`; false when it stands for none.
// The bulk decoder (bulk.h) also takes the variant's block hook where it has
// one: unmapPairs16, eight pairs at once.
//
// The steps write through an output policy, `Out`: a cursor `at` and
// put(b), which writes a byte that the text carries as it is (copied,
// kept, or the '~' of "~~").  The byte readers write into a Sink.  A reader
// that writes characters (decoder/unicode.h) has an output that writes
// each such byte in its own form, and a pair hook of its own,
// putPair(state, row, cell, out), that writes what a pair stands for; the
// rules of the text stay the ones here, written once.
#ifndef HZP_DECODER_DECODER_H
#define HZP_DECODER_DECODER_H

#include <type_traits>

#include "common/shift.h"
#include "common/sink.h"
#include "common/tally.h"

// The value of `held` while no byte waits for the one after it.
constexpr int NoByte = -1;

struct DecoderState {
    int shiftState = None;         // the run the text has opened, or None
    int held = NoByte;             // a '~', or the first byte of a pair, waiting for the byte after it
    long long offset = 0;          // the input offset of the byte in hand: the held one, or the next
    Tally malformed;               // the malformed sequences met so far
    int unitSize = 0;              // a reader to Unicode: 0 for UTF-8, or the bytes of a code unit
};

// A byte that can stand in a pair: the printable ASCII range without space.
// The kernels build their tables and check their range compares from it.
constexpr bool graphic(int b)
{
    return b >= 0x21 && b <= 0x7E;
}

// A line end, which inside a run ends it where a pair should begin.
constexpr bool lineEnd(int b)
{
    return b == '\n' || b == '\r';
}

/*
 * What a '~' followed by the byte `next` is, at a place where an escape can
 * stand: a soft line break ("~\n"), the end of a run ("~}"), a literal
 * tilde ("~~"), a shift-in (the variant's shiftAfterTilde), or no escape,
 * when the '~' is malformed.  The three fixed escapes are asked first, so a
 * variant's shift-in bytes cannot take their place.  This is the readers'
 * one escape rule: the reference and every kernel classify by it.
 */
enum class TildeEscape { None, SoftBreak, Close, Tilde, Shift };

template <class Reader>
constexpr TildeEscape tildeEscape(int next)
{
    switch (next) {
    case '\n':
        return TildeEscape::SoftBreak;
    case '}':
        return TildeEscape::Close;
    case '~':
        return TildeEscape::Tilde;
    default:
        return next >= 0 && Reader::shiftAfterTilde(next) != None ? TildeEscape::Shift : TildeEscape::None;
    }
}

// Whether byte b is a lead byte of the reader's encoding, which is
// malformed outside a run.
template <class Reader>
constexpr bool leadByte(int b)
{
    return Reader::leadState[b] != None;
}

// The bulk decoder's vector code finds the lead bytes with one compare
// against the ends of their range, and takes them for bytes that are
// neither a '~', nor the second byte of an escape, nor printable: they must
// form one range of bytes with bit 7 set.
template <class Reader>
constexpr bool leadsFit()
{
    return leadsInOneRange(Reader::leadState) && lowestLead(Reader::leadState) >= 0x80;
}

// Counts a malformed sequence that begins at the byte in hand.
inline void countMalformed(DecoderState &s)
{
    s.malformed.add(s.offset);
}

// One malformed byte, the byte in hand: counted and copied as it is.
template <class Out>
inline void keepByte(DecoderState &s, int b, Out &out)
{
    countMalformed(s);
    out.put(b);
    s.offset++;
}

/*
 * A '~' followed by `next` (a byte, or -1 at the end of input), at a place
 * where an escape can stand: anywhere outside a run, at a pair boundary
 * inside one.  Returns false when the two make no escape in the present
 * state; the '~' is then malformed, and the caller goes on at `next`.
 *
 * "~\n", "~}" and "~~" mean the same everywhere.  RFC 1843 defines "~~"
 * as a literal tilde outside a run.  Inside one, no pair that an encoder
 * here writes for a character that reads back is "~~" (row 0x7E lies past
 * all of them, in GB and in both Big5 planes), so the reading is free; it
 * is the one that HZ encoders which write a tilde between two characters
 * without leaving the run rely on.  A shift-in opens its run outside and
 * changes to its state inside, which for a variant with a single shifted
 * state changes nothing.
 */
template <class Reader, class Out>
inline bool readEscape(DecoderState &s, int next, Out &out)
{
    switch (tildeEscape<Reader>(next)) {
    case TildeEscape::SoftBreak:
        return true;
    case TildeEscape::Close:
        s.shiftState = None;
        return true;
    case TildeEscape::Tilde:
        out.put('~');
        return true;
    case TildeEscape::Shift:
        s.shiftState = Reader::shiftAfterTilde(next);
        return true;
    case TildeEscape::None:
        break;
    }
    return false;
}

// Whether a reader writes its pairs through a hook of its own (a reader
// that writes characters), rather than as the two bytes of its encoding.
template <class Reader, class = void>
struct OwnPairOutput : std::false_type {};
template <class Reader>
struct OwnPairOutput<Reader, std::void_t<decltype(Reader::writesCharacters)>> : std::true_type {};

/*
 * One pair of printable bytes inside a run.  A pair that stands for no
 * character of the variant is malformed.  A byte reader writes the two
 * bytes of the variant's character, or the pair's own bytes when it stands
 * for none; a reader with a pair hook writes what the hook writes, which
 * returns false when the pair stands for none.
 */
template <class Reader, class Out>
inline void readPair(DecoderState &s, int row, int cell, Out &out)
{
    if constexpr (OwnPairOutput<Reader>::value) {
        if (!Reader::putPair(s.shiftState, row, cell, out))
            countMalformed(s);
    } else {
        int first, second;
        if (Reader::unmapPair(s.shiftState, row, cell, first, second)) {
            out.put(first);
            out.put(second);
        } else {
            countMalformed(s);
            out.put(row);
            out.put(cell);
        }
    }
    s.offset += 2;
}

/*
 * The byte `b` after a held one: true when the two make a token, an escape
 * or a pair; otherwise the held byte is kept as malformed, and reading
 * goes on at `b`, which is then read afresh, so that nothing is read twice
 * and nothing is skipped.
 */
template <class Reader, class Out>
inline bool finishHeld(DecoderState &s, int b, Out &out)
{
    const int first = s.held;
    s.held = NoByte;
    if (first == '~' && readEscape<Reader>(s, b, out)) {
        s.offset += 2;
        return true;
    }
    if (first != '~' && graphic(b)) {
        readPair<Reader>(s, first, b, out);
        return true;
    }
    keepByte(s, first, out);
    return false;
}

/*
 * The byte `b` at the start of a token.  A byte whose meaning depends on
 * the byte after it, a '~' or the first byte of a pair, is held in the
 * state until that byte comes.
 *
 * Outside a run every byte but a '~' is copied, and a lead byte of the
 * variant's encoding is counted as it is copied.
 *
 * Inside a run, at each pair boundary: a '~' may begin an escape; a
 * newline or carriage return is a line end inside a run, which a writer
 * should never leave there, so it is kept and ends the run, and the next
 * line is read unshifted; any other byte that cannot begin a pair is kept
 * alone; and a printable byte followed by one that cannot end a pair is
 * kept alone while the byte after it starts the next pair.
 */
template <class Reader, class Out>
inline void startToken(DecoderState &s, int b, Out &out)
{
    if (b == '~' || (s.shiftState != None && graphic(b))) {
        s.held = b;
        return;
    }
    if (s.shiftState == None) {
        if (leadByte<Reader>(b))
            countMalformed(s);
        out.put(b);
        s.offset++;
        return;
    }
    keepByte(s, b, out);
    if (lineEnd(b))
        s.shiftState = None;
}

// One byte of input in the reference decoder: the end of the token held,
// or the start of a new one.
template <class Reader, class Out>
inline void decodeByte(DecoderState &s, int b, Out &out)
{
    if (s.held == NoByte || !finishHeld<Reader>(s, b, out))
        startToken<Reader>(s, b, out);
}

// The end of input: a byte still waiting, a '~' or the first byte of a
// pair with nothing after it, is malformed.  An open run ends without
// complaint.
template <class Reader, class Out>
inline void decodeEnd(DecoderState &s, Out &out)
{
    if (s.held != NoByte)
        keepByte(s, s.held, out);
    s.held = NoByte;
}

/*
 * The reference decoder: the HZP text from `p` to `end`, one byte at a
 * time, with the decoded text written at `o`, until the input runs out or
 * the output reaches `limit`; a step writes at most two bytes past it.  The
 * state carries everything from one call to the next, the malformed
 * sequences counted, so that the input may come in stretches of any length.
 */
template <class Reader, class Out = Sink>
void decode(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
            const unsigned char *limit)
{
    Out out{o};
    while (p != end && out.at < limit)
        decodeByte<Reader>(s, *p++, out);
    o = out.at;
}

/*
 * The reference decoder that stops at the first malformed sequence, for a
 * converter that stops at problems: the steps of `decode`, from `p` to
 * `end` and up to `limit`, until one of them counts a sequence.  What a
 * reader writes for a malformed sequence is a copy of its bytes, and that
 * is taken back, so that the caller may put text of its own in its place.
 * A held byte that makes no token with the next one is a sequence of its
 * own, and the next byte is left in the input, to be read afresh after
 * the stop.  Returns the input bytes the sequence spans, all of them taken
 * (the held one in an earlier step), 1 or 2, or 0 when the stretch held
 * none.
 */
template <class Reader, class Out = Sink>
int decodeToProblem(DecoderState &s, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                    const unsigned char *limit)
{
    Out out{o};
    int length = 0;
    while (p != end && out.at < limit) {
        const long long count = s.malformed.count;
        unsigned char *const at = out.at;
        if (s.held != NoByte) {
            const bool token = finishHeld<Reader>(s, *p, out);
            if (token)
                p++;
            if (s.malformed.count != count) {
                out.at = at;
                length = token ? 2 : 1;
                break;
            }
            continue;
        }
        startToken<Reader>(s, *p++, out);
        if (s.malformed.count != count) {
            out.at = at;
            length = 1;
            break;
        }
    }
    o = out.at;
    return length;
}

// The end of input for the same converter: a byte still held is malformed,
// and left out.  Returns 1 when there was one.
template <class Reader, class Out>
int decodeEndToProblem(DecoderState &s, Out &out)
{
    if (s.held == NoByte)
        return 0;
    unsigned char *const at = out.at;
    decodeEnd<Reader>(s, out);
    out.at = at;
    return 1;
}

#endif
