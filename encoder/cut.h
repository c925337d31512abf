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
// them is stepped through the block by the encoder's own rule (encodeByte,
// taken once into a table of the states and bytes, CutMachine), and a
// newline is a cut when every one of them is then a fresh state.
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

// How many shifted states a variant has.
constexpr int shiftedStates(const LeadStates &states)
{
    int most = 0;
    for (unsigned char s : states)
        most = s > most ? s : most;
    return most;
}

// The most encoder states that the cut tells apart: a lead byte of each
// shifted state or none, the run of each or none, a '~' pending or not,
// and a reader outside a run or not.
template <class Variant>
constexpr int cutStateLimit()
{
    return (shiftedStates(Variant::leadState) + 1) * (shiftedStates(Variant::leadState) + 1) * 4;
}

// Whether two states go on alike through any text that follows, as far as
// the cut sees: the lead byte counts by the state it asks for, the column
// matters to folds alone, which the steps leave out (see the top of this
// file), and the offset and the count are what a cut moves.
template <class Variant>
inline bool sameCourse(const EncoderState &a, const EncoderState &b)
{
    auto leadOf = [](const EncoderState &s) { return s.lead == NoLead ? -1 : (int)Variant::leadState[s.lead]; };
    return leadOf(a) == leadOf(b) && a.shiftState == b.shiftState && a.pendingTilde == b.pendingTilde &&
           a.readerUnshifted == b.readerUnshifted;
}

/*
 * The encoder as a machine of the states that the cut tells apart: every
 * state that an encoder with or without literal tildes can be in between
 * two bytes, found from a fresh one (state 0) by stepping each state found
 * with every byte by the encoder's own rule, without folding; and the
 * state that each byte takes each of them to.  A set of states is a mask
 * of their bits.
 */
template <class Variant>
struct CutMachine {
    static constexpr int limit = cutStateLimit<Variant>();
    static_assert(limit <= 64, "a set of states is a mask of 64 bits");

    int count = 0;
    std::uint64_t all = 0;   // every state
    std::uint64_t quiet = 0; // no lead byte, no run and no '~' pending
    std::uint64_t noLead = 0; // no lead byte, as between two characters of an encoder from Unicode
    unsigned char next[limit][256] = {};

    explicit CutMachine(bool literal)
    {
        EncoderState states[limit];
        states[0].literal = literal;
        count = 1;
        for (int i = 0; i < count; i++) {
            for (int b = 0; b < 256; b++) {
                EncoderState s = states[i];
                unsigned char scratch[16];
                Sink out{scratch};
                encodeByte<CutCourse<Variant>>(s, Folding{}, b, out);
                int j = 0;
                while (j < count && !sameCourse<Variant>(states[j], s))
                    j++;
                if (j == count)
                    states[count++] = s;
                next[i][b] = (unsigned char)j;
            }
            all |= std::uint64_t(1) << i;
            if (states[i].lead == NoLead)
                noLead |= std::uint64_t(1) << i;
            if (states[i].lead == NoLead && states[i].shiftState == None && !states[i].pendingTilde)
                quiet |= std::uint64_t(1) << i;
        }
    }

    // The states that byte `b` takes the set `from` to.
    std::uint64_t step(std::uint64_t from, unsigned char b) const
    {
        std::uint64_t to = 0;
        for (; from != 0; from &= from - 1)
            to |= std::uint64_t(1) << next[__builtin_ctzll(from)][b];
        return to;
    }
};

// The machine of a variant with or without literal tildes, made the first
// time it is asked for and never changed after.
template <class Variant>
const CutMachine<Variant> &cutMachine(bool literal)
{
    static const CutMachine<Variant> machines[2] = {CutMachine<Variant>(false), CutMachine<Variant>(true)};
    return machines[literal];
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
 * 64 bytes at a time where the lead bytes all have bit 7 set: 64 bytes
 * with no such byte and no '~' hold no byte that is not plain.  The loop
 * over them is written so that the compiler makes it one of vector
 * compares.
 */
template <class Variant>
inline const unsigned char *nextUnplain(const unsigned char *p, const unsigned char *end)
{
    if (lowestLead(Variant::leadState) >= 0x80) {
        while (end - p >= 64) {
            unsigned char any = 0;
            for (int i = 0; i < 64; i++)
                any |= (unsigned char)((p[i] & 0x80) | (p[i] == '~'));
            if (any != 0)
                break;
            p += 64;
        }
    }
    while (p != end && plainByte<Variant>(*p))
        p++;
    return p;
}

/*
 * The states of `states` stepped through the block's bytes from `from` to
 * `to`.  Returns the offset after the last newline there after which the
 * fresh state alone is left, or 0; `merged` is set to the offset of the
 * byte after which one state was left (`to` when none was), from where on
 * an earlier start of the steps changes nothing.
 */
template <class Variant>
std::size_t cutBetween(const CutMachine<Variant> &m, std::uint64_t states, const unsigned char *block,
                       std::size_t from, std::size_t to, std::size_t &merged)
{
    merged = to;
    std::size_t cut = 0;
    std::size_t p = from;
    while (p < to) {
        const unsigned char b = block[p];
        if ((states & ~m.quiet) == 0 && plainByte<Variant>(b)) {
            const std::size_t q = (std::size_t)(nextUnplain<Variant>(block + p, block + to) - block);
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
        if (merged == to && (states & (states - 1)) == 0)
            merged = p;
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
 * A cut found is the last of the whole block: it comes after the states
 * went alike, and from there on a start further back finds the same.
 *
 * With `fresh` the block is what a fresh encoder begins with.  Where the
 * last few KiB give no cut, the fresh state alone is stepped from the
 * block's start instead, which reads the block once.  A cut that every
 * state gives is the same that it gives: the fresh state is one of them,
 * and after the cut they are all one.
 */
template <class Variant>
std::size_t encoderCut(const unsigned char *block, std::size_t length, bool literal, bool fresh)
{
    const unsigned char *nl = lastOf(block, block + length, '\n');
    if (nl == nullptr)
        return 0;
    const CutMachine<Variant> &m = cutMachine<Variant>(literal);
    const std::size_t end = (std::size_t)(nl - block) + 1;
    std::size_t stop = end;
    std::size_t merged;
    for (std::size_t reach = 256;; reach *= 16) {
        const std::size_t from = end > reach ? end - reach : 0;
        const std::size_t cut = cutBetween<Variant>(m, m.all, block, from, stop, merged);
        if (cut != 0)
            return cut;
        if (fresh && (from == 0 || reach >= 4096))
            return cutBetween<Variant>(m, 1, block, 0, end, merged);
        if (from == 0)
            return 0;
        stop = merged;
    }
}

#endif
