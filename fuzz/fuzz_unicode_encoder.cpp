// libFuzzer target: the bulk encoders from Unicode, with every kernel this
// machine runs, against their reference, on input and settings chosen by
// the fuzzer.  The first three bytes are the settings:
//   byte 0  bit 0: Big5 (else GB); bit 1: fold; bit 2: small output room;
//           bit 3: "-l"; bits 4-5: the unit size (0 UTF-8, then 1, 2, 4);
//           bit 6: stop at problems
//   byte 1  the fold length (see foldLengthOf)
//   byte 2  the length of the stretches of input (see piecesOf)
// and the rest is the text.  Any difference in the output, in what is
// handed out at the end of a stretch, in the count of characters that
// will not read back and where the first is, or in the problems stopped
// at, aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/kernels.h"
#include "hzp.h"
#include "tests/run.h"

namespace {

[[noreturn]] void fail(Kernel k, const char *what)
{
    std::fprintf(stderr, "the %s kernel and the reference differ: %s\n", kernelName(k), what);
    std::abort();
}

// The output of a converter that stops at problems, with each stop and
// where it left the input written into it, as the stretches and the
// rooms of `pieces` give the input and take the output.
std::string stopping(const Conversion &s, const std::string &input, const Pieces &pieces)
{
    hzp_options o = optionsOf(s);
    o.stop_at_problems = 1;
    hzp_converter *c;
    if (hzp_open(&c, s.which, &o) != HZP_OK)
        std::abort();
    const auto *data = reinterpret_cast<const unsigned char *>(input.data());
    std::string text;
    std::vector<unsigned char> room;
    std::size_t at = 0, next = 0, stretch = pieces.cut.first;
    for (;;) {
        const std::size_t n0 = stretch < input.size() - at ? stretch : input.size() - at;
        const unsigned char *p = data + at;
        std::size_t n = n0;
        const bool last = at + n0 == input.size();
        for (;;) {
            const std::size_t size = pieces.rooms[next++ % pieces.rooms.size()];
            room.resize(size + 1);
            unsigned char *out = room.data();
            std::size_t left = size;
            const int r = hzp_convert(c, &p, &n, &out, &left, last);
            text.append(reinterpret_cast<const char *>(room.data()), size - left);
            if (r == HZP_PROBLEM) {
                long long offset;
                std::size_t length;
                hzp_get_problem(c, &offset, &length);
                text += "[" + std::to_string(offset) + "+" + std::to_string(length) + "@" +
                        std::to_string(p - data) + "]";
                continue;
            }
            if (r == HZP_OK)
                break;
            if (r != HZP_OUTPUT_FULL)
                std::abort();
        }
        at += n0;
        stretch = pieces.cut.every;
        if (last)
            break;
    }
    hzp_close(c);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    static const int unitSizes[] = {0, 1, 2, 4};
    const bool big5 = data[0] & 1, folds = data[0] & 2, literal = data[0] & 8, stop = data[0] & 64;
    Conversion setup{big5 ? HZP_UTF8_TO_HZP_BIG5 : HZP_UTF8_TO_HZP_GB, folds ? foldLengthOf(data[1]) : 0, literal,
                     Kernel::Reference, unitSizes[(data[0] >> 4) & 3]};
    const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    const Pieces pieces = piecesOf(data);
    if (stop) {
        const std::string ref = stopping(setup, text, pieces);
        for (Kernel k : kernelsToCompare()) {
            setup.kernel = k;
            if (stopping(setup, text, pieces) != ref)
                fail(k, "other output or other stops");
        }
        return 0;
    }
    const Ran ref = convert(setup, text, pieces.cut, pieces.rooms);
    for (Kernel k : kernelsToCompare()) {
        setup.kernel = k;
        const Ran r = convert(setup, text, pieces.cut, pieces.rooms);
        if (r.text != ref.text)
            fail(k, "other bytes");
        if (r.marks != ref.marks)
            fail(k, "other bytes handed out at the end of a stretch");
        if (r.count != ref.count || r.first != ref.first)
            fail(k, "another report");
    }
    return 0;
}
