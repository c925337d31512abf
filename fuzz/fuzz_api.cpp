// libFuzzer target of the library through its public header alone, as any
// caller uses it.  The first five bytes are the settings:
//   byte 0    the conversion (its low two bits); bit 2: fold; bit 3:
//             literal tildes (the encoders); bit 4: the last stretch is
//             given with `last`, not an empty call after it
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

// Takes the `n` bytes at `p` into `c`, with rooms that `draw` picks, and
// appends what comes out to `out`.
void feed(hzp_converter *c, const unsigned char *p, std::size_t n, bool last, Draw *draw, std::string &out)
{
    std::vector<unsigned char> room;
    for (;;) {
        const std::size_t size = draw == nullptr ? 1 << 16
                                 : draw->below(4) == 0 ? draw->below(5)
                                                       : draw->below(3000);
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
