// Random text for the tests, fixed by its seed: the kinds of input that
// reach every case of the encoders and the readers.
#ifndef HZP_TESTS_RANDOM_TEXT_H
#define HZP_TESTS_RANDOM_TEXT_H

#include <random>
#include <string>

class RandomText {
public:
    explicit RandomText(unsigned seed) : rng(seed) {}

    // A number from 0 to n - 1.
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }

    /*
     * Input for either encoder that reaches every case of both: stretches
     * of ASCII long and short, runs of pairs of both Big5 planes and of GB,
     * bytes that are no lead byte, every escape of the input's own, tildes
     * everywhere, newlines, and lead bytes followed by anything at all.
     */
    std::string anything(std::size_t length)
    {
        std::string t;
        while (t.size() < length) {
            switch (pick(12)) {
            case 0: case 1: t.append(pick(40), "abcdefgh xyz"[pick(12)]); break;
            case 2: for (int n = (int)pick(50); n > 0; n--) t += (char)(' ' + pick(95)); break;
            case 3: for (int n = (int)pick(20); n > 0; n--) anyPair(t, 0xA1, 0xC8); break;
            case 4: for (int n = (int)pick(20); n > 0; n--) anyPair(t, 0xC9, 0xFE); break;
            case 5: for (int n = (int)pick(20); n > 0; n--) anyPair(t, 0x80, 0xFF); break;
            case 6: t += "~"; t += "~{}<>\na\xB0"[pick(8)]; break;
            case 7: t += '~'; break;
            case 8: t += '\n'; break;
            case 9: t += (char)(0x80 + pick(0x21)); break; // 0x80..0xA0
            case 10: t += (char)pick(256); break;
            default: t.append(pick(4), '~'); break;
            }
        }
        t.resize(length);
        return t;
    }

    /*
     * Input for either encoder denser than anything() in the cases that a
     * 64-byte block of the AVX-512 kernel treats apart: every kind of lane
     * next to every other, short lines, and the bytes that a pair can take
     * as its trail (escape bytes and newlines among them), so that most
     * windows of 64 bytes hold a '~', a change of run and a pair that will
     * not read back.
     */
    std::string dense(std::size_t length)
    {
        static const char *const pieces[] = {"~", "~~", "~{", "~}", "~<", "~>", "~\n", "\n", "a", "ab", " ", "{"};
        std::string t;
        while (t.size() < length) {
            switch (pick(8)) {
            case 0: case 1: t += pieces[pick(12)]; break;
            case 2: t += (char)(0xA1 + pick(0x5E)); t += (char)(0xA1 + pick(0x5E)); break;
            case 3: t += (char)(0xA1 + pick(0x5E)); t += (char)(0x40 + pick(0x3F)); break;
            case 4: t += (char)(0x80 + pick(0x80)); t += "~{}<>\n\x7F\x40\xA0\xFF"[pick(10)]; break;
            case 5: t += (char)(0xC9 + pick(0x36)); t += (char)pick(256); break;
            case 6: t += (char)pick(256); break;
            default: t.append(1 + pick(3), (char)(0xA1 + pick(0x5E))); break;
            }
        }
        t.resize(length);
        return t;
    }

    /*
     * Input for one encoder, mostly as its text would be: runs of valid
     * pairs of the variant, some pairs with any trail byte, ASCII, tildes
     * and escapes of the text's own, newlines and carriage returns.
     */
    std::string encoderInput(bool big5, std::size_t length)
    {
        std::string t;
        while (t.size() < length) {
            switch (pick(8)) {
            case 0: case 1: t.append(pick(30), "abc 012"[pick(7)]); break;
            case 2: case 3: case 4:
                for (int n = (int)pick(30); n > 0; n--)
                    t += validPair(big5);
                break;
            case 5: t += (char)(0x80 + pick(128)); t += (char)pick(256); break;
            case 6: t += '~'; t += "~{}<>\na"[pick(7)]; break;
            default: t += "\n~\r"[pick(3)]; break;
            }
        }
        t.resize(length);
        return t;
    }

    // Bytes of every kind a reader treats apart, dense in those that make
    // and break escapes and pairs, in stretches that a bulk path may take
    // whole: runs of printable bytes opened by any shift-in, with doubled
    // tildes among them, at a pair boundary or not, and bytes with bit 7 set
    // in and out of runs.
    std::string malformed(std::size_t length)
    {
        static const char special[] = "~{}<>\n\r";
        std::string t;
        while (t.size() < length) {
            switch (pick(10)) {
            case 0: case 1: t += special[pick(7)]; break;
            case 2: t += '~'; t += special[pick(7)]; break;
            case 3: for (int n = (int)pick(40); n > 0; n--) t += (char)(0x21 + pick(0x5E)); break;
            case 4:
                t += std::string("~{~>~<").substr(2 * pick(3), 2);
                for (int n = (int)pick(20); n > 0; n--) {
                    if (pick(6) == 0)
                        t += "~~";
                    else
                        t += (char)(0x21 + pick(0x5E));
                }
                break;
            case 5: t += "~>"[pick(2)]; t += "~<"[pick(2)]; break;
            case 6: t += (char)pick(0x21); break;
            case 7: t += (char)(0x7F + pick(0x81)); break;
            case 8: t.append(pick(20), "ab "[pick(3)]); break;
            default: t += (char)(0x21 + pick(0x5E)); break;
            }
        }
        t.resize(length);
        return t;
    }

    /*
     * HZ text as other encoders write it, for the reader of one variant, and
     * with bytes of the encoding itself mixed in: stretches of ASCII, with
     * "~~", soft line breaks and newlines, and runs opened by the variant's
     * shift-ins that hold pairs of printable bytes, "~~" between them (a
     * tilde written without leaving the run), soft line breaks and
     * shift-ins (in Big5, changes of plane), closed by "~}" or by the end
     * of the text.
     * Outside the runs, one token in eight or so is a byte with bit 7 set.
     * The pairs are any printable bytes, so that in Big5 some lie past
     * their plane.
     */
    std::string otherEncoders(bool big5, std::size_t length)
    {
        const char *const shifts[] = {"~{", "~>", "~<"};
        std::string t;
        bool inRun = false;
        while (t.size() < length) {
            if (!inRun) {
                switch (pick(8)) {
                case 0: case 1: t.append(1 + pick(12), "ab, {}<>0"[pick(9)]); break;
                case 2: t += "~~"; break;
                case 3: t += pick(2) ? "\n" : "~\n"; break;
                case 4: t += (char)(0x80 + pick(0x80)); break;
                default: t += shifts[big5 ? 1 + pick(2) : 0]; inRun = true; break;
                }
                continue;
            }
            switch (pick(10)) {
            case 0: case 1: t += "~~"; break;
            case 2: t += "~\n"; break;
            case 3: t += shifts[big5 ? 1 + pick(2) : 0]; break;
            case 4: t += "~}"; inRun = false; break;
            default:
                t += (char)(0x21 + pick(0x5D));
                t += (char)(0x21 + pick(0x5E));
                break;
            }
        }
        return t;
    }

    /*
     * Text that an encoder's output gives back byte for byte: pairs of the
     * variant, tildes on both sides of them, and single bytes chosen to meet
     * the escapes' second bytes, `tokens` of them.  A tilde is never
     * followed by a byte that would make an escape of the text's own.
     */
    std::string readsBack(bool big5, int tokens)
    {
        std::string t;
        for (int i = 0; i < tokens; i++) {
            unsigned choice = pick(10);
            std::string token = choice < 4 ? validPair(big5) : choice < 7 ? "~" : std::string(1, single(big5));
            if (!t.empty() && t.back() == '~' && std::string("{}<>~\n").find(token[0]) != std::string::npos)
                token = validPair(big5);
            t += token;
        }
        return t;
    }

    /*
     * Plain text, `tokens` of it, which the encoder's "-l" output gives back
     * byte for byte: characters of the variant that read back, and single
     * bytes, dense in tildes and in the bytes that follow a '~' in an
     * escape, with no care for what stands after a tilde.
     */
    std::string plain(bool big5, int tokens)
    {
        std::string t;
        for (int i = 0; i < tokens; i++) {
            unsigned choice = pick(10);
            t += choice < 4 ? validPair(big5) : choice < 6 ? std::string(pick(3) + 1, '~') : std::string(1, single(big5));
        }
        return t;
    }

private:
    // A lead byte from first..last and a trail byte: mostly a valid one,
    // sometimes any byte.
    void anyPair(std::string &t, unsigned first, unsigned last)
    {
        t += (char)(first + pick(last - first + 1));
        unsigned trail = pick(8) == 0 ? pick(256) : pick(2) ? 0x40 + pick(0x3F) : 0xA1 + pick(0x5E);
        t += (char)trail;
    }

    // A character of the variant that reads back: GB lead bytes 0xA1..0xFD
    // and trail bytes 0xA1..0xFE, or a Big5 pair of either plane.
    std::string validPair(bool big5)
    {
        if (!big5)
            return {(char)(0xA1 + pick(93)), (char)(0xA1 + pick(94))};
        unsigned trail = pick(157);
        return {(char)(0xA1 + pick(94)), (char)(trail < 63 ? 0x40 + trail : 0xA1 + trail - 63)};
    }

    // A single byte, often one that follows a '~' in an escape; Big5 text's
    // single bytes include 0x80..0xA0 and 0xFF.
    char single(bool big5)
    {
        static const char common[] = "{}<>\n\r ab~z!09";
        unsigned choice = pick(10);
        if (choice < 6)
            return common[pick(sizeof common - 1)];
        if (choice < 8 || !big5)
            return (char)pick(0x80);
        unsigned b = 0x80 + pick(0x22);
        return (char)(b == 0xA1 ? 0xFF : b);
    }

    std::mt19937 rng;
};

#endif
