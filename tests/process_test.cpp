// The built programs, run as processes: command lines, exit statuses,
// messages, failing output and input, and the timing of "-f" on a pipe.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/bytes.h"

namespace {

struct Result {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

struct Options {
    std::string input;
    int stdinFd = -1;      // used instead of `input` when set
    int stdoutFd = -1;     // used instead of capturing standard output
    bool ignoreSigpipe = false;
    bool emptyArgv = false;
};

int tempFile(const std::string &content)
{
    FILE *f = std::tmpfile();
    int fd = dup(fileno(f));
    std::fclose(f);
    if (!content.empty() && write(fd, content.data(), content.size()) != (ssize_t)content.size())
        ADD_FAILURE() << "cannot write a temporary file";
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string readAll(int fd)
{
    std::string r;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        r.append(buf, (std::size_t)n);
    return r;
}

int statusOf(int wstatus)
{
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs `path` with the argument vector `argv` (its first entry included).
Result run(const char *path, std::vector<std::string> argv, const Options &o = {})
{
    int in = o.stdinFd >= 0 ? o.stdinFd : tempFile(o.input);
    int out = o.stdoutFd >= 0 ? o.stdoutFd : tempFile("");
    int err = tempFile("");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        signal(SIGPIPE, o.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        std::vector<char *> args;
        if (!o.emptyArgv)
            for (std::string &s : argv)
                args.push_back(s.data());
        args.push_back(nullptr);
        execv(path, args.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Result r;
    r.status = statusOf(wstatus);
    if (o.stdoutFd < 0)
        r.out = readAll(out);
    r.err = readAll(err);
    if (o.stdinFd < 0)
        close(in);
    if (o.stdoutFd < 0)
        close(out);
    close(err);
    return r;
}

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

struct Piped {
    pid_t pid;
    int in, out;
};

Piped start(const char *path, std::vector<std::string> argv)
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        ADD_FAILURE() << "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        std::vector<char *> args;
        for (std::string &s : argv)
            args.push_back(s.data());
        args.push_back(nullptr);
        execv(path, args.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    return {pid, toChild[1], fromChild[0]};
}

void send(const Piped &p, const std::string &bytes)
{
    ASSERT_EQ((ssize_t)bytes.size(), write(p.in, bytes.data(), bytes.size()));
}

// Collects what arrives within `ms` milliseconds, or until `want` bytes
// have come.  A program that has handed its output over delivers it at once,
// so the wait only bounds how long a missing byte is looked for.
std::string receive(const Piped &p, std::size_t want, int ms)
{
    std::string r;
    while (r.size() < want) {
        pollfd pfd = {p.out, POLLIN, 0};
        if (poll(&pfd, 1, ms) <= 0)
            break;
        char buf[256];
        ssize_t n = read(p.out, buf, sizeof buf);
        if (n <= 0)
            break;
        r.append(buf, (std::size_t)n);
    }
    return r;
}

int finish(Piped &p)
{
    close(p.in);
    int wstatus = 0;
    waitpid(p.pid, &wstatus, 0);
    close(p.out);
    return statusOf(wstatus);
}

TEST(Process, UnbufferedOutputOnAPipe)
{
    // sellow writes the shift-in before it waits for the trail byte.
    Piped s = start(SELLOW_PATH, {"sellow", "-f"});
    send(s, "ab~");
    EXPECT_TRUE(sameBytes("ab~", receive(s, 3, 5000)));
    send(s, "\xB0");
    EXPECT_TRUE(sameBytes("~~{", receive(s, 3, 5000)));
    send(s, "\xA1");
    EXPECT_TRUE(sameBytes("0!", receive(s, 2, 5000)));
    send(s, "c\n");
    EXPECT_TRUE(sameBytes("~}c\n", receive(s, 4, 5000)));
    close(s.in);
    s.in = -1;
    EXPECT_EQ("", receive(s, 1, 5000));
    EXPECT_EQ(0, finish(s));

    // varnock sends the shift-in together with the pair.
    Piped v = start(VARNOCK_PATH, {"varnock", "-f"});
    send(v, "a\xA4");
    EXPECT_TRUE(sameBytes("a", receive(v, 2, 300)));
    send(v, "\x41");
    EXPECT_TRUE(sameBytes("~>&#", receive(v, 4, 5000)));
    close(v.in);
    v.in = -1;
    EXPECT_TRUE(sameBytes("~}", receive(v, 2, 5000)));
    EXPECT_EQ(0, finish(v));
}

TEST(Process, BufferedOutputWaitsForTheEnd)
{
    Piped s = start(SELLOW_PATH, {"sellow"});
    send(s, "abc\n\xB0\xA1");
    EXPECT_EQ("", receive(s, 1, 300));
    close(s.in);
    s.in = -1;
    EXPECT_TRUE(sameBytes("abc\n~{0!~}", receive(s, 10, 5000)));
    EXPECT_EQ(0, finish(s));
}

} // namespace
