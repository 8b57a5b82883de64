// Inner-loop benchmarks on in-memory streams: text-mode reading and writing,
// scrambling both ways, the scramblability check, BINI conversion and number
// formatting and reading back, each reporting bytes of input per second.
#include "bini/bini.h"
#include "bini/number_format.h"
#include "data_gen.h"
#include "frame/streams.h"
#include "memory_bytes.h"
#include "pack/number_parse.h"
#include "scramble/scramble.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using inicodec::MemorySource;

// Counts and drops what it is given: the sink costs nothing measurable.
class NullSink final : public inicodec::ByteSink {
public:
    // Reports success for each call and never looks at the data, so a conversion writing here runs
    // to its end and pays only for an addition.
    bool write(const std::uint8_t*, std::size_t count) override {
        written += count;
        return true;
    }
    std::uint64_t written = 0;
};

// Sizes asked of the generators: 8u << 20 is 8,388,608 bytes and 4u << 20 is 4,194,304. The rates
// are worked out from the size of the vector actually made, not from these.
constexpr std::uint64_t kTextSize = 8u << 20;
constexpr std::uint64_t kBiniSize = 4u << 20;

// Built on the first call and kept for the whole run, so the benchmarks that share it read the
// same bytes. The fixed seed 7 goes to the generator. Callers fetch it before their timed loop,
// which keeps the generation out of the measurement.
const std::vector<std::uint8_t>& plain_text() {
    static const std::vector<std::uint8_t> bytes = [] {
        inicodec_test::VectorOutput out;
        inicodec_test::generate_text(out, kTextSize, 7);
        return out.bytes;
    }();
    return bytes;
}

// Derived from plain_text() with the configured key, the same key mask_text() passes on, so
// unscrambling gets input that matches it.
const std::vector<std::uint8_t>& scrambled_text() {
    static const std::vector<std::uint8_t> bytes = [] {
        MemorySource source(plain_text().data(), plain_text().size());
        inicodec::TextReader reader(source);
        inicodec_test::MemorySink sink;
        inicodec::TextWriter writer(sink);
        inicodec::scramble_text(reader, writer, inicodec::configured_scramble_key());
        // Has to come before the sink's bytes are copied out, or text still held by the writer
        // would be missing.
        writer.flush();
        return sink.bytes;
    }();
    return bytes;
}

const std::vector<std::uint8_t>& bini_file() {
    static const std::vector<std::uint8_t> bytes = [] {
        inicodec_test::VectorOutput out;
        inicodec_test::generate_bini(out, kBiniSize, 7);
        return out.bytes;
    }();
    return bytes;
}

// Call it after the timed loop, when iterations() holds the final count. With 100 iterations over
// 8,388,608 bytes it reports 838,860,800 bytes.
void set_bytes(benchmark::State& state, std::size_t per_iteration) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(per_iteration));
}

void BM_TextReaderFold(benchmark::State& state) {
    const auto& text = plain_text();
    for (auto _ : state) {
        // Source and reader are made anew in each iteration, since one pass uses them up.
        MemorySource source(text.data(), text.size());
        inicodec::TextReader reader(source);
        std::size_t delivered = 0;
        // A chunk of size zero marks the end. The sum gives the loop a result that the compiler
        // must keep.
        for (auto chunk = reader.next(); chunk.size != 0; chunk = reader.next()) delivered += chunk.size;
        benchmark::DoNotOptimize(delivered);
    }
    set_bytes(state, text.size());
}
BENCHMARK(BM_TextReaderFold);

void BM_TextWriterExpand(benchmark::State& state) {
    // LF text in, CR LF out: the writer's whole job.
    std::vector<std::uint8_t> lf_text;
    // Drops every CR, not only those before LF, and does so before timing starts. The rate below
    // therefore counts the shorter LF text, not the expanded output.
    for (std::uint8_t byte : plain_text()) {
        if (byte != '\r') lf_text.push_back(byte);
    }
    for (auto _ : state) {
        NullSink sink;
        inicodec::TextWriter writer(sink);
        writer.write(lf_text.data(), lf_text.size());
        // Flushed inside the loop so that the cost of the last bytes is timed too.
        writer.flush();
        benchmark::DoNotOptimize(sink.written);
    }
    set_bytes(state, lf_text.size());
}
BENCHMARK(BM_TextWriterExpand);

void BM_CheckScramblable(benchmark::State& state) {
    const auto& text = plain_text();
    const auto key = inicodec::configured_scramble_key();
    for (auto _ : state) {
        MemorySource source(text.data(), text.size());
        benchmark::DoNotOptimize(inicodec::check_scramblable(source, key));
    }
    set_bytes(state, text.size());
}
BENCHMARK(BM_CheckScramblable);

// Scrambling and unscrambling share their shape: text in, masked text out.
using MaskText = std::int32_t (*)(inicodec::TextReader&, inicodec::TextWriter&, const inicodec::ScrambleKey&);

// The key is fetched once, outside the loop; source, reader, sink and writer are new for each
// pass.
void mask_text(benchmark::State& state, const std::vector<std::uint8_t>& text, MaskText convert) {
    const auto key = inicodec::configured_scramble_key();
    for (auto _ : state) {
        MemorySource source(text.data(), text.size());
        inicodec::TextReader reader(source);
        NullSink sink;
        inicodec::TextWriter writer(sink);
        benchmark::DoNotOptimize(convert(reader, writer, key));
        writer.flush();
    }
    set_bytes(state, text.size());
}

void BM_ScrambleText(benchmark::State& state) { mask_text(state, plain_text(), inicodec::scramble_text); }
BENCHMARK(BM_ScrambleText);

// The argument is evaluated before mask_text() starts, so preparing the scrambled text is not
// timed.
void BM_UnscrambleText(benchmark::State& state) { mask_text(state, scrambled_text(), inicodec::unscramble_text); }
BENCHMARK(BM_UnscrambleText);

void BM_ConvertBini(benchmark::State& state) {
    const auto& file = bini_file();
    for (auto _ : state) {
        MemorySource source(file.data(), file.size());
        NullSink sink;
        benchmark::DoNotOptimize(inicodec::convert_bini(source, sink));
    }
    // Counts the BINI bytes read, not the text produced.
    set_bytes(state, file.size());
}
BENCHMARK(BM_ConvertBini);

// Number formatting alone, over values shaped like those in BINI files.
template <typename Value, std::size_t (*Format)(Value, char*)>
void format_numbers(benchmark::State& state, const std::vector<Value>& values) {
    char text[inicodec::kMaxNumberText];
    for (auto _ : state) {
        std::size_t total = 0;
        // Each call overwrites the same buffer; adding up the returned lengths keeps every call's
        // result in use.
        for (Value v : values) total += Format(v, text);
        benchmark::DoNotOptimize(total);
    }
    // Counts numbers, not bytes: one iteration formats the whole vector.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

void BM_FormatInt(benchmark::State& state) {
    inicodec_test::Random random(3);
    std::vector<std::int32_t> values(4096);
    // A draw below 7 out of 10 gives a small number under 1000; otherwise the value is a full
    // next() cast to 32 bits.
    for (auto& v : values) v = static_cast<std::int32_t>(random.below(10) < 7 ? random.below(1000) : random.next());
    format_numbers<std::int32_t, inicodec::format_int>(state, values);
}
BENCHMARK(BM_FormatInt);

void BM_FormatFloat(benchmark::State& state) {
    inicodec_test::Random random(3);
    std::vector<float> values(4096);
    for (auto& v : values) {
        // Two shapes: tenths shifted down by 10000, where a draw of 123456 gives about 2345.6, and
        // millionths, where 250000 gives 0.25.
        v = random.below(2) ? static_cast<float>(random.below(200000)) / 10.0f - 10000.0f
                            : static_cast<float>(random.below(1000000)) / 1000000.0f;
    }
    format_numbers<float, inicodec::format_float>(state, values);
}
BENCHMARK(BM_FormatFloat);

// Typing float texts as the packer reads them back, over floats shaped as
// the data generator writes them.
void BM_TypeFloatText(benchmark::State& state) {
    inicodec_test::Random random(3);
    std::vector<std::string> texts(4096);
    for (std::string& text : texts) {
        char formatted[inicodec::kMaxNumberText];
        // format_float fills the buffer and returns the length before assign runs, so the text
        // needs no terminating NUL.
        text.assign(formatted, inicodec::format_float(inicodec_test::generated_float(random), formatted));
    }
    for (auto _ : state) {
        std::uint32_t total = 0;
        for (const std::string& text : texts) {
            // The sum is unsigned, so it may wrap; it only keeps the parsed values in use.
            total += inicodec::type_value(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()).datum;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_TypeFloatText);

}  // namespace

// Defines main(), which runs the benchmarks registered above, so it stands outside the unnamed
// namespace.
BENCHMARK_MAIN();
