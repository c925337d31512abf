// libFuzzer target of the programs' own pass, in process: the pipelined
// pass of the driver, on inputs of several blocks, against its serial pass.
// The first seven bytes are the settings:
//   byte 0    the conversion (its low two bits); bit 2: fold; bit 3:
//             literal tildes (the encoders); bit 4: the input comes through
//             a pipe, in pieces with pauses between, instead of a file;
//             bit 5: the same conversion with UTF-8 in place of GB or Big5
//   byte 1    the fold length, 7 + the byte
//   byte 2    the kernel, by its place in `kernels` (the fastest where
//             this machine does not run it)
//   byte 3    the number of workers, 2 + the byte modulo 9
//   byte 4    the input's length: half a block and byte 4 sixty-fourths
//             of one, up to some 4.5 blocks
//   byte 5    a failure of the pass's acquisitions, by pipelineFault, by
//             the byte modulo 8: none for 0 to 4, 5 the ring, 6 a
//             converter, 7 a thread
//   byte 6    which acquisition of its kind fails, from 0, and the seed of
//             the pieces of a pipe
// and the rest is the text that the input is made of: pieces of it, at
// random places and of random lengths, with a random byte now and then,
// up to the length of byte 4 (random bytes alone where the text is empty).
// The pipelined pass must give the serial pass's bytes and report; anything
// else aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "driver/pipeline.h"
#include "driver/stream.h"
#include "hzp.h"

namespace {

const char *const kernels[] = {"reference", "portable", "sse2", "avx2", "avx512", nullptr};

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A small generator of the input's pieces, fixed by its seed.
struct Random {
    std::uint64_t state;
    std::uint32_t next()
    {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return (std::uint32_t)(state >> 33);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

std::string inputOf(const std::uint8_t *text, std::size_t length, std::size_t size, Random &random)
{
    std::string input;
    input.reserve(size + 256);
    while (input.size() < size) {
        if (length == 0 || random.below(16) == 0) {
            input += (char)random.next();
            continue;
        }
        const std::size_t from = random.below(length);
        input.append((const char *)text + from, 1 + random.below(length - from));
    }
    input.resize(size);
    return input;
}

// A temporary file holding `bytes`, read from its start.
int fileOf(const std::string &bytes)
{
    std::FILE *f = std::tmpfile();
    if (f == nullptr)
        fail("no temporary file");
    const int fd = dup(fileno(f));
    std::fclose(f);
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
        fail("cannot write a temporary file");
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string contentsOf(int fd)
{
    std::string r;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        r.append(buf, (std::size_t)n);
    return r;
}

struct Passed {
    std::string out;
    hzp_report report;
};

// The input on `fd` converted by the serial pass, or by the pipelined pass
// on `workers` when that is not 0.
Passed passOf(int fd, int conversion, const hzp_options &options, unsigned workers)
{
    static Input in(-1);
    static Output out(-1);
    in.fd = fd;
    in.len = 0;
    in.error = 0;
    out.fd = fileOf("");
    out.len = 0;
    hzp_converter *c;
    if (hzp_open(&c, conversion, &options) != HZP_OK)
        fail("hzp_open failed");
    Passed r;
    if (workers == 0) {
        pass(c, in, out);
        hzp_get_report(c, &r.report);
    } else {
        pipelinedPass(c, conversion, options, workers, in, out, r.report);
    }
    out.flush();
    hzp_close(c);
    r.out = contentsOf(out.fd);
    close(out.fd);
    if (in.error != 0)
        fail("read error");
    return r;
}

// The failure that byte 5 and 6 ask for, and how often each kind of
// acquisition was asked about in this run.
int faultKind = -1, faultAt = 0, asked[3];

bool failing(Acquisition what)
{
    return (int)what == faultKind && asked[(int)what]++ == faultAt;
}

// Writes `input` to `fd` in pieces of up to some 200 KiB, with pauses of
// up to 2 ms between some of them, and closes it.
void feed(int fd, const std::string &input, Random random)
{
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t n = std::min(input.size() - at, 1 + random.below(200 * 1024));
        if (write(fd, input.data() + at, n) != (ssize_t)n)
            fail("cannot feed the pipe");
        at += n;
        if (random.below(3) == 0)
            usleep((useconds_t)random.below(2000));
    }
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 7)
        return 0;
    const int conversion = ((data[0] & 32) ? HZP_UTF8_TO_HZP_GB : HZP_GB_TO_HZP) + (data[0] & 3);
    const bool encoder = (data[0] & 3) < 2;
    hzp_options options;
    hzp_options_init(&options);
    options.fold = encoder && (data[0] & 4);
    options.max_line_length = encoder ? 7 + data[1] : 77;
    options.literal_tildes = encoder && (data[0] & 8);
    options.kernel = kernels[data[2] % 6];
    hzp_converter *probe;
    if (hzp_open(&probe, conversion, &options) == HZP_ERR_KERNEL)
        options.kernel = nullptr;
    else
        hzp_close(probe);
    const bool piped = data[0] & 16;
    const unsigned workers = 2 + data[3] % 9;
    Random random{(std::uint64_t)data[6] << 8 | data[4]};
    const std::string input = inputOf(data + 7, size - 7, blockSize / 2 + data[4] * blockSize / 64, random);

    const int file = fileOf(input);
    const Passed serial = passOf(file, conversion, options, 0);
    faultKind = data[5] % 8 < 5 ? -1 : data[5] % 8 - 5;
    faultAt = data[6] % (workers + 1);
    asked[0] = asked[1] = asked[2] = 0;
    pipelineFault = faultKind >= 0 ? failing : nullptr;
    lseek(file, 0, SEEK_SET);
    Passed pipelined;
    if (piped) {
        int fds[2];
        if (pipe(fds) != 0)
            fail("no pipe");
        std::thread feeder(feed, fds[1], std::cref(input), random);
        pipelined = passOf(fds[0], conversion, options, workers);
        feeder.join();
        close(fds[0]);
    } else {
        pipelined = passOf(file, conversion, options, workers);
    }
    pipelineFault = nullptr;
    close(file);
    if (pipelined.out != serial.out)
        fail("the pipelined pass wrote other bytes than the serial pass");
    if (pipelined.report.count != serial.report.count || pipelined.report.first != serial.report.first)
        fail("the pipelined pass reported otherwise than the serial pass");
    return 0;
}
