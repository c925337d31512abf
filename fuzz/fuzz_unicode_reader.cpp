// libFuzzer target for the readers to Unicode.  The first three bytes are
// the settings:
//   byte 0  bit 0: Big5 (else GB); bit 2: small output room; bits 3 and 4:
//           the output, 0 or 3 UTF-8, 1 code units of 2 bytes, 2 of 4;
//           bit 5: also stop at problems
//   byte 1  unused
//   byte 2  the length of the stretches of input (see piecesOf)
// and the rest is the HZP text.  What must hold, or the target aborts:
//   - every kernel gives the reference's bytes, hands out the same at the
//     end of each stretch, and gives the same count of malformed sequences
//     and first offset;
//   - the output is within hzp_max_output() of the input, and the count
//     and first offset within the input;
//   - stopping at problems, every kernel stops where the reference stops,
//     after the same output, and the reference stops once for each
//     malformed sequence, at offsets that grow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/kernels.h"
#include "tests/unicode_reading.h"

namespace {

void fail(const char *who, const char *what, const std::string &text)
{
    std::fprintf(stderr, "%s %s, on %zu bytes of input\n", who, what, text.size());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::uint8_t *settings = data;
    const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    const int which = settings[0] & 1 ? HZP_HZP_BIG5_TO_UTF8 : HZP_HZP_GB_TO_UTF8;
    const int unit = (settings[0] >> 3 & 3) == 1 ? 2 : (settings[0] >> 3 & 3) == 2 ? 4 : 0;
    const Pieces pieces = piecesOf(settings);

    const Ran reference = readUnicode({which, unit, Kernel::Reference}, text, pieces.cut, pieces.rooms);
    for (Kernel k : kernelsToCompare()) {
        const Ran r = readUnicode({which, unit, k}, text, pieces.cut, pieces.rooms);
        if (r.text != reference.text)
            fail(kernelName(k), "writes other bytes than the reference", text);
        if (r.marks != reference.marks)
            fail(kernelName(k), "hands out other output than the reference at the end of a stretch", text);
        if (r.count != reference.count || r.first != reference.first)
            fail(kernelName(k), "reports otherwise than the reference", text);
    }
    const hzp_options o = optionsOf(UnicodeReading{which, unit});
    const long long length = (long long)text.size();
    if (reference.text.size() > hzp_max_output(which, &o, text.size()))
        fail("the reference", "writes more than hzp_max_output()", text);
    if (reference.count < 0 || reference.count > length || (reference.count == 0) != (reference.first == -1) ||
        reference.first >= length)
        fail("the reference", "gives a count or a first offset out of bounds", text);

    if (settings[0] & 32) {
        const UnicodeStops stops = readStopping({which, unit, Kernel::Reference}, text, pieces.cut, pieces.rooms);
        if (!stops.wrong.empty())
            fail("the reference that stops", stops.wrong.c_str(), text);
        if ((long long)stops.offsets.size() != reference.count)
            fail("the reference that stops", "stops other than once for each malformed sequence", text);
        for (std::size_t i = 1; i < stops.offsets.size(); i++)
            if (stops.offsets[i] <= stops.offsets[i - 1])
                fail("the reference that stops", "stops at offsets that do not grow", text);
        for (Kernel k : kernelsToCompare())
            if (!(readStopping({which, unit, k}, text, pieces.cut, pieces.rooms) == stops))
                fail(kernelName(k), "stops otherwise than the reference", text);
    }
    return 0;
}
