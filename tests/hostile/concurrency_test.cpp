// The three functions on many threads at once, each call with its own output
// and some sharing one input, as the thread rule allows: every output must
// match what the same call gives alone. Run under ThreadSanitizer as well.
#include "hostile_util.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using inicodec_test::bini_header;
using inicodec_test::Bytes;
using inicodec_test::Conversion;
using inicodec_test::entry_record;
using inicodec_test::read_file;
using inicodec_test::section_record;
using inicodec_test::TempDir;
using inicodec_test::value_record;
using inicodec_test::write_file;

constexpr unsigned kThreads = 8;
constexpr unsigned kRounds = 3;

// Some 100 KB of records, different for every seed, with names and strings
// shared through the block: enough to refill every stream buffer.
Bytes make_bini(unsigned seed) {
    Bytes strings;
    auto add_string = [&strings](const std::string& text) {
        const auto offset = static_cast<unsigned>(strings.size());
        strings += text;
        strings += '\0';
        return offset;
    };
    const unsigned section_name = add_string("section " + std::to_string(seed));
    const unsigned entry_name = add_string("entry");
    const unsigned text_value = add_string("text\nwith a line end");
    Bytes records;
    for (unsigned s = 0; s < 20; ++s) {
        records += section_record(section_name, 100);
        for (unsigned e = 0; e < 100; ++e) {
            records += entry_record(entry_name, 10);
            for (std::uint32_t v = 0; v < 10; ++v) {
                const std::uint32_t datum = seed * 100003u + s * 1009u + e * 17u + v;
                records += v % 3 == 0   ? value_record(1, datum)
                           : v % 3 == 1 ? value_record(2, datum * 2654435761u)
                                        : value_record(3, text_value);
            }
        }
    }
    return bini_header(static_cast<std::uint32_t>(12 + records.size())) + records + strings;
}

// Odd threads get texts over a megabyte, so that their outputs are written
// behind by the library's second thread.
Bytes make_text(unsigned seed) {
    Bytes text;
    const unsigned lines = seed % 2 == 0 ? 4000 : 50000;
    for (unsigned line = 0; line < lines; ++line) {
        text += "thread " + std::to_string(seed) + ", line " + std::to_string(line);
        text += line % 5 == 0 ? "\n" : "\r\n";
    }
    return text;
}

// One call a thread makes every round, with what it must produce.
struct Call {
    Conversion convert;
    std::string input;
    std::string output;
    Bytes expected;
};

TEST(Concurrency, ManyThreadsGiveTheOutputsOfCallsMadeAlone) {
    TempDir dir;
    const std::string shared_bini = dir / "shared.bini";
    write_file(shared_bini, make_bini(kThreads));

    // Each thread's calls, their expected outputs taken from a lone run.
    std::vector<std::vector<Call>> calls(kThreads);
    for (unsigned t = 0; t < kThreads; ++t) {
        const std::string own = dir / ("t" + std::to_string(t));
        write_file(own + ".bini", make_bini(t));
        write_file(own + ".txt", make_text(t));
        ASSERT_EQ(FileToChar((own + ".txt").c_str(), (own + ".kvs").c_str()), INICODEC_OK);
        calls[t] = {{BINIToFile, own + ".bini", own + ".ini", {}},
                    {BINIToFile, shared_bini, own + ".shared.ini", {}},
                    {FileToChar, own + ".txt", own + ".out.kvs", {}},
                    {CharToFile, own + ".kvs", own + ".out.txt", {}}};
        for (Call& call : calls[t]) {
            ASSERT_EQ(call.convert(call.input.c_str(), call.output.c_str()), INICODEC_OK);
            call.expected = read_file(call.output);
        }
    }

    std::atomic<unsigned> waiting{kThreads};
    std::array<unsigned, kThreads> failures{};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Start together, so that the calls overlap.
            waiting.fetch_sub(1);
            while (waiting.load() != 0) std::this_thread::yield();
            for (unsigned round = 0; round < kRounds; ++round) {
                for (const Call& call : calls[t]) {
                    if (call.convert(call.input.c_str(), call.output.c_str()) != INICODEC_OK ||
                        read_file(call.output) != call.expected) {
                        ++failures[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0u) << "thread " << t;
}

}  // namespace
