// The encoders on an in-memory buffer, one benchmark per mix, encoder and
// setting, in bytes of input per second; and the readers on each mix as its
// encoder writes it, in bytes of encoded input per second.  bench/README.md
// tells how to run it and the whole-process benchmark.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "decoder/bulk.h"
#include "decoder/decoder.h"
#include "encoder/bulk.h"
#include "encoder/filter.h"
#include "gb/gb.h"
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

// One pass of `run` over `input` per iteration, into output that keeps its
// room from one iteration to the next.
template <class Pass>
void timePasses(benchmark::State &state, Pass run, const std::string &input, std::size_t room)
{
    Ran r;
    r.text.reserve(room);
    for (auto _ : state) {
        runInto(r, run, input);
        benchmark::DoNotOptimize(r.text.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)input.size());
    state.counters["expansion"] = (double)r.text.size() / (double)input.size();
}

// One encoder pass per iteration with kernel `k`, folded at `maxlen` (0:
// not folded), with or without literal tildes.
template <class Variant>
void encode(benchmark::State &state, Kernel k, const std::string &mix, int maxlen, bool literal)
{
    EncoderSettings setting(maxlen, literal);
    const std::string &t = text(mix);
    timePasses(state, [k](Input &in, Output &out) { return encodeWith<Variant>(k, in, out); }, t, 4 * t.size());
}

// A mix as its encoder writes it, without folding.
const std::string &encoded(const std::string &mix)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(mix);
    if (it == made.end()) {
        const std::string &t = text(mix);
        std::string hzp = corpus::isBig5(mix) ? runOver(filter<Big5Variant>, t).text : runOver(filter<GbVariant>, t).text;
        it = made.emplace(mix, std::move(hzp)).first;
    }
    return it->second;
}

template <class Reader>
void read(benchmark::State &state, Kernel k, const std::string &mix)
{
    const std::string &t = encoded(mix);
    timePasses(state, [k](Input &in, Output &out) { return decodeWith<Reader>(k, in, out); }, t, t.size());
}

// Each mix with the variant that reads it, with every kernel this machine
// runs: plain, with "-t" (77) and with "-l", and read back.  The names are
// KERNEL/MIX/SETTING and KERNEL/read/MIX.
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
            for (Setting setting : {Setting{"plain", 0, false}, Setting{"t77", 77, false}, Setting{"l", 0, true}}) {
                const std::string name = kernel + "/" + mix + "/" + setting.name;
                benchmark::RegisterBenchmark(name.c_str(), big5 ? encode<Big5Variant> : encode<GbVariant>, k, mix,
                                             setting.maxlen, setting.literal);
            }
            const std::string name = kernel + "/read/" + mix;
            benchmark::RegisterBenchmark(name.c_str(), big5 ? read<Big5Reader> : read<GbReader>, k, mix);
        }
    }
    return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
