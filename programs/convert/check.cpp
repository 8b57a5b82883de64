// The checks behind test: the inspection library's for BINI files, the
// library's unscrambling for scrambled ones, the packer's for text INI.
#include "convert/check.h"

#include "convert/file_kind.h"
#include "convert/pack_notes.h"
#include "convert/plan.h"
#include "convert/results.h"
#include "convert/shown_text.h"
#include "os/last_error.h"

#include "bini/inspect.h"
#include "frame/byte_io.h"
#include "frame/file_io.h"
#include "inicodec.h"
#include "pack/packer.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace inicodec_cli {
namespace {

// Where the unscrambled text of a checked file goes: written to, never stored.
#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

enum class Checked { ok, warned, skipped, failed };

// The packer's output for a text checked with --ini: counted, and kept in
// memory only where a summary of it is wanted (-v). Nothing may throw
// through the packer: a failed allocation fails the write.
class PackedBytes final : public inicodec::ByteSink {
public:
    explicit PackedBytes(bool keep) : keep_(keep) {}

    bool write(const std::uint8_t* src, std::size_t count) override {
        size_ += count;
        if (!keep_) return true;
        try {
            bytes_.insert(bytes_.end(), src, src + count);
        } catch (const std::bad_alloc&) {
            out_of_memory_ = true;
            return false;
        }
        return true;
    }

    std::uint64_t size() const { return size_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    bool out_of_memory() const { return out_of_memory_; }

private:
    bool keep_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> bytes_;
    bool out_of_memory_ = false;
};

std::string counted(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "1 section, 4 entries, 6 strings, 85 bytes": what a BINI file holds.
std::string describe(const inicodec::BiniSummary& summary) {
    return counted(summary.sections, "section", "sections") + ", " + counted(summary.entries, "entry", "entries") +
           ", " + counted(summary.stored_strings, "string", "strings") + ", " +
           counted(summary.file_size, "byte", "bytes");
}

class FileCheck {
public:
    FileCheck(const Options& options, const Job& job, const LibraryExports& exports)
        : options_(options), job_(job), exports_(exports) {
        shown_ = shown_path(shown_input(job));
    }

    Checked run() {
        // test checks, and converts nothing: its own words for -r.
        if (job_.refusal == kIsFolder) return fail("is a folder (add -r to check the files in it)");
        if (job_.refusal != INICODEC_OK) {
            const Tally tally = outcome_tally(job_.refusal, false);
            // Skipped files are listed with -v, as the conversions list them.
            const bool shown = tally == Tally::failed || verbose();
            const std::string detail = job_.error ? " (" + job_.error.message() + ")" : "";
            if (shown) tell(outcome_text(job_.refusal) + detail + (tally == Tally::failed ? "" : " (skipped)"));
            return tally == Tally::failed ? Checked::failed : Checked::skipped;
        }
        clear_system_error();
        if (!file_.open(job_.input.c_str())) return fail_with_reason(outcome_text(INICODEC_INPUT_ERROR));
        const Decision decision = decide(options_.verb, file_);
        switch (decision.operation) {
            case Operation::bini_to_text:
                return check_bini();
            case Operation::unscramble:
                return check_scrambled();
            case Operation::none:
            case Operation::bini_to_json:  // with --json only, which test does not take
            case Operation::pack_json:
                break;
            case Operation::scramble:
            case Operation::pack:
                return check_text();
        }
        if (decision.outcome == INICODEC_INPUT_ERROR) return fail_with_reason(outcome_text(INICODEC_INPUT_ERROR));
        if (!options_.test_text) {
            // Files found in a folder need not be data; a file named must be.
            const std::string message = outcome_text(decision.outcome);
            if (job_.named) return fail(message + " (add --ini to check it as text INI)");
            if (verbose()) tell(message + " (skipped; --ini checks text INI files)");
            return Checked::skipped;
        }
        return check_text();
    }

private:
    bool quiet() const { return options_.verbosity == Verbosity::quiet; }
    bool verbose() const { return options_.verbosity == Verbosity::verbose; }

    void tell(const std::string& message) const {
        std::fflush(stdout);
        std::fprintf(stderr, "%s%s: %s\n", kMessagePrefix, shown_.c_str(), message.c_str());
    }

    Checked fail(const std::string& message) const {
        tell(message);
        return Checked::failed;
    }

    // With the system's reason, taken at once.
    Checked fail_with_reason(const std::string& message) const {
        const std::error_code error = last_system_error();
        return fail(error ? message + " (" + error.message() + ")" : message);
    }

    Checked passed(const std::string& what) const {
        if (verbose()) std::printf("%s: ok (%s)\n", shown_.c_str(), what.c_str());
        return Checked::ok;
    }

    // Walked to the end as BINIToFile reads it; a fault is told with its
    // cause, place and byte.
    Checked check_bini() {
        inicodec::BiniSummary summary;
        inicodec::BiniFault fault;
        if (inicodec::check_bini(file_, summary, fault) == INICODEC_OK) return passed("BINI: " + describe(summary));
        char sentence[inicodec::kFaultTextSize];
        inicodec::describe_bini_fault(fault, sentence);
        return fail(sentence);
    }

    // Unscrambling reads every byte and refuses none: what can fail is the
    // reading. The library does it, as decode would, into the null device.
    Checked check_scrambled() {
        std::uint64_t size = 0;
        file_.size(size);
        clear_system_error();
        const std::int32_t result = exports_.char_to_file(job_.input.c_str(), kNullDevice);
        if (result == INICODEC_OK) return passed("scrambled text: " + counted(size, "byte", "bytes"));
        return fail_with_reason(outcome_text(result));
    }

    // Packed as ini2bini packs it, into memory; its warnings told as ini2bini tells them.
    Checked check_text() {
        std::uint64_t size = 0;
        file_.size(size);
        PackNotes notes(options_.verbosity);
        PackedBytes packed(verbose());
        const inicodec::PackOptions pack = pack_options_of(options_);
        clear_system_error();
        std::int32_t result = inicodec::pack_text(file_, packed, &PackNotes::listen, &notes, pack);
        if (packed.out_of_memory()) result = INICODEC_OUT_OF_MEMORY;
        std::vector<std::string> warnings;
        std::string failure;
        notes.take(warnings, failure);
        for (const std::string& warning : warnings) tell(warning);
        if (result == inicodec::kTextNotPackable && !failure.empty()) return fail(failure);
        if (result != INICODEC_OK) { return fail_with_reason(outcome_text(result)); }
        const Checked ok = notes.had_warnings() ? Checked::warned : Checked::ok;
        if (!verbose()) return ok;
        inicodec::MemorySource bini(packed.bytes().data(), packed.bytes().size());
        inicodec::BiniSummary summary;
        inicodec::BiniFault fault;
        inicodec::check_bini(bini, summary, fault);
        summary.file_size = size;
        passed("text INI: " + describe(summary) + "; " + counted(packed.size(), "byte", "bytes") + " as BINI");
        return ok;
    }

    const Options& options_;
    const Job& job_;
    const LibraryExports& exports_;
    std::string shown_;
    inicodec::InputFile file_;
};

}  // namespace

int check_files(const Options& options, const LibraryExports& exports) {
    std::vector<std::string> removed_temporaries;  // none: a test removes nothing
    const std::vector<Job> jobs = plan_jobs(options, removed_temporaries);
    std::size_t ok = 0;
    std::size_t warned = 0;  // of those ok, the texts that had warnings
    std::size_t skipped = 0;
    std::size_t failed = 0;
    for (const Job& job : jobs) {
        switch (FileCheck(options, job, exports).run()) {
            case Checked::ok:
                ++ok;
                break;
            case Checked::warned:
                ++ok;
                ++warned;
                break;
            case Checked::skipped:
                ++skipped;
                break;
            case Checked::failed:
                ++failed;
                break;
        }
    }
    const bool many = jobs.size() > 1 || options.recursive;
    if (many && options.verbosity != Verbosity::quiet) {
        std::fflush(stdout);
        const std::string ok_count = std::to_string(ok) + " ok" + with_warnings(warned);
        if (skipped == 0) {
            std::fprintf(stderr, "%s%s, %zu failed\n", kMessagePrefix, ok_count.c_str(), failed);
        } else {
            std::fprintf(stderr, "%s%s, %zu skipped, %zu failed\n", kMessagePrefix, ok_count.c_str(), skipped, failed);
        }
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace inicodec_cli
