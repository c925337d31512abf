// The cuts of the four conversions.
#include "lib/cut.h"

#include "big5/big5.h"
#include "decoder/cut.h"
#include "encoder/cut.h"
#include "gb/gb.h"
#include "hzp.h"

// Picks the cut rule by the conversion's number; the two cases named pass `literal` on, while the
// reader's rule is called without it.
std::size_t findCut(int conversion, bool literal, const unsigned char *block, std::size_t length)
{
    switch (conversion) {
    case HZP_GB_TO_HZP:
        return encoderCut<GbVariant>(block, length, literal);
    case HZP_BIG5_TO_HZP:
        return encoderCut<Big5Variant>(block, length, literal);
    default:
        return readerCut(block, length);
    }
}
