// What the encoders and the readers share: the shift state of no run, and
// the tables that tell which shifted state each lead byte asks for.  An
// encoding's table is defined once, beside its pair mapping, and both of
// its variants carry it: the encoder's to open runs, the reader's to tell
// text of the encoding itself from HZP.
#ifndef HZP_COMMON_SHIFT_H
#define HZP_COMMON_SHIFT_H

#include <array>

// The shift state in which no run is open, common to every variant; the
// shifted states of a variant are numbered 1, 2, ... after it.
constexpr int None = 0;

// For each byte value, 0 when the byte is a single byte, otherwise the
// shifted state that it asks for as a lead byte.
using LeadStates = std::array<unsigned char, 256>;

// The lead-byte table of a variant whose lead bytes run from `first` to
// `last`: those below `second` ask for shifted state 1, the rest for state 2.
constexpr LeadStates leadStates(int first, int second, int last)
{
    LeadStates states{};
    for (int b = first; b <= last; b++)
        states[b] = b < second ? 1 : 2;
    return states;
}

// The first and the last lead byte of shifted state `state`.  The block
// code compares bytes against the ends of each state's range, which is why
// the lead bytes of each state must form one range (rangesOfLeads).
constexpr int firstLead(const LeadStates &states, int state)
{
    int b = 0;
    while (b < 256 && states[b] != state)
        b++;
    return b;
}

constexpr int lastLead(const LeadStates &states, int state)
{
    int b = 255;
    while (b >= 0 && states[b] != state)
        b--;
    return b;
}

constexpr bool rangesOfLeads(const LeadStates &states)
{
    for (int state = 1; state < 256; state++)
        for (int b = firstLead(states, state); b <= lastLead(states, state); b++)
            if (states[b] != state)
                return false;
    return true;
}

// The lowest and the highest lead byte of any state (256 and -1 when there
// are none).  The readers' block code tells every lead byte apart with one
// compare against these two, which is why every byte between them must be
// a lead byte too (leadsInOneRange).
constexpr int lowestLead(const LeadStates &states)
{
    int b = 0;
    while (b < 256 && states[b] == 0)
        b++;
    return b;
}

constexpr int highestLead(const LeadStates &states)
{
    int b = 255;
    while (b >= 0 && states[b] == 0)
        b--;
    return b;
}

constexpr bool leadsInOneRange(const LeadStates &states)
{
    for (int b = lowestLead(states); b <= highestLead(states); b++)
        if (states[b] == 0)
            return false;
    return true;
}

#endif
