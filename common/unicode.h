// UTF-8 and code units one at a time: what the conversions between HZP and
// Unicode share, the encoders reading Unicode and the readers writing it.
// These are the byte-at-a-time definitions; a bulk path that reads or writes
// many characters at once must agree with them on every input.
#ifndef HZP_COMMON_UNICODE_H
#define HZP_COMMON_UNICODE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// The code point of a UTF-8 sequence, or where it fails, read as the Unicode standard's
// "maximal subpart" rule (U+FFFD substitution of maximal subparts, Unicode 15, ch. 3.9;
// the rule WHATWG's decoder and Python's UTF-8 decoder follow): at p, with `left` bytes.
struct Utf8Step {
    int length;     // bytes taken: the sequence, or the maximal subpart that fails (1..4)
    char32_t code;  // the code point, valid when `valid`
    bool valid;     // a well-formed sequence (no surrogates, no overlongs, <= 0x10FFFF)
    bool complete;  // false when the input ends inside what could still be a valid sequence: the caller holds those bytes (length == left) and waits for more
};

/*
 * Reads one UTF-8 sequence at p, of which `left` bytes (at least 1) are
 * there.
 *
 * The lead byte says how many continuation bytes follow, and for the leads
 * E0, ED, F0 and F4 the first of them has a narrower range: that range is
 * what excludes overlong forms, the surrogates and code points past
 * U+10FFFF, so each of those fails at the byte where no well-formed
 * sequence could go on, as the standard's table of well-formed sequences
 * (Unicode 15, table 3-7) has it.  A failure takes the bytes read so far
 * that could still begin a sequence, its maximal subpart: at least the
 * lead, never the byte that broke it, which then begins the next step.
 * Bytes that can never begin a sequence (80..C1, F5..FF) fail alone.
 *
 * When the input ends while every byte so far fits, the step is incomplete
 * and takes all that is left; at the true end of input the caller treats
 * it as a failure of that length, which is what the maximal-subpart rule
 * gives there too.
 */
inline Utf8Step readUtf8(const unsigned char *p, std::size_t left)
{
    unsigned lead = p[0];
    if (lead < 0x80)
        return {1, lead, true, true};

    int more;           // the continuation bytes that the lead asks for
    unsigned low = 0x80; // the range of the first continuation byte
    unsigned high = 0xBF;
    char32_t code;
    if (lead < 0xC2) {
        return {1, 0, false, true};
    } else if (lead < 0xE0) {
        more = 1;
        code = lead & 0x1F;
    } else if (lead < 0xF0) {
        more = 2;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // below is overlong
        else if (lead == 0xED)
            high = 0x9F; // above are the surrogates
    } else if (lead < 0xF5) {
        more = 3;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // below is overlong
        else if (lead == 0xF4)
            high = 0x8F; // above is past U+10FFFF
    } else {
        return {1, 0, false, true};
    }

    for (int i = 1; i <= more; i++) {
        if ((std::size_t)i >= left)
            return {(int)left, 0, false, false};
        unsigned byte = p[i];
        if (byte < low || byte > high)
            return {i, 0, false, true};
        code = code << 6 | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {more + 1, code, true, true};
}

// The UTF-8 length of `code` (1..4), as writeUtf8 writes it.
inline int utf8Length(char32_t code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of `code` at o and returns the bytes written (1..4). Surrogate code
// points (lone, as Python's str holds them) are written in the generalized form of three
// bytes 0xED 0xA0..0xBF ...; the caller decides whether that is a problem.
// `code` is at most 0x10FFFF.
inline int writeUtf8(char32_t code, unsigned char *o)
{
    if (code < 0x80) {
        o[0] = (unsigned char)code;
        return 1;
    }
    if (code < 0x800) {
        o[0] = (unsigned char)(0xC0 | code >> 6);
        o[1] = (unsigned char)(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        o[0] = (unsigned char)(0xE0 | code >> 12);
        o[1] = (unsigned char)(0x80 | (code >> 6 & 0x3F));
        o[2] = (unsigned char)(0x80 | (code & 0x3F));
        return 3;
    }
    o[0] = (unsigned char)(0xF0 | code >> 18);
    o[1] = (unsigned char)(0x80 | (code >> 12 & 0x3F));
    o[2] = (unsigned char)(0x80 | (code >> 6 & 0x3F));
    o[3] = (unsigned char)(0x80 | (code & 0x3F));
    return 4;
}

// Loads and stores of one code unit of 1, 2 or 4 bytes in the machine's byte order at any
// alignment (memcpy), for text held as an array of code points as Python keeps a str.
inline char32_t loadUnit(const unsigned char *p, int unitSize)
{
    if (unitSize == 1)
        return p[0];
    if (unitSize == 2) {
        std::uint16_t u;
        std::memcpy(&u, p, 2);
        return u;
    }
    std::uint32_t u;
    std::memcpy(&u, p, 4);
    return u;
}

// The code is one that fits the unit; a wider one keeps only its low bytes.
inline void storeUnit(unsigned char *o, int unitSize, char32_t code)
{
    if (unitSize == 1) {
        o[0] = (unsigned char)code;
    } else if (unitSize == 2) {
        std::uint16_t u = (std::uint16_t)code;
        std::memcpy(o, &u, 2);
    } else {
        std::uint32_t u = code;
        std::memcpy(o, &u, 4);
    }
}

#endif
