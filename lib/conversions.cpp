// The table of conversions (see lib/conversions.h).
#include "lib/conversions.h"

#include "big5/big5.h"
#include "gb/gb.h"
#include "hzp.h"

namespace {

template <class Variant>
void endEncoding(EncoderState &s, Sink &out)
{
    encodeEnd<Variant>(s, out);
}

template <class Reader>
void endDecoding(DecoderState &s, Sink &out)
{
    decodeEnd<Reader>(s, out);
}

const ConversionRow conversions[] = {
    {HZP_GB_TO_HZP, gbEncoder, endEncoding<GbVariant>, nullptr, nullptr},
    {HZP_BIG5_TO_HZP, big5Encoder, endEncoding<Big5Variant>, nullptr, nullptr},
    {HZP_HZP_TO_GB, nullptr, nullptr, gbReader, endDecoding<GbReader>},
    {HZP_HZP_TO_BIG5, nullptr, nullptr, big5Reader, endDecoding<Big5Reader>},
};

} // namespace

const ConversionRow *findConversion(int number)
{
    for (const ConversionRow &row : conversions)
        if (row.number == number)
            return &row;
    return nullptr;
}
