// Picture text throughput on 64 MiB, against memcpy of the same size in the same run:
// as one picture, and as small pictures of 1 to 8 KiB, where each one's last part line
// weighs more.  Runs each benchmark five times and prints the medians' ratios to memcpy
// at the end.
#include "codec/PictureText.h"
#include "codec/PictureTextKernels.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// All the benchmarks share this size: the buffers and the small pictures' cut points are derived
// from it, and the throughput of each is counted against it, so the rates compare directly. The
// setup before each timing loop builds inputs and buffers, and only the loop's body is measured.
constexpr std::size_t Size = 64u << 20;

// Built on the first call and kept for the whole run. Each benchmark calls it before its timing
// loop, so filling it is not measured, and the fixed seed gives the same bytes every run.
const std::string& Input() {
    static const std::string bytes = [] {
        std::string s(Size, '\0');
        std::mt19937_64 rng(42);
        // Writes whole 8-byte words only; Size is a multiple of 8, so no zero tail is left.
        for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
            std::uint64_t v = rng();
            std::memcpy(&s[i], &v, 8);
        }
        return s;
    }();
    return bytes;
}

void Memcpy(benchmark::State& state) {
    const std::string& in = Input();
    std::vector<char> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        // This and the clobber below make the compiler treat the output as used, so it cannot drop
        // the copy as dead work.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The library turns this into the bytes_per_second counter, which RatioReporter reads by that
    // name.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Encode(benchmark::State& state, tessera::CodecKernel kernel) {
    const std::string& in = Input();
    std::vector<char> out(tessera::EncodedLength(in.size()));
    for (auto _ : state) {
        tessera::EncodeBytesWith(kernel, reinterpret_cast<const unsigned char*>(in.data()), in.size(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Decode(benchmark::State& state, tessera::CodecKernel kernel) {
    // Decoding is measured by the bytes it gives, like encoding by the bytes it takes.
    const std::string text = tessera::EncodeText(Input());
    // DecodeBytesWith is told no output size, so the buffer has to be large enough beforehand.
    std::vector<unsigned char> out(tessera::DecodedCapacity(text.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessera::DecodeBytesWith(kernel, text.data(), text.size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

// The 64 MiB cut into pictures of 1 to 8 KiB: where each one starts, and the end.
const std::vector<std::size_t>& SmallPictures() {
    // Each step is 1024 plus 0 to 7168, so 1024 to 8192 bytes. The last is cut at Size and may be
    // shorter: from Size - 100 the next entry is Size, a picture of 100 bytes. Picture i spans
    // at[i] to at[i + 1], so there is one entry more than pictures.
    static const std::vector<std::size_t> starts = [] {
        std::vector<std::size_t> at{0};
        std::mt19937_64 rng(7);
        while (at.back() < Size) at.push_back(std::min(Size, at.back() + 1024 + rng() % 7169));
        return at;
    }();
    return starts;
}

void EncodeSmall(benchmark::State& state, tessera::CodecKernel kernel) {
    const auto* in = reinterpret_cast<const unsigned char*>(Input().data());
    const std::vector<std::size_t>& at = SmallPictures();
    // Pictures encoded apart each round up at their own end, so together they can need more than
    // EncodedLength(Size); the 8 characters per entry are for that.
    std::vector<char> out(tessera::EncodedLength(Size) + at.size() * 8);
    for (auto _ : state) {
        char* o = out.data();
        for (std::size_t i = 0; i + 1 < at.size(); ++i) {
            tessera::EncodeBytesWith(kernel, in + at[i], at[i + 1] - at[i], o);
            // The texts lie back to back, which relies on EncodedLength matching what the kernel
            // wrote.
            o += tessera::EncodedLength(at[i + 1] - at[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

void DecodeSmall(benchmark::State& state, tessera::CodecKernel kernel) {
    const std::vector<std::size_t>& at = SmallPictures();
    // Encoded ahead of the loop, so that only decoding is timed.
    std::vector<std::string> texts;
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
        texts.push_back(tessera::EncodeText(Input().substr(at[i], at[i + 1] - at[i])));
    std::vector<unsigned char> out(Size + at.size() * 32);
    for (auto _ : state) {
        unsigned char* o = out.data();
        // The returned count places the next picture directly after this one.
        for (const std::string& text : texts) o += tessera::DecodeBytesWith(kernel, text.data(), text.size(), o);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Size));
}

// Has to run before RunSpecifiedBenchmarks. The kernel follows the slash in each name, which keeps
// the kernels' rates apart in RatioReporter's map.
void RegisterCodecBenchmarks() {
    benchmark::RegisterBenchmark("Memcpy", Memcpy)->Unit(benchmark::kMillisecond);
    for (auto kernel : tessera::AvailableCodecKernels()) {
        std::string name = tessera::CodecKernelName(kernel);
        benchmark::RegisterBenchmark(("Encode/" + name).c_str(), Encode, kernel)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decode/" + name).c_str(), Decode, kernel)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("EncodeSmall/" + name).c_str(), EncodeSmall, kernel)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DecodeSmall/" + name).c_str(), DecodeSmall, kernel)
            ->Unit(benchmark::kMillisecond);
    }
}

// Keeps the medians' throughput so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Medians arrive as aggregate runs, which exist only when a benchmark is repeated. The key is
    // the name as registered, without the "_median" that the table shows.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_rate[run.run_name.function_name] = run.counters.at("bytes_per_second");
    }
    // Prints nothing without a median for Memcpy, as when a filter left it out. With memcpy at 10
    // GB/s, a rate of 5 GB/s shows as 0.50x.
    void PrintRatios() const {
        if (!m_rate.count("Memcpy")) return;
        double base = m_rate.at("Memcpy");
        std::printf("\nmedians: memcpy %.2f GB/s; the codec runs %s here\n", base / 1e9,
                    tessera::CodecKernelName(tessera::ChosenCodecKernel()));
        for (const auto& [name, rate] : m_rate)
            if (name != "Memcpy") std::printf("  %-16s %6.2f GB/s  %.2fx memcpy\n", name.c_str(), rate / 1e9, rate / base);
    }

private:
    // Sorted by name, so the ratios come in that order, not in the order of registration.
    std::map<std::string, double> m_rate;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    // Added last, so it overrides a repetition count given on the command line. The string must
    // outlive Initialize, as args holds only a pointer to it.
    args.push_back(repetitions.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RegisterCodecBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
}
