// The encoders from Unicode: HZP text made from UTF-8, or from an array of
// code points, through GB2312 or Big5.
//
// They are the byte encoder of encoder.h fed characters instead of bytes,
// on the same EncoderState: an ASCII character goes through the byte
// encoder's single-byte step, with all its tilde and fold rules; a
// character that the variant's table has goes through its pair steps with
// that encoding's two bytes, exactly as the byte encoder takes those two
// bytes; every other character, and bytes that are not UTF-8 (each maximal
// subpart, see common/unicode.h), is kept as its UTF-8 bytes, each through
// the single-byte step, outside any run, and counted once, at its first
// byte, as a character that will not read back.  So the HZP text of a text
// whose every character maps is byte for byte the byte encoder's for the
// text in GB2312 (Big5).
//
// A unicode traits type has two points:
//   Variant      the byte encoder's variant (gb/gb.h, big5/big5.h);
//   pairOf(c)    the encoding's bytes for code point c, lead << 8 | trail,
//                or 0 when it has none.
//
// The state's `unitSize` says what the input is: 0 for UTF-8, or 1, 2 or 4
// for an array of code points of that many bytes each in the machine's
// order.  An incomplete sequence or code unit at the end of a stretch of
// input is held in the state, its bytes taken and counted in `offset`,
// until the next stretch completes it or the end of input keeps it as
// bytes that are not text.
#ifndef HZP_ENCODER_UNICODE_H
#define HZP_ENCODER_UNICODE_H

#include <cstddef>
#include <cstring>

#include "common/unicode.h"
#include "encoder/encoder.h"

// One character of the input, as the steps take it: a code point, or the
// bytes of a sequence that is not UTF-8.
struct UnicodeCharacter {
    long long at;            // the input offset of its first byte
    int length;              // its bytes of input, 1 to 4
    bool valid;              // a code point: well-formed UTF-8, or any code unit
    char32_t code;           // that code point
    unsigned char bytes[4];  // its input bytes (UTF-8 only)
};

/*
 * Reads the character at `p`, after the bytes that the state holds, and
 * takes its bytes; false when the input ends inside it, and then its bytes
 * are all taken and held.  `p` is not at `end`.
 */
inline bool readCharacter(EncoderState &s, const unsigned char *&p, const unsigned char *end, UnicodeCharacter &c)
{
    unsigned char buffer[4];
    const int held = s.heldCount;
    std::memcpy(buffer, s.held, (std::size_t)held);
    const int wanted = (s.unitSize == 0 ? 4 : s.unitSize) - held;
    const int take = end - p < wanted ? (int)(end - p) : wanted;
    std::memcpy(buffer + held, p, (std::size_t)take);
    const int total = held + take;
    int length;
    bool complete;
    if (s.unitSize == 0) {
        const Utf8Step step = readUtf8(buffer, (std::size_t)total);
        complete = step.complete;
        length = step.length;
        c.valid = step.valid;
        c.code = step.code;
    } else {
        complete = total == s.unitSize;
        length = s.unitSize;
        c.valid = true;
        c.code = complete ? loadUnit(buffer, s.unitSize) : 0;
    }
    if (!complete) {
        std::memcpy(s.held, buffer, (std::size_t)total);
        s.heldCount = total;
        p += take;
        s.offset += take;
        return false;
    }
    p += length - held;
    s.offset += length - held;
    s.heldCount = 0;
    c.at = s.offset - length;
    c.length = length;
    std::memcpy(c.bytes, buffer, (std::size_t)length);
    return true;
}

// The bytes that a kept character is written as: its UTF-8 bytes, those of
// the input itself when that is UTF-8; for a code unit, the three bytes of
// UTF-8's pattern for a surrogate, and those of U+FFFD for a value past
// U+10FFFF.  Returns how many.
inline int keptBytes(const EncoderState &s, const UnicodeCharacter &c, unsigned char *to)
{
    if (s.unitSize == 0) {
        std::memcpy(to, c.bytes, (std::size_t)c.length);
        return c.length;
    }
    return writeUtf8(c.code <= 0x10FFFF ? c.code : 0xFFFD, to);
}

/*
 * What the single-byte step does before it writes a byte that is neither
 * a '~' nor the byte of an escape, which every kept character's first byte
 * is (every byte of 0x80..0xFF): close an open run, fold when the line has
 * no room for the byte, and double a pending '~', which was lone.  The
 * encoder that stops at problems does this alone at a kept character, so
 * that what the caller puts in the output there is read outside any run.
 */
inline void closeForKept(EncoderState &s, const Folding &f, Sink &out)
{
    if (s.shiftState != None) {
        out.puts("~}");
        s.column += 2;
        s.shiftState = None;
        s.readerUnshifted = true;
    }
    if (f.on && !s.pendingTilde && !f.roomForSingle(s.column))
        fold(s, out);
    settleTilde(s, out);
}

// Whether a character is kept, as the variant's table has no pair for it.
template <class U>
inline bool keeps(const UnicodeCharacter &c)
{
    return !c.valid || (c.code >= 0x80 && U::pairOf(c.code) == 0);
}

// Bytes kept as they are, each through the single-byte step, counted once
// as a character that will not read back at `at`, their first byte's
// offset; the state's offset is then that of the byte after them.
inline void keepBytes(EncoderState &s, const Folding &f, long long at, const unsigned char *bytes, int count,
                      long long next, Sink &out)
{
    s.unreadable.add(at);
    for (int i = 0; i < count; i++)
        encodeSingle(s, f, bytes[i], out);
    s.offset = next;
}

/*
 * One character: ASCII through the single-byte step, a character of the
 * table through the pair steps with its two bytes, any other kept.  The
 * steps count offsets by the bytes of GB or Big5; the state's offset is
 * set to the character's first byte for them (where a pair that would not
 * read back is counted, which no pair of the tables is) and to the byte
 * after it once they are done.
 */
template <class U>
inline void encodeCharacter(EncoderState &s, const Folding &f, const UnicodeCharacter &c, Sink &out)
{
    using Variant = typename U::Variant;
    const long long next = c.at + c.length;
    if (c.valid && c.code < 0x80) {
        s.offset = c.at;
        encodeSingle(s, f, (int)c.code, out);
    } else if (const unsigned pair = c.valid ? U::pairOf(c.code) : 0) {
        s.offset = c.at;
        startPair<Variant>(s, f, (int)(pair >> 8), out);
        finishPair<Variant>(s, (int)(pair & 0xFF), out);
    } else {
        unsigned char bytes[4];
        const int count = keptBytes(s, c, bytes);
        keepBytes(s, f, c.at, bytes, count, next, out);
    }
    s.offset = next;
}

/*
 * The reference encoder from Unicode: the characters from `p` to `end`, one
 * at a time, with their HZP text written at `o`, until the input runs out
 * or the output reaches `limit`; a step writes at most 8 bytes past it (a
 * kept character of four bytes after a run, with a fold among them; a
 * line has room for at least four single bytes after a fold).
 * Every input is accepted, with the interface of the byte encoder's
 * `filter`.
 */
template <class U>
void unicodeFilter(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                   unsigned char *&o, const unsigned char *limit)
{
    Sink out{o};
    UnicodeCharacter c;
    while (p != end && out.at < limit)
        if (readCharacter(s, p, end, c))
            encodeCharacter<U>(s, f, c, out);
    o = out.at;
}

/*
 * The reference that stops at the first character that will not read
 * back, for a converter that stops at problems: the steps of
 * `unicodeFilter` until one reaches a kept character or bytes that are not
 * UTF-8.  Of that step only the part before its bytes is written (the
 * "~}" of an open run, a fold, a lone '~' doubled), and its bytes are left
 * out, taken and counted, so that the caller may put text of its own in
 * their place, outside any run.  Returns the input bytes the character
 * spans, 1 to 4, or 0 when the stretch held none.
 */
template <class U>
int unicodeFilterToProblem(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                           unsigned char *&o, const unsigned char *limit)
{
    Sink out{o};
    UnicodeCharacter c;
    int length = 0;
    while (p != end && out.at < limit) {
        if (!readCharacter(s, p, end, c))
            continue;
        if (keeps<U>(c)) {
            closeForKept(s, f, out);
            s.unreadable.add(c.at);
            s.offset = c.at + c.length;
            length = c.length;
            break;
        }
        encodeCharacter<U>(s, f, c, out);
    }
    o = out.at;
    return length;
}

/*
 * The end of input: held bytes of an incomplete sequence or code unit are
 * kept as they are, as bytes that are not text, and then the byte
 * encoder's end closes the run.  At most 12 bytes are written (three held
 * bytes of a unit, each a literal '~', after a run and a fold).
 */
template <class U>
void unicodeEncodeEnd(EncoderState &s, const Folding &f, Sink &out)
{
    if (s.heldCount > 0) {
        const int count = s.heldCount;
        unsigned char bytes[4];
        std::memcpy(bytes, s.held, (std::size_t)count);
        s.heldCount = 0;
        const long long next = s.offset;
        s.offset = next - count;
        keepBytes(s, f, next - count, bytes, count, next, out);
    }
    encodeEnd<typename U::Variant>(s, out);
}

// The part of the end of input that is a problem, for the converter that
// stops at problems: held bytes, with the part before them written as
// unicodeFilterToProblem writes it.  Returns how many, or 0; the end is
// then written by unicodeEncodeEnd.
template <class U>
int unicodeEncodeEndToProblem(EncoderState &s, const Folding &f, Sink &out)
{
    if (s.heldCount == 0)
        return 0;
    const int count = s.heldCount;
    s.heldCount = 0;
    closeForKept(s, f, out);
    s.unreadable.add(s.offset - count);
    return count;
}

#endif
