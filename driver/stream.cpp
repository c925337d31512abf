#include "driver/stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "driver/warning.h"

/*
 * Whether a failed read or write is worth trying again, after waiting for
 * `fd` to be ready for `events` where that is the cause.  A descriptor may
 * have been left non-blocking by whoever passed it on (the flag belongs to
 * the open file, not to the process), and then "no data yet" and "no room
 * yet" come back as EAGAIN; waiting in poll() until the descriptor is ready
 * keeps such a pass as complete as a blocking one.  Interrupted calls are
 * retried at once.
 */
static bool retryable(int fd, short events)
{
    if (errno == EINTR)
        return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        return false;
    pollfd p = {fd, events, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

/*
 * A short write is not an error: the rest is offered again until the
 * system has taken every byte.  When SIGPIPE is ignored a closed pipe
 * arrives here as EPIPE and is returned like any other failure.
 */
int writeAll(int fd, const unsigned char *p, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        ssize_t k = write(fd, p + done, n - done);
        if (k < 0) {
            if (retryable(fd, POLLOUT))
                continue;
            return errno;
        }
        done += (std::size_t)k;
    }
    return 0;
}

/*
 * The `na` bytes at `a` and then the `nb` at `b` in one call where the
 * system takes them all, which spares copying `b` behind `a`; what a short
 * write leaves is offered again, as in writeAll().
 */
int writeAll(int fd, const unsigned char *a, std::size_t na, const unsigned char *b, std::size_t nb)
{
    while (na > 0) {
        iovec v[2] = {{const_cast<unsigned char *>(a), na}, {const_cast<unsigned char *>(b), nb}};
        ssize_t k = writev(fd, v, 2);
        if (k < 0) {
            if (retryable(fd, POLLOUT))
                continue;
            return errno;
        }
        const std::size_t done = (std::size_t)k;
        if (done >= na) {
            b += done - na;
            nb -= done - na;
            na = 0;
        } else {
            a += done;
            na -= done;
        }
    }
    return writeAll(fd, b, nb);
}

// Any failure of a write ends the run at once, since bytes that did not
// reach their destination cannot be made up for later.
static void writeOrExit(int fd, const unsigned char *p, std::size_t n)
{
    if (const int err = writeAll(fd, p, n)) {
        complainError("write", err);
        std::exit(1);
    }
}

void Output::flush()
{
    writeOrExit(fd, buf, len);
    len = 0;
}

void Output::flushLines()
{
    std::size_t end = len;
    while (end > 0 && buf[end - 1] != '\n')
        end--;
    if (end == 0)
        return;
    writeOrExit(fd, buf, end);
    std::memmove(buf, buf + end, len - end);
    len -= end;
}

// Whether input on `fd` can be read without waiting: data, its end, or an
// error stands ready.  A regular file always can.
static bool readyToRead(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

/*
 * Before waiting for input the output waiting in `flushFirst` is handed
 * over, so that with unbuffered output a reader downstream sees everything
 * the bytes read so far have produced.  Input that stands ready to be read
 * (a file, or a pipe with more in it) makes no wait, and the output goes on
 * filling its buffer.  A read error ends the input just as the end of input
 * does; the caller learns of it from `error` once the pass is over and the
 * output is complete.
 */
bool Input::refill()
{
    if (flushFirst && !readyToRead(fd))
        flushFirst->flush();
    len = 0;
    for (;;) {
        ssize_t n = read(fd, buf, bufferSize);
        if (n > 0) {
            len = (std::size_t)n;
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && flushFirst) {
            // The input was ready a moment ago and is not now: a wait after
            // all, so the output goes first.
            const int err = errno;
            flushFirst->flush();
            errno = err;
        }
        if (n < 0 && retryable(fd, POLLIN))
            continue;
        if (n < 0)
            error = errno;
        return false;
    }
}

/*
 * Each buffer of input is converted whole before the next is read, so that
 * the output for it, all that the input read so far decides, is in the
 * output buffer when the input is waited for.  A full output buffer is
 * handed over whole, and the converter keeps what did not fit for the next
 * call.  The end of input, or a read error, is the converter's last input.
 */
void pass(hzp_converter *converter, Input &in, Output &out)
{
    for (;;) {
        const bool more = in.refill();
        convertInto(converter, in.buf, in.len, !more, out);
        if (out.lineBuffered)
            out.flushLines();
        if (!more)
            return;
    }
}

void convertInto(hzp_converter *converter, const unsigned char *p, std::size_t left, bool last, Output &out)
{
    int r;
    do {
        unsigned char *o = out.buf + out.len;
        std::size_t room = bufferSize - out.len;
        r = hzp_convert(converter, &p, &left, &o, &room, last);
        out.len = bufferSize - room;
        if (r == HZP_OUTPUT_FULL)
            out.flush();
    } while (r == HZP_OUTPUT_FULL);
    if (r != HZP_OK) {
        complain("%s", hzp_strerror(r));
        std::exit(1);
    }
}

/*
 * A pass whose output lands in the very file it reads would read its own
 * output back and grow the file until the disk or a size limit stopped it.
 * That can only happen when the output is a regular file, the same one as
 * the input, and there is input left to read past the point where reading
 * begins; a file truncated by the shell's ">" leaves none, and is harmless.
 */
bool inputIsOutput(int in, int out)
{
    struct stat i, o;
    if (fstat(in, &i) != 0 || fstat(out, &o) != 0)
        return false;
    if (!S_ISREG(o.st_mode) || i.st_dev != o.st_dev || i.st_ino != o.st_ino)
        return false;
    off_t at = lseek(in, 0, SEEK_CUR);
    return at >= 0 && at < i.st_size;
}
