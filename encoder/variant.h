// Building blocks for the variants' lead-byte tables.
#ifndef HZP_ENCODER_VARIANT_H
#define HZP_ENCODER_VARIANT_H

#include <array>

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

#endif
