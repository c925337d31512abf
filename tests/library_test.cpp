// The library's interface as a caller sees it: the results of every kind
// of misuse, the options it refuses, and the conversions cut into any
// stretches and drained through any room, which must give the bytes and the
// report of one call with all of it, and hand out at the end of each
// stretch all that the input so far decides.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "big5/big5.h"
#include "gb/gb.h"
#include "hzp.h"
#include "tests/bytes.h"
#include "tests/kernels.h"
#include "tests/random_text.h"
#include "tests/reference.h"
#include "tests/run.h"

namespace {

// ---------------------------------------------------------------------------
// Making converters: the options each conversion takes and refuses.

struct OpenRow {
    const char *what;
    int conversion;
    // Applied to options that hzp_options_init() has just filled, so a row states only how it
    // differs from the defaults, and an empty lambda tests the defaults themselves.
    std::function<void(hzp_options &)> change;
    int result;
};

// Options are judged together with the conversion: folding, a line length other than the default
// and literal tildes are good for an encoder and refused for a reader. A bad line length is
// refused even with folding off, as the rows with lengths 0 and -77 show, which leave `fold`
// alone.
TEST(Open, OptionsAndConversions)
{
    const std::vector<OpenRow> rows = {
        {"the defaults", HZP_GB_TO_HZP, [](hzp_options &) {}, HZP_OK},
        {"a reader with the defaults", HZP_HZP_TO_BIG5, [](hzp_options &) {}, HZP_OK},
        {"conversion 0", 0, [](hzp_options &) {}, HZP_ERR_CONVERSION},
        {"conversion 9", 9, [](hzp_options &) {}, HZP_ERR_CONVERSION},
        {"conversion -1", -1, [](hzp_options &) {}, HZP_ERR_CONVERSION},
        {"folding at 7", HZP_GB_TO_HZP, [](hzp_options &o) { o.fold = 1, o.max_line_length = 7; }, HZP_OK},
        {"a length of 6", HZP_GB_TO_HZP, [](hzp_options &o) { o.fold = 1, o.max_line_length = 6; }, HZP_ERR_OPTION},
        {"a length of 0", HZP_BIG5_TO_HZP, [](hzp_options &o) { o.max_line_length = 0; }, HZP_ERR_OPTION},
        {"a negative length", HZP_BIG5_TO_HZP, [](hzp_options &o) { o.max_line_length = -77; }, HZP_ERR_OPTION},
        {"a length of INT_MAX", HZP_BIG5_TO_HZP, [](hzp_options &o) { o.fold = 1, o.max_line_length = INT_MAX; },
         HZP_OK},
        {"literal tildes", HZP_BIG5_TO_HZP, [](hzp_options &o) { o.literal_tildes = 1; }, HZP_OK},
        {"folding asked of a reader", HZP_HZP_TO_GB, [](hzp_options &o) { o.fold = 1; }, HZP_ERR_OPTION},
        {"a line length given to a reader", HZP_HZP_TO_GB, [](hzp_options &o) { o.max_line_length = 40; },
         HZP_ERR_OPTION},
        {"literal tildes asked of a reader", HZP_HZP_TO_BIG5, [](hzp_options &o) { o.literal_tildes = 1; },
         HZP_ERR_OPTION},
        {"a size of 0: the options were never set up", HZP_GB_TO_HZP, [](hzp_options &o) { o.size = 0; },
         HZP_ERR_OPTION},
        {"a size smaller than that of 1.1.0", HZP_GB_TO_HZP,
         [](hzp_options &o) { o.size = offsetof(hzp_options, stop_at_problems) - 1; }, HZP_ERR_OPTION},
        {"the size of a caller built against 1.1.0", HZP_GB_TO_HZP,
         [](hzp_options &o) { o.size = offsetof(hzp_options, stop_at_problems); }, HZP_OK},
        {"the size of a caller built against 1.2.0", HZP_HZP_TO_GB,
         [](hzp_options &o) { o.size = offsetof(hzp_options, unit_size); }, HZP_OK},
        {"a unit size asked of a conversion without Unicode", HZP_GB_TO_HZP, [](hzp_options &o) { o.unit_size = 2; },
         HZP_ERR_OPTION},
        {"the reference kernel by name", HZP_HZP_TO_GB, [](hzp_options &o) { o.kernel = "reference"; }, HZP_OK},
        {"the portable kernel by name", HZP_GB_TO_HZP, [](hzp_options &o) { o.kernel = "portable"; }, HZP_OK},
        {"a kernel of no such name", HZP_GB_TO_HZP, [](hzp_options &o) { o.kernel = "avx1024"; }, HZP_ERR_KERNEL},
        {"an empty kernel name", HZP_GB_TO_HZP, [](hzp_options &o) { o.kernel = ""; }, HZP_ERR_KERNEL},
        {"a kernel name in capitals", HZP_GB_TO_HZP, [](hzp_options &o) { o.kernel = "SSE2"; }, HZP_ERR_KERNEL},
        {"stopping at problems, in an encoder", HZP_BIG5_TO_HZP, [](hzp_options &o) { o.stop_at_problems = 1; },
         HZP_OK},
        {"stopping at problems, in a reader", HZP_HZP_TO_GB, [](hzp_options &o) { o.stop_at_problems = 1; }, HZP_OK},
    };
    for (const OpenRow &r : rows) {
        hzp_options o;
        hzp_options_init(&o);
        r.change(o);
        hzp_converter *c = reinterpret_cast<hzp_converter *>(&o); // must be set to null on failure
        EXPECT_EQ(r.result, hzp_open(&c, r.conversion, &o)) << r.what;
        // Checks both directions: success must give a converter and a refusal must give null. As
        // `c` starts out holding the address of `o`, a refusal that left it untouched would fail
        // here instead of passing by luck.
        EXPECT_EQ(r.result == HZP_OK, c != nullptr) << r.what;
        // After a refused row this closes a null pointer, which hzp_close() has to accept.
        hzp_close(c);
    }
}

// Every kernel of the build opens where this machine runs it, and is
// refused where it does not; without a name the fastest is taken.
TEST(Open, Kernels)
{
    // Goes over allKernels() and not kernelsHere(), so that a kernel this machine cannot run is
    // expected to be refused by name, not left out of the test.
    for (Kernel k : allKernels()) {
        hzp_options o;
        hzp_options_init(&o);
        o.kernel = kernelName(k);
        hzp_converter *c;
        EXPECT_EQ(kernelRuns(k) ? HZP_OK : HZP_ERR_KERNEL, hzp_open(&c, HZP_GB_TO_HZP, &o)) << kernelName(k);
        // `c` has no initial value, so this test relies on hzp_open() setting it to null when it
        // refuses the kernel.
        if (c != nullptr) {
            EXPECT_STREQ(kernelName(k), hzp_kernel_name(c));
        }
        hzp_close(c);
    }
    hzp_converter *c;
    // Null options stand for the defaults, which name no kernel, so the converter's own choice
    // shows in hzp_kernel_name().
    ASSERT_EQ(HZP_OK, hzp_open(&c, HZP_HZP_TO_BIG5, nullptr));
    EXPECT_STREQ(kernelName(fastestKernel()), hzp_kernel_name(c));
    hzp_close(c);
}

// Options from a later header: a larger struct whose new fields are left
// as hzp_options_init would leave them, zero, are taken; any field set there
// asks for what this library cannot do.
TEST(Open, OptionsOfALaterVersion)
{
    // `known` comes first, so its address is that of the whole struct, and its `size` field is
    // what tells the library that there is more behind the fields it knows.
    struct Later {
        hzp_options known;
        long more[4];
    } later;
    // hzp_options_init() is given only `known`, so the test itself has to clear the fields behind
    // it. Without this `more` would hold stray values and the first hzp_open() would be refused.
    std::memset(&later, 0, sizeof later);
    hzp_options_init(&later.known);
    // Must come after hzp_options_init(), which puts in the size of the struct it knows and would
    // undo this.
    later.known.size = sizeof later;
    later.known.fold = 1;
    hzp_converter *c;
    EXPECT_EQ(HZP_OK, hzp_open(&c, HZP_GB_TO_HZP, &later.known));
    hzp_close(c);
    // The last of the four extra fields is the one set, so the library has to look through to the
    // end that `size` gives; looking at the first extra field alone would miss it.
    later.more[3] = 1;
    EXPECT_EQ(HZP_ERR_OPTION, hzp_open(&c, HZP_GB_TO_HZP, &later.known));
    // `c` still held the address of the converter closed above, so null here shows that a refusal
    // overwrites an old pointer too.
    EXPECT_EQ(nullptr, c);
}

// The line lengths that the header promises: the default that
// hzp_options_init() sets, and the least that a converter takes, on which
// "~{", a pair and "~}~" just fit.
TEST(Open, LineLengthsOfTheHeader)
{
    EXPECT_EQ(77, HZP_DEFAULT_LINE_LENGTH);
    EXPECT_EQ(7, HZP_MIN_LINE_LENGTH);
    hzp_options o;
    hzp_options_init(&o);
    EXPECT_EQ(HZP_DEFAULT_LINE_LENGTH, o.max_line_length);
}

// ---------------------------------------------------------------------------
// Misuse of a converter.

struct Call {
    const char *what;
    // Gets a converter newly opened with the default options. The rows about a missing converter
    // ignore it and pass null themselves; what a row returns is compared with `result`.
    std::function<int(hzp_converter *)> call;
    int result;
};

TEST(Convert, Misuse)
{
    // Static, so that the lambdas can use both arrays without capturing them. The length of 2
    // given with `text` leaves out its final zero, so the input ends in a byte with the high bit
    // set and nothing after it. What lands in `room` is not looked at.
    static const unsigned char text[] = "a\xB0";
    static unsigned char room[16];
    const std::vector<Call> rows = {
        {"no converter",
         [](hzp_converter *) {
             const unsigned char *in = text;
             unsigned char *out = room;
             std::size_t n = 2, m = 16;
             return hzp_convert(nullptr, &in, &n, &out, &m, 0);
         },
         HZP_ERR_NULL},
        {"no input pointer",
         [](hzp_converter *c) {
             unsigned char *out = room;
             std::size_t n = 2, m = 16;
             return hzp_convert(c, nullptr, &n, &out, &m, 0);
         },
         HZP_ERR_NULL},
        {"no input length",
         [](hzp_converter *c) {
             const unsigned char *in = text;
             unsigned char *out = room;
             std::size_t m = 16;
             return hzp_convert(c, &in, nullptr, &out, &m, 0);
         },
         HZP_ERR_NULL},
        {"no output pointer",
         [](hzp_converter *c) {
             const unsigned char *in = text;
             std::size_t n = 2, m = 16;
             return hzp_convert(c, &in, &n, nullptr, &m, 0);
         },
         HZP_ERR_NULL},
        {"no output length",
         [](hzp_converter *c) {
             const unsigned char *in = text;
             unsigned char *out = room;
             std::size_t n = 2;
             return hzp_convert(c, &in, &n, &out, nullptr, 0);
         },
         HZP_ERR_NULL},
        {"null input with a length",
         [](hzp_converter *c) {
             const unsigned char *in = nullptr;
             unsigned char *out = room;
             std::size_t n = 2, m = 16;
             return hzp_convert(c, &in, &n, &out, &m, 0);
         },
         HZP_ERR_NULL},
        {"null output with room",
         [](hzp_converter *c) {
             const unsigned char *in = text;
             unsigned char *out = nullptr;
             std::size_t n = 2, m = 16;
             return hzp_convert(c, &in, &n, &out, &m, 0);
         },
         HZP_ERR_NULL},
        {"null input and output with no length: nothing to do",
         [](hzp_converter *c) {
             const unsigned char *in = nullptr;
             unsigned char *out = nullptr;
             std::size_t n = 0, m = 0;
             return hzp_convert(c, &in, &n, &out, &m, 0);
         },
         HZP_OK},
        {"input and no room at all: it waits in the converter",
         [](hzp_converter *c) {
             const unsigned char *in = text;
             unsigned char *out = nullptr;
             std::size_t n = 2, m = 0;
             // A null output pointer is accepted here because the room is 0; the row above with
             // null output and room of 16 is an error. The result is HZP_OUTPUT_FULL, not an
             // error, because the output for 'a' is still to be handed out.
             return hzp_convert(c, &in, &n, &out, &m, 0);
         },
         HZP_OUTPUT_FULL},
        {"a call after the conversion was finished",
         [](hzp_converter *c) {
             const unsigned char *in = text;
             unsigned char *out = room;
             std::size_t n = 0, m = 16;
             // Finishes the conversion with no input at all. Its result is dropped, since the row
             // is about the call that follows.
             hzp_convert(c, &in, &n, &out, &m, 1);
             n = 0;
             return hzp_convert(c, &in, &n, &out, &m, 1);
         },
         HZP_ERR_FINISHED},
        {"input after the conversion was finished",
         [](hzp_converter *c) {
             const unsigned char *in = text;
             unsigned char *out = room;
             std::size_t n = 0, m = 16;
             hzp_convert(c, &in, &n, &out, &m, 1);
             // `in` still points at the start of `text`, as the finishing call had no input to
             // move it over, so these are two readable bytes that the converter must refuse
             // because it is finished, not because of what they are.
             n = 2;
             return hzp_convert(c, &in, &n, &out, &m, 0);
         },
         HZP_ERR_FINISHED},
        {"a reset makes it start afresh",
         [](hzp_converter *c) {
             const unsigned char *in = text;
             unsigned char *out = room;
             std::size_t n = 0, m = 16;
             hzp_convert(c, &in, &n, &out, &m, 1);
             // Takes back the finished state, which otherwise gives HZP_ERR_FINISHED as in the two
             // rows above. The input after it ends in a lone high byte, and the result is still
             // HZP_OK, because by default a problem does not stop the conversion.
             hzp_reset(c);
             n = 2;
             return hzp_convert(c, &in, &n, &out, &m, 1);
         },
         HZP_OK},
        {"no report to fill", [](hzp_converter *c) { return hzp_get_report(c, nullptr); }, HZP_ERR_NULL},
        {"a report of no converter",
         [](hzp_converter *) {
             hzp_report r;
             return hzp_get_report(nullptr, &r);
         },
         HZP_ERR_NULL},
        {"a reset of no converter", [](hzp_converter *) { return hzp_reset(nullptr); }, HZP_ERR_NULL},
        {"no place for a new converter", [](hzp_converter *) { return hzp_open(nullptr, HZP_GB_TO_HZP, nullptr); },
         HZP_ERR_NULL},
    };
    for (int conversion : conversions) {
        for (const Call &r : rows) {
            hzp_converter *c;
            // A new converter for each row, since some rows finish theirs and would spoil the next
            // one. The assertion also keeps a row from running on a converter that could not be
            // made.
            ASSERT_EQ(HZP_OK, hzp_open(&c, conversion, nullptr));
            EXPECT_EQ(r.result, r.call(c)) << r.what << ", conversion " << conversion;
            hzp_close(c);
        }
    }
    // These two take no conversion, so once is enough: closing null does nothing, and asking null
    // for its kernel gives null.
    hzp_close(nullptr);
    EXPECT_EQ(nullptr, hzp_kernel_name(nullptr));
}

// A call that fails for a null pointer changes nothing.
TEST(Convert, MisuseMovesNothing)
{
    hzp_converter *c;
    ASSERT_EQ(HZP_OK, hzp_open(&c, HZP_GB_TO_HZP, nullptr));
    const unsigned char text[] = "abc";
    const unsigned char *in = text;
    unsigned char *out = nullptr;
    std::size_t n = 3, m = 8;
    // Only the output pointer is bad, while the input is good and marked as the last. The null
    // check therefore has to come before any input is taken, or the pointer and the two lengths
    // below would have moved.
    EXPECT_EQ(HZP_ERR_NULL, hzp_convert(c, &in, &n, &out, &m, 1));
    EXPECT_EQ(text, in);
    EXPECT_EQ(3u, n);
    EXPECT_EQ(8u, m);
    hzp_close(c);
}

// Each result has a text of its own, and an unknown one says so.
TEST(Results, Texts)
{
    const int codes[] = {HZP_OK,         HZP_OUTPUT_FULL, HZP_PROBLEM,    HZP_ERR_NULL,  HZP_ERR_FINISHED,
                         HZP_ERR_CONVERSION, HZP_ERR_OPTION, HZP_ERR_KERNEL, HZP_ERR_MEMORY};
    std::vector<std::string> seen;
    for (int code : codes) {
        const std::string text = hzp_strerror(code);
        EXPECT_FALSE(text.empty()) << code;
        // Compares the texts and not the pointers, so two codes that share one wording are caught
        // even if the strings are stored apart. Each text is looked up among those before it,
        // which covers every pair once.
        EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), text)) << code << ": " << text;
        seen.push_back(text);
    }
    // 99 is none of the codes above. A new code must be added to that list by hand, or its text
    // goes unchecked.
    EXPECT_STREQ("unknown result code", hzp_strerror(99));
    EXPECT_STREQ("no memory for a converter", hzp_strerror(HZP_ERR_MEMORY));
}

TEST(Results, Version)
{
    EXPECT_STREQ(HZP_VERSION, hzp_version());
    EXPECT_EQ(HZP_VERSION_NUMBER, hzp_version_number());
    // The two checks above compare the header with the built library and would pass for any
    // version they agree on. This one holds the header to a fixed number, so a change of version
    // has to be made here too.
    EXPECT_EQ(10300, HZP_VERSION_NUMBER);
}

// ---------------------------------------------------------------------------
// Conversions in pieces.

// The text a conversion takes: for an encoder, any bytes; for a reader,
// what the encoders write, with bytes changed, and bytes of every kind.
std::string inputFor(int conversion, RandomText &random, std::size_t length)
{
    // An encoder takes any bytes, so half the time they are of every kind and half the time dense
    // in those that readers treat apart.
    if (isEncoder(conversion))
        return random.pick(2) ? random.anything(length) : random.dense(length);
    const bool big5 = isBig5(conversion);
    // A third of the time each: malformed text, encoder output with bytes changed, and encoder
    // output left as it is.
    switch (random.pick(3)) {
    case 0: return random.malformed(length);
    case 1: {
        std::string t = textOf(encoding(big5, random.pick(2) ? 0 : 7 + (int)random.pick(60)),
                               random.encoderInput(big5, length));
        // Up to five bytes are replaced, possibly the same one twice, so the length stays as it
        // was. The test for an empty text keeps pick() from being asked for an index into nothing.
        // The argument 12 is the number of characters in the string and has to follow it when one
        // is added.
        for (int n = (int)random.pick(6); n > 0 && !t.empty(); n--)
            t[random.pick((unsigned)t.size())] = "~{}<>\n\r \x80\x01!\xB0"[random.pick(12)];
        return t;
    }
    default: return textOf(encoding(big5, 0, random.pick(2)), random.encoderInput(big5, length));
    }
}

// The expected result for one setup. The encoders' reference needs the setup, because folding and
// literal tildes change what is written; the readers have no such options, so theirs takes the
// input alone. The default case is the Big5 reader.
Reference referenceFor(const Conversion &s, const std::string &input)
{
    switch (s.which) {
    case HZP_GB_TO_HZP: return encoderReference<GbVariant>(s, input);
    case HZP_BIG5_TO_HZP: return encoderReference<Big5Variant>(s, input);
    case HZP_HZP_TO_GB: return decoderReference<GbReader>(input);
    default: return decoderReference<Big5Reader>(input);
    }
}

/*
 * Random input, in random stretches with random room, one byte included,
 * some calls with the last input given with `last` and some with an empty
 * call after it: the one-shot's bytes and report, and at the end of each
 * stretch all that the reference writes for the input so far.
 */
TEST(Convert, AnyStretchesAnyRoom)
{
    RandomText random(16);
    for (int conversion : conversions) {
        // Unlike kernelsHere(), this keeps the reference kernel in, so it too goes through the
        // library's interface and has to stand being cut into stretches.
        for (Kernel k : allKernels()) {
            if (!kernelRuns(k))
                continue;
            for (int i = 0; i < 40; i++) {
                Conversion s{conversion, 0, false, k};
                // Only encoders get these settings, since hzp_open() refuses them for a reader. A
                // third of the rounds do not fold; the others fold at 7 to 86, where 7 is the
                // least length taken.
                if (isEncoder(conversion)) {
                    s.maxlen = random.pick(3) == 0 ? 0 : 7 + (int)random.pick(80);
                    s.literal = random.pick(2);
                }
                // Two rounds in three are shorter than 400 bytes, and may be empty; the others
                // have length 5000, so that the bulk kernels get long stretches as well.
                const std::string input = inputFor(conversion, random, random.pick(3) ? random.pick(400) : 5000);
                const Reference ref = referenceFor(s, input);
                const hzp_options o = optionsOf(s);
                std::string oneShot(hzp_max_output(conversion, &o, input.size()), '\0');
                // Goes in as the room and comes back as the number of bytes written, by which the
                // string is then cut. With hzp_max_output() bytes of room the one-shot has no
                // cause to return HZP_OUTPUT_FULL.
                std::size_t size = oneShot.size();
                hzp_report report;
                ASSERT_EQ(HZP_OK, hzp_convert_buffer(conversion, &o, reinterpret_cast<const unsigned char *>(input.data()),
                                                     input.size(), reinterpret_cast<unsigned char *>(&oneShot[0]),
                                                     &size, &report));
                oneShot.resize(size);
                ASSERT_TRUE(sameBytes(ref.text, oneShot)) << kernelName(k) << ", conversion " << conversion;
                EXPECT_EQ(ref.count, report.count);
                EXPECT_EQ(ref.first, report.first);

                hzp_converter *c;
                ASSERT_EQ(HZP_OK, hzp_open(&c, conversion, &o));
                std::string text;
                std::vector<unsigned char> room;
                const auto *p = reinterpret_cast<const unsigned char *>(input.data());
                std::size_t at = 0;
                const bool lastWithInput = random.pick(2);
                while (at < input.size()) {
                    // One stretch in four is a single byte, which splits pairs and shifts between
                    // calls; the others have 1 to 300 bytes. At least one byte is taken each time,
                    // so the loop comes to its end, and the next line cuts the stretch so that it
                    // stops exactly at the end of the input.
                    std::size_t n = random.pick(4) == 0 ? 1 : 1 + random.pick(300);
                    n = n < input.size() - at ? n : input.size() - at;
                    const bool last = lastWithInput && at + n == input.size();
                    const std::size_t roomSize = random.pick(3) == 0 ? random.pick(4) : random.pick(3000);
                    // The first room may be 0, and is under 4 bytes at least a third of the time,
                    // to stop the output in the middle of a shift or a pair. The other two are at
                    // least 1 and 1500 bytes, so the list has room in which the rest can be
                    // drained.
                    const std::vector<std::size_t> rooms = {roomSize, 1 + random.pick(7), 1500 + random.pick(600)};
                    std::size_t next = 0;
                    push(c, p + at, n, last, text, rooms, &next, room);
                    at += n;
                    // `at` already counts this stretch. ref.prefix[at] is how many bytes the
                    // reference has handed out after `at` bytes of input: for the GB encoder,
                    // "a\xB0" gives 3, the bytes "a~{". A converter that holds back more than it
                    // must, or hands out too early, fails here even if its final text is right.
                    ASSERT_EQ(last ? ref.text.size() : ref.prefix[at], text.size())
                        << "handed out after " << at << " bytes, " << kernelName(k) << ", conversion " << conversion;
                }
                // Empty input never enters the loop above, so it has to be finished here even when
                // the last input was to carry `last`. Without this call the end of the text, such
                // as the "~}" that closes a run, would be missing.
                if (!lastWithInput || input.empty()) {
                    std::size_t next = 0;
                    push(c, p + at, 0, true, text, {1 + random.pick(5)}, &next, room);
                }
                ASSERT_TRUE(sameBytes(ref.text, text)) << kernelName(k) << ", conversion " << conversion;
                ASSERT_EQ(HZP_OK, hzp_get_report(c, &report));
                EXPECT_EQ(ref.count, report.count);
                EXPECT_EQ(ref.first, report.first);
                // Reused after a reset, the converter gives the same again.
                ASSERT_EQ(HZP_OK, hzp_reset(c));
                std::string again;
                std::size_t next = 0;
                // The expected text is the same as before, folding included, so the reset has to
                // keep the options given to hzp_open() and drop only the state of the conversion.
                push(c, p, input.size(), true, again, {4096}, &next, room);
                EXPECT_TRUE(sameBytes(ref.text, again));
                hzp_close(c);
            }
        }
    }
}

// Converters with other settings, used in turn a byte at a time, keep
// apart: each gives what it gives alone.
TEST(Convert, ConvertersWithOtherSettingsInTurn)
{
    RandomText random(20);
    // One text for all the converters, the reader among them, so whatever differs in their output
    // comes from their settings.
    const std::string input = random.dense(3000);
    const std::vector<Conversion> setups = {encoding(false, 7), encoding(false), encoding(false, 40, true),
                                            encoding(true, 9), reading(false)};
    std::vector<hzp_converter *> converters;
    std::vector<std::string> texts(setups.size());
    for (const Conversion &s : setups) {
        const hzp_options o = optionsOf(s);
        hzp_converter *c;
        ASSERT_EQ(HZP_OK, hzp_open(&c, s.which, &o));
        converters.push_back(c);
    }
    std::vector<unsigned char> room;
    // Runs one round past the last byte. There `at` equals the input size, the pointer is one past
    // the end and the length is 0, and that empty call finishes each converter.
    for (std::size_t at = 0; at <= input.size(); at++) {
        for (std::size_t i = 0; i < converters.size(); i++) {
            std::size_t next = 0;
            const auto *p = reinterpret_cast<const unsigned char *>(input.data()) + at;
            push(converters[i], p, at < input.size() ? 1 : 0, at == input.size(), texts[i], {7}, &next, room);
        }
    }
    for (std::size_t i = 0; i < converters.size(); i++) {
        // What the converter should give alone is worked out here, after the interleaved run, from
        // the same setup and input.
        EXPECT_TRUE(sameBytes(textOf(setups[i], input), texts[i])) << "converter " << i;
        hzp_close(converters[i]);
    }
}

// The output bound holds for the worst inputs of each conversion and
// setting, and one-shot conversions into exactly that room succeed.
TEST(MaxOutput, Bounds)
{
    // For the first row, "a\xB0\xA1" becomes "a~{0!~}" when not folded, 7 bytes for 3, as the run
    // has to be opened and closed for a single pair. Its 200 repeats take 600 bytes to 1400.
    const std::vector<std::string> worst = {
        times("a\xB0\xA1", 200),                // a single byte between pairs
        times("\xB0\xA1~", 200),                // a tilde after each pair, doubled with -l
        times("~\xB0\xA1", 200),                // a lone tilde before each pair
        times("\xA4\x41\xC9\x42", 200),         // Big5 planes changing at every pair
        times("\xB0\xA1", 300),                 // pairs, one to a line at 7
        times("~a", 300) + "\xB0",              // lone tildes, and a lead byte at the end
        std::string(600, '~'),
        "\xB0",
        "",
    };
    RandomText random(17);
    for (int conversion : conversions) {
        // 0 does not fold. 7 is the shortest line allowed, with room for one pair; 8, 9 and 12 lie
        // just above it, where a line may have bytes left over that do not hold another pair.
        // INT_MAX tests that sums with the line length do not overflow.
        for (int maxlen : {0, 7, 8, 9, 12, 77, INT_MAX}) {
            for (bool literal : {false, true}) {
                // A reader refuses both settings, so it is tested once, with neither, where an
                // encoder goes through all 14 combinations.
                if (!isEncoder(conversion) && (maxlen != 0 || literal))
                    continue;
                const Conversion s{conversion, maxlen, literal, Kernel::Reference};
                // Copied anew for each setting, so the random inputs added below do not pile up
                // from one setting to the next.
                std::vector<std::string> inputs = worst;
                for (int i = 0; i < 20; i++)
                    inputs.push_back(inputFor(conversion, random, random.pick(500)));
                for (const std::string &input : inputs) {
                    const hzp_options o = optionsOf(s);
                    const std::size_t bound = hzp_max_output(conversion, &o, input.size());
                    const std::string text = textOf(s, input);
                    ASSERT_LE(text.size(), bound) << "conversion " << conversion << ", maxlen " << maxlen << ", "
                                                  << escaped(input.substr(0, 60));
                    // The room is the length of the text itself, not the larger bound, so a
                    // conversion that wanted a few spare bytes before writing its last ones would
                    // return HZP_OUTPUT_FULL here.
                    std::string out(text.size(), '\0');
                    std::size_t size = out.size();
                    EXPECT_EQ(HZP_OK, hzp_convert_buffer(conversion, &o,
                                                         reinterpret_cast<const unsigned char *>(input.data()),
                                                         input.size(), reinterpret_cast<unsigned char *>(&out[0]),
                                                         &size, nullptr));
                    EXPECT_EQ(text.size(), size);
                }
            }
        }
    }
}

// A bound too large for size_t must come out as SIZE_MAX and not wrap to a small number that a
// caller would then allocate. With pairs and single bytes in turn an encoder writes 7 bytes for 3,
// so half of SIZE_MAX is already too much.
TEST(MaxOutput, Limits)
{
    hzp_options folded;
    hzp_options_init(&folded);
    folded.fold = 1;
    folded.max_line_length = 7;
    EXPECT_EQ(SIZE_MAX, hzp_max_output(HZP_GB_TO_HZP, nullptr, SIZE_MAX / 2));
    EXPECT_EQ(SIZE_MAX, hzp_max_output(HZP_BIG5_TO_HZP, &folded, SIZE_MAX / 4));
    EXPECT_EQ(SIZE_MAX, hzp_max_output(HZP_HZP_TO_GB, nullptr, SIZE_MAX));
    // 0 is the answer where no conversion could be made: an unknown conversion here, and on the
    // next line a reader given folding, which hzp_open() refuses too.
    EXPECT_EQ(0u, hzp_max_output(0, nullptr, 100));
    EXPECT_EQ(0u, hzp_max_output(HZP_HZP_TO_GB, &folded, 100));
    // A reader's bound is the input length itself, which is why SIZE_MAX above gives SIZE_MAX with
    // nothing to overflow.
    EXPECT_EQ(100u, hzp_max_output(HZP_HZP_TO_BIG5, nullptr, 100));
}

// Room too small for the one-shot: what fits is written, and the result
// says that more room was needed.
TEST(ConvertBuffer, RoomTooSmall)
{
    // The literal is split because 'b' is a hex digit and would be read as part of the escape
    // before it. The pair goes out as "0!", its bytes 0xB0 and 0xA1 less 0x80, between "~{" and
    // "~}", so 4 bytes become 8.
    const std::string input = "a\xB0\xA1" "b";
    const std::string whole = "a~{0!~}b";
    for (std::size_t room = 0; room < whole.size(); room++) {
        std::string out(room, '\0');
        std::size_t size = room;
        EXPECT_EQ(HZP_OUTPUT_FULL,
                  hzp_convert_buffer(HZP_GB_TO_HZP, nullptr, reinterpret_cast<const unsigned char *>(input.data()),
                                     input.size(), reinterpret_cast<unsigned char *>(&out[0]), &size, nullptr));
        // The room is used to its last byte, even where that cuts a shift in two: with 2 bytes the
        // output is "a~".
        EXPECT_EQ(room, size);
        EXPECT_EQ(whole.substr(0, room), out);
    }
    std::size_t size = 4;
    EXPECT_EQ(HZP_ERR_NULL, hzp_convert_buffer(HZP_GB_TO_HZP, nullptr, nullptr, 3, nullptr, &size, nullptr));
    EXPECT_EQ(HZP_ERR_NULL, hzp_convert_buffer(HZP_GB_TO_HZP, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
    // The pointers are null here as well, but the result reported is the unknown conversion.
    EXPECT_EQ(HZP_ERR_CONVERSION, hzp_convert_buffer(9, nullptr, nullptr, 0, nullptr, &size, nullptr));
}

// ---------------------------------------------------------------------------
// Streaming: what a converter holds back, byte by byte.

struct HeldRow {
    int conversion;
    std::string in;
    std::string out; // what is handed out before the last call
    const char *what;
};

// The converters have the default options and the calls are not marked as the last, so a run stays
// open and an unfinished pair or tilde is kept. The longest output is 4 bytes and the room is 64,
// so whatever is missing was held back and not short of room.
TEST(Streaming, WhatWaitsForMoreInput)
{
    const std::vector<HeldRow> rows = {
        {HZP_GB_TO_HZP, "ab", "ab", "single bytes go out at once"},
        {HZP_GB_TO_HZP, "a\xB0", "a~{", "a GB lead byte writes the shift-in, and waits for its second byte"},
        {HZP_GB_TO_HZP, "a~", "a~", "a tilde goes out; whether it is doubled waits"},
        {HZP_BIG5_TO_HZP, "a\xA4", "a", "a Big5 lead byte waits with its shift-in"},
        {HZP_BIG5_TO_HZP, "\xA4\x41", "~>&#", "a pair goes out, its run still open"},
        {HZP_HZP_TO_GB, "ab~", "ab", "a tilde waits for the byte after it"},
        {HZP_HZP_TO_GB, "~{0", "", "the first byte of a pair waits for the second"},
        {HZP_HZP_TO_GB, "~{0!", "\xB0\xA1", "a pair goes out"},
        {HZP_HZP_TO_BIG5, "~>&#~", "\xA4\x41", "a tilde in a run waits"},
    };
    for (const HeldRow &r : rows) {
        hzp_converter *c;
        ASSERT_EQ(HZP_OK, hzp_open(&c, r.conversion, nullptr));
        unsigned char room[64];
        const auto *in = reinterpret_cast<const unsigned char *>(r.in.data());
        std::size_t n = r.in.size(), m = sizeof room;
        unsigned char *out = room;
        ASSERT_EQ(HZP_OK, hzp_convert(c, &in, &n, &out, &m, 0));
        // The input counts as taken in full even where a byte waits: the converter keeps it, and
        // the caller must not give it again.
        EXPECT_EQ(0u, n);
        EXPECT_TRUE(sameBytes(r.out, std::string(reinterpret_cast<char *>(room), sizeof room - m))) << r.what;
        hzp_close(c);
    }
}

// ---------------------------------------------------------------------------
// Memory: a converter is allocated once, when it is made, and nothing else.

// Atomic, as the threads of the test below allocate too.
std::atomic<std::size_t> allocations{0}, allocated{0};

} // namespace

// Counting replacements of the global allocation functions.  GCC takes a
// free() of what its own operator new returned for a mismatch; here both
// sides are malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t n)
{
    // Counts calls and requested bytes. The delete functions below take nothing off, so both
    // numbers only grow and a test compares them before and after. The default array forms of new
    // end up here too.
    allocations++;
    allocated += n;
    // new must return a pointer that is not null even for 0 bytes, while malloc(0) may return
    // null, which would look like a failure; hence at least 1.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    // The form that must not throw is replaced as well, so an allocation made through it is
    // counted. Null from malloc goes straight back, as its callers expect.
    allocations++;
    allocated += n;
    return std::malloc(n ? n : 1);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    // The compiler may call this form where it knows the size. Without it such a call could go to
    // a function that does not match the malloc above.
    std::free(p);
}

#pragma GCC diagnostic pop

namespace {

TEST(Memory, OneSmallAllocationPerConverter)
{
    RandomText random(18);
    const std::string input = random.anything(1 << 20);
    // Made before the counters are read, like the input and the options, so none of them is
    // counted against the converter.
    std::vector<unsigned char> room(1 << 16);
    for (int conversion : conversions) {
        for (Kernel k : kernelsHere()) {
            const hzp_options o = optionsOf(Conversion{conversion, 0, false, k});
            // From here to the last check of the counters, nothing but the library may allocate; a
            // string or vector made in between would count as the converter's.
            const std::size_t before = allocations, bytes = allocated;
            hzp_converter *c;
            ASSERT_EQ(HZP_OK, hzp_open(&c, conversion, &o));
            EXPECT_EQ(before + 1, allocations);
            // Holds for the one allocation checked just above, so the difference is the size of
            // that converter. A table or buffer added to it has to stay within this limit.
            EXPECT_LE(allocated - bytes, 8192u) << "bytes held by a converter";
            const auto *p = reinterpret_cast<const unsigned char *>(input.data());
            std::size_t n = input.size();
            int r;
            // Each call is marked as the last, also those that only go on draining. `p` and `n`
            // are moved on by the converter, while the output starts again at the front of `room`,
            // as only the result and the counters matter here.
            do {
                unsigned char *out = room.data();
                std::size_t m = room.size();
                r = hzp_convert(c, &p, &n, &out, &m, 1);
            } while (r == HZP_OUTPUT_FULL);
            EXPECT_EQ(HZP_OK, r);
            EXPECT_EQ(before + 1, allocations) << "allocated while converting, " << kernelName(k);
            hzp_close(c);
        }
    }
}

// ---------------------------------------------------------------------------
// Threads: converters of their own on two threads at once give the bytes
// that one thread gives.

TEST(Threads, ConvertersOfTheirOwn)
{
    RandomText random(19);
    std::vector<std::string> inputs;
    for (int i = 0; i < 8; i++)
        inputs.push_back(random.anything(20000 + random.pick(20000)));
    // Encoders fold at 40, so that they have line state to keep apart; readers get 0, since they
    // refuse folding.
    auto setupOf = [](int conversion) { return Conversion{conversion, isEncoder(conversion) ? 40 : 0, false, fastestKernel()}; };
    std::vector<std::string> alone;
    // Worked out on this thread before the others start, so these texts are made with no other
    // conversion running.
    for (const std::string &input : inputs)
        for (int conversion : conversions)
            alone.push_back(convert(setupOf(conversion), input).text);
    const std::vector<std::size_t> rooms = {1, 100, 4096};
    // Captures by reference, but the two threads only read `inputs`, `rooms` and `setupOf`, and
    // each writes to the vector it was given, so no lock is needed. Rooms of 1 and 100 bytes break
    // the work into many calls, which gives the threads more chances to interleave.
    auto work = [&](std::vector<std::string> *out) {
        for (const std::string &input : inputs)
            for (int conversion : conversions)
                out->push_back(convert(setupOf(conversion), input, {97, 1000}, rooms).text);
    };
    std::vector<std::string> first, second;
    std::thread a(work, &first), b(work, &second);
    // Both threads must have ended before their vectors are read, and before the locals they refer
    // to go away.
    a.join();
    b.join();
    // Also guards the loop below, which uses one index for all three vectors.
    ASSERT_EQ(alone.size(), first.size());
    ASSERT_EQ(alone.size(), second.size());
    for (std::size_t i = 0; i < alone.size(); i++) {
        // Compared as a plain condition, so a failure prints the index and not tens of thousands
        // of bytes. The index counts through the conversions within each input.
        EXPECT_TRUE(alone[i] == first[i]) << i;
        EXPECT_TRUE(alone[i] == second[i]) << i;
    }
}

} // namespace

// A stream's place: what hzp_get_state() tells after some input, and what a
// converter put in that shift with hzp_set_shift() and given the held bytes
// writes for the rest, worked by hand from the rules of the four
// conversions.
TEST(State, SavedAndRestored)
{
    struct Row {
        const char *what;
        int conversion;
        // The two parts of one stream: `first` goes to one converter, whose state is then asked
        // for, and `rest` to another that carries on.
        std::string first, rest;
        int shift;
        std::size_t held;
        std::string restOutput; // of the rest, after the held bytes, in a converter put in `shift`
    };
    // What the first converter handed out counts differently by row. After "\xD6" the shift-in is
    // already out, and in the GB shift the second converter writes only "VP~}". After "a~" one
    // tilde is already out, yet the held '~' is given again and the second converter writes both,
    // "~~b".
    const std::vector<Row> rows = {
        {"a reader outside a run", HZP_HZP_TO_GB, "ab", "c", HZP_SHIFT_NONE, 0, "c"},
        {"a reader inside a GB run", HZP_HZP_TO_GB, "~{VP", "VP~}a", HZP_SHIFT_GB, 0, "\xD6\xD0" "a"},
        {"a reader holding a '~'", HZP_HZP_TO_GB, "~{VP~", "}a", HZP_SHIFT_GB, 1, "a"},
        {"a reader holding the first byte of a pair", HZP_HZP_TO_GB, "~{V", "P", HZP_SHIFT_GB, 1, "\xD6\xD0"},
        {"a reader in the second Big5 plane", HZP_HZP_TO_BIG5, "~>&#~<", "!#", HZP_SHIFT_BIG5_PLANE2, 0,
         "\xC9\x42"},
        {"an encoder with a run open", HZP_GB_TO_HZP, "\xD6\xD0", "\xD6\xD0" "a", HZP_SHIFT_GB, 0, "VP~}a"},
        {"an encoder holding a lead byte", HZP_GB_TO_HZP, "\xD6", "\xD0", HZP_SHIFT_GB, 1, "VP~}"},
        {"an encoder holding a '~'", HZP_GB_TO_HZP, "a~", "b", HZP_SHIFT_NONE, 1, "~~b"},
        {"an encoder in the first Big5 plane", HZP_BIG5_TO_HZP, "\xA4\x41", "\xC9\x42", HZP_SHIFT_BIG5_PLANE1, 0,
         "~<!#~}"},
    };
    for (const Row &r : rows) {
        hzp_converter *c = nullptr;
        ASSERT_EQ(HZP_OK, hzp_open(&c, r.conversion, nullptr));
        const unsigned char *p = reinterpret_cast<const unsigned char *>(r.first.data());
        std::size_t left = r.first.size(), room = 64;
        unsigned char out[64], *o = out;
        ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &left, &o, &room, 0)) << r.what;
        // Neither value can be a right answer: -1 is no shift and 99 is more than any `first` has.
        // A call that returned HZP_OK without filling them in would be noticed.
        int shift = -1;
        std::size_t held = 99;
        ASSERT_EQ(HZP_OK, hzp_get_state(c, &shift, &held));
        EXPECT_EQ(r.shift, shift) << r.what;
        EXPECT_EQ(r.held, held) << r.what;
        // The shift may be set only before any input. The converter is closed right after, so this
        // comes last, once its state has been read.
        EXPECT_EQ(HZP_ERR_OPTION, hzp_set_shift(c, HZP_SHIFT_NONE)) << r.what << ": a converter that took input";
        hzp_close(c);

        ASSERT_EQ(HZP_OK, hzp_open(&c, r.conversion, nullptr));
        ASSERT_EQ(HZP_OK, hzp_set_shift(c, shift)) << r.what;
        // The held bytes are the last ones of `first` and have to be given again, since the new
        // converter knows only the shift. For "~{VP~" with 1 held and "}a" to come, the input is
        // "~}a": in the GB shift that closes the run and leaves "a".
        const std::string input = r.first.substr(r.first.size() - held) + r.rest;
        p = reinterpret_cast<const unsigned char *>(input.data());
        left = input.size();
        o = out;
        room = sizeof out;
        // Marked as the last call, so an encoder closes its open run. That is where the "~}" at
        // the end of "VP~}" and "~<!#~}" comes from.
        ASSERT_EQ(HZP_OK, hzp_convert(c, &p, &left, &o, &room, 1)) << r.what;
        EXPECT_TRUE(sameBytes(r.restOutput, std::string(reinterpret_cast<char *>(out), (std::size_t)(o - out))))
            << r.what;
        hzp_close(c);
    }
}

// A shift must be one that the conversion can be in: the second Big5 plane means nothing to a GB
// reader, and -1 is no shift at all.
TEST(State, ShiftsAConversionHasNot)
{
    hzp_converter *c = nullptr;
    ASSERT_EQ(HZP_OK, hzp_open(&c, HZP_HZP_TO_GB, nullptr));
    EXPECT_EQ(HZP_ERR_OPTION, hzp_set_shift(c, HZP_SHIFT_BIG5_PLANE2));
    EXPECT_EQ(HZP_ERR_OPTION, hzp_set_shift(c, -1));
    // Accepted after two refusals on the same converter, so a refused shift does not count as
    // input and leaves the converter usable.
    EXPECT_EQ(HZP_OK, hzp_set_shift(c, HZP_SHIFT_GB));
    // Both places for the answer may be null, so a caller can ask for just one of them; only a
    // null converter is an error.
    EXPECT_EQ(HZP_OK, hzp_get_state(c, nullptr, nullptr));
    hzp_close(c);
    EXPECT_EQ(HZP_ERR_NULL, hzp_set_shift(nullptr, 0));
    EXPECT_EQ(HZP_ERR_NULL, hzp_get_state(nullptr, nullptr, nullptr));
}
