// Where the UTF-8 input of an encoder from Unicode may be cut, so that the
// text before the cut and the text after it convert on their own.
//
// The rule is the byte encoders' (encoder/cut.h), with characters in place
// of bytes: a newline after which every state that the encoder can be in
// at the start of the block has become the fresh one.  The encoder from
// Unicode takes the byte encoder's steps, fed characters: a character of
// the table is a pair, and leaves its plane's run open; ASCII is a single
// byte as it stands; a kept character, or bytes that are not UTF-8, are
// single bytes that are neither a '~' nor an escape's second byte, and
// all such bytes take a state where any one of them takes it.  So the
// byte encoder's machine of states (CutMachine) steps through the block
// with one byte standing for each: the character itself for ASCII, a
// pair of the plane for a character of the table, 'x' for what is kept.
// Its states lack only the bytes of UTF-8 that the encoder from Unicode
// holds, and a newline settles those: it is no byte of a sequence, so the
// bytes held before it are kept before it, and none are held after it.
// Of its states, the encoder from Unicode is only ever in those with no
// lead byte waiting, as it takes each pair in one step.
//
// The block is read as UTF-8 from its first byte that is not a
// continuation byte (0x80..0xBF) on: no sequence that began before the
// block goes on past such a byte, so a character begins there.  The
// continuation bytes before it end a sequence of the text before the
// block or are kept, and either way take a state to one of the states of
// the machine with no lead byte, which the steps start from all of.
#ifndef HZP_ENCODER_UNICODE_CUT_H
#define HZP_ENCODER_UNICODE_CUT_H

#include <cstddef>
#include <cstdint>

#include "common/scan.h"
#include "common/unicode.h"
#include "encoder/cut.h"

// The first lead byte of a variant that asks for shifted state `state`.
template <class Variant>
constexpr int firstLeadOf(int state)
{
    for (int b = 0; b < 256; b++)
        if (Variant::leadState[b] == state)
            return b;
    return -1;
}

/*
 * The states of `states` stepped through the UTF-8 characters of the
 * block from `from`, where a character begins, to `to`, just after a
 * newline.  Returns the offset after the
 * last newline there after which the fresh state alone is left, or 0.
 */
template <class U>
std::size_t unicodeCutBetween(const CutMachine<typename U::Variant> &m, std::uint64_t states,
                              const unsigned char *block, std::size_t from, std::size_t to)
{
    using Variant = typename U::Variant;
    std::size_t cut = 0;
    std::size_t p = from;
    while (p < to) {
        const unsigned char b = block[p];
        if (b < 0x80) {
            // ASCII other than a '~' changes nothing in a state with no
            // run and no '~' pending: such stretches are passed over.
            if ((states & ~m.quiet) == 0 && b != '~') {
                std::size_t q = p;
                while (q < to && block[q] < 0x80 && block[q] != '~')
                    q++;
                if (states == 1) {
                    const unsigned char *nl = lastOf(block + p, block + q, '\n');
                    if (nl != nullptr)
                        cut = (std::size_t)(nl - block) + 1;
                }
                p = q;
                continue;
            }
            states = m.step(states, b);
            if (b == '\n' && states == 1)
                cut = p + 1;
            p++;
            continue;
        }
        const Utf8Step step = readUtf8(block + p, to - p);
        const unsigned pair = step.valid ? U::pairOf(step.code) : 0;
        if (pair != 0) {
            const int state = Variant::leadState[pair >> 8];
            states = m.step(m.step(states, (unsigned char)firstLeadOf<Variant>(state)), 0xA1);
        } else {
            states = m.step(states, 'x');
        }
        p += (std::size_t)step.length;
    }
    return cut;
}

/*
 * The last cut of the `length` bytes of UTF-8 at `block` for the encoder
 * from Unicode of `U`, 1 to `length`, or 0 when the block has none (see
 * the top of this file).  As for the byte encoders, the steps start not
 * far before the last newline and further back only while no cut is
 * found: a cut found comes after the states went alike, and from there on
 * a start further back finds the same.  With `fresh`, where the last few
 * KiB give no cut, the fresh state alone is stepped from the block's
 * start.
 */
template <class U>
std::size_t unicodeEncoderCut(const unsigned char *block, std::size_t length, bool literal, bool fresh)
{
    const unsigned char *nl = lastOf(block, block + length, '\n');
    if (nl == nullptr)
        return 0;
    const CutMachine<typename U::Variant> &m = cutMachine<typename U::Variant>(literal);
    const std::size_t end = (std::size_t)(nl - block) + 1;
    for (std::size_t reach = 256;; reach *= 16) {
        std::size_t from = end > reach ? end - reach : 0;
        while ((block[from] & 0xC0) == 0x80)
            from++; // the newline at end - 1 stops it
        const std::size_t cut = unicodeCutBetween<U>(m, m.noLead, block, from, end);
        if (cut != 0)
            return cut;
        if (fresh && (end <= reach || reach >= 4096))
            return unicodeCutBetween<U>(m, 1, block, 0, end);
        if (end <= reach)
            return 0;
    }
}

#endif
