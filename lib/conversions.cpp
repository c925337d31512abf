// The table of conversions (see lib/conversions.h).
#include "lib/conversions.h"

#include "big5/big5.h"
#include "decoder/cut.h"
#include "decoder/unicode.h"
#include "encoder/cut.h"
#include "gb/gb.h"
#include "hzp.h"

namespace {

// Binds each conversion number to the functions that carry it out, so that a caller finds a row
// once and then calls through its pointers. The small templates fit the byte codecs' functions to
// the row's pointer types, leaving out the arguments those have no use for. The table is constant;
// a conversion's state comes in with each call.
template <class Variant>
void endEncoding(EncoderState &s, const Folding &, Sink &out)
{
    encodeEnd<Variant>(s, out);
}

// Gives the problem's length, or 0, upon which the converter runs the row's `encodeEnd` into the
// same sink.
template <class Variant>
int endEncodingToProblem(EncoderState &s, const Folding &, Sink &out)
{
    return encodeEndToProblem<Variant>(s, out);
}

template <class Reader>
void endDecoding(DecoderState &s, Sink &out)
{
    decodeEnd<Reader>(s, out);
}

// The readers' cut is the same for every variant and takes no option.
std::size_t cutReading(const unsigned char *block, std::size_t length, bool, bool fresh)
{
    return readerCut(block, length, fresh);
}

// The initializers go by position, so they must keep the field order of ConversionRow: four
// encoder pointers, four reader pointers, then the cut. `encodes()` looks at `encoder` alone, so
// that entry decides a row's direction.
const ConversionRow conversions[] = {
    {HZP_GB_TO_HZP, 1, false, gbEncoder, endEncoding<GbVariant>, filterToProblem<GbVariant>, endEncodingToProblem<GbVariant>,
     nullptr, nullptr, nullptr, nullptr, encoderCut<GbVariant>},
    {HZP_BIG5_TO_HZP, 2, false, big5Encoder, endEncoding<Big5Variant>, filterToProblem<Big5Variant>,
     endEncodingToProblem<Big5Variant>, nullptr, nullptr, nullptr, nullptr, encoderCut<Big5Variant>},
    {HZP_HZP_TO_GB, 1, false, nullptr, nullptr, nullptr, nullptr, gbReader, endDecoding<GbReader>, decodeToProblem<GbReader>,
     decodeEndToProblem<GbReader>, cutReading},
    {HZP_HZP_TO_BIG5, 2, false, nullptr, nullptr, nullptr, nullptr, big5Reader, endDecoding<Big5Reader>,
     decodeToProblem<Big5Reader>, decodeEndToProblem<Big5Reader>, cutReading},
    {HZP_UTF8_TO_HZP_GB, 1, true, gbUnicodeEncoder, gbUnicodeEnd, gbUnicodeToProblem, gbUnicodeEndToProblem, nullptr,
     nullptr, nullptr, nullptr, gbUnicodeCut},
    {HZP_UTF8_TO_HZP_BIG5, 2, true, big5UnicodeEncoder, big5UnicodeEnd, big5UnicodeToProblem,
     big5UnicodeEndToProblem, nullptr, nullptr, nullptr, nullptr, big5UnicodeCut},
    {HZP_HZP_GB_TO_UTF8, 1, true, nullptr, nullptr, nullptr, nullptr, gbUnicodeReader,
     decodeUnicodeEnd<UnicodeReader<GbReader>>, decodeUnicodeToProblem<UnicodeReader<GbReader>>,
     decodeUnicodeEndToProblem<UnicodeReader<GbReader>>, cutReading},
    {HZP_HZP_BIG5_TO_UTF8, 2, true, nullptr, nullptr, nullptr, nullptr, big5UnicodeReader,
     decodeUnicodeEnd<UnicodeReader<Big5Reader>>, decodeUnicodeToProblem<UnicodeReader<Big5Reader>>,
     decodeUnicodeEndToProblem<UnicodeReader<Big5Reader>>, cutReading},
};

} // namespace

// The row has static storage, so the pointer stays valid; readOptions() turns null into
// HZP_ERR_CONVERSION.
const ConversionRow *findConversion(int number)
{
    for (const ConversionRow &row : conversions)
        if (row.number == number)
            return &row;
    return nullptr;
}
