/*
 * hzp.h: the interface of libhzp, which converts between HZP, the 7-bit
 * form with the escapes of HZ (RFC 1843) that the programs sellow, varnock,
 * unsellow and unvarnock write and read, and 8-bit GB text, Big5 text or
 * Unicode (UTF-8, or an array of code points).
 *
 * A conversion runs in a converter, made with hzp_open() for one of the
 * conversions and given its input in stretches by hzp_convert(), in the
 * manner of zlib's inflate() and iconv(3): the caller hands over some input
 * and some room for output, and each call takes as much of the input and
 * fills as much of the room as it can, moving both pointers on.  Any way of
 * cutting the input into stretches, and any sizes of output room, give the
 * same bytes as one call with all of it.  A converter holds a few KiB and
 * allocates nothing after it is made; it holds back only the output that
 * depends on input not yet given (a lead byte waiting for its second byte,
 * a '~' waiting for the byte after it).
 *
 * Nothing is converted wrongly in silence, and nothing is lost: input that
 * the conversion cannot carry faithfully is still converted by the same
 * rules, byte for byte, and counted (see hzp_get_report()).
 *
 * Converters share no state: any number may live in one process, and
 * different converters may be used on different threads at once, each by
 * one thread at a time.  The functions that take no converter may be called
 * from any thread.  The fastest kernel that the processor runs is found
 * once in a process, the first time it is needed.  The header is valid C99
 * and C++; the strings that the library returns are its own constants.
 */
#ifndef HZP_H
#define HZP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(HZP_BUILDING) && defined(__GNUC__)
#define HZP_EXPORT __attribute__((visibility("default")))
#else
#define HZP_EXPORT
#endif

/* The version of this header; hzp_version() tells that of the library. */
#define HZP_VERSION "1.3.0"
#define HZP_VERSION_MAJOR 1
#define HZP_VERSION_MINOR 3
#define HZP_VERSION_PATCH 0
#define HZP_VERSION_NUMBER (HZP_VERSION_MAJOR * 10000 + HZP_VERSION_MINOR * 100 + HZP_VERSION_PATCH)

/*
 * The conversions.  The first four carry bytes of GB or Big5; the four
 * with Unicode (since 1.3.0) carry the same HZP text, each character
 * through GB2312 or Big5 as Python's codecs "gb2312" and "big5" map it.
 * Their Unicode side is UTF-8, or an array of code points (see the option
 * `unit_size`).  An encoder from Unicode takes the characters that GB2312
 * (Big5) has for pairs and keeps every other character as its UTF-8 bytes,
 * outside any run, counted as a character that will not read back; bytes
 * that are not UTF-8 it keeps as they are, counted the same way.  A reader
 * to Unicode writes each pair as its character; a pair that stands for no
 * character, and every 8-bit byte outside a run, are malformed, counted,
 * and written as the bytes they stand for, the bytes a reader to GB or
 * Big5 writes (see `unit_size` for an array of code points), so that what
 * an encoder kept comes back as it was.
 */
enum {
    HZP_GB_TO_HZP = 1,        /* 8-bit GB text to HZP, as sellow writes it */
    HZP_BIG5_TO_HZP = 2,      /* Big5 text to HZP with two planes, as varnock writes it */
    HZP_HZP_TO_GB = 3,        /* HZP text to 8-bit GB, as unsellow reads it */
    HZP_HZP_TO_BIG5 = 4,      /* HZP text with two planes to Big5, as unvarnock reads it */
    HZP_UTF8_TO_HZP_GB = 5,   /* Unicode to HZP through GB2312, as sellow -u writes it */
    HZP_UTF8_TO_HZP_BIG5 = 6, /* Unicode to HZP with two planes through Big5, as varnock -u writes it */
    HZP_HZP_GB_TO_UTF8 = 7,   /* HZP text to Unicode through GB2312, as unsellow -u reads it */
    HZP_HZP_BIG5_TO_UTF8 = 8  /* HZP text with two planes to Unicode through Big5, as unvarnock -u reads it */
};

/*
 * The line lengths of folding: the length that hzp_options_init() sets, and
 * the least that hzp_open() takes, on which a line still has room for a
 * shift-in, a pair and the "~}~" that a fold then needs to close the run.
 */
#define HZP_DEFAULT_LINE_LENGTH 77
#define HZP_MIN_LINE_LENGTH 7

/* Results.  Every function that returns an int returns one of these. */
enum {
    HZP_OK = 0,              /* done; from hzp_convert(): all the input was taken */
    HZP_OUTPUT_FULL = 1,     /* the output room ran out first: call again with more */
    HZP_PROBLEM = 2,         /* stopped at a problem (see stop_at_problems): call again to go on after it */
    HZP_ERR_NULL = -1,       /* a pointer that must not be null was */
    HZP_ERR_FINISHED = -2,   /* the conversion was finished: reset the converter first */
    HZP_ERR_CONVERSION = -3, /* there is no conversion of that number */
    HZP_ERR_OPTION = -4,     /* an option is out of range, or not one of this conversion */
    HZP_ERR_KERNEL = -5,     /* the kernel asked for is unknown, or this machine cannot run it */
    HZP_ERR_MEMORY = -6      /* no memory for a converter */
};

/* The shifts of hzp_get_state() and hzp_set_shift(): outside any run, in a
   "~{" run of GB pairs, in a "~>" run of the first Big5 plane, in a "~<"
   run of the second.  Since 1.3.0. */
enum {
    HZP_SHIFT_NONE = 0,
    HZP_SHIFT_GB = 1,
    HZP_SHIFT_BIG5_PLANE1 = 1,
    HZP_SHIFT_BIG5_PLANE2 = 2
};

/*
 * The options of a converter.  Fill it with hzp_options_init(), which sets
 * `size` and the defaults, then change what is wanted.  A later version
 * adds fields at the end, so that a program built against this header
 * keeps working with it: the library reads the first `size` bytes, takes
 * the defaults for fields past them (those of a program built against an
 * earlier version, which ends at `kernel` in 1.1.0), and refuses a struct
 * smaller than that of 1.1.0, or one whose bytes past the fields it knows
 * are not zero (options it cannot honour).  The library keeps no pointer
 * into it.
 *
 * A problem is what the report counts (see hzp_get_report()): for an
 * encoder a character that will not read back, for a reader a malformed
 * sequence.  Without `stop_at_problems` a problem is converted by the same
 * rules as everything else and counted.  With it, hzp_convert() writes all
 * the output before the problem, leaves the problem's own bytes out (the
 * two bytes an encoder writes for the character, the bytes a reader would
 * copy) and returns HZP_PROBLEM, with `*in` at the problem's first byte,
 * or at the start of the input when that byte came in an earlier call;
 * hzp_get_problem() tells where it lies.  The next call, given the input
 * from `*in` on, passes over the rest of the problem and goes on after it
 * in the state that the rules leave after it, so that the caller can put
 * text of its own in its place.  An encoder has written the shift-in that
 * the character needed, and the run stays open: bytes put in the output
 * there are read inside it.
 * An encoder from Unicode stops in the same way at a character that it
 * would keep as UTF-8 bytes, and at bytes that are not UTF-8 (each maximal
 * subpart, and an incomplete sequence or unit at the end, one problem): it
 * has then closed the run, as such bytes stand outside any, written the
 * fold that the first of them would need and doubled a lone '~' before
 * them, and left them out, so that bytes put in the output there are read
 * outside a run.
 * A folding encoder counts no column for the bytes left out.  In a reader,
 * a newline inside a run still ends the run.  Problems are counted in the
 * report all the same.
 */
typedef struct hzp_options {
    size_t size;          /* sizeof (hzp_options), as hzp_options_init() sets it */
    int fold;             /* encoders: nonzero folds output lines with soft line breaks ("~" newline) */
    long max_line_length; /* encoders: the longest line when folding, HZP_MIN_LINE_LENGTH to INT_MAX;
                             HZP_DEFAULT_LINE_LENGTH */
    int literal_tildes;   /* encoders: nonzero takes every '~' for a tilde of the text, written "~~" */
    const char *kernel;   /* NULL for the fastest kernel this machine runs, or one by name:
                             "reference", "portable", "sse2", "avx2" or "avx512" */
    int stop_at_problems; /* nonzero stops hzp_convert() at each problem, with HZP_PROBLEM (since 1.2.0) */
    int unit_size;        /* the conversions with Unicode: 0 for UTF-8, or 1, 2 or 4 for an array of code
                             points of that many bytes each, in the machine's byte order (since 1.3.0) */
} hzp_options;

/*
 * Text held as an array of code points, as Python holds a str: with a
 * `unit_size` of 1, 2 or 4, the Unicode side of a conversion is an array of
 * code points of that many bytes each, at any alignment, in the machine's
 * byte order, with no surrogate pairs (a unit of 2 bytes holds a code point
 * below 0x10000, as in UCS-2).  Lengths, room and offsets still count
 * bytes; a stretch of input that ends inside a unit leaves its bytes held
 * for the next call.  An encoder counts as a character that will not read
 * back every code point that GB2312 (Big5) has no pair for, surrogates and
 * values past 0x10FFFF among them, and keeps it as its UTF-8 bytes (a
 * surrogate in the three bytes that UTF-8's pattern gives it, a value past
 * 0x10FFFF as those of U+FFFD).  A reader writes each byte that it keeps,
 * and each byte of a pair that stands for no character, as the code point
 * of the byte when it is below 0x80 and as U+DC00 plus the byte above that
 * (U+DC80..U+DCFF, the lone surrogates with which Python's
 * "surrogateescape" stands for bytes), so that a reader never writes a
 * code point past 0xFFFF; it takes a `unit_size` of 2 or 4, not 1.
 * hzp_find_cut() takes UTF-8 only.
 */

/* What a conversion met that it could not carry faithfully. */
typedef struct hzp_report {
    long long count; /* encoders: characters that will not read back; readers: malformed sequences */
    long long first; /* the input offset of the first, counted from 0; -1 when count is 0 */
} hzp_report;

typedef struct hzp_converter hzp_converter;

/* Sets `*options` to the defaults: no folding at HZP_DEFAULT_LINE_LENGTH,
   no literal tildes, the fastest kernel, no stop at problems. */
HZP_EXPORT void hzp_options_init(hzp_options *options);

/*
 * Makes a converter for `conversion` (HZP_GB_TO_HZP, ...) with `options`,
 * or with the defaults when `options` is NULL, and stores it in
 * `*converter`.  Returns HZP_OK, or an error code with `*converter` set to
 * NULL (unless `converter` is NULL: HZP_ERR_NULL).  A line length outside
 * HZP_MIN_LINE_LENGTH..INT_MAX, and folding, a line length other than
 * HZP_DEFAULT_LINE_LENGTH or literal tildes asked of a reader, and a
 * `unit_size` other than 0 of a conversion without Unicode or one that is
 * not 0, 1, 2 or 4 (of a reader: 0, 2 or 4), give HZP_ERR_OPTION.
 */
HZP_EXPORT int hzp_open(hzp_converter **converter, int conversion, const hzp_options *options);

/* Frees a converter and all it holds.  NULL is allowed and does nothing. */
HZP_EXPORT void hzp_close(hzp_converter *converter);

/*
 * Makes the converter start afresh, as hzp_open() left it, with the same
 * conversion and options: its state, held bytes, report and offsets are
 * cleared.  Returns HZP_OK, or HZP_ERR_NULL.
 */
HZP_EXPORT int hzp_reset(hzp_converter *converter);

/*
 * Converts the `*in_left` bytes at `*in` into the `*out_left` bytes of room
 * at `*out`, moving `*in` and `*out` on and lowering `*in_left` and
 * `*out_left` by the bytes taken and written.  A nonzero `last` says that no
 * input follows this; the conversion is then finished (a lead byte without
 * its second byte converted, an open run closed) once everything is taken
 * and written.
 *
 * Returns HZP_OK when all the input was taken and all the output that it
 * decides was written: more input may follow, or, after a call with
 * `last`, the conversion is finished and the next call gives
 * HZP_ERR_FINISHED until hzp_reset().  Returns HZP_OUTPUT_FULL when the
 * room was used up (`*out_left` is 0) with input or output left: call
 * again with the rest of the input and more room.  A converter that stops
 * at problems returns HZP_PROBLEM at each (see hzp_options): call again
 * with the rest of the input, even when none is left.  Any room, one byte
 * included, makes progress: output that does not fit waits in the
 * converter for the next call.  Once `last` has been given it holds for
 * the calls that follow, which hand over the rest of the same input.
 * `*in` may be NULL when `*in_left` is 0, and `*out` when `*out_left` is 0;
 * the other pointers may not.  A call that returns an error code takes and
 * writes nothing.  The room past the bytes written may have been used as
 * scratch.
 */
HZP_EXPORT int hzp_convert(hzp_converter *converter, const unsigned char **in, size_t *in_left,
                           unsigned char **out, size_t *out_left, int last);

/*
 * Stores in `*report` what the conversion has met so far, counted from the
 * first byte given after hzp_open() or hzp_reset(): encoders count the
 * characters that will not read back, readers the malformed sequences.
 * Returns HZP_OK, or HZP_ERR_NULL.
 */
HZP_EXPORT int hzp_get_report(const hzp_converter *converter, hzp_report *report);

/*
 * Stores in `*offset` the input offset of the first byte of the problem at
 * which the last call of hzp_convert() stopped with HZP_PROBLEM, counted as
 * the report counts, and in `*length` how many bytes it spans (1 or 2;
 * up to 4 in an encoder from Unicode);
 * -1 and 0 when that call did not stop at a problem.  Returns HZP_OK, or
 * HZP_ERR_NULL.  Since 1.2.0.
 */
HZP_EXPORT int hzp_get_problem(const hzp_converter *converter, long long *offset, size_t *length);

/*
 * Stores in `*shift` the run that the text is in where the converter has
 * got to (HZP_SHIFT_NONE, HZP_SHIFT_GB, HZP_SHIFT_BIG5_PLANE1 or
 * HZP_SHIFT_BIG5_PLANE2): for a reader, the run that its input has opened;
 * for an encoder, the run that its output has open.  And in `*held` the
 * number of input bytes taken that the converter holds undecided, the last
 * ones it was given: a '~' or the first byte of a pair in a reader; a lead
 * byte, a '~' that waits on the byte after it, or an incomplete UTF-8
 * sequence or code unit in an encoder.  A fresh converter with its shift
 * set by hzp_set_shift(), given those held bytes, goes on as this one does
 * (its report and offsets aside), which is how a caller saves and restores
 * a stream's place.  Either pointer may be NULL when that value is not
 * wanted.  Returns HZP_OK, or HZP_ERR_NULL for a NULL converter.  Since
 * 1.3.0.
 */
HZP_EXPORT int hzp_get_state(const hzp_converter *converter, int *shift, size_t *held);

/*
 * Puts a converter that has not been given any input since hzp_open() or
 * hzp_reset() in run `shift`, as though text before had opened it: a
 * reader reads its input as the rest of such a run; an encoder writes as
 * the rest of a run its earlier output opened, closing it before a single
 * byte or at the end.  Returns HZP_OK; HZP_ERR_OPTION for a shift that
 * the conversion does not have (HZP_SHIFT_BIG5_PLANE2 with GB) or a
 * converter already given input; HZP_ERR_NULL.  Since 1.3.0.
 */
HZP_EXPORT int hzp_set_shift(hzp_converter *converter, int shift);

/* The name of the kernel that the converter runs, such as "avx512"; NULL
   for a NULL converter. */
HZP_EXPORT const char *hzp_kernel_name(const hzp_converter *converter);

/*
 * The most output that `in_length` bytes of input can give from a fresh
 * converter of `conversion` with `options` (NULL: the defaults), the last
 * call included; SIZE_MAX when that does not fit a size_t, and 0 when the
 * conversion or the options are not valid.  For an encoder it is about
 * three bytes for each byte of input (five with a `unit_size` of 1, whose
 * one byte may become a shift-in and a pair), and more when folding.  A
 * reader to UTF-8 writes at most three bytes for the two of a pair,
 * in_length + in_length / 2 in all; a reader to code units at most one
 * unit for each byte of input.
 */
HZP_EXPORT size_t hzp_max_output(int conversion, const hzp_options *options, size_t in_length);

/*
 * Converts the whole of the `in_length` bytes at `in` in one call, into the
 * `*out_length` bytes of room at `out`, and stores in `*out_length` the
 * bytes written, and in `*report` (unless it is NULL) what hzp_get_report()
 * would tell.  Room of hzp_max_output() bytes always suffices.  Allocates
 * nothing.  Returns HZP_OK, HZP_OUTPUT_FULL when the room was too small
 * (what fitted is written, and the report tells of the input taken), or an
 * error code of hzp_open().  With `stop_at_problems` it returns HZP_PROBLEM
 * at the first problem, with the output before it written and the
 * problem's offset in the report's `first`; a caller that goes on after
 * problems does so with hzp_convert().
 * `in` may be NULL when `in_length` is 0, and
 * `out` when `*out_length` is 0.  The room past the bytes written may have
 * been used as scratch.
 */
HZP_EXPORT int hzp_convert_buffer(int conversion, const hzp_options *options, const unsigned char *in,
                                  size_t in_length, unsigned char *out, size_t *out_length, hzp_report *report);

/*
 * Finds the last place in the `length` bytes at `block` where the input of
 * `conversion` with `options` (NULL: the defaults) may be cut, and stores
 * its offset in the block, 1 to `length`, in `*cut`, or 0 when the block
 * has none.  A cut holds whatever input comes before the block and after
 * it: converting all the input in one converter gives the same bytes as
 * converting it up to the cut in one converter, finished with `last`, and
 * the rest in a fresh one; and the same report, once the offsets of the
 * second part are moved on by the length of the first.  So a large text
 * may be converted in parts, on several threads or machines, and the
 * outputs joined.
 *
 * Every cut follows a newline.  A reader may be cut after a newline whose
 * byte before it, in the block, is not a '~'.  An encoder may be cut after
 * a newline that is a byte of its own, not the second byte of a pair, and
 * after which a reader of the output is outside any run, as the block
 * itself must show: without literal tildes, a "~{" of the input's own
 * before the block would leave a reader in a run through any number of
 * lines of ASCII, so that such lines hold no cut until a double-byte
 * character, or an escape of the input's own that leaves a run, comes
 * before the newline.  An encoder from Unicode may be cut by the same
 * rule with characters in place of bytes: a character that GB2312 (Big5)
 * has stands for a pair, and a character that it keeps, or a byte that is
 * not UTF-8, for a single byte; a newline is never a byte of a UTF-8
 * sequence, so none is held across it.  Its block is UTF-8 (`unit_size`
 * 0; any other gives HZP_ERR_OPTION).  A reader to Unicode is cut as the
 * readers are.  Folding changes no cut.  The block is read from its end,
 * most often its last lines alone.  Allocates nothing.  Returns HZP_OK, or
 * an error code of hzp_open() with `*cut` set to 0 (unless `cut` is NULL:
 * HZP_ERR_NULL); `block` may be NULL when `length` is 0.  Since 1.2.0.
 */
HZP_EXPORT int hzp_find_cut(int conversion, const hzp_options *options, const unsigned char *block, size_t length,
                            size_t *cut);

/*
 * As hzp_find_cut(), for a block that a fresh converter begins with: the
 * start of the input, or the text just after a cut.  What comes before the
 * block is then known to leave a fresh state, so that more of its newlines
 * may be cuts: those of a stretch of ASCII with no '~', which an encoder's
 * block of nothing else lacks, and a newline at its very start.  The cut
 * is the one hzp_find_cut() gives wherever that gives one; where it gives
 * none, the whole block is read.  Since 1.2.0.
 */
HZP_EXPORT int hzp_find_cut_fresh(int conversion, const hzp_options *options, const unsigned char *block,
                                  size_t length, size_t *cut);

/* A short text for a result code, such as "no memory for a converter",
   and "unknown result code" for a number that is none. */
HZP_EXPORT const char *hzp_strerror(int code);

/* The library's version, "1.3.0", and as HZP_VERSION_NUMBER gives it. */
HZP_EXPORT const char *hzp_version(void);
HZP_EXPORT int hzp_version_number(void);

#ifdef __cplusplus
}
#endif

#endif
