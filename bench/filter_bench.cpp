// The conversions of the library on in-memory buffers: each encoder on
// each mix and setting, in bytes of input per second, and the readers on
// each mix as its encoder writes it, in bytes of encoded input per second.
// Each is timed three ways: in one call of hzp_convert_buffer with room for
// all of its output; streamed through one converter with 4 KiB of output
// room at a time, as a caller with a small buffer would run it; and through
// a converter that stops at problems, with room for all of its output,
// called again after each stop, as a caller that handles each problem
// itself runs it (on these mixes, which hold none or few, the cost of
// converting in chunks that can be taken back).
// hzp_find_cut is timed on the same texts, block by block.
// bench/README.md tells how to run it and the whole-process benchmark.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "big5/big5_unicode.h"
#include "common/kernel.h"
#include "common/unicode.h"
#include "gb/gb2312_unicode.h"
#include "hzp.h"
#include "tests/run.h"

namespace {

constexpr std::size_t textSize = 8 << 20;

const std::string &text(const std::string &mix)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(mix);
    if (it == made.end())
        it = made.emplace(mix, corpus::make(mix, textSize)).first;
    return it->second;
}

// A mix as its encoder writes it, without folding.
const std::string &encoded(const std::string &mix)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(mix);
    if (it == made.end())
        it = made.emplace(mix, textOf(encoding(corpus::isBig5(mix)), text(mix))).first;
    return it->second;
}

/*
 * A mix as Unicode, for the encoders from Unicode: its GB2312 or Big5
 * characters decoded by the tables (which are Python's codecs'), as UTF-8
 * with `unitSize` 0, or as code units of 2 or 4 bytes, as Python holds a
 * str of Chinese text.
 */
const std::string &unicodeText(const std::string &mix, int unitSize)
{
    static std::map<std::pair<std::string, int>, std::string> made;
    auto it = made.find({mix, unitSize});
    if (it != made.end())
        return it->second;
    const std::string &bytes = text(mix);
    const bool big5 = corpus::isBig5(mix);
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i++) {
        const unsigned lead = (unsigned char)bytes[i];
        char32_t c = lead;
        if (big5 ? lead >= 0xA1 : lead >= 0x80) {
            const unsigned trail = (unsigned char)bytes[++i];
            if (big5) {
                const int plane = lead >= 0xC9 ? 1 : 0;
                const unsigned position = 157 * (lead - (plane ? 0xC9 : 0xA1)) + (trail >= 0xA1 ? trail - 0xA1 + 63 : trail - 0x40);
                c = big5Unicode[plane * 94 * 94 + position];
            } else {
                c = gbUnicode[(lead - 0xA1) * 94 + (trail - 0xA1)];
            }
        }
        unsigned char b[4];
        if (unitSize == 0) {
            out.append(reinterpret_cast<const char *>(b), (std::size_t)writeUtf8(c, b));
        } else {
            storeUnit(b, unitSize, c);
            out.append(reinterpret_cast<const char *>(b), (std::size_t)unitSize);
        }
    }
    return made.emplace(std::make_pair(mix, unitSize), out).first->second;
}

enum class Way { Buffer, Streamed, Stopping };

// One conversion of `input` per iteration, in one of the ways above, into
// output that keeps its room from one iteration to the next; a conversion
// with Unicode with the code units of `unitSize` (0: UTF-8).
void time(benchmark::State &state, const Conversion &setup, const std::string &input, Way way, int unitSize = 0)
{
    hzp_options o = optionsOf(setup);
    o.stop_at_problems = way == Way::Stopping;
    o.unit_size = unitSize;
    std::vector<unsigned char> out(hzp_max_output(setup.which, &o, input.size()));
    const auto *in = reinterpret_cast<const unsigned char *>(input.data());
    hzp_converter *c;
    if (hzp_open(&c, setup.which, &o) != HZP_OK) {
        state.SkipWithError("no converter");
        return;
    }
    std::size_t written = 0;
    long long stops = 0;
    for (auto _ : state) {
        if (way == Way::Buffer) {
            written = out.size();
            hzp_convert_buffer(setup.which, &o, in, input.size(), out.data(), &written, nullptr);
        } else {
            hzp_reset(c);
            const unsigned char *p = in;
            std::size_t left = input.size();
            const std::size_t most = way == Way::Streamed ? 4096 : out.size();
            written = 0;
            stops = 0;
            int r;
            do {
                unsigned char *o4 = out.data() + written;
                std::size_t room = most < out.size() - written ? most : out.size() - written;
                const std::size_t before = room;
                r = hzp_convert(c, &p, &left, &o4, &room, 1);
                written += before - room;
                stops += r == HZP_PROBLEM;
            } while (r == HZP_OUTPUT_FULL || r == HZP_PROBLEM);
        }
        benchmark::DoNotOptimize(out.data());
    }
    hzp_close(c);
    // Every run has the same counters, as the CSV reporter needs.
    state.counters["stops"] = (double)stops;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)input.size());
    state.counters["expansion"] = (double)written / (double)input.size();
    // The time of a byte of input, in seconds (shown as n for nanoseconds,
    // p for picoseconds).
    state.counters["per_byte"] = benchmark::Counter(
        (double)input.size(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// hzp_find_cut on each block of 1 MiB of the text in turn, as a pipelined
// pass cuts its blocks, in bytes of block per second.  The counter `cuts`
// is the share of the blocks that have one, and `tail` the mean length of
// text after the cut.
void timeCuts(benchmark::State &state, int conversion, const std::string &input)
{
    constexpr std::size_t block = 1 << 20;
    const auto *in = reinterpret_cast<const unsigned char *>(input.data());
    const std::size_t blocks = input.size() / block;
    std::size_t found = 0, tail = 0;
    for (auto _ : state) {
        found = tail = 0;
        for (std::size_t i = 0; i < blocks; i++) {
            std::size_t cut;
            hzp_find_cut(conversion, nullptr, in + i * block, block, &cut);
            benchmark::DoNotOptimize(cut);
            found += cut != 0;
            tail += cut != 0 ? block - cut : 0;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(blocks * block));
    state.counters["cuts"] = (double)found / (double)blocks;
    state.counters["tail"] = found != 0 ? (double)tail / (double)found : 0;
}

// Each mix with the conversions that take it, with every kernel this
// machine runs: plain, with "-t" (77) and with "-l", and read back; each in
// one call, streamed and stopping at problems.  The names are
// KERNEL/MIX/SETTING/WAY and KERNEL/read/MIX/WAY, WAY being "buffer", "4k"
// or "stops"; the readers to Unicode are KERNEL/read-utf8/MIX/WAY, and
// KERNEL/read-u2/MIX/buffer and KERNEL/read-u4/MIX/buffer for code units.
int registerAll()
{
    for (Kernel k : allKernels()) {
        if (!kernelRuns(k))
            continue;
        const std::string kernel = kernelName(k);
        for (const std::string &mix : corpus::mixes()) {
            const bool big5 = corpus::isBig5(mix);
            struct Setting {
                const char *name;
                int maxlen;
                bool literal;
            };
            for (Way way : {Way::Buffer, Way::Streamed, Way::Stopping}) {
                const std::string suffix = way == Way::Buffer ? "/buffer" : way == Way::Streamed ? "/4k" : "/stops";
                for (Setting setting : {Setting{"plain", 0, false}, Setting{"t77", 77, false}, Setting{"l", 0, true}}) {
                    const std::string name = kernel + "/" + mix + "/" + setting.name + suffix;
                    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
                        time(state, encoding(big5, setting.maxlen, setting.literal, k), text(mix), way);
                    });
                }
                const std::string name = kernel + "/read/" + mix + suffix;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
                    time(state, reading(big5, k), encoded(mix), way);
                });
                // The readers to Unicode on the same text: to UTF-8, and
                // to code units of 2 and 4 bytes in one call.
                const Conversion unicode{big5 ? HZP_HZP_BIG5_TO_UTF8 : HZP_HZP_GB_TO_UTF8, 0, false, k};
                for (int unit : {0, 2, 4}) {
                    if (unit != 0 && way != Way::Buffer)
                        continue;
                    const std::string to = unit == 0 ? "utf8" : unit == 2 ? "u2" : "u4";
                    const std::string unicodeName = kernel + "/read-" + to + "/" + mix + suffix;
                    benchmark::RegisterBenchmark(unicodeName.c_str(), [=](benchmark::State &state) {
                        time(state, unicode, encoded(mix), way, unit);
                    });
                }
            }
        }
    }
    return 0;
}

// The cuts of each mix for its encoder and, as the encoder writes it, for
// its reader; named cut/MIX/encode and cut/MIX/read.
int registerCuts()
{
    for (const std::string &mix : corpus::mixes()) {
        const bool big5 = corpus::isBig5(mix);
        benchmark::RegisterBenchmark(("cut/" + mix + "/encode").c_str(), [=](benchmark::State &state) {
            timeCuts(state, big5 ? HZP_BIG5_TO_HZP : HZP_GB_TO_HZP, text(mix));
        });
        benchmark::RegisterBenchmark(("cut/" + mix + "/read").c_str(), [=](benchmark::State &state) {
            timeCuts(state, big5 ? HZP_HZP_TO_BIG5 : HZP_HZP_TO_GB, encoded(mix));
        });
    }
    return 0;
}

// The encoders from Unicode on each mix as UTF-8 and as units of two
// bytes, with every kernel this machine runs, plain and with "-t" (77), in
// one call, streamed and stopping at problems; named
// KERNEL/utf8/MIX/SETTING/WAY and KERNEL/ucs2/MIX/SETTING/WAY, in bytes of
// Unicode input per second.  And the cut of each mix as UTF-8, named
// cut/utf8/MIX.
int registerUnicode()
{
    for (Kernel k : allKernels()) {
        if (!kernelRuns(k))
            continue;
        const std::string kernel = kernelName(k);
        for (const std::string &mix : corpus::mixes()) {
            const int conversion = corpus::isBig5(mix) ? HZP_UTF8_TO_HZP_BIG5 : HZP_UTF8_TO_HZP_GB;
            for (int unit : {0, 2}) {
                for (Way way : {Way::Buffer, Way::Streamed, Way::Stopping}) {
                    const std::string suffix = way == Way::Buffer ? "/buffer" : way == Way::Streamed ? "/4k" : "/stops";
                    for (int maxlen : {0, 77}) {
                        const std::string name = kernel + (unit == 0 ? "/utf8/" : "/ucs2/") + mix +
                                                 (maxlen ? "/t77" : "/plain") + suffix;
                        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
                            time(state, Conversion{conversion, maxlen, false, k, unit}, unicodeText(mix, unit), way);
                        });
                    }
                }
            }
        }
    }
    for (const std::string &mix : corpus::mixes()) {
        const int conversion = corpus::isBig5(mix) ? HZP_UTF8_TO_HZP_BIG5 : HZP_UTF8_TO_HZP_GB;
        benchmark::RegisterBenchmark(("cut/utf8/" + mix).c_str(), [=](benchmark::State &state) {
            timeCuts(state, conversion, unicodeText(mix, 0));
        });
    }
    return 0;
}

const int registered = registerAll() + registerCuts() + registerUnicode();

} // namespace

BENCHMARK_MAIN();
