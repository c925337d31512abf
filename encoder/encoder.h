// The HZP stream encoder shared by both filters.
//
// HZP text follows the escape conventions of HZ (RFC 1843): "~{" opens a
// run of double-byte characters written as 7-bit pairs, "~}" closes it,
// "~~" stands for a literal tilde and "~\n" is a soft line break that a
// reader removes.  A variant may have more than one shifted state, each
// opened by a shift-in of its own.
//
// A variant is a traits type with five points:
//   leadState[b]     0 when byte b is a single byte, otherwise the shifted
//                    state (1, 2, ...) that b asks for as a lead byte;
//   shiftIn[s]       the sequence that opens shifted state s;
//   readsTrailFirst  whether the shift-in waits for the second byte (it
//                    decides only when the shift-in reaches the output,
//                    never which bytes are written);
//   mapPair(lead, trail, row, cell)
//                    the two bytes written for one double-byte character;
//   readsBack(lead, trail)
//                    whether a reader gives that character back from them
//                    (trail is -1 when the input ends after the lead byte).
// The bulk encoder (bulk.h) also asks mapBytes, the pair mapping for two
// bytes, and takes the variant's block hooks where it has them.
#ifndef HZP_ENCODER_ENCODER_H
#define HZP_ENCODER_ENCODER_H

#include <algorithm>

#include "common/shift.h"
#include "common/sink.h"
#include "common/tally.h"

// The value of `lead` while no lead byte waits for its second byte.
constexpr int NoLead = -1;

struct EncoderState {
    int shiftState = None;        // the run the encoder's own shift-ins opened
    long long column = 0;         // characters on the current output line
    bool pendingTilde = false;    // the last byte was a '~' whose meaning waits on the next
    bool readerUnshifted = true;  // a reader, counting the input's own escapes, is outside any run
    bool literal = false;         // every '~' is a tilde of the text, written as "~~" at once
    int lead = NoLead;            // a lead byte whose second byte has not come yet
    long long offset = 0;         // the input offset of the next byte
    Tally unreadable;             // the characters that no reader will give back
    // An encoder from Unicode (encoder/unicode.h): its input's form (0 for
    // UTF-8, or the bytes of a code unit), and the bytes of an incomplete
    // sequence or code unit at the end of the input so far, taken (and
    // counted in `offset`) but not yet decided.
    int unitSize = 0;
    int heldCount = 0;
    unsigned char held[4] = {};
};

/*
 * Folding, on or off, at a line length of at least `least`, and the fold
 * rule: before each thing it writes, the encoder asks whether the line
 * still has room for it at the present column, and folds first when it has
 * not.  Room means that the thing, and after it whatever a fold would then
 * need to close the line, still fit within `maxlen` characters:
 *   - a single byte, and the '~' of a soft line break after it;
 *   - a '~' that may be doubled, its double, and the '~' of a break;
 *   - a pair inside a run, and the "~}~" that closes the run for a break;
 *   - a shift-in and a pair, and the "~}~" after them.
 * The bulk paths derive the bounds of their blocks from these four, so that
 * the rule is stated here alone.  The limit is widened so that no
 * comparison with a column can overflow.  The library's interface states
 * the least and the default length; it checks the least against this one.
 */
struct Folding {
    // The room that each of the four needs, in characters.
    static constexpr long long singleRoom = 2, tildeRoom = 3, pairRoom = 5, shiftAndPairRoom = 7;
    // The shortest line at whose start each of the four has room, so that a
    // fold always makes way for what comes after it.
    static constexpr long long least = shiftAndPairRoom;

    bool on = false;
    long long maxlen = least; // read only when folding is on

    // The last column at which each of the four still has room.
    constexpr long long lastForSingle() const { return maxlen - singleRoom; }
    constexpr long long lastForTilde() const { return maxlen - tildeRoom; }
    constexpr long long lastForPair() const { return maxlen - pairRoom; }
    constexpr long long lastForShiftAndPair() const { return maxlen - shiftAndPairRoom; }

    // The fewest characters a line holds when a fold ends it: the line had
    // no room for the thing after them, and each of the four has room up
    // to its last column.
    constexpr long long shortestFoldedLine() const
    {
        return 1 + std::min({lastForSingle(), lastForTilde(), lastForPair(), lastForShiftAndPair()});
    }

    constexpr bool roomForSingle(long long column) const { return column <= lastForSingle(); }
    constexpr bool roomForTilde(long long column) const { return column <= lastForTilde(); }
    constexpr bool roomForPair(long long column) const { return column <= lastForPair(); }
    constexpr bool roomForShiftAndPair(long long column) const { return column <= lastForShiftAndPair(); }
};

/*
 * What a byte does after a '~' of the input that waits on it: it opens a
 * run ('{', and the plane shifts '<' and '>'), so that a reader is inside
 * one after the escape; it closes one ('}', a newline, a second '~'), so
 * that a reader is outside after it; or it is no escape, and the '~' was
 * lone.  The reference and the bulk kernels all classify by this one rule.
 */
enum class Escape { None, Opens, Closes };

constexpr Escape escapeAfterTilde(int ch)
{
    switch (ch) {
    case '{': case '<': case '>':
        return Escape::Opens;
    case '}': case '\n': case '~':
        return Escape::Closes;
    default:
        return Escape::None;
    }
}

// Ends the current output line with a soft line break, closing an open
// run first so that the reader starts the next line unshifted.
inline void fold(EncoderState &s, Sink &out)
{
    out.puts(s.shiftState != None ? "~}~\n" : "~\n");
    s.shiftState = None;
    s.column = 0;
    s.readerUnshifted = true;
}

/*
 * One byte that is not a lead byte.  It closes an open run, may fold, and
 * is copied unchanged.  A '~' is judged by the byte after it: when that
 * byte completes an escape sequence of the input's own ("~{", "~}", "~~",
 * "~\n", and the plane shifts "~<" and "~>"), the sequence passes through
 * and only the reader's shift is tracked; otherwise the '~' was lone and is
 * doubled if a reader would be outside a run, so that it reads back as a
 * literal tilde (RFC 1843).  With literal tildes ("-l") no '~' waits: each
 * is written doubled at once, as one unit that no fold splits, and the
 * input carries no escapes of its own.
 *
 * No fold is made between a pending '~' and the byte after it: the "~\n"
 * would join the '~' into a doubled tilde and leave a hard newline behind.
 */
inline void encodeSingle(EncoderState &s, const Folding &f, int ch, Sink &out)
{
    if (s.shiftState != None) {
        out.puts("~}");
        s.column += 2;
        s.shiftState = None;
        s.readerUnshifted = true;
    }
    if (f.on && !s.pendingTilde && !(ch == '~' ? f.roomForTilde(s.column) : f.roomForSingle(s.column)))
        fold(s, out);
    if (s.pendingTilde) {
        const Escape escape = escapeAfterTilde(ch);
        if (escape != Escape::None) {
            s.readerUnshifted = escape == Escape::Closes;
        } else if (s.readerUnshifted) {
            out.put('~');
            s.column++;
        }
    }
    s.offset++;
    if (ch == '~' && s.literal) {
        out.puts("~~");
        s.column += 2;
        return;
    }
    out.put(ch);
    s.column = ch == '\n' ? 0 : s.column + 1;
    s.pendingTilde = ch == '~' && !s.pendingTilde;
}

/*
 * The follow-up of a pending '~' when a lead byte comes next: the '~' was
 * lone, and a reader outside a run must see it doubled, or it would join
 * the shift-in that follows into a different escape.
 */
inline void settleTilde(EncoderState &s, Sink &out)
{
    if (s.pendingTilde && s.readerUnshifted) {
        out.put('~');
        s.column++;
    }
    s.pendingTilde = false;
}

// Opens the shifted state a lead byte asks for, unless it is open already.
// A change between two shifted states writes the new shift-in directly.
template <class Variant>
inline void shiftTo(EncoderState &s, int target, Sink &out)
{
    if (s.shiftState == target)
        return;
    out.puts(Variant::shiftIn[target]);
    s.shiftState = target;
    s.column += 2;
    s.pendingTilde = false;
    s.readerUnshifted = false;
}

/*
 * A lead byte, the first half of a double-byte character: what it decides
 * alone is written at once, and it waits in the state for the value after
 * it.  A pending '~' was lone, and a run is folded when its next pair
 * might not fit; outside a run the shift-in needs room as well.  A variant
 * that reads the second byte before the shift-in holds the shift-in back
 * with the lead byte.
 */
template <class Variant>
inline void startPair(EncoderState &s, const Folding &f, int ch, Sink &out)
{
    settleTilde(s, out);
    if (f.on && !(s.shiftState != None ? f.roomForPair(s.column) : f.roomForShiftAndPair(s.column)))
        fold(s, out);
    if (!Variant::readsTrailFirst)
        shiftTo<Variant>(s, Variant::leadState[ch], out);
    s.lead = ch;
}

/*
 * The second half: the waiting lead byte and the value after it, a byte
 * of any value or -1 at the end of input, which the pair mapping takes as
 * it comes.  A character that no reader will give back from its pair (text
 * in another encoding, or cut after a lead byte) is written all the same,
 * and counted at its lead byte.
 */
template <class Variant>
inline void finishPair(EncoderState &s, int trail, Sink &out)
{
    const int lead = s.lead;
    s.lead = NoLead;
    if (Variant::readsTrailFirst)
        shiftTo<Variant>(s, Variant::leadState[lead], out);
    if (!Variant::readsBack(lead, trail))
        s.unreadable.add(s.offset);
    s.offset += trail == -1 ? 1 : 2;
    int row, cell;
    Variant::mapPair(lead, trail, row, cell);
    out.put(row);
    out.put(cell);
    s.column += 2;
}

/*
 * One byte of input, whatever its kind: the second byte of a waiting lead
 * byte, a lead byte, or a single byte.  This is the reference encoder's
 * step; every bulk path takes the same steps, only more at a time.
 */
template <class Variant>
inline void encodeByte(EncoderState &s, const Folding &f, int ch, Sink &out)
{
    if (s.lead != NoLead)
        finishPair<Variant>(s, ch, out);
    else if (Variant::leadState[ch] != None)
        startPair<Variant>(s, f, ch, out);
    else
        encodeSingle(s, f, ch, out);
}

/*
 * The end of input: a lead byte still waiting is converted with -1 for its
 * second byte, a lone '~' still pending is doubled, and an open run is
 * closed, so that the text ends with the reader unshifted.  At most six
 * bytes are written.
 */
template <class Variant>
inline void encodeEnd(EncoderState &s, Sink &out)
{
    if (s.lead != NoLead)
        finishPair<Variant>(s, -1, out);
    settleTilde(s, out);
    if (s.shiftState != None)
        out.puts("~}");
    s.shiftState = None;
}

/*
 * The reference encoder: the bytes from `p` to `end`, one at a time, with
 * their HZP text written at `o`, until the input runs out or the output
 * reaches `limit`; a step writes at most six bytes past it.  Every input is
 * accepted; bytes that are not valid in the variant's encoding are
 * converted by the same rules as any other.  The state carries everything
 * from one call to the next, so that the input may come in stretches of any
 * length, and the characters that will not read back are counted in it.
 */
template <class Variant>
void filter(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
            const unsigned char *limit)
{
    Sink out{o};
    while (p != end && out.at < limit)
        encodeByte<Variant>(s, f, *p++, out);
    o = out.at;
}

/*
 * The reference encoder that stops at the first character that will not
 * read back, for a converter that stops at problems: the steps of
 * `filter`, from `p` to `end` and up to `limit`, until one of them counts
 * such a character.  That step has written the character's output: the
 * shift-in it may need (and the fold and the doubled '~' of its lead
 * byte's step before), then its two pair bytes.  The pair bytes are taken
 * back, and out of the line's column, so that the caller may put text of
 * its own in their place; the shift-in stays, since an empty run reads as
 * nothing.  Returns the input bytes the character spans, all taken, 2, or
 * 0 when the stretch held none.
 */
template <class Variant>
int filterToProblem(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                    unsigned char *&o, const unsigned char *limit)
{
    Sink out{o};
    int length = 0;
    while (p != end && out.at < limit) {
        const long long count = s.unreadable.count;
        encodeByte<Variant>(s, f, *p++, out);
        if (s.unreadable.count != count) {
            out.at -= 2;
            s.column -= 2;
            length = 2;
            break;
        }
    }
    o = out.at;
    return length;
}

// The part of the end of input that may be a problem, for the same
// converter: a lead byte still waiting, converted as encodeEnd converts it
// but with its pair bytes taken back.  Returns 1 when there was one;
// encodeEnd then writes the rest of the end.
template <class Variant>
int encodeEndToProblem(EncoderState &s, Sink &out)
{
    if (s.lead == NoLead)
        return 0;
    const long long count = s.unreadable.count;
    finishPair<Variant>(s, -1, out);
    if (s.unreadable.count == count)
        return 0;
    out.at -= 2;
    s.column -= 2;
    return 1;
}

#endif
