// The built readers, run as processes: command lines, the report of
// malformed text, failing output and input, and "-f" on a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/bytes.h"
#include "tests/process.h"

namespace {

using namespace process;

// `name` is passed as argv[0], and the expected messages begin with it; `outputFile` is the name
// that the program's usage text shows after the '>'.
struct Program {
    const char *path, *name, *outputFile;
};
const Program readers[] = {{UNSELLOW_PATH, "unsellow", "foo.gb"}, {UNVARNOCK_PATH, "unvarnock", "foo.big"}};

// `name` must be argv[0] exactly as the program was started, path included, since the usage text
// repeats it unchanged.
std::string usage(const std::string &name, const char *outputFile)
{
    return "usage: " + name + " [-f] < foo.hzp > " + outputFile + "\n" +
           "       -f means do not buffer output\n";
}

// `first` counts input bytes from 0, not output bytes. The wording stays plural even for a count
// of 1.
std::string report(const std::string &name, long long count, long long first)
{
    return name + ": " + std::to_string(count) + " malformed sequences kept as they were; the first at byte " +
           std::to_string(first) + "\n";
}

// ---------------------------------------------------------------------------
// The command line: "-f" only.

TEST(ReaderProcess, UsageText)
{
    // No list may be empty, because the trace below takes args.back(). The lists that begin with
    // "-f" check that a good option does not excuse a bad argument after it.
    const std::vector<std::vector<std::string>> badLines = {
        {"-t"}, {"-t40"}, {"foo"}, {"-x"}, {""}, {"-"}, {"--"}, {"-F"}, {"-f", "-t"}, {"-f", "foo.hzp"},
    };
    for (const Program &p : readers) {
        for (const auto &args : badLines) {
            std::vector<std::string> argv = {p.name};
            argv.insert(argv.end(), args.begin(), args.end());
            SCOPED_TRACE(std::string(p.name) + " " + args.back());
            // The input is convertible text, so the empty output expected below shows that a bad
            // command line stops the program before it converts anything.
            Result r = run(p.path, argv, {"~{0!~} some input"});
            EXPECT_EQ(1, r.status);
            EXPECT_TRUE(sameBytes(usage(p.name, p.outputFile), r.err));
            EXPECT_TRUE(sameBytes("", r.out));
        }
        // The "%s" in argv[0] must come out literally: a program that used its own name as part of
        // a printf format would fail here.
        Result r = run(p.path, {"/opt/%s/" + std::string(p.name), "-q"});
        EXPECT_TRUE(sameBytes(usage("/opt/%s/" + std::string(p.name), p.outputFile), r.err));
    }
}

TEST(ReaderProcess, AcceptedCommandLines)
{
    for (const Program &p : readers) {
        // The first element spells out its type because the nested braces after it give the
        // compiler nothing to deduce from. Letters joined to "-f" are accepted, so "-ft" passes
        // although "-t" alone is refused.
        for (std::vector<std::string> args : {std::vector<std::string>{}, {"-f"}, {"-fxyz"}, {"-ft"}, {"-f", "-f"}}) {
            args.insert(args.begin(), p.name);
            Result r = run(p.path, args, {"a~~b~\nc"});
            EXPECT_EQ(0, r.status);
            EXPECT_TRUE(sameBytes("a~bc", r.out));
            EXPECT_EQ("", r.err);
        }
    }
}

// ---------------------------------------------------------------------------
// Text in, text out, and the one-line report of malformed sequences.

TEST(ReaderProcess, Passes)
{
    struct Case {
        const char *path, *name;
        std::string in, out, err;
        int status;
    };
    const std::string a100k(100000, 'a');
    // The Big5 results fit a pair read as a base-94 number, then split by 157 trail bytes: "&#" is
    // 5 * 94 + 2 = 472 = 3 * 157 + 1, giving 0xA4 0x41. "cm" is 66 * 94 + 76 = 6280 = 40 * 157,
    // the first number past the plane of lead bytes 0xA1..0xC8, so it is kept and counted; "{3" is
    // likewise the first past the other plane. Literals are split after some hex escapes because a
    // following hex digit would join the escape.
    const std::vector<Case> cases = {
        {UNSELLOW_PATH, "unsellow", "HZ ~{0!~}~~\n", "HZ \xB0\xA1~\n", "", 0},
        {UNVARNOCK_PATH, "unvarnock", "~>&#~<!#~}~~\n", "\xA4\x41\xC9\x42~\n", "", 0},
        {UNSELLOW_PATH, "unsellow", "a~b~{0", "a~b0", report("unsellow", 2, 1), 1},
        {UNSELLOW_PATH, "unsellow", "~", "~", report("unsellow", 1, 0), 1},
        {UNVARNOCK_PATH, "unvarnock", "~{~>cm", "~{cm", report("unvarnock", 2, 0), 1},
        {UNVARNOCK_PATH, "unvarnock", "~>&#cm~<{3", "\xA4\x41" "cm{3", report("unvarnock", 2, 4), 1},
        // The offset counts across the stream's buffers.
        {UNSELLOW_PATH, "unsellow", a100k + "~{0!0", a100k + "\xB0\xA1" "0", report("unsellow", 1, 100004), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + escaped(c.in.substr(0, 40)));
        Result r = run(c.path, {c.name}, {c.in});
        EXPECT_EQ(c.status, r.status);
        EXPECT_TRUE(sameBytes(c.out, r.out));
        EXPECT_TRUE(sameBytes(c.err, r.err));
    }
}

// ---------------------------------------------------------------------------
// Failures are reported as in the encoders.

TEST(ReaderProcess, WriteAndReadErrors)
{
    // Opening /dev/full succeeds and each write to it fails with ENOSPC; a directory likewise
    // opens for reading, but read() on it fails with EISDIR.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int dir = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (const Program &p : readers) {
        // The long input overflows an ordinary stream buffer, so its error can appear during
        // conversion; the single byte may not be written until the final flush, whose failure must
        // be reported too.
        for (const std::string &input : {std::string(200000, 'a'), std::string("a")}) {
            Options o;
            o.input = input;
            o.stdoutFd = full;
            Result r = run(p.path, {p.name}, o);
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(std::string(p.name) + ": write error: No space left on device\n", r.err);
        }
        Options o;
        o.stdinFd = dir;
        Result r = run(p.path, {p.name}, o);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(p.name) + ": read error: Is a directory\n", r.err);
        EXPECT_EQ("", r.out);
    }
    close(full);
    close(dir);
}

// ---------------------------------------------------------------------------
// "-f" on a pipe: what is decoded arrives before the input ends.  A '~' or
// the first byte of a pair waits for the byte after it, since that byte
// decides what it means.

TEST(ReaderProcess, UnbufferedOutputOnAPipe)
{
    // Each step pairs the bytes sent with the output expected before the next step. The '~' held
    // back from "ab~" joins the next '~' to give one tilde, and "0" yields nothing until "!"
    // completes the pair.
    EXPECT_EQ(0, converse(UNSELLOW_PATH, {"unsellow", "-f"},
                          {
                              {"ab~", "ab"},
                              {"~c\n", "~c\n"},
                              {"~{0", ""},
                              {"!", "\xB0\xA1"},
                              {"~}d", "d"},
                              {"", "", true},
                          }));
    // Here the plane changes inside a run, with no "~}" before "~<", and the shift itself writes
    // nothing.
    EXPECT_EQ(0, converse(UNVARNOCK_PATH, {"unvarnock", "-f"},
                          {
                              {"x~>&#", "x\xA4\x41"},
                              {"~<!", ""},
                              {"#", "\xC9\x42"},
                              {"", "", true},
                          }));
}

} // namespace
