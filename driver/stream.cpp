#include "driver/stream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "driver/warning.h"

/*
 * A short write is not an error: the rest is offered again until the
 * system has taken every byte.  An interrupted write is retried.  Any other
 * failure ends the run at once, since bytes that did not reach their
 * destination cannot be made up for later.  When SIGPIPE is ignored a closed
 * pipe arrives here as EPIPE and is reported like any other failure.
 */
void Output::flush()
{
    if (sink) {
        sink->append(reinterpret_cast<const char *>(buf), len);
        if (flushSizes && len > 0)
            flushSizes->push_back(sink->size());
        len = 0;
        return;
    }
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            complain("write", errno);
            std::exit(1);
        }
        done += (std::size_t)n;
    }
    len = 0;
}

void Output::spill()
{
    while (len >= bufferSize) {
        std::size_t rest = len - bufferSize;
        len = bufferSize;
        flush();
        std::memmove(buf, buf + bufferSize, rest);
        len = rest;
    }
}

/*
 * Before waiting for input the output waiting in `flushFirst` is handed
 * over, so that with unbuffered output a reader downstream sees everything
 * the bytes read so far have produced.  A read error ends the input just as
 * the end of input does; the caller learns of it from `error` once the pass
 * is over and the output is complete.
 */
bool Input::refill()
{
    if (flushFirst)
        flushFirst->flush();
    pos = end = 0;
    if (ended)
        return false;
    if (fd < 0) {
        std::size_t n = memoryLeft < bufferSize ? memoryLeft : bufferSize;
        if (n == 0) {
            ended = true;
            return false;
        }
        std::memcpy(buf, memory, n);
        memory += n;
        memoryLeft -= n;
        end = n;
        return true;
    }
    for (;;) {
        ssize_t n = read(fd, buf, bufferSize);
        if (n > 0) {
            end = (std::size_t)n;
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        ended = true;
        return false;
    }
}
