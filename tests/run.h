// Running an encoder or a reader over memory, for the tests, the fuzz
// targets and the benchmarks: the text it writes, the sizes at which it
// hands its output over, and what it reports.
#ifndef HZP_TESTS_RUN_H
#define HZP_TESTS_RUN_H

#include <string>
#include <type_traits>
#include <vector>

#include "common/tally.h"
#include "driver/settings.h"
#include "driver/stream.h"

// Sets the encoders' settings for as long as it lives: folding at
// `maxlen` (0 leaves it off) and literal tildes.  The settings go back to
// their start values afterwards, so that no test leaks them into the next.
struct EncoderSettings {
    explicit EncoderSettings(int maxlen, bool literal = false)
    {
        termStyle = maxlen != 0;
        MAXLEN = maxlen != 0 ? maxlen : 77;
        literalTildes = literal;
    }
    ~EncoderSettings()
    {
        termStyle = 0;
        MAXLEN = 77;
        literalTildes = false;
    }
    EncoderSettings(const EncoderSettings &) = delete;
    EncoderSettings &operator=(const EncoderSettings &) = delete;
};

struct Ran {
    std::string text;
    std::vector<std::size_t> flushes; // the size of the text after each flush that added to it
    long long count = 0, first = -1;  // what the pass reports, and where the first began
};

/*
 * One pass of `pass` (an encoder or a reader, called with the input and
 * the output stream) over `input`, into `r`, whose text keeps the room it
 * has.  With `unbuffered` the output is handed over before every refill of
 * the input, as "-f" does; with `lineBuffered` after each newline, as on a
 * terminal.
 */
template <class Pass>
void runInto(Ran &r, Pass pass, const std::string &input, bool unbuffered = false, bool lineBuffered = false)
{
    r.text.clear();
    r.flushes.clear();
    r.count = 0;
    r.first = -1;
    Input in(input.data(), input.size());
    Output out(&r.text);
    out.flushSizes = &r.flushes;
    out.lineBuffered = lineBuffered;
    if (unbuffered)
        in.flushFirst = &out;
    if constexpr (std::is_void_v<decltype(pass(in, out))>) {
        pass(in, out);
    } else {
        Tally t = pass(in, out);
        r.count = t.count;
        r.first = t.first;
    }
    out.flush();
}

template <class Pass>
Ran runOver(Pass pass, const std::string &input, bool unbuffered = false, bool lineBuffered = false)
{
    Ran r;
    runInto(r, pass, input, unbuffered, lineBuffered);
    return r;
}

// The flush sizes as a line of numbers, for a failure message.
inline std::string flushList(const std::vector<std::size_t> &flushes)
{
    std::string r;
    for (std::size_t n : flushes)
        r += " " + std::to_string(n);
    return r;
}

// What `pass` writes for `input`, folded at `maxlen` (0: not folded), with
// or without literal tildes.
template <class Pass>
std::string textOf(Pass pass, const std::string &input, int maxlen = 0, bool literal = false)
{
    EncoderSettings setting(maxlen, literal);
    return runOver(pass, input).text;
}

#endif
