// libFuzzer target of hzp_find_cut and hzp_find_cut_fresh through the
// public header alone.  The first seven bytes are the settings:
//   byte 0    the conversion (its low two bits); bit 2: fold; bit 3:
//             literal tildes (the encoders); bit 4: hzp_find_cut_fresh,
//             on a block at the start of the text; bit 5: an encoder from
//             Unicode instead, through Big5 when bit 0 is set, on the
//             text as UTF-8
//   byte 1    the fold length, 7 + the byte
//   byte 2    the kernel, by its place in `kernels` (the fastest where
//             this machine does not run it)
//   bytes 3-4 where the block starts in the text, modulo its length + 1
//   bytes 5-6 the block's length, modulo what is left + 1
// and the rest is the text: what comes before the block, the block, and
// what comes after it.  The cut of the block must fall just after a
// newline in it, and the whole text converted in one call must give the
// bytes and the report of the text up to the cut and the rest converted
// on their own, the second report's offset moved by the cut.  Anything
// else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hzp.h"

namespace {

const char *const kernels[] = {"reference", "portable", "sse2", "avx2", "avx512", nullptr};

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Converted {
    std::vector<unsigned char> text;
    hzp_report report;
};

// The `length` bytes at `in` converted in one call.
Converted convertAll(int conversion, const hzp_options &options, const unsigned char *in, std::size_t length)
{
    Converted c;
    std::size_t written = hzp_max_output(conversion, &options, length);
    c.text.resize(written + 1);
    if (hzp_convert_buffer(conversion, &options, in, length, c.text.data(), &written, &c.report) != HZP_OK)
        fail("hzp_convert_buffer failed");
    c.text.resize(written);
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 7)
        return 0;
    const int conversion = data[0] & 32 ? HZP_UTF8_TO_HZP_GB + (data[0] & 1) : HZP_GB_TO_HZP + (data[0] & 3);
    const bool encoder = conversion == HZP_GB_TO_HZP || conversion == HZP_BIG5_TO_HZP ||
                         conversion == HZP_UTF8_TO_HZP_GB || conversion == HZP_UTF8_TO_HZP_BIG5;
    hzp_options options;
    hzp_options_init(&options);
    options.fold = encoder && (data[0] & 4);
    options.max_line_length = encoder ? 7 + data[1] : 77;
    options.literal_tildes = encoder && (data[0] & 8);
    options.kernel = kernels[data[2] % 6];
    const unsigned char *text = data + 7;
    const std::size_t length = size - 7;
    const bool fresh = data[0] & 16;
    const std::size_t start = fresh ? 0 : (std::size_t)(data[3] << 8 | data[4]) % (length + 1);
    const std::size_t blockLength = (std::size_t)(data[5] << 8 | data[6]) % (length - start + 1);
    const auto find = fresh ? hzp_find_cut_fresh : hzp_find_cut;

    std::size_t cut = 1;
    const int r = find(conversion, &options, text + start, blockLength, &cut);
    if (r == HZP_ERR_KERNEL) {
        options.kernel = nullptr;
        if (find(conversion, &options, text + start, blockLength, &cut) != HZP_OK)
            fail("hzp_find_cut failed");
    } else if (r != HZP_OK) {
        fail("hzp_find_cut failed");
    }
    if (cut == 0)
        return 0;
    if (cut > blockLength || text[start + cut - 1] != '\n')
        fail("a cut that follows no newline of the block");

    const std::size_t at = start + cut;
    const Converted whole = convertAll(conversion, options, text, length);
    const Converted first = convertAll(conversion, options, text, at);
    const Converted second = convertAll(conversion, options, text + at, length - at);
    std::vector<unsigned char> joined = first.text;
    joined.insert(joined.end(), second.text.begin(), second.text.end());
    if (joined != whole.text)
        fail("the parts converted on their own give other bytes than the whole");
    const long long count = first.report.count + second.report.count;
    const long long offset = first.report.count != 0    ? first.report.first
                             : second.report.count != 0 ? second.report.first + (long long)at
                                                        : -1;
    if (count != whole.report.count || offset != whole.report.first)
        fail("the parts converted on their own give another report than the whole");
    return 0;
}
