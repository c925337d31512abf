// Where the input of an encoder may be cut, so that the text before the cut
// and the text after it convert on their own.
//
// The cut is right when the encoder that went on through the newline is in
// the state of a fresh one, field by field of EncoderState:
//   lead          none when the newline was a byte of its own, not the
//                 second byte of a pair;
//   shiftState    None: a newline of its own closes the encoder's run;
//   pendingTilde  false: a newline leaves no '~' waiting;
//   column        0, at a newline, whether folding or not, so that the
//                 folds after the cut fall where they fall in the whole;
//   literal       the option, the same in both converters;
//   offset, unreadable
//                 what a cut moves: the second part counts from the cut;
//   readerUnshifted
//                 the one field that a newline does not settle: a shift
//                 of the input's own passed through ("~{" copied as it
//                 stands) leaves a reader in a run across any number of
//                 lines, and decides later whether a lone '~' is doubled.
//                 Only the block itself can show that a reader is outside
//                 (a pair since, whose run the encoder closed, or a "~}",
//                 "~~" or "~\n" of the input's own).  With literal tildes
//                 no '~' waits, so it is true whenever no run is open.
// The end of input written at the cut has nothing to write in that state,
// so the first part ends as the whole text goes on.
//
// The block alone must settle it, whatever came before.  The encoder's
// state at the start of the block is one of the few it can be in; each of
// them is stepped through the block by the encoder's own rule (encodeByte),
// and a newline is a cut when every one of them is then a fresh state.
// They soon agree: after a byte that is no lead byte no lead byte waits,
// after a pair a run is open, after "~~" a reader is outside.  This is the
// rule of an even run of lead bytes before the newline, counted within the
// block, made exact.
//
// The steps are taken without folding.  A fold closes the run and leaves a
// reader outside one, in the middle of a step, and the step then goes on as
// it would from a fresh state; so folding reaches no state that the steps
// without it do not, and a reader that the steps without folds find outside
// at a newline is outside with them too (every later shift-in and escape
// is the same in both, and a fold only ever sets it outside).
#ifndef HZP_ENCODER_CUT_H
#define HZP_ENCODER_CUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/scan.h"
#include "encoder/encoder.h"

// The variant as the cut sees it: the same lead bytes and shifts, with the
// pair mapping left out, since it decides the bytes written and not the
// state they leave.
template <class Variant>
struct CutCourse {
    static constexpr const LeadStates &leadState = Variant::leadState;
    static constexpr const char *const *shiftIn = Variant::shiftIn;
    static constexpr bool readsTrailFirst = Variant::readsTrailFirst;
    static void mapPair(int, int, int &row, int &cell) { row = cell = '!'; }
    static constexpr bool readsBack(int, int) { return true; }
};

// The most shifted states of a variant, and so of encoder states that the
// cut tells apart: a lead byte of each state or none, the run of each state
// or none, a '~' pending or not, and a reader outside a run or not.
constexpr int shiftedStates(const LeadStates &states)
{
    int most = 0;
    for (unsigned char s : states)
        most = s > most ? s : most;
    return most;
}

template <class Variant>
constexpr int cutStateLimit()
{
    return (shiftedStates(Variant::leadState) + 1) * (shiftedStates(Variant::leadState) + 1) * 4;
}

// Whether two states go on alike through any text that follows: the lead
// byte counts by the state it asks for, and the column, the offset and the
// count are what a cut moves.
template <class Variant>
inline bool sameCourse(const EncoderState &a, const EncoderState &b)
{
    auto leadOf = [](const EncoderState &s) { return s.lead == NoLead ? -1 : (int)Variant::leadState[s.lead]; };
    return leadOf(a) == leadOf(b) && a.shiftState == b.shiftState && a.pendingTilde == b.pendingTilde &&
           a.readerUnshifted == b.readerUnshifted;
}

// One byte through a state, without folding.  A step writes at most six
// bytes, which go to scratch.
template <class Variant>
inline void stepCourse(EncoderState &s, int b)
{
    unsigned char scratch[16];
    Sink out{scratch};
    encodeByte<CutCourse<Variant>>(s, Folding{}, b, out);
}

// Adds `s` to the `n` states at `states` unless one of them goes alike.
template <class Variant>
inline int addCourse(EncoderState *states, int n, const EncoderState &s)
{
    for (int i = 0; i < n; i++)
        if (sameCourse<Variant>(states[i], s))
            return n;
    states[n] = s;
    return n + 1;
}

/*
 * Every state that an encoder with or without literal tildes can be in
 * between two bytes, found from a fresh one by stepping each state found
 * with a byte of each kind that the encoder tells apart (by its lead-byte
 * entry, whether it is a '~', and the escape it makes after one).  Returns
 * how many, at most cutStateLimit().
 */
template <class Variant>
int reachableStates(bool literal, EncoderState *states)
{
    int kinds[256];
    int nkinds = 0;
    for (int b = 0; b < 256; b++) {
        bool seen = false;
        for (int k = 0; k < nkinds && !seen; k++)
            seen = Variant::leadState[kinds[k]] == Variant::leadState[b] && (kinds[k] == '~') == (b == '~') &&
                   escapeAfterTilde(kinds[k]) == escapeAfterTilde(b);
        if (!seen)
            kinds[nkinds++] = b;
    }
    EncoderState fresh;
    fresh.literal = literal;
    states[0] = fresh;
    int n = 1;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < nkinds; k++) {
            EncoderState s = states[i];
            stepCourse<Variant>(s, kinds[k]);
            n = addCourse<Variant>(states, n, s);
        }
    return n;
}

// A byte that changes nothing in a state with no lead byte, no run and no
// '~' pending: neither a lead byte nor a '~'.
template <class Variant>
inline bool plainByte(unsigned char b)
{
    return Variant::leadState[b] == None && b != '~';
}

/*
 * The first byte from `p` to `end` that is not plain, or `end`.  The
 * stretches between them are most of most text, so they are passed over
 * eight bytes at a time where the lead bytes all have bit 7 set: a word
 * with no such byte and no '~' holds no byte that is not plain.
 */
template <class Variant>
inline const unsigned char *nextUnplain(const unsigned char *p, const unsigned char *end)
{
    if (lowestLead(Variant::leadState) >= 0x80) {
        while (end - p >= 32) {
            std::uint64_t w[4], any = 0;
            std::memcpy(w, p, sizeof w);
            for (std::uint64_t x : w)
                any |= (x & scanHighs) | zeroBytes(x ^ (scanOnes * '~'));
            if (any != 0)
                break;
            p += 32;
        }
    }
    while (p != end && plainByte<Variant>(*p))
        p++;
    return p;
}

/*
 * The states of `n` at `states`, stepped through the block's bytes from
 * `from` to `to`.  Returns the offset after the last newline there after
 * which every state is fresh, or 0; `merged` is set to the offset of the
 * byte after which the states first all went alike (`to` when they did
 * not), from where on an earlier start of the steps changes nothing.
 */
template <class Variant>
std::size_t cutBetween(const unsigned char *block, std::size_t from, std::size_t to, const EncoderState *start,
                       int n, bool literal, std::size_t &merged)
{
    EncoderState states[cutStateLimit<Variant>()];
    for (int i = 0; i < n; i++)
        states[i] = start[i];
    EncoderState fresh;
    fresh.literal = literal;
    merged = n == 1 ? from : to;
    std::size_t cut = 0;
    std::size_t p = from;
    while (p < to) {
        bool quiet = true;
        for (int i = 0; i < n && quiet; i++)
            quiet = states[i].lead == NoLead && states[i].shiftState == None && !states[i].pendingTilde;
        if (quiet && plainByte<Variant>(block[p])) {
            const std::size_t q = (std::size_t)(nextUnplain<Variant>(block + p, block + to) - block);
            if (n == 1 && sameCourse<Variant>(states[0], fresh)) {
                const unsigned char *nl = lastOf(block + p, block + q, '\n');
                if (nl != nullptr)
                    cut = (std::size_t)(nl - block) + 1;
            }
            p = q;
            continue;
        }
        const int b = block[p];
        EncoderState next[cutStateLimit<Variant>()];
        int m = 0;
        for (int i = 0; i < n; i++) {
            EncoderState s = states[i];
            stepCourse<Variant>(s, b);
            m = addCourse<Variant>(next, m, s);
        }
        for (int i = 0; i < m; i++)
            states[i] = next[i];
        if (m == 1 && n > 1)
            merged = p;
        n = m;
        if (b == '\n' && n == 1 && sameCourse<Variant>(states[0], fresh))
            cut = p + 1;
        p++;
    }
    return cut;
}

/*
 * The last cut of the `length` bytes at `block` for the encoder of
 * `Variant`, 1 to `length`, or 0 when the block has none (see the top of
 * this file).  The steps start not far before the last newline, and
 * further back only while no cut is found, and then stop where the states
 * of the shorter run went alike, so that typical text costs about a line.
 */
template <class Variant>
std::size_t encoderCut(const unsigned char *block, std::size_t length, bool literal)
{
    const unsigned char *nl = lastOf(block, block + length, '\n');
    if (nl == nullptr)
        return 0;
    const std::size_t end = (std::size_t)(nl - block) + 1;
    EncoderState states[cutStateLimit<Variant>()];
    const int n = reachableStates<Variant>(literal, states);
    std::size_t stop = end;
    for (std::size_t reach = 256;; reach *= 16) {
        const std::size_t from = end > reach ? end - reach : 0;
        std::size_t merged;
        const std::size_t cut = cutBetween<Variant>(block, from, stop, states, n, literal, merged);
        if (cut != 0 || from == 0)
            return cut;
        stop = merged;
    }
}

#endif
