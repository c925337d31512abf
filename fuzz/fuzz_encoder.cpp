// libFuzzer target: the bulk encoder, with every kernel this machine runs,
// against the reference on input and settings chosen by the fuzzer.  The
// first three bytes are the settings:
//   byte 0  bit 0: Big5 (else GB); bit 1: fold; bit 2: small output room;
//           bit 3: "-l"
//   byte 1  the fold length (see foldLengthOf)
//   byte 2  the length of the stretches of input (see piecesOf)
// and the rest is the text.  Any difference in the output, in what is
// handed out at the end of a stretch, or in the count of characters that
// will not read back and where the first is, aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "big5/big5.h"
#include "fuzz/kernels.h"
#include "gb/gb.h"
#include "tests/reference.h"
#include "tests/run.h"

namespace {

template <class Variant>
void compare(Conversion setup, const std::string &text, const Pieces &pieces)
{
    const Reference ref = encoderReference<Variant>(setup, text);
    for (Kernel k : kernelsToCompare()) {
        setup.kernel = k;
        const Ran r = convert(setup, text, pieces.cut, pieces.rooms);
        const std::string wrong = mismatch(ref, r, pieces.cut, text.size());
        if (!wrong.empty()) {
            std::fprintf(stderr, "the %s kernel and the reference differ: %s\n", kernelName(k), wrong.c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool big5 = data[0] & 1, folds = data[0] & 2, literal = data[0] & 8;
    const Conversion setup = encoding(big5, folds ? foldLengthOf(data[1]) : 0, literal);
    const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    if (big5)
        compare<Big5Variant>(setup, text, piecesOf(data));
    else
        compare<GbVariant>(setup, text, piecesOf(data));
    return 0;
}
