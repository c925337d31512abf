// The converters of hzp.h: the codec's encoders and readers behind the C
// interface, with the room management that lets a caller give input and
// output room in pieces of any size.
#include "hzp.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/kernel.h"
#include "common/sink.h"
#include "lib/conversions.h"

namespace {

// How much output a converter makes ahead of the caller's room, at most,
// when that room is too small to write into in place: the conversion runs
// into the converter's own buffer up to about the room's size, and the
// buffer is handed out from there.  Room of `inPlace` bytes or more is
// written into directly, up to `outputSlack` bytes before its end.
constexpr std::size_t waitLimit = 1024;
constexpr std::size_t inPlace = waitLimit + outputSlack;

// Whether `conversion`, one of the table's, is an encoder.
bool encoder(int conversion)
{
    const ConversionRow *row = findConversion(conversion);
    return row != nullptr && row->encodes();
}

static_assert(HZP_MIN_LINE_LENGTH == Folding::least, "the interface's least line length is the fold rule's");

// How much input a converter that stops at problems gives its bulk path at
// a time: a stretch that holds a problem is converted again up to it, so
// the stretches start small after a problem and grow while none comes, up
// to a size at which the cost of each call of the bulk path is lost in the
// text, and the work thrown away at a problem is still a small part of it.
constexpr std::size_t leastChunk = 256;
constexpr std::size_t mostChunk = 256 * 1024;

} // namespace

struct hzp_converter {
    int conversion;
    Kernel kernel;
    Folding folding;
    bool literal;
    int unitSize; // the Unicode side's code unit, 0 for UTF-8
    EncodeStretch encode;
    EncodeEnd encodeEnd;
    DecodeStretch decode;
    DecodeEnd decodeEnd;

    EncoderState encoderState;
    DecoderState decoderState;
    // Stopping at problems.
    bool stop;
    EncodeToProblem encodeToProblem;
    EncodeEndToProblem encodeEndToProblem;
    DecodeToProblem decodeToProblem;
    DecodeEndToProblem decodeEndToProblem;
    std::size_t chunk;        // the input the bulk path is given next; 0: the reference's turn
    bool found;               // a problem found, for which the next return waits
    long long foundAt;        // its input offset
    std::size_t foundLength;  // and length
    std::size_t passOver;     // the bytes of it at the front of the input still to come
    long long stoppedAt;      // what hzp_get_problem() tells
    std::size_t stoppedLength;

    bool last;     // a call has said that no input follows
    bool ended;    // the end of the input is converted
    bool finished; // and every byte of its output handed out
    // Output made that the caller has had no room for yet.
    std::size_t waitFrom, waitTo;
    unsigned char wait[waitLimit + outputSlack];
};

namespace {

// The settings of a converter, from the caller's options.
struct Settings {
    const ConversionRow *conversion = nullptr;
    Folding folding;
    bool literal = false;
    Kernel kernel = Kernel::Portable;
    bool stop = false;
    int unitSize = 0;
};

// The options of a caller built against 1.1.0 end at `kernel`; those of a
// later one hold more, and `size` tells how much.
constexpr std::size_t leastOptions = offsetof(hzp_options, stop_at_problems);

/*
 * Reads `options` as hzp_open() takes them.  A caller built against a later
 * header may pass a larger struct; its fields past this version's must be
 * zero, as hzp_options_init() leaves them, or the options mean something
 * this library cannot do.
 */
int readOptions(int conversion, const hzp_options *options, Settings &s)
{
    s.conversion = findConversion(conversion);
    if (s.conversion == nullptr)
        return HZP_ERR_CONVERSION;
    hzp_options o;
    hzp_options_init(&o);
    if (options != nullptr) {
        if (options->size < leastOptions)
            return HZP_ERR_OPTION;
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(options);
        for (std::size_t i = sizeof o; i < options->size; i++)
            if (bytes[i] != 0)
                return HZP_ERR_OPTION;
        std::memcpy(&o, options, options->size < sizeof o ? options->size : sizeof o);
        o.size = sizeof o;
    }
    if (o.max_line_length < HZP_MIN_LINE_LENGTH || o.max_line_length > INT_MAX)
        return HZP_ERR_OPTION;
    if (!s.conversion->encodes() && (o.fold || o.literal_tildes || o.max_line_length != HZP_DEFAULT_LINE_LENGTH))
        return HZP_ERR_OPTION;
    if (o.unit_size != 0 && (!s.conversion->unicode || (o.unit_size != 1 && o.unit_size != 2 && o.unit_size != 4) ||
                             (o.unit_size == 1 && !s.conversion->encodes())))
        return HZP_ERR_OPTION;
    s.unitSize = o.unit_size;
    s.folding.on = o.fold != 0;
    s.folding.maxlen = o.max_line_length;
    s.literal = o.literal_tildes != 0;
    s.stop = o.stop_at_problems != 0;
    if (o.kernel == nullptr)
        s.kernel = fastestKernel();
    else if (!kernelNamed(o.kernel, s.kernel) || !kernelRuns(s.kernel))
        return HZP_ERR_KERNEL;
    return HZP_OK;
}

void setUp(hzp_converter &c, int conversion, const Settings &s)
{
    c.conversion = conversion;
    c.kernel = s.kernel;
    c.folding = s.folding;
    c.literal = s.literal;
    c.unitSize = s.unitSize;
    c.encode = nullptr;
    c.encodeEnd = nullptr;
    c.decode = nullptr;
    c.decodeEnd = nullptr;
    c.stop = s.stop;
    c.encodeToProblem = nullptr;
    c.encodeEndToProblem = nullptr;
    c.decodeToProblem = nullptr;
    c.decodeEndToProblem = nullptr;
    const ConversionRow &row = *s.conversion;
    if (row.encodes()) {
        c.encode = row.encoder(s.kernel, s.folding.on);
        c.encodeEnd = row.encodeEnd;
        c.encodeToProblem = row.encodeToProblem;
        c.encodeEndToProblem = row.encodeEndToProblem;
    } else {
        c.decode = row.reader(s.kernel);
        c.decodeEnd = row.decodeEnd;
        c.decodeToProblem = row.decodeToProblem;
        c.decodeEndToProblem = row.decodeEndToProblem;
    }
    hzp_reset(&c);
}

// Converts from `p` to `end` into `o`, up to `limit` (see common/sink.h).
void convertStretch(hzp_converter &c, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                    const unsigned char *limit)
{
    if (c.encode != nullptr)
        c.encode(c.encoderState, c.folding, p, end, o, limit);
    else
        c.decode(c.decoderState, p, end, o, limit);
}

// Hands out as much of the waiting output as fits; false when some of it
// is still waiting.
bool handOut(hzp_converter &c, unsigned char *&o, const unsigned char *oend)
{
    std::size_t n = c.waitTo - c.waitFrom;
    if (n > (std::size_t)(oend - o))
        n = (std::size_t)(oend - o);
    if (n > 0) {
        std::memcpy(o, c.wait + c.waitFrom, n);
        o += n;
        c.waitFrom += n;
    }
    return c.waitFrom == c.waitTo;
}

/*
 * The loop of hzp_convert().  Output goes straight into the caller's room
 * while that is large; the last of it, and all of a small room, is made in
 * the converter's own buffer and handed out from there, so that the room
 * is filled to its last byte.  Output waits in the converter only when the
 * room is used up.
 */
int convert(hzp_converter &c, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
            unsigned char *oend)
{
    for (;;) {
        if (!handOut(c, o, oend))
            return HZP_OUTPUT_FULL;
        if (p == end) {
            if (!c.last)
                return HZP_OK;
            if (c.ended) {
                c.finished = true;
                return HZP_OK;
            }
            Sink out{c.wait};
            if (c.encodeEnd != nullptr)
                c.encodeEnd(c.encoderState, c.folding, out);
            else
                c.decodeEnd(c.decoderState, out);
            c.waitFrom = 0;
            c.waitTo = (std::size_t)(out.at - c.wait);
            c.ended = true;
            continue;
        }
        const std::size_t room = (std::size_t)(oend - o);
        if (room >= inPlace) {
            convertStretch(c, p, end, o, oend - outputSlack);
        } else {
            // About as much as the room takes, and at least one step.
            unsigned char *w = c.wait;
            convertStretch(c, p, end, w, c.wait + (room == 0 ? 1 : room < waitLimit ? room : waitLimit));
            c.waitFrom = 0;
            c.waitTo = (std::size_t)(w - c.wait);
        }
    }
}

/*
 * The stretch step of a converter that stops at problems.  The bulk path
 * takes the next chunk of input with the tally of problems set aside, so
 * that the tally tells where the chunk's first problem begins; when it
 * holds one, the state is taken back, the bulk path converts again up to
 * the problem's first byte, and the reference that stops at problems goes
 * on from there.  Right after a problem, where more tend to follow, the
 * reference alone takes the next `leastChunk` bytes (`chunk` is 0 then).
 * Returns the problem's length, or 0.
 */
int stretchToProblem(hzp_converter &c, const unsigned char *&p, const unsigned char *end, unsigned char *&o,
                     const unsigned char *limit)
{
    const bool encoding = c.encode != nullptr;
    const std::size_t size = c.chunk == 0 ? leastChunk : c.chunk;
    const unsigned char *const chunkEnd = (std::size_t)(end - p) > size ? p + size : end;
    if (c.chunk > 0) {
        const unsigned char *const from = p;
        unsigned char *const at = o;
        const EncoderState encoderState = c.encoderState;
        const DecoderState decoderState = c.decoderState;
        Tally &tally = encoding ? c.encoderState.unreadable : c.decoderState.malformed;
        tally = Tally{};
        convertStretch(c, p, chunkEnd, o, limit);
        if (tally.count == 0) {
            tally = encoding ? encoderState.unreadable : decoderState.malformed;
            if (c.chunk < mostChunk)
                c.chunk *= 2;
            return 0;
        }
        // The offset of `from`: a reader's state counts a held byte as the
        // byte in hand, an encoder's counts the next.
        const long long fromAt =
            encoding ? encoderState.offset : decoderState.offset + (decoderState.held != NoByte ? 1 : 0);
        const unsigned char *const problem = from + (tally.first > fromAt ? tally.first - fromAt : 0);
        c.encoderState = encoderState;
        c.decoderState = decoderState;
        p = from;
        o = at;
        c.chunk = leastChunk;
        if (problem > p) {
            convertStretch(c, p, problem, o, limit);
            if (p != problem)
                return 0; // the room ran out before the problem
        }
        c.chunk = 0;
    }
    const int length = encoding ? c.encodeToProblem(c.encoderState, c.folding, p, chunkEnd, o, limit)
                                : c.decodeToProblem(c.decoderState, p, chunkEnd, o, limit);
    if (length == 0 && p == chunkEnd)
        c.chunk = leastChunk;
    return length;
}

/*
 * Notes a problem of `length` bytes that the conversion has just passed,
 * which ends at `p`, and moves `p` back to its first byte, or to `start`,
 * the start of this call's input, when that byte came in an earlier call.
 * The converter passes over the bytes that `p` moved back over when they
 * come again.
 */
void noteProblem(hzp_converter &c, const unsigned char *start, const unsigned char *&p, int length)
{
    const long long next = c.encode != nullptr ? c.encoderState.offset : c.decoderState.offset;
    c.found = true;
    c.foundAt = next - length;
    c.foundLength = (std::size_t)length;
    const std::size_t back = (std::size_t)(p - start) < c.foundLength ? (std::size_t)(p - start) : c.foundLength;
    p -= back;
    c.passOver = back;
}

/*
 * The loop of hzp_convert() in a converter that stops at problems: that of
 * convert(), with the stretch step and the end that stop at a problem.  A
 * problem is returned once all the output before it is handed out.
 */
int convertToProblem(hzp_converter &c, const unsigned char *start, const unsigned char *&p,
                     const unsigned char *end, unsigned char *&o, unsigned char *oend)
{
    for (;;) {
        if (!handOut(c, o, oend))
            return HZP_OUTPUT_FULL;
        if (c.found) {
            c.found = false;
            c.stoppedAt = c.foundAt;
            c.stoppedLength = c.foundLength;
            return HZP_PROBLEM;
        }
        if (c.passOver > 0) {
            const std::size_t n = (std::size_t)(end - p) < c.passOver ? (std::size_t)(end - p) : c.passOver;
            p += n;
            c.passOver -= n;
        }
        if (p == end) {
            if (!c.last)
                return HZP_OK;
            if (c.ended) {
                c.finished = true;
                return HZP_OK;
            }
            Sink out{c.wait};
            const int length = c.encode != nullptr ? c.encodeEndToProblem(c.encoderState, c.folding, out)
                                                   : c.decodeEndToProblem(c.decoderState, out);
            if (length == 0) {
                if (c.encodeEnd != nullptr)
                    c.encodeEnd(c.encoderState, c.folding, out);
                else
                    c.decodeEnd(c.decoderState, out);
                c.ended = true;
            }
            c.waitFrom = 0;
            c.waitTo = (std::size_t)(out.at - c.wait);
            if (length != 0)
                noteProblem(c, start, p, length);
            continue;
        }
        const std::size_t room = (std::size_t)(oend - o);
        int length;
        if (room >= inPlace) {
            length = stretchToProblem(c, p, end, o, oend - outputSlack);
        } else {
            unsigned char *w = c.wait;
            length = stretchToProblem(c, p, end, w, c.wait + (room == 0 ? 1 : room < waitLimit ? room : waitLimit));
            c.waitFrom = 0;
            c.waitTo = (std::size_t)(w - c.wait);
        }
        if (length != 0)
            noteProblem(c, start, p, length);
    }
}

// Whether a*b+c fits a size_t, and the sum in `r`.
bool fits(std::size_t a, std::size_t b, std::size_t c, std::size_t &r)
{
    if (b != 0 && a > (SIZE_MAX - c) / b)
        return false;
    r = a * b + c;
    return true;
}

} // namespace

extern "C" {

void hzp_options_init(hzp_options *options)
{
    if (options == nullptr)
        return;
    std::memset(options, 0, sizeof *options);
    options->size = sizeof *options;
    options->fold = 0;
    options->max_line_length = HZP_DEFAULT_LINE_LENGTH;
    options->literal_tildes = 0;
    options->kernel = nullptr;
    options->stop_at_problems = 0;
    options->unit_size = 0;
}

int hzp_open(hzp_converter **converter, int conversion, const hzp_options *options)
{
    if (converter == nullptr)
        return HZP_ERR_NULL;
    *converter = nullptr;
    Settings s;
    const int r = readOptions(conversion, options, s);
    if (r != HZP_OK)
        return r;
    hzp_converter *c = new (std::nothrow) hzp_converter;
    if (c == nullptr)
        return HZP_ERR_MEMORY;
    setUp(*c, conversion, s);
    *converter = c;
    return HZP_OK;
}

void hzp_close(hzp_converter *converter)
{
    delete converter;
}

int hzp_reset(hzp_converter *converter)
{
    if (converter == nullptr)
        return HZP_ERR_NULL;
    hzp_converter &c = *converter;
    c.encoderState = EncoderState{};
    c.encoderState.literal = c.literal;
    c.encoderState.unitSize = c.unitSize;
    c.decoderState = DecoderState{};
    c.decoderState.unitSize = c.unitSize;
    c.last = c.ended = c.finished = false;
    c.waitFrom = c.waitTo = 0;
    c.chunk = leastChunk;
    c.found = false;
    c.foundAt = -1;
    c.foundLength = c.passOver = 0;
    c.stoppedAt = -1;
    c.stoppedLength = 0;
    return HZP_OK;
}

int hzp_convert(hzp_converter *converter, const unsigned char **in, size_t *in_left, unsigned char **out,
                size_t *out_left, int last)
{
    if (converter != nullptr) {
        converter->stoppedAt = -1;
        converter->stoppedLength = 0;
    }
    if (converter == nullptr || in == nullptr || in_left == nullptr || out == nullptr || out_left == nullptr ||
        (*in == nullptr && *in_left != 0) || (*out == nullptr && *out_left != 0))
        return HZP_ERR_NULL;
    hzp_converter &c = *converter;
    if (c.finished)
        return HZP_ERR_FINISHED;
    if (last)
        c.last = true;
    // Null pointers with nothing behind them stand for no bytes at all.
    unsigned char nothing = 0;
    const unsigned char *p = *in != nullptr ? *in : &nothing;
    unsigned char *o = *out != nullptr ? *out : &nothing;
    const unsigned char *const start = p;
    unsigned char *const first = o;
    const int r = c.stop ? convertToProblem(c, start, p, p + *in_left, o, o + *out_left)
                         : convert(c, p, p + *in_left, o, o + *out_left);
    if (*in != nullptr)
        *in = p;
    if (*out != nullptr)
        *out = o;
    *in_left -= (std::size_t)(p - start);
    *out_left -= (std::size_t)(o - first);
    return r;
}

int hzp_get_report(const hzp_converter *converter, hzp_report *report)
{
    if (converter == nullptr || report == nullptr)
        return HZP_ERR_NULL;
    const Tally &t = encoder(converter->conversion) ? converter->encoderState.unreadable
                                                    : converter->decoderState.malformed;
    report->count = t.count;
    report->first = t.first;
    return HZP_OK;
}

int hzp_get_problem(const hzp_converter *converter, long long *offset, size_t *length)
{
    if (converter == nullptr || offset == nullptr || length == nullptr)
        return HZP_ERR_NULL;
    *offset = converter->stoppedAt;
    *length = converter->stoppedLength;
    return HZP_OK;
}

namespace {

// hzp_find_cut() and hzp_find_cut_fresh(), which differ in what they may
// take for granted of the text before the block.
int findCut(int conversion, const hzp_options *options, const unsigned char *block, size_t length, bool fresh,
            size_t *cut)
{
    if (cut == nullptr)
        return HZP_ERR_NULL;
    *cut = 0;
    if (block == nullptr && length != 0)
        return HZP_ERR_NULL;
    Settings s;
    const int r = readOptions(conversion, options, s);
    if (r != HZP_OK)
        return r;
    // Only text in bytes has newlines to cut after; an array of code
    // points is cut by its caller, who knows where its units are.
    if (s.unitSize != 0)
        return HZP_ERR_OPTION;
    *cut = s.conversion->cut(block, length, s.literal, fresh);
    return HZP_OK;
}

} // namespace

int hzp_find_cut(int conversion, const hzp_options *options, const unsigned char *block, size_t length, size_t *cut)
{
    return findCut(conversion, options, block, length, false, cut);
}

int hzp_find_cut_fresh(int conversion, const hzp_options *options, const unsigned char *block, size_t length,
                       size_t *cut)
{
    return findCut(conversion, options, block, length, true, cut);
}

int hzp_get_state(const hzp_converter *converter, int *shift, size_t *held)
{
    if (converter == nullptr)
        return HZP_ERR_NULL;
    const hzp_converter &c = *converter;
    int run;
    std::size_t bytes;
    if (c.encode != nullptr) {
        const EncoderState &e = c.encoderState;
        run = e.shiftState;
        bytes = (e.lead != NoLead ? 1 : 0) + (e.pendingTilde ? 1 : 0) + (std::size_t)e.heldCount;
    } else {
        const DecoderState &d = c.decoderState;
        run = d.shiftState;
        bytes = d.held != NoByte ? 1 : 0;
    }
    if (shift != nullptr)
        *shift = run;
    if (held != nullptr)
        *held = bytes;
    return HZP_OK;
}

/*
 * An encoder put in a run writes as though its own shift-in had opened it,
 * so a reader of its output is inside the run too; a reader put in one
 * reads its pairs.  Only a converter that has taken no input yet may be
 * put there, as the state of one that has is the text's own.
 */
int hzp_set_shift(hzp_converter *converter, int shift)
{
    if (converter == nullptr)
        return HZP_ERR_NULL;
    hzp_converter &c = *converter;
    const ConversionRow *row = findConversion(c.conversion);
    if (shift < HZP_SHIFT_NONE || shift > row->shifts)
        return HZP_ERR_OPTION;
    if (c.encode != nullptr) {
        EncoderState &e = c.encoderState;
        if (e.offset != 0 || e.lead != NoLead || e.pendingTilde || e.heldCount != 0 || c.last)
            return HZP_ERR_OPTION;
        e.shiftState = shift;
        e.readerUnshifted = shift == None;
    } else {
        DecoderState &d = c.decoderState;
        if (d.offset != 0 || d.held != NoByte || c.last)
            return HZP_ERR_OPTION;
        d.shiftState = shift;
    }
    return HZP_OK;
}

const char *hzp_kernel_name(const hzp_converter *converter)
{
    return converter == nullptr ? nullptr : kernelName(converter->kernel);
}

/*
 * An encoder writes at most three bytes for each byte of input, and a few
 * more at the end: a single byte writes itself, its "~}" or the doubling
 * of a '~' before it; a pair writes four, or five after a lone '~', for its
 * two bytes; a literal '~' after a run writes four, for which its pair left
 * room; and the end writes the "~}" of the last run, after a lead byte
 * with no second byte that wrote five.  A fold writes four bytes more, and
 * comes only once a line holds the fold rule's shortestFoldedLine().  A
 * reader writes at most one byte for each byte of input.
 *
 * An encoder from Unicode writes no more for each byte: a character of a
 * pair comes from at least two bytes of UTF-8 (or of a unit of two or
 * four), and writes as a pair of the bytes does; a kept character writes
 * its UTF-8 bytes, no more of them than its input bytes (a value past
 * 0x10FFFF, in four bytes, writes the three of U+FFFD), each as a single
 * byte, with one "~}" or '~' before the first; held bytes at the end are
 * kept so too, before the "~}".  A unit of one byte alone writes more: a
 * shift-in and a pair after a lone '~' (five), its two UTF-8 bytes after a
 * run (four), or a literal '~' after a run (four), so at most five for
 * each byte.
 *
 * A reader to Unicode writes most for a pair of a run that stands for a
 * character: two bytes of input give one code point below 0x10000 (the
 * tables hold no other), at most three bytes of UTF-8.  Every other token
 * writes no more bytes than it takes (a byte copied or kept, a pair with
 * no character kept as two bytes, "~~" as one '~', the other escapes as
 * nothing), and the end writes at most the one byte held.  So n bytes of
 * input give at most n + n / 2 bytes of UTF-8.  In code units, no token
 * writes more units than its bytes of input: n units at most.
 */
size_t hzp_max_output(int conversion, const hzp_options *options, size_t in_length)
{
    Settings s;
    if (readOptions(conversion, options, s) != HZP_OK)
        return 0;
    if (!s.conversion->encodes() && s.conversion->unicode) {
        std::size_t most;
        if (s.unitSize == 0)
            return fits(in_length / 2, 1, in_length, most) ? most : SIZE_MAX;
        return fits(in_length, (std::size_t)s.unitSize, 0, most) ? most : SIZE_MAX;
    }
    if (!s.conversion->encodes())
        return in_length;
    std::size_t plain, folds, all;
    if (!fits(in_length, s.unitSize == 1 ? 5 : 3, 8, plain))
        return SIZE_MAX;
    if (!s.folding.on)
        return plain;
    folds = plain / (std::size_t)s.folding.shortestFoldedLine();
    if (!fits(folds, 4, 0, all) || all > SIZE_MAX - plain)
        return SIZE_MAX;
    return plain + all;
}

int hzp_convert_buffer(int conversion, const hzp_options *options, const unsigned char *in, size_t in_length,
                       unsigned char *out, size_t *out_length, hzp_report *report)
{
    if (out_length == nullptr)
        return HZP_ERR_NULL;
    Settings s;
    int r = readOptions(conversion, options, s);
    if (r != HZP_OK)
        return r;
    hzp_converter c;
    setUp(c, conversion, s);
    unsigned char *o = out;
    size_t room = *out_length;
    r = hzp_convert(&c, &in, &in_length, &o, &room, 1);
    if (r < 0)
        return r;
    *out_length -= room;
    if (report != nullptr)
        hzp_get_report(&c, report);
    return r;
}

const char *hzp_strerror(int code)
{
    switch (code) {
    case HZP_OK: return "success";
    case HZP_OUTPUT_FULL: return "the output room ran out";
    case HZP_PROBLEM: return "stopped at a problem";
    case HZP_ERR_NULL: return "a pointer that must not be null was";
    case HZP_ERR_FINISHED: return "the conversion is finished";
    case HZP_ERR_CONVERSION: return "no such conversion";
    case HZP_ERR_OPTION: return "an option out of range, or not of this conversion";
    case HZP_ERR_KERNEL: return "no such kernel on this machine";
    case HZP_ERR_MEMORY: return "no memory for a converter";
    }
    return "unknown result code";
}

const char *hzp_version(void)
{
    return HZP_VERSION;
}

int hzp_version_number(void)
{
    return HZP_VERSION_NUMBER;
}

} // extern "C"
