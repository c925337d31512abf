// Random HZP text for the readers' tests: what the encoders write for
// random text, folded or not, and that text with a few bytes changed.
#ifndef HZP_TESTS_HZP_TEXT_H
#define HZP_TESTS_HZP_TEXT_H

#include <string>

#include "tests/random_text.h"
#include "tests/run.h"

// HZP text as the encoder writes it from random text, folded at `maxlen`
// (0: not folded).
template <class Variant>
std::string wellFormed(RandomText &random, bool big5, std::size_t length, int maxlen)
{
    return textOf(encoding(big5, maxlen), random.encoderInput(big5, length));
}

// Well-formed text with a few bytes changed: mostly what the fast cases
// take, broken where they least expect it.
template <class Variant>
std::string damaged(RandomText &random, bool big5, std::size_t length)
{
    std::string t = wellFormed<Variant>(random, big5, length, random.pick(2) ? 0 : 7 + (int)random.pick(80));
    for (int n = (int)random.pick(6); n > 0 && !t.empty(); n--)
        t[random.pick((unsigned)t.size())] = "~{}<>\n\r \x80\x01!"[random.pick(11)];
    return t;
}

#endif
