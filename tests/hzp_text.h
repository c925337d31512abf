// Random HZP text for the readers' tests: what the encoders write for
// random text, folded or not, and that text with a few bytes changed.
// (RandomText also makes HZ text as other encoders write it, and bytes
// dense in what readers treat apart.)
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
// take, broken where they least expect it.  A change is a byte replaced,
// a "~~" put in (inside a run, at a pair boundary half the time), or a
// character of the encoding itself put in, which outside a run is
// malformed.
template <class Variant>
std::string damaged(RandomText &random, bool big5, std::size_t length)
{
    std::string t = wellFormed<Variant>(random, big5, length, random.pick(2) ? 0 : 7 + (int)random.pick(80));
    for (int n = (int)random.pick(6); n > 0 && !t.empty(); n--) {
        const std::size_t at = random.pick((unsigned)t.size());
        switch (random.pick(4)) {
        case 0: t.insert(at, "~~"); break;
        case 1: t.insert(at, big5 ? "\xA4\x40" : "\xB0\xA1"); break;
        default: t[at] = "~{}<>\n\r \x80\x01!\xB0\xFF"[random.pick(13)]; break;
        }
    }
    return t;
}

#endif
