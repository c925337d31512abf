// The encoders on an in-memory buffer, one benchmark per mix, encoder and
// setting, in bytes of input per second; and the readers on each mix as
// its encoder writes it, in bytes of encoded input per second.  Run build/bench/filter_bench; see
// the README's Performance section for the whole-process benchmark.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/corpus.h"
#include "big5/big5.h"
#include "decoder/bulk.h"
#include "decoder/decoder.h"
#include "decoder/readers.h"
#include "driver/settings.h"
#include "driver/stream.h"
#include "encoder/bulk.h"
#include "encoder/filter.h"
#include "encoder/gb.h"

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

template <class Variant, bool Bulk>
void encode(benchmark::State &state, const std::string &mix, int maxlen)
{
    const std::string &t = text(mix);
    termStyle = maxlen != 0;
    MAXLEN = maxlen != 0 ? maxlen : 77;
    std::string sink;
    sink.reserve(4 * t.size());
    for (auto _ : state) {
        sink.clear();
        Input in(t.data(), t.size());
        Output out(&sink);
        if (Bulk)
            bulkFilter<Variant>(in, out);
        else
            filter<Variant>(in, out);
        out.flush();
        benchmark::DoNotOptimize(sink.data());
    }
    termStyle = 0;
    MAXLEN = 77;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
    state.counters["expansion"] = (double)sink.size() / (double)t.size();
}

// A mix as its encoder writes it, without folding.
const std::string &encoded(const std::string &mix)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(mix);
    if (it == made.end()) {
        const std::string &t = text(mix);
        std::string hzp;
        Input in(t.data(), t.size());
        Output out(&hzp);
        if (corpus::isBig5(mix))
            bulkFilter<Big5Variant>(in, out);
        else
            bulkFilter<GbVariant>(in, out);
        out.flush();
        it = made.emplace(mix, std::move(hzp)).first;
    }
    return it->second;
}

template <class Reader, bool Bulk>
void read(benchmark::State &state, const std::string &mix)
{
    const std::string &t = encoded(mix);
    std::string sink;
    sink.reserve(t.size());
    for (auto _ : state) {
        sink.clear();
        Input in(t.data(), t.size());
        Output out(&sink);
        DecoderState s = Bulk ? bulkDecode<Reader>(in, out) : decode<Reader>(in, out);
        out.flush();
        benchmark::DoNotOptimize(s.malformed);
        benchmark::DoNotOptimize(sink.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)t.size());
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
