// The encoder from Unicode through GB2312 with each of its kernels (see
// lib/codec.h and encoder/unicode.h).
#include "lib/codec.h"

#include "encoder/unicode.h"
#include "encoder/unicode_bulk.h"
#include "encoder/unicode_cut.h"
#include "gb/gb.h"

namespace {

struct GbFromUnicode {
    using Variant = GbVariant;
    static unsigned pairOf(char32_t c) { return gbPairOf(c); }
    // The byte encoder's stretch with each kernel, for the bulk path.
    static EncodeStretch bytes(Kernel k, bool folds) { return gbEncoder(k, folds); }
};

} // namespace

EncodeStretch gbUnicodeEncoder(Kernel k, bool folds)
{
    return unicodeEncoderOf<GbFromUnicode>(k, folds);
}

void gbUnicodeEnd(EncoderState &s, const Folding &f, Sink &out)
{
    unicodeEncodeEnd<GbFromUnicode>(s, f, out);
}

int gbUnicodeToProblem(EncoderState &s, const Folding &f, const unsigned char *&p, const unsigned char *end,
                       unsigned char *&o, const unsigned char *limit)
{
    return unicodeFilterToProblem<GbFromUnicode>(s, f, p, end, o, limit);
}

int gbUnicodeEndToProblem(EncoderState &s, const Folding &f, Sink &out)
{
    return unicodeEncodeEndToProblem<GbFromUnicode>(s, f, out);
}

std::size_t gbUnicodeCut(const unsigned char *block, std::size_t length, bool literal, bool fresh)
{
    return unicodeEncoderCut<GbFromUnicode>(block, length, literal, fresh);
}
