// The lookups behind get: a walk of the records for the names, the
// inspection library's lookup for the values, and for a text the BINI the
// packer makes of it, in a private temporary file.
#include "convert/get.h"

#include "convert/file_kind.h"
#include "convert/pack_notes.h"
#include "convert/results.h"
#include "convert/shown_text.h"
#include "os/last_error.h"
#include "os/spelling.h"
#include "os/standard_streams.h"

#include "bini/inspect.h"
#include "bini/record_walk.h"
#include "frame/file_io.h"
#include "inicodec.h"
#include "pack/packer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace inicodec_cli {
namespace {

constexpr int kFound = 0;
constexpr int kNotFound = 1;

const std::uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool same(const inicodec::BlockString& stored, const std::string& wanted) {
    return stored.size == wanted.size() &&
           (stored.size == 0 || std::memcmp(stored.bytes, wanted.data(), stored.size) == 0);
}

void print_line(const std::uint8_t* bytes, std::size_t size) {
    if (size != 0) std::fwrite(bytes, 1, size, stdout);
    std::fputc('\n', stdout);
}

class Query {
public:
    Query(const Options& options, const LibraryExports& exports)
        : options_(options), exports_(exports), shown_(shown_path(options.inputs.front())) {}

    int run() {
        inicodec::ByteSource* bini = open_as_bini();
        if (bini == nullptr) return kNotFound;
        switch (options_.names_given) {
            case 0:
                return list_sections(*bini);
            case 1:
                return list_entries(*bini);
            default:
                break;
        }
        return print_values(*bini);
    }

private:
    int tell(const std::string& message) const {
        std::fprintf(stderr, "%s%s: %s\n", kMessagePrefix, shown_.c_str(), message.c_str());
        return kNotFound;
    }

    int tell_with_reason(std::int32_t result) const {
        const std::error_code error = last_system_error();
        const std::string text = outcome_text(result);
        return tell(error ? text + " (" + error.message() + ")" : text);
    }

    int tell_fault(const inicodec::BiniFault& fault) const {
        char sentence[inicodec::kFaultTextSize];
        inicodec::describe_bini_fault(fault, sentence);
        return tell(sentence);
    }

    // The file itself when it is BINI; otherwise the BINI that ini2bini
    // makes of its text (a scrambled file's unscrambled first). Null, after
    // telling why, when there is none.
    inicodec::ByteSource* open_as_bini() {
        const std::string& path = options_.inputs.front();
        std::error_code error;
        // Opened, a folder reads as nothing at all: said as a folder.
        if (std::filesystem::is_directory(native_path(path), error)) return tell("is a folder"), nullptr;
        clear_system_error();
        if (!file_.open(path.c_str())) return tell_with_reason(INICODEC_INPUT_ERROR), nullptr;
        const Decision decision = decide(options_.verb, file_);
        if (decision.operation == Operation::bini_to_text) return &file_;
        std::string text = path;
        if (decision.operation == Operation::unscramble) {
            if (!plain_.create()) return tell_with_reason(kTemporaryFailed), nullptr;
            clear_system_error();
            const std::int32_t result = exports_.char_to_file(path.c_str(), plain_.path().c_str());
            if (result != INICODEC_OK) return tell_with_reason(result), nullptr;
            text = plain_.path();
        } else if (decision.outcome != kNotBiniOrScrambled) {
            return tell_with_reason(decision.outcome), nullptr;
        }
        // Its warnings are ini2bini's to tell: get answers only.
        PackNotes notes(Verbosity::quiet);
        const inicodec::PackOptions pack = pack_options_of(options_);
        if (!packed_.create()) return tell_with_reason(kTemporaryFailed), nullptr;
        clear_system_error();
        const std::int32_t result =
            inicodec::pack_text_file(text.c_str(), packed_.path().c_str(), &PackNotes::listen, &notes, pack);
        std::vector<std::string> warnings;
        std::string failure;
        notes.take(warnings, failure);
        if (result == inicodec::kTextNotPackable && !failure.empty()) return tell(failure), nullptr;
        if (result != INICODEC_OK) return tell_with_reason(result), nullptr;
        if (!packed_file_.open(packed_.path().c_str())) return tell_with_reason(INICODEC_INPUT_ERROR), nullptr;
        return &packed_file_;
    }

    // The names are printed once the whole file is known to be whole.
    int print_names(const inicodec::BiniWalk& walk, const std::vector<std::uint32_t>& names) const {
        for (const std::uint32_t name : names) {
            const inicodec::BlockString text = walk.string_at(name);
            print_line(text.bytes, text.size);
        }
        return finish();
    }

    int list_sections(inicodec::ByteSource& bini) const {
        inicodec::BiniWalk walk(bini);
        if (walk.open() != INICODEC_OK) return tell_fault(walk.fault());
        std::vector<std::uint32_t> names;
        inicodec::BiniRecord record;
        while (walk.next(record) == inicodec::BiniWalk::Step::kRecord) {
            if (record.kind == inicodec::BiniPlace::kSection) names.push_back(record.name);
        }
        if (walk.result() != INICODEC_OK) return tell_fault(walk.fault());
        return print_names(walk, names);
    }

    // The entries of the last section of the name (of every one, --all).
    int list_entries(inicodec::ByteSource& bini) const {
        inicodec::BiniWalk walk(bini);
        if (walk.open() != INICODEC_OK) return tell_fault(walk.fault());
        std::vector<std::uint32_t> names;
        bool found = false;
        bool matching = false;
        inicodec::BiniRecord record;
        while (walk.next(record) == inicodec::BiniWalk::Step::kRecord) {
            if (record.kind == inicodec::BiniPlace::kSection) {
                matching = same(walk.string_at(record.name), options_.section);
                if (matching && !options_.all_matches) names.clear();
                found = found || matching;
            } else if (record.kind == inicodec::BiniPlace::kEntry && matching) {
                names.push_back(record.name);
            }
        }
        if (walk.result() != INICODEC_OK) return tell_fault(walk.fault());
        return found ? print_names(walk, names) : kNotFound;
    }

    // The values of the last entry of the name in the sections of the name
    // (of every one, --all), or the one --index picks.
    int print_values(inicodec::ByteSource& bini) const {
        inicodec::BiniLookup lookup(bini, bytes_of(options_.section), options_.section.size(), bytes_of(options_.name),
                                    options_.name.size());
        std::vector<inicodec::BiniValue> values;
        inicodec::BiniEntryMatch match;
        bool found = false;
        auto take = [&] {
            for (std::uint32_t i = 0; i < match.value_count; ++i) {
                if (options_.value_index == 0 || options_.value_index == i + 1) values.push_back(match.values[i]);
            }
        };
        if (options_.all_matches) {
            while (lookup.next(match)) {
                found = true;
                take();
            }
        } else {
            lookup.last(match, found);
            if (found) take();
        }
        if (lookup.result() != INICODEC_OK) return tell_fault(lookup.fault());
        // An index past the values is a value not there.
        if (!found || (options_.value_index != 0 && values.empty())) return kNotFound;
        char scratch[inicodec::kMaxNumberText];
        for (const inicodec::BiniValue& value : values) {
            if (options_.show_types) std::printf("%s ", value_type_name(value.type));
            const inicodec::ValueText text = inicodec::bini_value_text(value, scratch);
            print_line(text.bytes, text.size);
        }
        return finish();
    }

    int finish() const {
        if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return kFound;
        std::fprintf(stderr, "%sstandard output cannot be written\n", kMessagePrefix);
        return kNotFound;
    }

    const Options& options_;
    const LibraryExports& exports_;
    std::string shown_;
    inicodec::InputFile file_;
    UnnamedFile plain_;   // a scrambled file's text
    UnnamedFile packed_;  // a text's BINI
    inicodec::InputFile packed_file_;
};

}  // namespace

int get_values(const Options& options, const LibraryExports& exports) { return Query(options, exports).run(); }

}  // namespace inicodec_cli
