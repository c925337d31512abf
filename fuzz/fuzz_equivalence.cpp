// libFuzzer target: the bulk encoder, with every kernel this machine runs,
// against the reference on input and settings chosen by the fuzzer.  The first three bytes are the settings:
//   byte 0  bit 0: Big5 (else GB); bit 1: fold; bit 2: "-f"; bit 3: "-l"
//   byte 1  the fold length: 7 + the byte, or the largest int for 0xFF
//   byte 2  newlines put in front, modulo the buffer size, which moves the
//           refills of the (small) stream buffers over the input
// and the rest is the text.  Any difference in the output, in the bytes
// handed over at a flush, or in the count of characters that will not read
// back and where the first is, aborts.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "big5/big5.h"
#include "encoder/bulk.h"
#include "encoder/filter.h"
#include "fuzz/kernels.h"
#include "gb/gb.h"
#include "tests/run.h"

namespace {

template <class Variant>
void compare(const std::string &text, bool unbuffered)
{
    Ran reference = runOver(filter<Variant>, text, unbuffered);
    for (Kernel k : kernelsToCompare()) {
        Ran bulk = runOver([k](Input &in, Output &out) { return encodeWith<Variant>(k, in, out); }, text, unbuffered);
        if (reference.text != bulk.text || reference.flushes != bulk.flushes || reference.count != bulk.count ||
            reference.first != bulk.first) {
            std::fprintf(stderr,
                         "the %s kernel and the reference differ: %zu and %zu bytes, %zu and %zu flushes, "
                         "%lld and %lld unreadable\n",
                         kernelName(k), reference.text.size(), bulk.text.size(), reference.flushes.size(),
                         bulk.flushes.size(), reference.count, bulk.count);
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    bool big5 = data[0] & 1, folds = data[0] & 2, unbuffered = data[0] & 4, literal = data[0] & 8;
    EncoderSettings setting(!folds ? 0 : data[1] == 0xFF ? INT_MAX : 7 + data[1], literal);
    std::string text(data[2] % bufferSize, '\n');
    text.append(reinterpret_cast<const char *>(data + 3), size - 3);
    if (big5)
        compare<Big5Variant>(text, unbuffered);
    else
        compare<GbVariant>(text, unbuffered);
    return 0;
}
