// libFuzzer target for the readers.  The first three bytes are the settings:
//   byte 0  bit 0: Big5 (else GB); bit 1: fold; bit 2: "-f"; bit 3: "-l"
//   byte 1  the fold length: 7 + the byte, or the largest int for 0xFF
//   byte 2  letters put in front, modulo the buffer size, which moves the
//           refills of the (small) stream buffers over the input
// and the rest is the text.  Three things must hold, or the target aborts:
//   - the bulk decoder gives the reference's bytes, flushes, count of
//     malformed sequences and first offset, on the text as it is;
//   - the text made into an encoder's input (bytes below 0x80 and valid
//     pairs of the variant, with no escape sequence of its own unless "-l"
//     is set), encoded at the fold setting and decoded, comes back unchanged
//     and unblamed by either side;
//   - the count and the first offset agree with the length of the input.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "big5/big5.h"
#include "decoder/bulk.h"
#include "decoder/decoder.h"
#include "encoder/filter.h"
#include "fuzz/kernels.h"
#include "gb/gb.h"
#include "tests/run.h"

namespace {

void fail(const char *who, const char *what, const std::string &text)
{
    std::fprintf(stderr, "%s %s, on %zu bytes of input\n", who, what, text.size());
    std::abort();
}

// The reference decoder and every kernel on `text`; returns what the
// reference made of it.
template <class Reader>
Ran compare(const std::string &text, bool unbuffered)
{
    Ran reference = runOver(decode<Reader>, text, unbuffered);
    for (Kernel k : kernelsToCompare()) {
        Ran bulk = runOver([k](Input &in, Output &out) { return decodeWith<Reader>(k, in, out); }, text, unbuffered);
        if (reference.text != bulk.text || reference.flushes != bulk.flushes)
            fail(kernelName(k), "writes differently from the reference", text);
        if (reference.count != bulk.count || reference.first != bulk.first)
            fail(kernelName(k), "counts differently from the reference", text);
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
void roundTrip(const std::string &text, bool unbuffered)
{
    Ran encoded = runOver(filter<Variant>, text);
    if (encoded.count != 0)
        fail("the encoder", "counted characters that read back", text);
    Ran d = compare<Reader>(encoded.text, unbuffered);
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
    bool big5 = data[0] & 1, folds = data[0] & 2, unbuffered = data[0] & 4, literal = data[0] & 8;
    std::string prefix(data[2] % bufferSize, 'a');
    std::string text = prefix + std::string(reinterpret_cast<const char *>(data + 3), size - 3);
    std::string plain = prefix + encoderInput(data + 3, size - 3, big5, literal);
    if (big5)
        compare<Big5Reader>(text, unbuffered);
    else
        compare<GbReader>(text, unbuffered);
    EncoderSettings setting(!folds ? 0 : data[1] == 0xFF ? INT_MAX : 7 + data[1], literal);
    if (big5)
        roundTrip<Big5Variant, Big5Reader>(plain, unbuffered);
    else
        roundTrip<GbVariant, GbReader>(plain, unbuffered);
    return 0;
}
