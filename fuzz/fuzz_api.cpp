// libFuzzer target of the library through its public header alone, as any
// caller uses it.  The first five bytes are the settings:
//   byte 0    the conversion (its low two bits); bit 2: fold; bit 3:
//             literal tildes (the encoders); bit 4: the last stretch is
//             given with `last`, not an empty call after it; bit 5: the
//             same once more with converters that stop at problems
//   byte 1    the fold length, 7 + the byte
//   byte 2    the kernel, by its place in `kernels` (the fastest where
//             this machine does not run it)
//   bytes 3-4 the seed of the lengths of the stretches and of the rooms
// and the rest is the text.  The text goes in stretches, and the output
// comes through rooms, of lengths that the seed draws, down to one byte,
// into a converter that runs beside one with the reference kernel, given
// the same stretches with ample room.  After each stretch the two must have
// handed out the same bytes; at the end both must hold what one call of
// hzp_convert_buffer gives, within hzp_max_output, with the same report.
// With bit 5, converters that stop at problems, one with the kernel and
// one with the reference, take the text in the same stretches; at each
// stop the caller puts back what the stop left out (a reader's problem
// bytes, an encoder's two pair bytes, as a conversion of the character
// alone gives them) and goes on.  Both must stop at the same problems and
// hand out the same bytes; without folding these are the bytes of the
// conversion without stops; the reports are its report, and one call of
// hzp_convert_buffer stops at the first problem.
// Anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hzp.h"

namespace {

const char *const kernels[] = {"reference", "portable", "sse2", "avx2", "avx512", nullptr};

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A small generator of the lengths, so that the fuzzer's two bytes steer
// every cut.
struct Draw {
    std::uint32_t state;
    std::size_t below(std::size_t n)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    }
};

// The size of the next output room: 64 KiB without `draw`, else mostly
// short and now and then tiny.
std::size_t roomSize(Draw *draw)
{
    return draw == nullptr ? 1 << 16 : draw->below(4) == 0 ? draw->below(5) : draw->below(3000);
}

// Takes the `n` bytes at `p` into `c`, with rooms that `draw` picks, and
// appends what comes out to `out`.
void feed(hzp_converter *c, const unsigned char *p, std::size_t n, bool last, Draw *draw, std::string &out)
{
    std::vector<unsigned char> room;
    for (;;) {
        const std::size_t size = roomSize(draw);
        room.resize(size + 1);
        unsigned char *o = room.data();
        std::size_t left = size;
        const int r = hzp_convert(c, &p, &n, &o, &left, last);
        out.append(reinterpret_cast<const char *>(room.data()), size - left);
        if (r == HZP_OK)
            return;
        if (r != HZP_OUTPUT_FULL)
            fail("hzp_convert failed");
    }
}

// What the first five bytes ask for.
struct Setup {
    int conversion;
    hzp_options options;
    bool lastWithInput;
    bool stops;
    Draw draw;
};

Setup setupOf(const std::uint8_t *data)
{
    Setup s;
    s.conversion = HZP_GB_TO_HZP + (data[0] & 3);
    const bool encoder = s.conversion == HZP_GB_TO_HZP || s.conversion == HZP_BIG5_TO_HZP;
    hzp_options_init(&s.options);
    s.options.fold = encoder && (data[0] & 4);
    s.options.max_line_length = encoder ? HZP_MIN_LINE_LENGTH + data[1] : HZP_DEFAULT_LINE_LENGTH;
    s.options.literal_tildes = encoder && (data[0] & 8);
    s.options.kernel = kernels[data[2] % 6];
    s.lastWithInput = data[0] & 16;
    s.stops = data[0] & 32;
    s.draw = Draw{(std::uint32_t)(data[3] << 8 | data[4]) * 2654435761u | 1};
    return s;
}

// Opens the converter that `s` asks for, with the fastest kernel where
// this machine does not run the one named.
hzp_converter *openConverter(Setup &s)
{
    hzp_converter *c;
    if (hzp_open(&c, s.conversion, &s.options) == HZP_ERR_KERNEL) {
        s.options.kernel = nullptr;
        if (hzp_open(&c, s.conversion, &s.options) != HZP_OK)
            fail("no converter");
    }
    return c;
}

/*
 * Gives the text to `c` in stretches and rooms that the draw picks, and to
 * `reference` in the same stretches with ample room, and checks after each
 * stretch that both have handed out the same bytes.  Returns them.
 */
std::string streamBoth(Setup &s, hzp_converter *c, hzp_converter *reference, const unsigned char *text,
                       std::size_t length)
{
    std::string out, expected;
    std::size_t at = 0;
    while (at < length) {
        std::size_t n = s.draw.below(4) == 0 ? 1 : 1 + s.draw.below(700);
        n = n < length - at ? n : length - at;
        const bool last = s.lastWithInput && at + n == length;
        feed(c, text + at, n, last, &s.draw, out);
        feed(reference, text + at, n, last, nullptr, expected);
        at += n;
        if (out != expected)
            fail("a stretch handed out other bytes than the reference's");
    }
    if (!s.lastWithInput || length == 0) {
        feed(c, text + at, 0, true, &s.draw, out);
        feed(reference, text + at, 0, true, nullptr, expected);
    }
    if (out != expected)
        fail("other bytes than the reference's");
    return out;
}

bool sameReport(const hzp_report &a, const hzp_report &b)
{
    return a.count == b.count && a.first == b.first;
}

// Checks the streamed output `out` and its report against one call of
// hzp_convert_buffer, within hzp_max_output.
void checkOneShot(const Setup &s, const unsigned char *text, std::size_t length, const std::string &out,
                  const hzp_report &report)
{
    const std::size_t bound = hzp_max_output(s.conversion, &s.options, length);
    if (out.size() > bound)
        fail("more output than hzp_max_output allows");
    std::vector<unsigned char> whole(bound + 1);
    std::size_t written = bound;
    hzp_report oneShot;
    if (hzp_convert_buffer(s.conversion, &s.options, text, length, whole.data(), &written, &oneShot) != HZP_OK)
        fail("hzp_convert_buffer failed");
    if (written != out.size() || std::memcmp(whole.data(), out.data(), written) != 0)
        fail("other bytes than one call of hzp_convert_buffer");
    if (!sameReport(oneShot, report))
        fail("another report than one call of hzp_convert_buffer");
}

bool isEncoder(int conversion)
{
    return conversion == HZP_GB_TO_HZP || conversion == HZP_BIG5_TO_HZP;
}

// What the stop at `length` bytes of problem at `p` left out: a reader's
// copy of the bytes, or the two pair bytes that an encoder writes for the
// character, which a conversion of it alone writes after its shift-in.
std::string leftOut(int conversion, const unsigned char *p, std::size_t length)
{
    if (!isEncoder(conversion))
        return std::string(reinterpret_cast<const char *>(p), length);
    unsigned char alone[16];
    std::size_t written = sizeof alone;
    if (hzp_convert_buffer(conversion, nullptr, p, length, alone, &written, nullptr) != HZP_OK || written != 6)
        fail("a character alone did not convert to a shift-in, a pair and a shift-out");
    return std::string(reinterpret_cast<const char *>(alone) + 2, 2);
}

// A converter that stops at problems, and what it has given: its output
// with what each stop left out put back, and each stop's problem and
// where in the output it came.
struct Stopping {
    hzp_converter *c;
    std::string out;
    std::vector<long long> problems; // offset and length, in turn
    std::vector<std::size_t> at;
};

// Like feed(), for a converter that stops at problems: at each stop,
// checks where the problem lies and where `*in` was left, puts back what
// the stop left out, and calls again with the input where it was left.
void feedStopping(int conversion, Stopping &k, const unsigned char *text, const unsigned char *p, std::size_t n,
                  bool last, Draw *draw)
{
    std::vector<unsigned char> room;
    for (;;) {
        const std::size_t size = roomSize(draw);
        room.resize(size + 1);
        unsigned char *o = room.data();
        std::size_t left = size;
        const unsigned char *const start = p;
        const int r = hzp_convert(k.c, &p, &n, &o, &left, last);
        k.out.append(reinterpret_cast<const char *>(room.data()), size - left);
        long long offset;
        std::size_t length;
        hzp_get_problem(k.c, &offset, &length);
        if (r == HZP_PROBLEM) {
            if (length < 1 || length > 2 || offset < 0 || text + offset + length > p + n)
                fail("a problem out of the input");
            if (p != (text + offset > start ? text + offset : start))
                fail("*in neither at the problem nor at the start of the call");
            k.problems.push_back(offset);
            k.problems.push_back((long long)length);
            k.at.push_back(k.out.size());
            k.out += leftOut(conversion, text + offset, length);
            continue;
        }
        if (offset != -1 || length != 0)
            fail("a problem told after a call that did not stop");
        if (r == HZP_OK)
            return;
        if (r != HZP_OUTPUT_FULL)
            fail("hzp_convert failed");
    }
}

/*
 * The text through two converters that stop at problems, one with the
 * kernel of `s` and random rooms, one with the reference and ample room,
 * in the same stretches, which must have handed out the same after each
 * stretch and stopped at the same problems; then held to the conversion
 * without stops, `out` and `report`.
 */
void checkStops(Setup &s, const unsigned char *text, std::size_t length, const std::string &out,
                const hzp_report &report)
{
    hzp_options options = s.options;
    options.stop_at_problems = 1;
    Setup stopping = s;
    stopping.options = options;
    Stopping k{openConverter(stopping), {}, {}, {}};
    options.kernel = "reference";
    Stopping ref{nullptr, {}, {}, {}};
    if (hzp_open(&ref.c, s.conversion, &options) != HZP_OK)
        fail("no reference converter");
    std::size_t at = 0;
    bool ended = false;
    while (!ended) {
        std::size_t n = s.draw.below(4) == 0 ? 1 : 1 + s.draw.below(700);
        n = n < length - at ? n : length - at;
        const bool last = at + n == length && (s.lastWithInput || n == 0);
        feedStopping(s.conversion, k, text, text + at, n, last, &s.draw);
        feedStopping(s.conversion, ref, text, text + at, n, last, nullptr);
        at += n;
        ended = last;
        if (k.out != ref.out || k.problems != ref.problems)
            fail("a stretch that stops at problems handed out other bytes than the reference's");
    }
    if (k.at != ref.at)
        fail("stops at other places than the reference's");
    if ((!isEncoder(s.conversion) || !s.options.fold) && k.out != out)
        fail("stops with what they left out put back give other bytes than no stops");
    hzp_report kr, rr;
    hzp_get_report(k.c, &kr);
    hzp_get_report(ref.c, &rr);
    if (!sameReport(kr, report) || !sameReport(rr, report) || (long long)k.at.size() != report.count)
        fail("stops counted otherwise than without them");
    hzp_close(k.c);
    hzp_close(ref.c);

    // One call stops at the first problem, with the output before it.
    std::vector<unsigned char> whole(hzp_max_output(s.conversion, &stopping.options, length) + 1);
    std::size_t written = whole.size() - 1;
    const int r = hzp_convert_buffer(s.conversion, &stopping.options, text, length, whole.data(), &written, nullptr);
    const std::size_t before = k.at.empty() ? k.out.size() : k.at[0];
    if (r != (k.at.empty() ? HZP_OK : HZP_PROBLEM) || written != before ||
        std::memcmp(whole.data(), k.out.data(), written) != 0)
        fail("hzp_convert_buffer did not stop at the first problem");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 5)
        return 0;
    Setup s = setupOf(data);
    const unsigned char *text = data + 5;
    const std::size_t length = size - 5;
    hzp_converter *c = openConverter(s);
    hzp_options referenceOptions = s.options;
    referenceOptions.kernel = "reference";
    hzp_converter *reference;
    if (hzp_open(&reference, s.conversion, &referenceOptions) != HZP_OK)
        fail("no reference converter");

    const std::string out = streamBoth(s, c, reference, text, length);
    hzp_report report, expectedReport;
    hzp_get_report(c, &report);
    hzp_get_report(reference, &expectedReport);
    if (!sameReport(report, expectedReport))
        fail("another report than the reference's");
    checkOneShot(s, text, length, out, report);
    if (s.stops)
        checkStops(s, text, length, out, report);

    const unsigned char *nothing = text;
    std::size_t none = 0, room = 1;
    unsigned char one[1];
    unsigned char *o = one;
    if (hzp_convert(c, &nothing, &none, &o, &room, 1) != HZP_ERR_FINISHED)
        fail("a finished converter took another call");
    hzp_close(c);
    hzp_close(reference);
    return 0;
}
