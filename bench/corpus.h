// A deterministic corpus for the benchmarks: the same mix, seed and size
// give the same bytes on every machine.  Every mix holds only characters
// that are valid in its encoding (Python's gb2312 and big5 codecs decode
// it), though tilde escapes of the input's own are part of some mixes.
#ifndef HZP_BENCH_CORPUS_H
#define HZP_BENCH_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

// The mixes by name, in the order the benchmarks report them.
//   ascii       English-like prose in ASCII
//   gb, big5    Chinese-like text: about 80% double-byte characters, with
//               ASCII digits, punctuation and spaces between, a newline
//               every 35 characters or so
//   alt-gb, alt-big5
//               the worst case: one ASCII byte, one double-byte character,
//               and again
//   tilde-gb, tilde-big5
//               text dense with tildes: '~' alone, doubled, "~{", "~}",
//               '~' before a newline and before a Chinese character
const std::vector<std::string> &mixes();

// Whether `mix` is one of mixes().
bool known(const std::string &mix);

// Whether the mix is written in Big5 (and so is varnock's input); ascii is
// valid in both and counts as GB.
bool isBig5(const std::string &mix);

constexpr std::uint64_t defaultSeed = 1843;

// Makes text of one mix, whole characters at a time.
class Generator {
public:
    Generator(const std::string &mix, std::uint64_t seed = defaultSeed);

    // Appends exactly `n` more bytes of the mix to `out`.  Calls one after
    // the other continue the same text.  With `last` the text ends there,
    // and is cut only between characters: its last few bytes may be spaces.
    void append(std::string &out, std::size_t n, bool last);

private:
    std::uint64_t next();
    // A draw from 0..n-1 by multiplication, which is faster than a division.
    unsigned below(unsigned n) { return (unsigned)(((next() >> 32) * n) >> 32); }
    void token(std::string &out);
    void proseToken(std::string &out);
    void chineseToken(std::string &out);
    void alternatingToken(std::string &out);
    void tildeToken(std::string &out);
    void hanzi(std::string &out);
    void asciiToken(std::string &out);
    void word(std::string &out);
    void endOfToken(std::string &out, int characters);

    enum Kind { Ascii, Chinese, Alternating, Tildes } kind;
    bool big5;
    std::uint64_t state;
    int line = 0;        // characters on the current line
    int lineLength = 30; // where the current line ends
    int sentence = 0;    // words left in the current English sentence
    std::string carry;   // the part of a token that the last call cut off
};

// The first `n` bytes of a mix.
std::string make(const std::string &mix, std::size_t n, std::uint64_t seed = defaultSeed);

} // namespace corpus

#endif
