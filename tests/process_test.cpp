// The four built programs, run as processes: command lines, exit statuses,
// messages, failing and unusual descriptors, and the timing of "-f" on a
// pipe.  Most cases are one table run over all four programs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "common/kernel.h"
#include "tests/bytes.h"
#include "tests/process.h"

namespace {

using namespace process;

struct Program {
    const char *path, *name;
    bool encoder;
    const char *file; // the example file of the program's own encoding
    // A short text of the program's input that starts with a letter and
    // ends outside a run, and what the program writes for it.
    std::string text, converted;
};

const Program programs[] = {
    {SELLOW_PATH, "sellow", true, "foo.gb", "a\xB0\xA1", "a~{0!~}"},
    {VARNOCK_PATH, "varnock", true, "foo.big", "a\xA4\x41", "a~>&#~}"},
    {UNSELLOW_PATH, "unsellow", false, "foo.gb", "a~{0!~}", "a\xB0\xA1"},
    {UNVARNOCK_PATH, "unvarnock", false, "foo.big", "a~>&#~}", "a\xA4\x41"},
};
const Program &sellow = programs[0], &varnock = programs[1], &unsellow = programs[2], &unvarnock = programs[3];

std::string usage(const Program &p, const std::string &name)
{
    std::string line = p.encoder ? "usage: " + name + " [-f] [-l] [-t[maximum-line-length]] [-u] < " + p.file + " > foo.hzp\n"
                                 : "usage: " + name + " [-f] [-u] < foo.hzp > " + p.file + "\n";
    return line + "       -f means do not buffer output\n";
}

std::string malformedReport(const std::string &name, long long count, long long first)
{
    if (count == 1)
        return name + ": 1 malformed sequence kept as it was, at byte " + std::to_string(first) + "\n";
    return name + ": " + std::to_string(count) + " malformed sequences kept as they were; the first at byte " +
           std::to_string(first) + "\n";
}

std::string unreadableReport(const std::string &name, long long count, long long first)
{
    if (count == 1)
        return name + ": 1 character that will not read back, at byte " + std::to_string(first) + "\n";
    return name + ": " + std::to_string(count) + " characters that will not read back; the first at byte " +
           std::to_string(first) + "\n";
}

std::vector<std::string> withName(const Program &p, std::vector<std::string> args)
{
    args.insert(args.begin(), p.name);
    return args;
}

// ---------------------------------------------------------------------------
// The usage text: exact, on standard error, status 1, nothing on output.

TEST(Process, UsageText)
{
    struct Line {
        std::vector<std::string> args;
        bool badForEncoders, badForReaders;
    };
    const std::vector<Line> lines = {
        {{"-x"}, true, true},
        {{"foo"}, true, true},
        {{""}, true, true},
        {{"-"}, true, true},
        {{"--"}, true, true},
        {{"-F"}, true, true},
        {{"-f", "-T"}, true, true},
        {{"-f", "foo.hzp"}, true, true},
        {{"-t", "12"}, true, true},
        {{"-tx"}, true, true},
        {{"-t40", "foo", "-f"}, true, true},
        {{"-L"}, true, true},
        {{"-t"}, false, true},
        {{"-t40"}, false, true},
        {{"-f", "-t"}, false, true},
        {{"-l"}, false, true},
        {{"-f", "-lx"}, false, true},
    };
    for (const Program &p : programs) {
        for (const Line &l : lines) {
            if (!(p.encoder ? l.badForEncoders : l.badForReaders))
                continue;
            SCOPED_TRACE(std::string(p.name) + " " + l.args[0]);
            Result r = run(p.path, withName(p, l.args), {p.text});
            EXPECT_EQ(1, r.status);
            EXPECT_TRUE(sameBytes(usage(p, p.name), r.err));
            EXPECT_TRUE(sameBytes("", r.out));
        }
    }
}

// The name in the messages is the one the program was started with, taken
// as it is; only a missing or empty one gives way to the program's own.
TEST(Process, MessagesNameTheProgramAsInvoked)
{
    for (const Program &p : programs) {
        for (std::string name : {"/usr/local/bin/x", "50%s%d%n%", "/opt/%s/prog"}) {
            Result r = run(p.path, {name, "-q"});
            EXPECT_EQ(1, r.status);
            EXPECT_TRUE(sameBytes(usage(p, name), r.err));
        }
        Result r = run(p.path, {"", "-q"});
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(sameBytes(usage(p, p.name), r.err));
    }
}

// A program started with no arguments at all makes one pass with the
// settings at their start values, and names itself in its messages.
TEST(Process, NoArgumentVector)
{
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        Options o;
        o.input = p.text;
        o.emptyArgv = true;
        Result r = run(p.path, {}, o);
        EXPECT_EQ(0, r.status);
        EXPECT_TRUE(sameBytes(p.converted, r.out));
        EXPECT_EQ("", r.err);

        o.stdoutFd = full;
        r = run(p.path, {}, o);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(p.name) + ": write error: No space left on device\n", r.err);
    }
    close(full);
    for (const Program *p : {&unsellow, &unvarnock}) {
        Options o;
        o.input = "~";
        o.emptyArgv = true;
        Result r = run(p->path, {}, o);
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(sameBytes(malformedReport(p->name, 1, 0), r.err));
    }
}

// ---------------------------------------------------------------------------
// Options on a real pass.

TEST(Process, EncoderOptionsOnAPass)
{
    const std::string text = "abcdefghijklmnopqrst~\xB0\xA1";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{}, "abcdefghijklmnopqrst~~~{0!~}"},
        {{"-f"}, "abcdefghijklmnopqrst~~~{0!~}"},
        {{"-ft"}, "abcdefghijklmnopqrst~~~{0!~}"},
        {{"-t7"}, "abcdef~\nghijkl~\nmnopqr~\nst~~~\n~{0!~}"},
        {{"-f", "-t7", "-t3"}, "abcdef~\nghijkl~\nmnopqr~\nst~~~\n~{0!~}"},
        {{"-t10", "-t"}, "abcdefghi~\njklmnopqr~\nst~~~\n~{0!~}"},
        {{"-l"}, "abcdefghijklmnopqrst~~~{0!~}"},
        {{"-lxyz", "-t7"}, "abcdef~\nghijkl~\nmnopqr~\nst~~~\n~{0!~}"},
        {{"-t7", "-l", "-f"}, "abcdef~\nghijkl~\nmnopqr~\nst~~~\n~{0!~}"},
    };
    for (const Case &c : cases) {
        Result r = run(sellow.path, withName(sellow, c.args), {text});
        EXPECT_EQ(0, r.status);
        EXPECT_TRUE(sameBytes(c.out, r.out));
        EXPECT_EQ("", r.err);
    }
    Result r = run(varnock.path, {"varnock", "-t7"}, {"\xA4\x41\xC9\x42"});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(sameBytes("~>&#~}~\n~<!#~}", r.out));
    // Text that holds what looks like escapes reads back with "-l".
    for (const Program *p : {&sellow, &varnock}) {
        r = run(p->path, {p->name, "-l"}, {"~~gone~~ end~\nnext\n"});
        EXPECT_EQ(0, r.status);
        EXPECT_TRUE(sameBytes("~~~~gone~~~~ end~~\nnext\n", r.out));
        EXPECT_EQ("", r.err);
    }
}

// ---------------------------------------------------------------------------
// The encoders' report of characters that will not read back: the output
// as always, then one line, and status 1.

TEST(Process, UnreadableCharactersAreReported)
{
    struct Case {
        const Program &p;
        std::vector<std::string> args;
        std::string in, out, err;
    };
    const std::string a100k(100000, 'a');
    const std::vector<Case> cases = {
        // UTF-8 for two Chinese characters, given to sellow by mistake.
        {sellow, {}, "\xE4\xBD\xA0\xE5\xA5\xBD\n", "~{d= e%=~}\n", unreadableReport("sellow", 1, 2)},
        {sellow, {"-l", "-t"}, "\xFE\xA1~\xA0\xB0", "~{~!~}~~~{ 0~}", unreadableReport("sellow", 2, 0)},
        {sellow, {"-f"}, "ab\xB0", "ab~{0\x7F~}", unreadableReport("sellow", 1, 2)},
        {varnock, {}, "\xA4\x41\xA4\x7F", "~>&#&a~}", unreadableReport("varnock", 1, 2)},
        {varnock, {}, "\x80\xA0\xFF", "\x80\xA0\xFF", ""},
        // The offset counts across the stream's buffers.
        {varnock, {}, a100k + "\xA4", a100k + "~>&\xE1~}", unreadableReport("varnock", 1, 100000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.p.name) + " on " + escaped(c.in.substr(0, 40)));
        Result r = run(c.p.path, withName(c.p, c.args), {c.in});
        EXPECT_EQ(c.err.empty() ? 0 : 1, r.status);
        EXPECT_TRUE(sameBytes(c.out, r.out));
        EXPECT_TRUE(sameBytes(c.err, r.err));
    }
}

// "-u": UTF-8 in place of GB or Big5, with what cannot be converted kept
// and reported as without it.  The pairs are worked by hand: U+4E2D is GB
// 0xD6D0 (HZP "VP") and Big5 0xA4A4, the 538th pair of the first plane
// (HZP "&d"); GB2312 has no U+20AC, and its row 0xAA ("*") is empty.
TEST(Process, UnicodeText)
{
    struct Case {
        const Program &p;
        std::vector<std::string> args;
        std::string in, out, err;
    };
    const std::string zhong = "\xE4\xB8\xAD", euro = "\xE2\x82\xAC";
    const std::vector<Case> cases = {
        {sellow, {"-u"}, "a" + zhong + "b\n", "a~{VP~}b\n", ""},
        {sellow, {"-u", "-l"}, zhong + "~\n", "~{VP~}~~\n", ""},
        // Every '~' of UTF-8 is a tilde of the text, "-l" or not.
        {sellow, {"-u"}, "~{" + zhong + " ~\n", "~~{~{VP~} ~~\n", ""},
        {varnock, {"-u"}, "a~\n~>", "a~~\n~~>", ""},
        {sellow, {"-u"}, zhong + euro + zhong, "~{VP~}" + euro + "~{VP~}", unreadableReport("sellow", 1, 3)},
        {sellow, {"-ux"}, "a\xFF" + zhong, "a\xFF~{VP~}", unreadableReport("sellow", 1, 1)},
        {varnock, {"-u"}, "a" + zhong, "a~>&d~}", ""},
        {varnock, {"-u", "-t7"}, zhong + zhong + zhong, "~>&d~}~\n~>&d~}~\n~>&d~}", ""},
        {unsellow, {"-u"}, "a~{VP~}b~~", "a" + zhong + "b~", ""},
        {unsellow, {"-u"}, euro + "~{VP~}", euro + zhong, malformedReport("unsellow", 3, 0)},
        {unsellow, {"-u"}, "~{*!~}", "\xAA\xA1", malformedReport("unsellow", 1, 2)},
        {unvarnock, {"-u"}, "~>&d~}a", zhong + "a", ""},
        {unvarnock, {"-u"}, "a\x80", "a\x80", malformedReport("unvarnock", 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.p.name) + " on " + escaped(c.in.substr(0, 40)));
        Result r = run(c.p.path, withName(c.p, c.args), {c.in});
        EXPECT_EQ(c.err.empty() ? 0 : 1, r.status);
        EXPECT_TRUE(sameBytes(c.out, r.out));
        EXPECT_TRUE(sameBytes(c.err, r.err));
    }
}

// "sellow -u | unsellow -u", and the same through varnock, gives back
// any bytes at all, whatever the threads: here every byte value, UTF-8 of
// every length, a character of neither table and a long stretch that the
// pipelined pass cuts into blocks.
TEST(Process, UnicodeRoundTrip)
{
    std::string text;
    for (int b = 0; b < 256; b++)
        text += (char)b;
    text += "\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 ~{ ~} ~~ ~\n\xE4\xB8\n";
    std::string big;
    while (big.size() < (3u << 20))
        big += text;
    for (const std::string &input : {text, big}) {
        for (const auto &pair : {std::make_pair(&sellow, &unsellow), std::make_pair(&varnock, &unvarnock)}) {
            Options o;
            o.input = input;
            Result encoded = run(pair.first->path, {pair.first->name, "-u"}, o);
            EXPECT_EQ(1, encoded.status) << pair.first->name;
            o.input = encoded.out;
            Result decoded = run(pair.second->path, {pair.second->name, "-u"}, o);
            EXPECT_EQ(1, decoded.status) << pair.second->name;
            EXPECT_TRUE(sameBytes(input, decoded.out)) << pair.first->name << " then " << pair.second->name;
        }
    }
}

TEST(Process, ReaderCommandLines)
{
    for (const Program *p : {&unsellow, &unvarnock}) {
        for (std::vector<std::string> args : {std::vector<std::string>{}, {"-f"}, {"-fxyz"}, {"-ft"}, {"-f", "-f"}}) {
            Result r = run(p->path, withName(*p, args), {"a~~b~\nc"});
            EXPECT_EQ(0, r.status);
            EXPECT_TRUE(sameBytes("a~bc", r.out));
            EXPECT_EQ("", r.err);
        }
    }
}

// ---------------------------------------------------------------------------
// The readers' report of malformed text: one line, after the output, the
// same with every kernel that the machine runs (KernelForcedByTheEnvironment
// names those it cannot).

TEST(Process, MalformedTextIsReported)
{
    struct Case {
        const Program &p;
        std::string in, out, err;
        int status;
    };
    const std::string a100k(100000, 'a');
    // "HZ" and two GB characters; the UTF-8 of two characters; Big5 text
    // with two characters and three bytes that varnock copies.
    const std::string gb = "HZ \xB1\xE0\xC2\xEB\n", utf8 = "\xE4\xBD\xA0\xE5\xA5\xBD\n";
    const std::string big5 = "\xA4\x41\x80\xA0\xFF b\xC9\x42";
    const std::vector<Case> cases = {
        {unsellow, "HZ ~{0!~}~~\n", "HZ \xB0\xA1~\n", "", 0},
        {unvarnock, "~>&#~<!#~}~~\n", "\xA4\x41\xC9\x42~\n", "", 0},
        // A tilde between two characters, doubled without leaving the run,
        // as other HZ encoders write it, is a tilde.
        {unsellow, "A~{!!~~0!~}Z", "A\xA1\xA1~\xB0\xA1Z", "", 0},
        {unsellow, times("A~{!!~~0!~}Z", 40), times("A\xA1\xA1~\xB0\xA1Z", 40), "", 0},
        {unvarnock, times("~>&#~~&#~<!#~~~}", 30), times("\xA4\x41~\xA4\x41\xC9\x42~", 30), "", 0},
        {unsellow, "a~b~{0", "a~b0", malformedReport("unsellow", 2, 1), 1},
        {unsellow, "~", "~", malformedReport("unsellow", 1, 0), 1},
        {unvarnock, "~{~>cm", "~{cm", malformedReport("unvarnock", 2, 0), 1},
        {unvarnock, "~>&#cm~<{3", "\xA4\x41" "cm{3", malformedReport("unvarnock", 2, 4), 1},
        // Text of the encoding itself, or UTF-8, given by mistake comes out
        // as it was, each lead byte reported; unvarnock's own single bytes
        // 0x80..0xA0 and 0xFF are not.
        {unsellow, gb, gb, malformedReport("unsellow", 4, 3), 1},
        {unsellow, times(gb, 50), times(gb, 50), malformedReport("unsellow", 200, 3), 1},
        {unsellow, utf8, utf8, malformedReport("unsellow", 6, 0), 1},
        {unvarnock, big5, big5, malformedReport("unvarnock", 2, 0), 1},
        {unvarnock, times("\x80\xA0\xFF~~", 30), times("\x80\xA0\xFF~", 30), "", 0},
        // The offset counts across the stream's buffers.
        {unsellow, a100k + "~{0!0", a100k + "\xB0\xA1" "0", malformedReport("unsellow", 1, 100004), 1},
        {unsellow, a100k + gb, a100k + gb, malformedReport("unsellow", 4, 100003), 1},
    };
    for (const Case &c : cases) {
        for (Kernel k : allKernels()) {
            if (!kernelRuns(k))
                continue;
            SCOPED_TRACE(std::string(c.p.name) + " with " + kernelName(k) + " on " + escaped(c.in.substr(0, 40)));
            Options o;
            o.input = c.in;
            o.kernel = kernelName(k);
            Result r = run(c.p.path, {c.p.name}, o);
            EXPECT_EQ(c.status, r.status);
            EXPECT_TRUE(sameBytes(c.out, r.out));
            EXPECT_TRUE(sameBytes(c.err, r.err));
        }
    }
}

// ---------------------------------------------------------------------------
// HZP_KERNEL forces a kernel: each that the machine runs writes the same
// bytes; any other name is refused before any output.

TEST(Process, KernelForcedByTheEnvironment)
{
    for (const Program &p : programs) {
        for (Kernel k : allKernels()) {
            SCOPED_TRACE(std::string(p.name) + " with " + kernelName(k));
            Options o;
            o.input = times(p.text, 5000);
            o.kernel = kernelName(k);
            Result r = run(p.path, {p.name, "-f"}, o);
            if (!kernelRuns(k)) {
                std::printf("skipped: this machine cannot run the %s kernel\n", kernelName(k));
                EXPECT_EQ(1, r.status);
                EXPECT_EQ(std::string(p.name) + ": HZP_KERNEL: no kernel \"" + kernelName(k) + "\" on this machine\n",
                          r.err);
                continue;
            }
            EXPECT_EQ(0, r.status);
            EXPECT_TRUE(sameBytes(times(p.converted, 5000), r.out));
            EXPECT_EQ("", r.err);
        }
        for (const char *name : {"avx", "AVX512", "fastest"}) {
            Options o;
            o.input = p.text;
            o.kernel = name;
            Result r = run(p.path, {p.name}, o);
            EXPECT_EQ(1, r.status) << name;
            EXPECT_EQ(std::string(p.name) + ": HZP_KERNEL: no kernel \"" + name + "\" on this machine\n", r.err);
            EXPECT_EQ("", r.out);
        }
        // An empty value counts as none: the fastest kernel.  It is set
        // here directly, since the options set only a value that is not
        // empty.
        setenv("HZP_KERNEL", "", 1);
        Result r = run(p.path, {p.name}, {p.text});
        unsetenv("HZP_KERNEL");
        EXPECT_EQ(0, r.status);
        EXPECT_TRUE(sameBytes(p.converted, r.out));
        EXPECT_EQ("", r.err);
    }
}

// ---------------------------------------------------------------------------
// Failures are reported, never hidden.

TEST(Process, WriteErrorIsReported)
{
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const Program &p : programs) {
        // The first buffer fails; or, for a short text, the final flush.
        for (const std::string &input : {std::string(200000, 'a'), std::string("a")}) {
            for (std::vector<std::string> args : {std::vector<std::string>{}, {"-f"}}) {
                Options o;
                o.input = input;
                o.stdoutFd = full;
                Result r = run(p.path, withName(p, args), o);
                EXPECT_EQ(1, r.status);
                EXPECT_EQ(std::string(p.name) + ": write error: No space left on device\n", r.err);
            }
        }
    }
    close(full);
}

TEST(Process, ReadErrorIsReported)
{
    int dir = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (const Program &p : programs) {
        Options o;
        o.stdinFd = dir;
        Result r = run(p.path, {p.name}, o);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(p.name) + ": read error: Is a directory\n", r.err);
        EXPECT_EQ("", r.out);
    }
    close(dir);
}

// A closed pipe ends a program quietly by SIGPIPE, as it ends cat; where
// SIGPIPE is ignored, the failed write is reported like any other.
TEST(Process, ClosedPipe)
{
    for (const Program &p : programs) {
        for (bool ignore : {false, true}) {
            int fds[2];
            ASSERT_EQ(0, pipe(fds));
            close(fds[0]);
            Options o;
            o.input = p.text;
            o.stdoutFd = fds[1];
            o.ignoreSigpipe = ignore;
            Result r = run(p.path, {p.name}, o);
            close(fds[1]);
            if (ignore) {
                EXPECT_EQ(1, r.status);
                EXPECT_EQ(std::string(p.name) + ": write error: Broken pipe\n", r.err);
            } else {
                EXPECT_EQ(128 + SIGPIPE, r.status);
                EXPECT_EQ("", r.err);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Descriptors left non-blocking by whoever passed them on: the program
// waits for them to be ready, and the pass is as complete as on a blocking
// one.

// The input arrives on a non-blocking pipe in parts, with pauses between,
// so that the program finds it empty again and again.
TEST(Process, NonBlockingInput)
{
    // A program that gives up early must fail the test, not end it.
    signal(SIGPIPE, SIG_IGN);
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        ASSERT_EQ(0, fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK));
        int out = tempFile(""), err = tempFile("");
        pid_t pid = spawn(p.path, {p.name}, fds[0], out, err);
        close(fds[0]);
        for (int part = 0; part < 3; part++) {
            usleep(50000);
            ASSERT_EQ((ssize_t)p.text.size(), write(fds[1], p.text.data(), p.text.size()));
        }
        close(fds[1]);
        EXPECT_EQ(0, wait(pid));
        EXPECT_TRUE(sameBytes(times(p.converted, 3), readAll(out)));
        EXPECT_EQ("", readAll(err));
        close(out);
        close(err);
    }
    signal(SIGPIPE, SIG_DFL);
}

// The output goes to a non-blocking pipe that the reader at its other end
// leaves full for a while, so that writes find no room.
TEST(Process, NonBlockingOutput)
{
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        ASSERT_EQ(0, fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK));
        const int copies = 100000;
        int in = tempFile(times(p.text, copies)), err = tempFile("");
        pid_t pid = spawn(p.path, {p.name}, in, fds[1], err);
        close(fds[1]);
        usleep(200000);
        std::string got;
        char buf[65536];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
            got.append(buf, (std::size_t)n);
            usleep(1000);
        }
        close(fds[0]);
        EXPECT_EQ(0, wait(pid));
        EXPECT_TRUE(sameBytes(times(p.converted, copies), got));
        EXPECT_EQ("", readAll(err));
        close(in);
        close(err);
    }
}

// ---------------------------------------------------------------------------
// Output into the file that is being read would read itself back without
// end: refused before anything is written, unless no input is left to read.

TEST(Process, InputFileIsOutputFile)
{
    struct Case {
        const char *what;
        bool readToEnd; // the input's offset stands at the end of the file
        int outputFlags;
        bool refused;
    };
    const Case cases[] = {
        {"appending to the input", false, O_WRONLY | O_APPEND, true},
        {"overwriting the input", false, O_WRONLY, true},
        {"the input truncated by the shell's '>'", false, O_WRONLY | O_TRUNC, false},
        {"no input left to read", true, O_WRONLY | O_APPEND, false},
    };
    for (const Program &p : programs) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + c.what);
            char path[] = "/tmp/hzp-same-XXXXXX";
            int fd = mkstemp(path);
            ASSERT_GE(fd, 0);
            ASSERT_EQ((ssize_t)p.text.size(), write(fd, p.text.data(), p.text.size()));
            close(fd);
            int in = open(path, O_RDONLY);
            if (c.readToEnd)
                lseek(in, 0, SEEK_END);
            int out = open(path, c.outputFlags);
            Options o;
            o.stdinFd = in;
            o.stdoutFd = out;
            Result r = run(p.path, {p.name}, o);
            close(in);
            close(out);
            int after = open(path, O_RDONLY);
            std::string content = readAll(after);
            close(after);
            unlink(path);
            if (c.refused) {
                EXPECT_EQ(1, r.status);
                EXPECT_EQ(std::string(p.name) + ": input file is output file\n", r.err);
                EXPECT_TRUE(sameBytes(p.text, content));
            } else {
                EXPECT_EQ(0, r.status);
                EXPECT_EQ("", r.err);
                EXPECT_TRUE(sameBytes(c.readToEnd ? p.text : "", content));
            }
        }
    }
}

// Another file, /dev/null and a pipe are not the input, even when the
// input is a file too.
TEST(Process, OutputElsewhereIsNotRefused)
{
    int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    for (const Program &p : programs) {
        Options o;
        o.input = p.text;
        o.stdoutFd = null;
        Result r = run(p.path, {p.name}, o);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ("", r.err);
        r = run(p.path, {p.name}, {p.text});
        EXPECT_EQ(0, r.status);
        EXPECT_TRUE(sameBytes(p.converted, r.out));
    }
    close(null);
}

// ---------------------------------------------------------------------------
// "-f" on a pipe: what a reader downstream sees while the input is partial.

TEST(Process, UnbufferedOutputOnAPipe)
{
    // sellow writes the shift-in before it waits for the trail byte.
    EXPECT_EQ(0, converse(sellow.path, {"sellow", "-f"},
                          {
                              {"ab~", "ab~"},
                              {"\xB0", "~~{"},
                              {"\xA1", "0!"},
                              {"c\n", "~}c\n"},
                              {"", "", true},
                          }));
    // varnock sends the shift-in together with the pair.
    EXPECT_EQ(0, converse(varnock.path, {"varnock", "-f"},
                          {
                              {"a\xA4", "a"},
                              {"\x41", "~>&#"},
                              {"", "~}", true},
                          }));
    // A reader's '~' or the first byte of a pair waits for the byte after
    // it, since that byte decides what it means.
    EXPECT_EQ(0, converse(unsellow.path, {"unsellow", "-f"},
                          {
                              {"ab~", "ab"},
                              {"~c\n", "~c\n"},
                              {"~{0", ""},
                              {"!", "\xB0\xA1"},
                              {"~}d", "d"},
                              {"", "", true},
                          }));
    EXPECT_EQ(0, converse(unvarnock.path, {"unvarnock", "-f"},
                          {
                              {"x~>&#", "x\xA4\x41"},
                              {"~<!", ""},
                              {"#", "\xC9\x42"},
                              {"", "", true},
                          }));
}

// Without -f the output waits for a full buffer or the end of input.
TEST(Process, BufferedOutputWaitsForTheEnd)
{
    EXPECT_EQ(0, converse(sellow.path, {"sellow"},
                          {
                              {"abc\n\xB0\xA1", ""},
                              {"", "abc\n~{0!~}", true},
                          }));
}

} // namespace
