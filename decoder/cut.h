// Where the input of a reader may be cut, so that the text before the cut
// and the text after it read on their own.
#ifndef HZP_DECODER_CUT_H
#define HZP_DECODER_CUT_H

#include <cstddef>

#include "common/scan.h"
#include "decoder/decoder.h"

/*
 * The last cut of the `length` bytes at `block` for a reader, 1 to
 * `length`, or 0 when the block has none: the offset after the last
 * newline whose byte before it is in the block and is not a '~'.
 *
 * After such a newline a reader is where a fresh one starts, whatever came
 * before: outside a run, nothing held.  The byte before the newline was
 * not held as a '~', so the newline makes no soft line break (RFC 1843);
 * if it was held as the first byte of a pair, the newline cannot end the
 * pair, and that byte is kept (startToken, finishHeld); and the newline
 * itself, outside a run, is copied, and inside one, kept and ends the run.
 * The end of input there has nothing held and writes nothing.  The rule is
 * the same for every reader variant, which tell apart only the bytes of a
 * run.  A '~' before the newline may have been a "~~" or a byte of a pair,
 * which the block cannot always tell, so no cut is made there.  With
 * `fresh` the block is what a fresh reader begins with, after no '~', and
 * a newline at its start is a cut as well.
 */
inline std::size_t readerCut(const unsigned char *block, std::size_t length, bool fresh)
{
    const unsigned char *end = block + length;
    while (const unsigned char *nl = lastOf(block, end, '\n')) {
        if (nl != block ? nl[-1] != '~' : fresh)
            return (std::size_t)(nl - block) + 1;
        end = nl;
    }
    return 0;
}

#endif
