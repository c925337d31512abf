// libFuzzer target for the readers.  The first three bytes are the settings:
//   byte 0  bit 0: Big5 (else GB); bit 1: fold; bit 2: small output room;
//           bit 3: "-l"
//   byte 1  the fold length (see foldLengthOf)
//   byte 2  the length of the stretches of input (see piecesOf)
// and the rest is the text.  Three things must hold, or the target aborts:
//   - every kernel gives the reference's bytes, hands out the same at the
//     end of each stretch, and gives the same count of malformed sequences
//     and first offset, on the text as it is;
//   - the text made into an encoder's input (bytes below 0x80 and valid
//     pairs of the variant, with no escape sequence of its own unless "-l"
//     is set), encoded at the fold setting and decoded, comes back unchanged
//     and unblamed by either side;
//   - the count and the first offset agree with the length of the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "big5/big5.h"
#include "fuzz/kernels.h"
#include "gb/gb.h"
#include "tests/reference.h"
#include "tests/run.h"

namespace {

template <class Reader>
constexpr bool big5Reader = std::is_same_v<Reader, Big5Reader>;

void fail(const char *who, const char *what, const std::string &text)
{
    std::fprintf(stderr, "%s %s, on %zu bytes of input\n", who, what, text.size());
    std::abort();
}

// The reference decoder and every kernel on `text`; returns what the
// reference made of it.
template <class Reader>
Reference compare(const std::string &text, const Pieces &pieces)
{
    const Reference reference = decoderReference<Reader>(text);
    for (Kernel k : kernelsToCompare()) {
        const Ran r = convert(reading(big5Reader<Reader>, k), text, pieces.cut, pieces.rooms);
        const std::string wrong = mismatch(reference, r, pieces.cut, text.size());
        if (!wrong.empty())
            fail(kernelName(k), ("differs from the reference: " + wrong).c_str(), text);
    }
    long long size = (long long)text.size();
    if (reference.count < 0 || reference.count > size || (reference.count == 0) != (reference.first == -1) ||
        reference.first >= size)
        fail("the reference", "gives a count or a first offset out of bounds", text);
    return reference;
}

/*
 * An encoder's input made of the fuzzer's bytes: a byte below 0x80 is
 * itself; a byte above picks a pair of the variant, with the byte after it
 * for the trail (in Big5 the last 34 values pick a single byte 0x80..0xA0
 * or 0xFF instead).  Unless every tilde is literal, a '~' directly before
 * '{', '}', '<', '>', '~' or a newline would make an escape of the text's
 * own, which reads back as an escape; a space goes between.
 */
std::string encoderInput(const std::uint8_t *data, std::size_t size, bool big5, bool literal)
{
    std::string t;
    for (std::size_t k = 0; k < size; k++) {
        unsigned b = data[k];
        if (b < 0x80) {
            if (!literal && !t.empty() && t.back() == '~' && std::string("{}<>~\n").find((char)b) != std::string::npos)
                t += ' ';
            t += (char)b;
            continue;
        }
        unsigned v = b - 0x80, trail = k + 1 < size ? data[++k] : 0;
        if (!big5) {
            t += (char)(0xA1 + v % 93);
            t += (char)(0xA1 + trail % 94);
        } else if (v < 94) {
            unsigned o = trail % 157;
            t += (char)(0xA1 + v);
            t += (char)(o < 63 ? 0x40 + o : 0xA1 + o - 63);
        } else {
            t += (char)(v - 94 < 33 ? 0x80 + (v - 94) : 0xFF);
        }
    }
    return t;
}

template <class Variant, class Reader>
void roundTrip(const Conversion &setup, const std::string &text, const Pieces &pieces)
{
    const Reference encoded = encoderReference<Variant>(setup, text);
    if (encoded.count != 0)
        fail("the encoder", "counted characters that read back", text);
    const Reference d = compare<Reader>(encoded.text, pieces);
    if (d.text != text)
        fail("the round trip", "changed the text", text);
    if (d.count != 0)
        fail("the round trip", "found malformed text", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const bool big5 = data[0] & 1, folds = data[0] & 2, literal = data[0] & 8;
    const Pieces pieces = piecesOf(data);
    const std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
    const std::string plain = encoderInput(data + 3, size - 3, big5, literal);
    const Conversion setup = encoding(big5, folds ? foldLengthOf(data[1]) : 0, literal);
    if (big5) {
        compare<Big5Reader>(text, pieces);
        roundTrip<Big5Variant, Big5Reader>(setup, plain, pieces);
    } else {
        compare<GbReader>(text, pieces);
        roundTrip<GbVariant, GbReader>(setup, plain, pieces);
    }
    return 0;
}
