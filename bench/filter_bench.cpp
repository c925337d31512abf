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

template <class Variant, bool Bulk>
void encode(benchmark::State &state, const std::string &mix, int maxlen)
{
    EncoderSettings setting(maxlen);
    const std::string &t = text(mix);
    timePasses(state, Bulk ? bulkFilter<Variant> : filter<Variant>, t, 4 * t.size());
}

// A mix as its encoder writes it, without folding.
const std::string &encoded(const std::string &mix)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(mix);
    if (it == made.end()) {
        const std::string &t = text(mix);
        std::string hzp = corpus::isBig5(mix) ? runOver(bulkFilter<Big5Variant>, t).text
                                              : runOver(bulkFilter<GbVariant>, t).text;
        it = made.emplace(mix, std::move(hzp)).first;
    }
    return it->second;
}

template <class Reader, bool Bulk>
void read(benchmark::State &state, const std::string &mix)
{
    const std::string &t = encoded(mix);
    timePasses(state, Bulk ? bulkDecode<Reader> : decode<Reader>, t, t.size());
}

// Each mix with the variant that reads it: bulk and reference, plain and
// with "-t" (77), and read back.
int registerAll()
{
    for (const std::string &mix : corpus::mixes()) {
        bool big5 = corpus::isBig5(mix);
        for (int maxlen : {0, 77}) {
            std::string name = mix + (maxlen ? "/t77" : "/plain");
            if (big5) {
                benchmark::RegisterBenchmark(("bulk/" + name).c_str(), encode<Big5Variant, true>, mix, maxlen);
                benchmark::RegisterBenchmark(("reference/" + name).c_str(), encode<Big5Variant, false>, mix, maxlen);
            } else {
                benchmark::RegisterBenchmark(("bulk/" + name).c_str(), encode<GbVariant, true>, mix, maxlen);
                benchmark::RegisterBenchmark(("reference/" + name).c_str(), encode<GbVariant, false>, mix, maxlen);
            }
        }
        std::string name = "read/" + mix;
        if (big5) {
            benchmark::RegisterBenchmark(("bulk/" + name).c_str(), read<Big5Reader, true>, mix);
            benchmark::RegisterBenchmark(("reference/" + name).c_str(), read<Big5Reader, false>, mix);
        } else {
            benchmark::RegisterBenchmark(("bulk/" + name).c_str(), read<GbReader, true>, mix);
            benchmark::RegisterBenchmark(("reference/" + name).c_str(), read<GbReader, false>, mix);
        }
    }
    return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
