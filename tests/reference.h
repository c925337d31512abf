// The references' output for a text, computed once and compared with
// every kernel and every way of cutting the text.
#ifndef HZP_TESTS_REFERENCE_H
#define HZP_TESTS_REFERENCE_H

#include <string>
#include <vector>

#include "common/sink.h"
#include "decoder/decoder.h"
#include "encoder/encoder.h"
#include "hzp.h"
#include "tests/run.h"

/*
 * What a reference writes for a text, and how much of it each prefix of
 * the text decides: `prefix[k]` is the size of the output once the first
 * k bytes are taken, which is what every kernel must have handed out when
 * a stretch of input ending there is all taken.
 */
struct Reference {
    std::string text;
    std::vector<std::size_t> prefix;
    long long count = 0, first = -1;
};

// Runs `step` on each byte and `end` at the end, as the reference does.
template <class State, class Step, class End>
Reference referenceRun(State &s, const std::string &input, std::size_t room, Step step, End end)
{
    std::vector<unsigned char> out(room + outputSlack);
    Sink sink{out.data()};
    Reference r;
    r.prefix.reserve(input.size() + 1);
    r.prefix.push_back(0);
    for (unsigned char c : input) {
        step(s, c, sink);
        r.prefix.push_back((std::size_t)(sink.at - out.data()));
    }
    end(s, sink);
    r.text.assign(reinterpret_cast<const char *>(out.data()), (std::size_t)(sink.at - out.data()));
    return r;
}

// The reference encoder of `Variant` with the options of `setup`.
template <class Variant>
Reference encoderReference(const Conversion &setup, const std::string &input)
{
    const hzp_options o = optionsOf(setup);
    EncoderState s;
    s.literal = setup.literal;
    Folding f;
    f.on = setup.maxlen != 0;
    f.maxlen = o.max_line_length;
    Reference r = referenceRun(
        s, input, hzp_max_output(setup.which, &o, input.size()),
        [&f](EncoderState &st, int c, Sink &out) { encodeByte<Variant>(st, f, c, out); },
        [](EncoderState &st, Sink &out) { encodeEnd<Variant>(st, out); });
    r.count = s.unreadable.count;
    r.first = s.unreadable.first;
    return r;
}

// The reference decoder of `Reader`.
template <class Reader>
Reference decoderReference(const std::string &input)
{
    DecoderState s;
    Reference r = referenceRun(
        s, input, input.size(), [](DecoderState &st, int c, Sink &out) { decodeByte<Reader>(st, c, out); },
        [](DecoderState &st, Sink &out) { decodeEnd<Reader>(st, out); });
    r.count = s.malformed.count;
    r.first = s.malformed.first;
    return r;
}

/*
 * The reference for `prefix` bytes that leave it in its start state (a
 * newline before an encoder's input, a letter before a reader's), then the
 * text of `r`: the same output behind those bytes, and the offsets moved on.
 */
inline Reference behind(const Reference &r, char filler, std::size_t prefix)
{
    Reference b;
    b.text = std::string(prefix, filler) + r.text;
    b.prefix.reserve(prefix + r.prefix.size());
    for (std::size_t k = 0; k < prefix; k++)
        b.prefix.push_back(k);
    for (std::size_t n : r.prefix)
        b.prefix.push_back(prefix + n);
    b.count = r.count;
    b.first = r.count != 0 ? r.first + (long long)prefix : -1;
    return b;
}

/*
 * How a conversion's run differs from its reference, or "" when it does
 * not: its bytes, the output it had handed out at the end of each stretch
 * of the `size` bytes of input cut by `cut`, and its report.
 */
inline std::string mismatch(const Reference &ref, const Ran &r, Cut cut, std::size_t size)
{
    if (r.text != ref.text)
        return "other bytes";
    std::size_t at = 0, stretch = cut.first;
    for (std::size_t m = 0; m < r.marks.size(); m++) {
        at += stretch < size - at ? stretch : size - at;
        stretch = cut.every;
        if (r.marks[m] != ref.prefix[at])
            return "after the stretch that ends at input byte " + std::to_string(at) + ", " +
                   std::to_string(r.marks[m]) + " bytes handed out instead of " + std::to_string(ref.prefix[at]);
    }
    if (r.count != ref.count || r.first != ref.first)
        return "a report of " + std::to_string(r.count) + ", the first at " + std::to_string(r.first) +
               ", instead of " + std::to_string(ref.count) + ", the first at " + std::to_string(ref.first);
    return "";
}

#endif
