// Random HZP text for the readers to Unicode: dense in what they read
// apart (pairs with and without a character, 8-bit bytes inside and
// outside runs, soft breaks, "~~" at both parities of a run, line ends
// inside runs, plane changes, lone tildes), beside what the encoders write.
#ifndef HZP_TESTS_UNICODE_HZP_TEXT_H
#define HZP_TESTS_UNICODE_HZP_TEXT_H

#include <string>

#include "tests/random_text.h"

/*
 * A text of about `length` bytes, in stretches of ASCII and runs of pairs.
 * `clean` in 8 tells how often a token is the common one (ASCII prose
 * outside, a pair that stands for a character inside), so that the bulk
 * paths' long stretches are reached as well as their stops.
 */
inline std::string unicodeHzp(RandomText &random, bool big5, std::size_t length, unsigned clean = 6)
{
    std::string t;
    bool inRun = false;
    while (t.size() < length) {
        const bool common = random.pick(8) < clean;
        if (!inRun) {
            if (common) {
                for (unsigned n = 1 + random.pick(40); n > 0; n--)
                    t += "abcdefghij klmnop,.\n"[random.pick(20)];
                continue;
            }
            switch (random.pick(7)) {
            case 0: case 1: t += big5 ? (random.pick(2) ? "~>" : "~<") : "~{"; inRun = true; break;
            case 2: t += "~~"; break;
            case 3: t += "~\n"; break;
            case 4: t += (char)(0x80 + random.pick(128)); break;
            case 5: t += "~}"; break;
            default: t += random.pick(2) ? "~x" : "~"; break;
            }
            continue;
        }
        if (common) {
            // Mostly pairs of the first rows, which every table fills.
            t += (char)(0x30 + random.pick(0x27));
            t += (char)(0x21 + random.pick(94));
            continue;
        }
        switch (random.pick(10)) {
        case 0: t += "~}"; inRun = false; break;
        case 1: t += "~~"; break;
        case 2: t += "~\n"; break;
        case 3: t += random.pick(2) ? "\n" : "\r"; inRun = false; break;
        case 4: t += (char)(0x80 + random.pick(128)); break;
        case 5: t += (char)(0x21 + random.pick(94)); break; // a byte that may start the pair off its boundary
        case 6: t += big5 ? (random.pick(2) ? "~>" : "~<") : "~{"; break;
        case 7: t += random.pick(2) ? " " : "\x01"; break;
        default:
            // Any pair of the grid, those with no character and those past
            // a plane among them.
            t += (char)(0x21 + random.pick(94));
            t += (char)(0x21 + random.pick(94));
            break;
        }
    }
    return t;
}

#endif
