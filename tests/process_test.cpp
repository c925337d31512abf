// The built programs, run as processes: command lines, exit statuses,
// messages, failing output and input, and the timing of "-f" on a pipe.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/bytes.h"
#include "tests/process.h"

namespace {

using namespace process;

struct Program {
    const char *path, *name, *inputFile;
};
const Program programs[] = {{SELLOW_PATH, "sellow", "foo.gb"}, {VARNOCK_PATH, "varnock", "foo.big"}};

std::string usage(const std::string &name, const char *inputFile)
{
    return "usage: " + name + " [-f] [-t[maximum-line-length]] < " + inputFile + " > foo.hzp\n" +
           "       -f means do not buffer output\n";
}

// ---------------------------------------------------------------------------
// The usage text: exact, on standard error, status 1, nothing on output.

TEST(Process, UsageText)
{
    const std::vector<std::vector<std::string>> badLines = {
        {"-x"}, {"foo"}, {""}, {"-"}, {"--"}, {"-t", "12"}, {"-tx"}, {"-F"},
        {"-t40", "foo", "-f"}, {"-f", "-T"},
    };
    for (const Program &p : programs) {
        for (const auto &args : badLines) {
            std::vector<std::string> argv = {p.name};
            argv.insert(argv.end(), args.begin(), args.end());
            SCOPED_TRACE(std::string(p.name) + " " + (args.empty() ? "" : args[0]));
            Result r = run(p.path, argv, {"\xB0\xA1 some input"});
            EXPECT_EQ(1, r.status);
            EXPECT_TRUE(sameBytes(usage(p.name, p.inputFile), r.err));
            EXPECT_TRUE(sameBytes("", r.out));
        }
    }
}

TEST(Process, UsageNamesTheProgramAsInvoked)
{
    for (const Program &p : programs) {
        for (std::string name : {"/usr/local/bin/x", "50%s%d%n%", ""}) {
            Result r = run(p.path, {name, "-q"});
            EXPECT_EQ(1, r.status);
            EXPECT_TRUE(sameBytes(usage(name, p.inputFile), r.err));
        }
    }
}

// The system gives a program started with no arguments at all an empty
// name; the pass runs with the settings at their start values.
TEST(Process, NoArgumentVector)
{
    Options o;
    o.input = "~\xB0\xA1";
    o.emptyArgv = true;
    Result r = run(SELLOW_PATH, {}, o);
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(sameBytes("~~~{0!~}", r.out));
    EXPECT_EQ("", r.err);
}

// ---------------------------------------------------------------------------
// Options on a real pass.

TEST(Process, OptionsOnAPass)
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
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {"sellow"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Result r = run(SELLOW_PATH, argv, {text});
        EXPECT_EQ(0, r.status);
        EXPECT_TRUE(sameBytes(c.out, r.out));
        EXPECT_EQ("", r.err);
    }
    Result r = run(VARNOCK_PATH, {"varnock", "-t7"}, {"\xA4\x41\xC9\x42"});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(sameBytes("~>&#~}~\n~<!#~}", r.out));
}

// ---------------------------------------------------------------------------
// Failures are reported, never hidden.

TEST(Process, WriteErrorIsReported)
{
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const Program &p : programs) {
        for (std::vector<std::string> args : {std::vector<std::string>{p.name}, {p.name, "-f"}}) {
            Options o;
            o.input = std::string(200000, 'a');
            o.stdoutFd = full;
            Result r = run(p.path, args, o);
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(std::string(p.name) + ": write error: No space left on device\n", r.err);
        }
        // The last, partial buffer fails only in the final flush.
        Options o;
        o.input = "a";
        o.stdoutFd = full;
        Result r = run(p.path, {p.name}, o);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(p.name) + ": write error: No space left on device\n", r.err);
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

// A closed pipe ends the program quietly by SIGPIPE, as it ends cat; where
// SIGPIPE is ignored, the failed write is reported like any other.
TEST(Process, ClosedPipe)
{
    for (bool ignore : {false, true}) {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        close(fds[0]);
        Options o;
        o.input = "abc";
        o.stdoutFd = fds[1];
        o.ignoreSigpipe = ignore;
        Result r = run(SELLOW_PATH, {"sellow"}, o);
        close(fds[1]);
        if (ignore) {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ("sellow: write error: Broken pipe\n", r.err);
        } else {
            EXPECT_EQ(128 + SIGPIPE, r.status);
            EXPECT_EQ("", r.err);
        }
    }
}

// ---------------------------------------------------------------------------
// "-f" on a pipe: what a reader downstream sees while the input is partial.

TEST(Process, UnbufferedOutputOnAPipe)
{
    // sellow writes the shift-in before it waits for the trail byte.
    EXPECT_EQ(0, converse(SELLOW_PATH, {"sellow", "-f"},
                          {
                              {"ab~", "ab~"},
                              {"\xB0", "~~{"},
                              {"\xA1", "0!"},
                              {"c\n", "~}c\n"},
                              {"", "", true},
                          }));
    // varnock sends the shift-in together with the pair.
    EXPECT_EQ(0, converse(VARNOCK_PATH, {"varnock", "-f"},
                          {
                              {"a\xA4", "a"},
                              {"\x41", "~>&#"},
                              {"", "~}", true},
                          }));
}

// Without -f the output waits for a full buffer or the end of input.
TEST(Process, BufferedOutputWaitsForTheEnd)
{
    EXPECT_EQ(0, converse(SELLOW_PATH, {"sellow"},
                          {
                              {"abc\n\xB0\xA1", ""},
                              {"", "abc\n~{0!~}", true},
                          }));
}

} // namespace
