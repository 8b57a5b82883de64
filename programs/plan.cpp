// Planning a run: folder walks, output names, and the checks that keep
// every input safe from every output.
#include "plan.h"

#include "platform.h"
#include "results.h"

#include "inicodec.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace inicodec_cli {
namespace {

namespace fs = std::filesystem;

// One spelling per file, for comparing paths: symbolic links and ".."
// resolved as far as the path exists.
std::string identity_key(const fs::path& path) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal().string() : key.string();
}

class Planner {
public:
    explicit Planner(const Options& options) : options_(options) {
        if (options.form == OutputForm::output_folder) output_folder_key_ = identity_key(options.output);
    }

    std::vector<Job> plan() {
        for (const std::string& operand : options_.inputs) add_operand(operand);
        check_outputs();
        return std::move(jobs_);
    }

private:
    void add_operand(const std::string& operand) {
        std::error_code ec;
        const fs::file_status status = fs::status(operand, ec);
        if (!fs::exists(status)) return refuse(operand, kNoSuchFile);
        if (fs::is_directory(status)) {
            if (!options_.recursive) return refuse(operand, kIsFolder);
            return walk(fs::path(operand), fs::path());
        }
        if (!fs::is_regular_file(status)) return refuse(operand, kNotRegularFile);
        add_file(operand, fs::path(operand).filename());
    }

    // Adds the regular files below `folder`; `relative` is where `folder`
    // lies below the operand, and so below the output folder.
    void walk(const fs::path& folder, const fs::path& relative) {
        if (!output_folder_key_.empty() && identity_key(folder) == output_folder_key_) return;  // our own outputs
        std::error_code ec;
        std::vector<fs::path> entries;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            entries.push_back(it->path());
        }
        if (ec) return refuse(folder.string(), kFolderUnreadable);
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) {
            const fs::path name = entry.filename();
            // Folders reached through links are not followed (no loops);
            // files reached through links are converted.
            const fs::file_status own = fs::symlink_status(entry, ec);
            const fs::file_status target = fs::status(entry, ec);
            if (fs::is_directory(own)) {
                walk(entry, relative / name);
            } else if (fs::is_regular_file(target) && !is_temporary_name(name.string())) {
                add_file(entry.string(), relative / name);
            }
        }
    }

    void add_file(const std::string& input, const fs::path& relative_output) {
        const std::string key = identity_key(input);
        if (!input_keys_.insert(key).second) return;  // named twice: converted once
        Job job;
        job.input = input;
        switch (options_.form) {
            case OutputForm::in_place: job.output = input; break;
            case OutputForm::one_output: job.output = options_.output; break;
            case OutputForm::output_folder: job.output = (fs::path(options_.output) / relative_output).string(); break;
        }
        jobs_.push_back(job);
        job_input_keys_.push_back(key);
    }

    void refuse(const std::string& input, std::int32_t refusal) {
        Job job;
        job.input = input;
        job.refusal = refusal;
        jobs_.push_back(job);
        job_input_keys_.emplace_back();
    }

    // An output may not name its own input, any other input, or another
    // job's output. In place, the output is the input by design.
    void check_outputs() {
        if (options_.form == OutputForm::in_place) return;
        std::map<std::string, std::size_t> output_owners;
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            Job& job = jobs_[i];
            if (job.refusal != INICODEC_OK) continue;
            const std::string key = identity_key(job.output);
            std::error_code ec;
            if (key == job_input_keys_[i] || fs::equivalent(job.input, job.output, ec)) {
                job.refusal = INICODEC_SAME_FILE;
            } else if (input_keys_.count(key) != 0) {
                job.refusal = kOutputIsAnotherInput;
            } else if (!output_owners.emplace(key, i).second) {
                job.refusal = kOutputTaken;
            }
        }
    }

    const Options& options_;
    std::string output_folder_key_;
    std::vector<Job> jobs_;
    std::vector<std::string> job_input_keys_;  // parallel to jobs_
    std::set<std::string> input_keys_;
};

}  // namespace

std::vector<Job> plan_jobs(const Options& options) { return Planner(options).plan(); }

}  // namespace inicodec_cli
