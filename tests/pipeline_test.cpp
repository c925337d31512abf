// The four built programs on inputs of several blocks, where they convert
// on several threads: the same bytes, report, messages and status as the
// serial pass (HZP_THREADS=1) for every program, option and kernel, and the
// faults of reading and writing met on the way; what follows a pause in
// the input; and the pass, in process, when what it needs cannot be had.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "hzp.h"

#include "bench/corpus.h"
#include "common/kernel.h"
#include "driver/pipeline.h"
#include "tests/bytes.h"
#include "tests/process.h"
#include "tests/random_text.h"

namespace {

using namespace process;

struct Program {
    const char *path, *name;
    bool encoder, big5;
    // A line of the program's input, and what the program writes for it.
    std::string line, converted;
};

const Program programs[] = {
    {SELLOW_PATH, "sellow", true, false, "a\xB0\xA1 b\n", "a~{0!~} b\n"},
    {VARNOCK_PATH, "varnock", true, true, "a\xA4\x41 b\n", "a~>&#~} b\n"},
    {UNSELLOW_PATH, "unsellow", false, false, "a~{0!~} b\n", "a\xB0\xA1 b\n"},
    {UNVARNOCK_PATH, "unvarnock", false, true, "a~>&#~} b\n", "a\xA4\x41 b\n"},
};

// The thread counts that are compared with the serial pass: the default,
// and two that make more segments than blocks in flight and fewer.
const char *const threadCounts[] = {"", "2", "7"};

// The lines of `p` that make up at least `bytes` of input: several blocks.
int linesFor(const Program &p, std::size_t bytes)
{
    return (int)(bytes / p.line.size()) + 1;
}

std::vector<std::string> withName(const Program &p, std::vector<std::string> args)
{
    args.insert(args.begin(), p.name);
    return args;
}

// Runs the program with the serial pass and with each count of threads,
// and expects the same of all.
void expectSameAsSerial(const Program &p, const std::vector<std::string> &args, const std::string &input,
                        const std::string &kernel = "")
{
    Options o;
    o.input = input;
    o.kernel = kernel;
    o.threads = "1";
    const Result serial = run(p.path, withName(p, args), o);
    for (const char *threads : threadCounts) {
        SCOPED_TRACE(std::string("HZP_THREADS=") + threads);
        o.threads = threads;
        const Result r = run(p.path, withName(p, args), o);
        EXPECT_EQ(serial.status, r.status);
        EXPECT_TRUE(sameBytes(serial.out, r.out));
        EXPECT_EQ(serial.err, r.err);
    }
}

// Inputs of a few MiB for a program: a mix of the benchmark corpus (for a
// reader, HZ text as other encoders write it) and random text dense in the
// cases that each program treats apart.
std::vector<std::string> inputsFor(const Program &p, unsigned seed)
{
    RandomText random(seed);
    const std::size_t size = 3 * blockSize + blockSize / 2;
    if (p.encoder)
        return {corpus::make(p.big5 ? "big5" : "gb", size), corpus::make(p.big5 ? "tilde-big5" : "tilde-gb", size),
                random.encoderInput(p.big5, size), random.anything(size)};
    return {random.otherEncoders(p.big5, size), random.malformed(size)};
}

// ---------------------------------------------------------------------------
// The two passes agree.

TEST(Pipeline, SameAsTheSerialPassWithEveryOption)
{
    for (const Program &p : programs) {
        const std::vector<std::vector<std::string>> settings =
            p.encoder ? std::vector<std::vector<std::string>>{{}, {"-t"}, {"-t40"}, {"-t7"}, {"-l"}, {"-l", "-t9"}}
                      : std::vector<std::vector<std::string>>{{}};
        int seed = 1;
        for (const std::string &input : inputsFor(p, 11)) {
            for (const std::vector<std::string> &args : settings) {
                SCOPED_TRACE(std::string(p.name) + " input " + std::to_string(seed) + " with " +
                             (args.empty() ? "no options" : args[0]));
                expectSameAsSerial(p, args, input);
            }
            seed++;
        }
    }
}

TEST(Pipeline, SameAsTheSerialPassWithEveryKernel)
{
    for (const Program &p : programs) {
        for (Kernel k : allKernels()) {
            if (!kernelRuns(k))
                continue;
            SCOPED_TRACE(std::string(p.name) + " with " + kernelName(k));
            const std::vector<std::string> args = p.encoder ? std::vector<std::string>{"-t"} : std::vector<std::string>{};
            expectSameAsSerial(p, args, inputsFor(p, 12).back(), kernelName(k));
        }
    }
}

// An input that ends in a long line without a cut, at a block's end and a
// byte either side: the last block holds no cut, and the end of input may
// come with a read that gives nothing, after which the conversion must
// still be finished (an open run closed, a lone lead byte written).
TEST(Pipeline, LongLastLineAtTheEndOfABlock)
{
    // The start of a line that never ends, and what it goes on with.
    const char *const opening[] = {"", "", "~{", "~>"};
    const char *const filler[] = {"\xB0\xA1", "\xA4\x41", "0!", "&#"};
    for (int i = 0; i < 4; i++) {
        const Program &p = programs[i];
        const std::string lines = times(p.line, linesFor(p, blockSize / 2)) + opening[i];
        const std::string line = times(filler[i], (int)blockSize);
        for (std::size_t size : {2 * blockSize - 1, 2 * blockSize, 2 * blockSize + 1}) {
            SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(size) + " bytes");
            expectSameAsSerial(p, {}, (lines + line).substr(0, size));
        }
    }
}

// ASCII text over several blocks, where only a block that begins the input
// or follows a cut has cuts, and escapes of the input's own: a "~{" passed
// through leaves a reader of the output in a run across every line after
// it, so that a '~' before a letter is kept as it is there, and doubled
// where no such run is open.
TEST(Pipeline, AsciiAndEscapesOfTheInputsOwn)
{
    const std::string ascii = times("ab cd\n", (int)(blockSize * 7 / 2 / 6));
    struct Case {
        const Program &p;
        std::string input, output;
    };
    const Case cases[] = {
        {programs[0], ascii, ascii},
        {programs[1], ascii, ascii},
        {programs[0], ascii + "~x\n", ascii + "~~x\n"},
        {programs[1], ascii + "~x\n", ascii + "~~x\n"},
        {programs[0], "~{ab\n" + ascii + "~x\n", "~{ab\n" + ascii + "~x\n"},
        {programs[0], ascii + "~{ab\n" + ascii + "~x\n", ascii + "~{ab\n" + ascii + "~x\n"},
        {programs[0], ascii + "~{ab\n" + ascii + "~}\n" + ascii + "~x\n",
         ascii + "~{ab\n" + ascii + "~}\n" + ascii + "~~x\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        n++;
        for (const char *threads : {"1", "", "2", "7"}) {
            SCOPED_TRACE(std::string(c.p.name) + " case " + std::to_string(n) + ", HZP_THREADS=" + threads);
            Options o;
            o.input = c.input;
            o.threads = threads;
            const Result r = run(c.p.path, {c.p.name}, o);
            EXPECT_EQ(0, r.status);
            EXPECT_TRUE(sameBytes(c.output, r.out));
            EXPECT_EQ("", r.err);
        }
    }
}

// Random programs, options, thread counts, kernels and inputs of random
// sizes around the size of a block and its multiples.
TEST(Pipeline, RandomRuns)
{
    RandomText random(1843);
    std::vector<std::string> kernels;
    for (Kernel k : allKernels())
        if (kernelRuns(k))
            kernels.push_back(kernelName(k));
    for (int round = 0; round < 24; round++) {
        const Program &p = programs[random.pick(4)];
        const std::size_t size = (1 + random.pick(4)) * blockSize + random.pick(3) * blockSize / 4 - blockSize / 8 +
                                 random.pick((unsigned)(blockSize / 4));
        std::string input;
        switch (random.pick(4)) {
        case 0: input = random.anything(size); break;
        case 1: input = random.dense(size); break;
        case 2: input = p.encoder ? random.encoderInput(p.big5, size) : random.otherEncoders(p.big5, size); break;
        default: input = random.malformed(size); break;
        }
        std::vector<std::string> args;
        if (p.encoder && random.pick(2))
            args.push_back("-t" + std::to_string(7 + random.pick(80)));
        if (p.encoder && random.pick(3) == 0)
            args.push_back("-l");
        const std::string kernel = kernels[random.pick((unsigned)kernels.size())];
        const std::string threads = std::to_string(2 + random.pick(8));
        SCOPED_TRACE(std::string(p.name) + " round " + std::to_string(round) + ", " + std::to_string(size) +
                     " bytes, HZP_THREADS=" + threads + ", " + kernel);
        Options o;
        o.input = input;
        o.kernel = kernel;
        o.threads = "1";
        const Result serial = run(p.path, withName(p, args), o);
        o.threads = threads;
        const Result r = run(p.path, withName(p, args), o);
        EXPECT_EQ(serial.status, r.status);
        EXPECT_TRUE(sameBytes(serial.out, r.out));
        EXPECT_EQ(serial.err, r.err);
    }
}

// ---------------------------------------------------------------------------
// The report counts over the whole input: problems in two parts far apart,
// the first offset that of the first.

TEST(Pipeline, ReportOverTheWholeInput)
{
    struct Case {
        const Program &p;
        std::string problem, written; // a line with one problem at its byte 2, and its output
        const char *report;
    };
    // The UTF-8 of two characters, for sellow, gives one pair that will not
    // read back (0xA0 0xE5); a Big5 lead byte with the trail byte 0x7F; a
    // '~' before a letter, to a reader.
    const Case cases[] = {
        {programs[0], "\xE4\xBD\xA0\xE5\xA5\xBD\n", "~{d= e%=~}\n", "characters that will not read back"},
        {programs[1], "\xA4\x41\xA4\x7F\n", "~>&#&a~}\n", "characters that will not read back"},
        {programs[2], "ab~x\n", "ab~x\n", "malformed sequences kept as they were"},
        {programs[3], "ab~x\n", "ab~x\n", "malformed sequences kept as they were"},
    };
    // The clean text before each problem: the first problem in the first
    // block, and in a segment that begins blocks later.
    for (const Case &c : cases) {
        for (std::size_t before : {blockSize * 2 / 3, blockSize * 5 / 2}) {
            const int lines = linesFor(c.p, before);
            const std::string text = times(c.p.line, lines), converted = times(c.p.converted, lines);
            const std::size_t first = text.size() + 2;
            for (const char *threads : {"1", "", "2", "7"}) {
                SCOPED_TRACE(std::string(c.p.name) + " after " + std::to_string(before) + " bytes, HZP_THREADS=" +
                             threads);
                Options o;
                o.input = text + c.problem + text + c.problem + text;
                o.threads = threads;
                Result r = run(c.p.path, {c.p.name}, o);
                EXPECT_EQ(1, r.status);
                EXPECT_TRUE(sameBytes(converted + c.written + converted + c.written + converted, r.out));
                EXPECT_EQ(std::string(c.p.name) + ": 2 " + c.report + "; the first at byte " + std::to_string(first) +
                              "\n",
                          r.err);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// HZP_THREADS: a whole number from 1 to 64, or empty for the default; any
// other value is refused before any output.

TEST(Pipeline, ThreadCountFromTheEnvironment)
{
    const Program &p = programs[0];
    const int lines = linesFor(p, 2 * blockSize);
    for (const char *value : {"1", "3", "64", "007"}) {
        Options o;
        o.input = times(p.line, lines);
        o.threads = value;
        Result r = run(p.path, {p.name}, o);
        EXPECT_EQ(0, r.status) << value;
        EXPECT_TRUE(sameBytes(times(p.converted, lines), r.out));
        EXPECT_EQ("", r.err);
    }
    setenv("HZP_THREADS", "", 1);
    Result r = run(p.path, {p.name}, {times(p.line, lines)});
    unsetenv("HZP_THREADS");
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(sameBytes(times(p.converted, lines), r.out));
    for (const char *value : {"0", "65", "-1", "+2", " 2", "2x", "many", "99999999999999999999"}) {
        Options o;
        o.input = times(p.line, lines);
        o.threads = value;
        Result r = run(p.path, {p.name}, o);
        EXPECT_EQ(1, r.status) << value;
        EXPECT_EQ(std::string("sellow: HZP_THREADS: not a number of threads from 1 to 64: \"") + value + "\"\n", r.err);
        EXPECT_EQ("", r.out);
    }
}

// ---------------------------------------------------------------------------
// Faults on the way.

// Waits for `pid`, and kills it when it has not ended within a minute: a
// program that does not stop fails the test instead of hanging it.
int waitOrKill(pid_t pid)
{
    for (int tenths = 0; tenths < 600; tenths++) {
        int wstatus;
        if (waitpid(pid, &wstatus, WNOHANG) == pid)
            return statusOf(wstatus);
        usleep(100000);
    }
    kill(pid, SIGKILL);
    wait(pid);
    ADD_FAILURE() << "the program did not stop";
    return -1;
}

TEST(Pipeline, WriteErrorStopsEveryThread)
{
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const Program &p : programs) {
        const int lines = linesFor(p, 4 * blockSize);
        for (const char *threads : {"", "7"}) {
            SCOPED_TRACE(std::string(p.name) + " with HZP_THREADS=" + threads);
            Options o;
            o.input = times(p.line, lines);
            o.stdoutFd = full;
            o.threads = threads;
            Result r = run(p.path, {p.name}, o);
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(std::string(p.name) + ": write error: No space left on device\n", r.err);

            // The input a pipe that stays open with nothing more in it: the
            // reader waits for input when the write fails, and stops too.
            int fds[2];
            ASSERT_EQ(0, pipe(fds));
            int err = tempFile("");
            if (threads[0] != '\0')
                setenv("HZP_THREADS", threads, 1);
            pid_t pid = spawn(p.path, {p.name}, fds[0], full, err);
            unsetenv("HZP_THREADS");
            close(fds[0]);
            pid_t feeder = fork();
            if (feeder == 0) {
                const std::string text = times(p.line, linesFor(p, 2 * blockSize));
                if (write(fds[1], text.data(), text.size()) < 0) {
                    // The program is gone: nothing to feed.
                }
                pause();
                _exit(0);
            }
            EXPECT_EQ(1, waitOrKill(pid));
            EXPECT_EQ(std::string(p.name) + ": write error: No space left on device\n", readAll(err));
            kill(feeder, SIGKILL);
            wait(feeder);
            close(fds[1]);
            close(err);
        }
    }
    close(full);
}

// A reader downstream that takes one byte and goes away, as "head -c 1":
// SIGPIPE ends the program quietly, or where it is ignored the write error
// is reported.
TEST(Pipeline, ReaderDownstreamGoesAway)
{
    for (const Program &p : programs) {
        for (bool ignore : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (ignore ? " with SIGPIPE ignored" : ""));
            int fds[2];
            ASSERT_EQ(0, pipe(fds));
            int in = tempFile(times(p.line, linesFor(p, 8 * blockSize))), err = tempFile("");
            pid_t pid = spawn(p.path, {p.name}, in, fds[1], err, ignore);
            close(fds[1]);
            char byte;
            EXPECT_EQ(1, read(fds[0], &byte, 1));
            close(fds[0]);
            const int status = waitOrKill(pid);
            if (ignore) {
                EXPECT_EQ(1, status);
                EXPECT_EQ(std::string(p.name) + ": write error: Broken pipe\n", readAll(err));
            } else {
                EXPECT_EQ(128 + SIGPIPE, status);
                EXPECT_EQ("", readAll(err));
            }
            close(in);
            close(err);
        }
    }
}

/*
 * A read error after several blocks: all that was read is converted and
 * written, then the error reported.  The input is a Unix socket whose peer
 * sends the text and then closes with bytes of its own unread, which the
 * system reports to the program as a reset connection once it has read
 * everything sent before.
 */
TEST(Pipeline, ReadErrorAfterSeveralBlocks)
{
    for (const Program &p : programs) {
        const int lines = linesFor(p, 3 * blockSize);
        for (const char *threads : {"1", "", "7"}) {
            SCOPED_TRACE(std::string(p.name) + " with HZP_THREADS=" + threads);
            int s[2];
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, s));
            ASSERT_EQ(1, write(s[0], "x", 1)); // left unread at the peer
            pid_t feeder = fork();
            if (feeder == 0) {
                close(s[0]);
                const std::string text = times(p.line, lines);
                bool sent = write(s[1], text.data(), text.size()) == (ssize_t)text.size();
                _exit(sent ? 0 : 1);
            }
            close(s[1]);
            Options o;
            o.stdinFd = s[0];
            o.threads = threads;
            Result r = run(p.path, {p.name}, o);
            close(s[0]);
            EXPECT_EQ(0, wait(feeder));
            EXPECT_EQ(1, r.status);
            EXPECT_TRUE(sameBytes(times(p.converted, lines), r.out));
            EXPECT_EQ(std::string(p.name) + ": read error: Connection reset by peer\n", r.err);
        }
    }
}

// Descriptors left non-blocking: the input arrives in parts with pauses
// between, and the output goes to a pipe that is read slowly.
TEST(Pipeline, NonBlockingDescriptors)
{
    signal(SIGPIPE, SIG_IGN);
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        const int lines = linesFor(p, blockSize / 2);
        const std::string part = times(p.line, lines);

        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        ASSERT_EQ(0, fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK));
        int out = tempFile(""), err = tempFile("");
        pid_t pid = spawn(p.path, {p.name}, fds[0], out, err);
        close(fds[0]);
        for (int n = 0; n < 5; n++) {
            usleep(20000);
            ASSERT_EQ((ssize_t)part.size(), write(fds[1], part.data(), part.size()));
        }
        close(fds[1]);
        EXPECT_EQ(0, waitOrKill(pid));
        EXPECT_TRUE(sameBytes(times(p.converted, 5 * lines), readAll(out)));
        EXPECT_EQ("", readAll(err));
        close(out);
        close(err);

        ASSERT_EQ(0, pipe(fds));
        ASSERT_EQ(0, fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK));
        int in = tempFile(times(part, 5));
        err = tempFile("");
        pid = spawn(p.path, {p.name}, in, fds[1], err);
        close(fds[1]);
        usleep(100000);
        std::string got;
        char buf[65536];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
            got.append(buf, (std::size_t)n);
            usleep(200);
        }
        close(fds[0]);
        EXPECT_EQ(0, waitOrKill(pid));
        EXPECT_TRUE(sameBytes(times(p.converted, 5 * lines), got));
        EXPECT_EQ("", readAll(err));
        close(in);
        close(err);
    }
    signal(SIGPIPE, SIG_DFL);
}

// Output into the file that is read is refused before any thread starts
// and any byte is written, however large the file.
TEST(Pipeline, InputFileIsOutputFile)
{
    for (const Program &p : programs) {
        char path[] = "/tmp/hzp-same-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        const std::string text = times(p.line, linesFor(p, 2 * blockSize));
        ASSERT_EQ((ssize_t)text.size(), write(fd, text.data(), text.size()));
        close(fd);
        Options o;
        o.stdinFd = open(path, O_RDONLY);
        o.stdoutFd = open(path, O_WRONLY | O_APPEND);
        o.threads = "7";
        Result r = run(p.path, {p.name}, o);
        close(o.stdinFd);
        close(o.stdoutFd);
        int after = open(path, O_RDONLY);
        EXPECT_TRUE(sameBytes(text, readAll(after)));
        close(after);
        unlink(path);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(p.name) + ": input file is output file\n", r.err);
    }
}

// ---------------------------------------------------------------------------
// A pause in the input: what was read is converted at once, and every
// whole buffer of its output written, as the serial pass writes them.

/*
 * Some 500 KB of lines, and then a pause: within it the output must show
 * every whole buffer (bufferSize) of the text's output and nothing more,
 * exactly what the serial pass has written by then, and the rest once the
 * input ends.  The bound of 5 s only keeps a missing byte from being
 * waited for forever.
 */
TEST(Pipeline, PauseInTheInput)
{
    for (const Program &p : programs) {
        int lines = linesFor(p, 500000);
        if (lines * p.converted.size() % bufferSize == 0)
            lines++;
        const std::string text = times(p.line, lines), converted = times(p.converted, lines);
        const std::size_t during = converted.size() / bufferSize * bufferSize;
        for (const char *threads : {"1", "", "7"}) {
            SCOPED_TRACE(std::string(p.name) + " with HZP_THREADS=" + threads);
            if (threads[0] != '\0')
                setenv("HZP_THREADS", threads, 1);
            Piped piped = start(p.path, {p.name});
            unsetenv("HZP_THREADS");
            pid_t feeder = fork();
            if (feeder == 0) {
                if (write(piped.in, text.data(), text.size()) < 0) {
                    // The program is gone: nothing to feed.
                }
                pause();
                _exit(0);
            }
            close(piped.in);
            piped.in = -1;
            std::string got = receive(piped, during, 5000);
            got += receive(piped, 1, 200);
            EXPECT_TRUE(sameBytes(converted.substr(0, during), got));
            kill(feeder, SIGKILL);
            wait(feeder);
            got += receive(piped, converted.size(), 5000);
            EXPECT_TRUE(sameBytes(converted, got));
            EXPECT_EQ(0, finish(piped));
        }
    }
}

// ---------------------------------------------------------------------------
// What the pass cannot have: memory for its ring, a converter, a thread.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HZP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HZP_SANITIZED 1
#endif
#endif

/*
 * The programs under a limit on their address space, as "ulimit -v" sets
 * it: too small for the ring (16 MB), for the stacks of the default
 * threads (40 MB), and for those of 64 threads (400 MB), where the serial
 * pass needs less than 8 MB.  Whatever the pipelined pass can have, its
 * output, messages and status are those of the serial pass under the same
 * limit.  The sanitizers reserve far more address space than any of these,
 * and an emulator needs its own.
 */
TEST(Pipeline, AddressSpaceLimits)
{
#if defined(HZP_SANITIZED) || defined(HZP_EMULATOR)
    GTEST_SKIP() << "the address space of this build is not the program's own";
#endif
    struct Limit {
        const char *kilobytes, *threads;
    };
    const Limit limits[] = {{"16000", ""}, {"40000", ""}, {"40000", "7"}, {"400000", "64"}};
    for (const Program &p : programs) {
        const int lines = linesFor(p, 4 * blockSize);
        for (const Limit &l : limits) {
            SCOPED_TRACE(std::string(p.name) + " under ulimit -v " + l.kilobytes + ", HZP_THREADS=" + l.threads);
            const std::vector<std::string> argv = {"sh", "-c", std::string("ulimit -v ") + l.kilobytes + "; exec \"$0\"",
                                                   p.path};
            Options o;
            o.input = times(p.line, lines);
            o.threads = "1";
            const Result serial = run("/bin/sh", argv, o);
            EXPECT_EQ(0, serial.status);
            EXPECT_TRUE(sameBytes(times(p.converted, lines), serial.out));
            EXPECT_EQ("", serial.err);
            o.threads = l.threads;
            const Result r = run("/bin/sh", argv, o);
            EXPECT_EQ(serial.status, r.status);
            EXPECT_TRUE(sameBytes(serial.out, r.out));
            EXPECT_EQ(serial.err, r.err);
        }
    }
}

/*
 * The same in process, each acquisition failed in turn by pipelineFault:
 * the ring, each converter after the caller's, each worker's thread and
 * the reader's.  The pass goes on with the workers it has, or in the serial
 * pass from the input already read, and gives the bytes and the report of
 * the serial pass over text with problems in several blocks, read from a
 * file and from a pipe that delivers it in parts.
 */
struct Fault {
    Acquisition what;
    int at; // the acquisition of its kind that fails, from 0
};
Fault fault;
int asked[3];

bool failing(Acquisition what)
{
    return what == fault.what && asked[(int)what]++ == fault.at;
}

struct Passed {
    std::string out;
    hzp_report report;
};

// Converts the input on `fd` with the pipelined pass on `workers`, or with
// the serial pass when `workers` is 0.
Passed passOn(int fd, unsigned workers, const hzp_options &options)
{
    static Input in(-1);
    static Output out(-1);
    in.fd = fd;
    in.len = 0;
    in.error = 0;
    out.fd = process::tempFile("");
    out.len = 0;
    hzp_converter *c;
    EXPECT_EQ(HZP_OK, hzp_open(&c, HZP_GB_TO_HZP, &options));
    Passed r;
    if (workers == 0) {
        pass(c, in, out);
        hzp_get_report(c, &r.report);
    } else {
        pipelinedPass(c, HZP_GB_TO_HZP, options, workers, in, out, r.report);
    }
    out.flush();
    hzp_close(c);
    r.out = readAll(out.fd);
    close(out.fd);
    EXPECT_EQ(0, in.error);
    return r;
}

TEST(Pipeline, WhatThePassCannotHave)
{
    RandomText random(32);
    const std::string input = random.encoderInput(false, 3 * blockSize + blockSize / 3);
    hzp_options options;
    hzp_options_init(&options);
    options.fold = 1;
    options.max_line_length = 40;
    const int file = tempFile(input);
    const Passed serial = passOn(file, 0, options);
    ASSERT_GT(serial.report.count, 1);
    const unsigned workers = 3;
    std::vector<Fault> faults = {{Acquisition::Ring, 0}};
    for (int i = 0; i < (int)workers - 1; i++)
        faults.push_back({Acquisition::Converter, i});
    for (int i = 0; i <= (int)workers; i++)
        faults.push_back({Acquisition::Thread, i});
    pipelineFault = failing;
    for (const Fault &f : faults) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE("acquisition " + std::to_string((int)f.what) + " number " + std::to_string(f.at) +
                         (piped ? ", from a pipe" : ", from a file"));
            fault = f;
            asked[0] = asked[1] = asked[2] = 0;
            int fds[2] = {file, -1};
            pid_t feeder = -1;
            lseek(file, 0, SEEK_SET);
            if (piped) {
                ASSERT_EQ(0, pipe(fds));
                feeder = fork();
                if (feeder == 0) {
                    close(fds[0]);
                    for (std::size_t at = 0; at < input.size(); at += blockSize / 3) {
                        const std::size_t n = std::min(blockSize / 3, input.size() - at);
                        if (write(fds[1], input.data() + at, n) != (ssize_t)n)
                            _exit(1);
                        usleep(2000);
                    }
                    _exit(0);
                }
                close(fds[1]);
            }
            const Passed r = passOn(fds[0], workers, options);
            if (piped) {
                close(fds[0]);
                EXPECT_EQ(0, wait(feeder));
            }
            EXPECT_GT(asked[(int)f.what], f.at) << "the failure was never asked for";
            EXPECT_TRUE(sameBytes(serial.out, r.out));
            EXPECT_EQ(serial.report.count, r.report.count);
            EXPECT_EQ(serial.report.first, r.report.first);
        }
    }
    pipelineFault = nullptr;
    close(file);
}

} // namespace
