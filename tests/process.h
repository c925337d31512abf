// Running the built programs as child processes, for tests that check
// what they write, what they report and how they exit.
#ifndef HZP_TESTS_PROCESS_H
#define HZP_TESTS_PROCESS_H

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/bytes.h"

namespace process {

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
    std::string kernel{};  // HZP_KERNEL for the program, when not empty
    std::string threads{}; // HZP_THREADS for the program, when not empty
};

inline int tempFile(const std::string &content)
{
    FILE *f = std::tmpfile();
    int fd = dup(fileno(f));
    std::fclose(f);
    if (!content.empty() && write(fd, content.data(), content.size()) != (ssize_t)content.size())
        ADD_FAILURE() << "cannot write a temporary file";
    lseek(fd, 0, SEEK_SET);
    return fd;
}

inline std::string readAll(int fd)
{
    std::string r;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        r.append(buf, (std::size_t)n);
    return r;
}

inline int statusOf(int wstatus)
{
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Replaces this process with the program at `path`, given the argument
// vector `args` (null-terminated).  The programs of a cross build cannot run
// on this machine by themselves: there HZP_EMULATOR holds the emulator's
// command, as string literals separated by commas, and the program is
// started through it, with qemu-user's "-0" to hand it its own argv[0].  An
// emulator always gives its program a name, so there an empty vector
// arrives as a single empty name.
inline void exec(const char *path, std::vector<char *> &args)
{
#ifdef HZP_EMULATOR
    std::vector<const char *> command = {HZP_EMULATOR};
    command.push_back("-0");
    command.push_back(args[0] ? args[0] : "");
    command.push_back(path);
    if (args[0])
        command.insert(command.end(), args.begin() + 1, args.end());
    else
        command.push_back(nullptr);
    execv(command[0], const_cast<char *const *>(command.data()));
#else
    execv(path, args.data());
#endif
}

// Starts `path` with the argument vector `argv` (its first entry included,
// or none at all with `emptyArgv`) on the descriptors given for its standard
// input, output and error.
inline pid_t spawn(const char *path, std::vector<std::string> argv, int in, int out, int err,
                   bool ignoreSigpipe = false, bool emptyArgv = false, const std::string &kernel = "",
                   const std::string &threads = "")
{
    pid_t pid = fork();
    if (pid == 0) {
        if (!kernel.empty())
            setenv("HZP_KERNEL", kernel.c_str(), 1);
        if (!threads.empty())
            setenv("HZP_THREADS", threads.c_str(), 1);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 256; fd++)
            close(fd);
        signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
        std::vector<char *> args;
        if (!emptyArgv)
            for (std::string &s : argv)
                args.push_back(s.data());
        args.push_back(nullptr);
        exec(path, args);
        _exit(127);
    }
    return pid;
}

inline int wait(pid_t pid)
{
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return statusOf(wstatus);
}

// Runs `path` to its end, its input from `o.input` or `o.stdinFd`, and
// collects what it wrote.
inline Result run(const char *path, std::vector<std::string> argv, const Options &o = {})
{
    int in = o.stdinFd >= 0 ? o.stdinFd : tempFile(o.input);
    int out = o.stdoutFd >= 0 ? o.stdoutFd : tempFile("");
    int err = tempFile("");
    Result r;
    r.status = wait(spawn(path, std::move(argv), in, out, err, o.ignoreSigpipe, o.emptyArgv, o.kernel, o.threads));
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

// A program started on two pipes, for tests that feed it in parts.
struct Piped {
    pid_t pid;
    int in, out;
};

inline Piped start(const char *path, std::vector<std::string> argv)
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        ADD_FAILURE() << "pipe";
    pid_t pid = spawn(path, std::move(argv), toChild[0], fromChild[1], 2);
    close(toChild[0]);
    close(fromChild[1]);
    return {pid, toChild[1], fromChild[0]};
}

inline void send(const Piped &p, const std::string &bytes)
{
    ASSERT_EQ((ssize_t)bytes.size(), write(p.in, bytes.data(), bytes.size()));
}

// Collects what arrives within `ms` milliseconds, or until `want` bytes
// have come.  A program that has handed its output over delivers it at once,
// so the wait only bounds how long a missing byte is looked for.
inline std::string receive(const Piped &p, std::size_t want, int ms)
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

inline int finish(Piped &p)
{
    if (p.in >= 0)
        close(p.in);
    int status = wait(p.pid);
    close(p.out);
    return status;
}

// One step of a conversation with a program on a pipe: the bytes sent (or
// the input closed), then exactly the bytes that must arrive before the
// program waits again.
struct Step {
    std::string sent;
    std::string expected;
    bool closeInput = false;
};

// Plays `steps` against the program and checks each answer in full: the
// expected bytes must come, and nothing more may follow them for a while.
// Returns the exit status.
inline int converse(const char *path, std::vector<std::string> argv, const std::vector<Step> &steps)
{
    Piped p = start(path, std::move(argv));
    for (const Step &step : steps) {
        SCOPED_TRACE("after sending " + escaped(step.sent) +
                     (step.closeInput ? " and closing the input" : ""));
        if (step.closeInput) {
            if (!step.sent.empty())
                send(p, step.sent);
            close(p.in);
            p.in = -1;
        } else {
            send(p, step.sent);
        }
        std::string got = receive(p, step.expected.size(), 5000);
        got += receive(p, 1, 200);
        EXPECT_TRUE(sameBytes(step.expected, got));
    }
    return finish(p);
}

} // namespace process

#endif
