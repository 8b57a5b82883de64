// The text read on a second thread: it walks the grammar and records what
// it finds into jobs, the calling thread tells each job's events in turn.
#include "read_ahead.h"

#include "frame/threads.h"
#include "inicodec.h"
#include "pack/number_parse.h"

#include <cstring>

namespace inicodec {
namespace packing {
namespace {

// Jobs in flight: two for each thread lets neither wait for the other while
// the other works through one.
constexpr std::size_t kJobs = 4;

// Entries this many events ahead of the one told have the slots of their
// strings fetched, and half as many ahead the strings those slots lead to:
// far enough for memory to answer, near enough that they are still in the
// cache when their turn comes.
constexpr std::size_t kFetchAhead = 64;
constexpr std::size_t kFetchStringsAhead = kFetchAhead / 2;

constexpr std::size_t kNoText = SIZE_MAX;  // a null text (a note without one, the blank entry's name)

enum class EventKind : std::uint8_t { section, end_section, entry, note };

struct Event {
    EventKind kind;
    PackNoteKind note;
    bool rest_in_last;
    std::uint64_t line;
    std::size_t text_at;  // the name or note text, in the job's bytes; or kNoText
    std::size_t text_size;
    std::uint64_t hash;       // an entry's name's
    std::size_t first_value;  // an entry's, in the job's values
    std::size_t value_count;
};

struct ValueText {
    std::size_t at;
    std::size_t size;
};

// What the reading thread found in a stretch of the text: the events, and
// copies of the bytes they tell of (the reader's buffer moves on).
struct Job {
    PlainArray<std::uint8_t> bytes;
    PlainArray<Event> events;
    PlainArray<ValueText> texts;
    PlainArray<PreparedValue> values;
    bool last = false;  // the walk ended after these events, with `result`
    std::int32_t result = INICODEC_OK;
    CacheLineGap gap;  // the neighbouring job is the other thread's

    void clear() {
        bytes.clear();
        events.clear();
        texts.clear();
        values.clear();
    }
};

class Pipeline;

// The reading thread's side of the walk: each event goes into the job being
// filled, which is handed over when full.
class Recorder final : public PassEvents {
public:
    Recorder(Pipeline& pipeline, const StringTable& strings, const ReadAhead& ahead)
        : pipeline_(pipeline),
          hash_(strings.hasher()),
          hash_values_(ahead.hash_values),
          job_bytes_(ahead.job_bytes),
          job_events_(ahead.job_bytes / 16 + 1) {}

    void start(Job& job) { job_ = &job; }

    std::int32_t section(const std::uint8_t* name, std::size_t size, std::uint64_t line) override {
        Event event = event_of(EventKind::section, line);
        if (!copy(name, size, event.text_at)) return INICODEC_OUT_OF_MEMORY;
        event.text_size = size;
        return add(event);
    }

    std::int32_t end_section() override { return add(event_of(EventKind::end_section, 0)); }

    std::int32_t entry(const EntryLine& entry) override {
        // The name and the values lie in one line or one held entry: one copy.
        const Line span = entry_span(entry);
        const std::uint8_t* const low = span.data;
        // Room for everything first, so that a failure leaves no part of
        // the entry in the job.
        std::size_t at = kNoText;
        if (!job_->events.reserve(job_->events.size() + 1) ||
            !job_->texts.reserve(job_->texts.size() + entry.value_count) ||
            !job_->values.reserve(job_->values.size() + entry.value_count) ||
            (low != nullptr && !copy(low, span.size, at))) {
            return INICODEC_OUT_OF_MEMORY;
        }
        const auto place = [&](const std::uint8_t* data) { return at + static_cast<std::size_t>(data - low); };
        // Made in place: an event filled on the stack and then copied into
        // the job waited on its own stores.
        job_->events.push(event_of(EventKind::entry, entry.line));  // room was made above, as for the pushes below
        Event& event = job_->events[job_->events.size() - 1];
        event.rest_in_last = entry.rest_in_last;
        event.text_size = entry.name.size;
        event.first_value = job_->values.size();
        event.value_count = entry.value_count;
        event.text_at = entry.name.data != nullptr ? place(entry.name.data) : kNoText;
        event.hash = hash_(entry.name.data, entry.name.size);
        for (std::size_t i = 0; i < entry.value_count; ++i) {
            const Line& value = entry.values[i];
            PreparedValue prepared{0, type_value(value.data, value.size)};
            if (prepared.type.type == kBiniString && hash_values_) prepared.hash = hash_(value.data, value.size);
            job_->texts.push({place(value.data), value.size});
            job_->values.push(prepared);
        }
        return hand_over_when_full();
    }

    std::int32_t note(PackNoteKind kind, const Line& text, std::uint64_t line) override {
        Event event = event_of(EventKind::note, line);
        event.note = kind;
        if (!copy(text.data, text.size, event.text_at)) return INICODEC_OUT_OF_MEMORY;
        event.text_size = text.size;
        return add(event);
    }

    Job& job() { return *job_; }

private:
    static Event event_of(EventKind kind, std::uint64_t line) {
        return Event{kind, PackNoteKind{}, false, line, kNoText, 0, 0, 0, 0};
    }

    bool copy(const std::uint8_t* data, std::size_t size, std::size_t& at) {
        if (data == nullptr) {
            at = kNoText;
            return true;
        }
        at = job_->bytes.size();
        return job_->bytes.append(data, size);
    }

    std::int32_t add(const Event& event);
    std::int32_t hand_over_when_full();

    Pipeline& pipeline_;
    const StringTable::Hasher hash_;
    const bool hash_values_;
    const std::size_t job_bytes_;
    const std::size_t job_events_;
    Job* job_ = nullptr;
};

// The jobs between the two threads, and the reading thread.
class Pipeline {
public:
    Pipeline(LineReader& reader, PlainArray<std::uint8_t>& scratch, HeldEntry& held, Reading reading,
             const StringTable& strings, const ReadAhead& ahead, ReferenceCursor* reference)
        : reader_(reader),
          scratch_(scratch),
          held_(held),
          reading_(reading),
          reference_(reference),
          strings_(strings),
          recorder_(*this, strings, ahead) {
        recorder_.start(jobs_[0]);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool start();
    void stop_and_join();

    // The reading thread: the whole walk, recorded.
    void read();
    // Called by the recorder with a full job: hands it over and takes the
    // next, once the calling thread has given it back. Not INICODEC_OK once
    // the calling thread has stopped.
    std::int32_t hand_over();
    // The calling thread: tells every job's events to `events` in turn.
    std::int32_t tell(PassEvents& events);

private:
    std::int32_t tell_job(const Job& job, PassEvents& events);

    LineReader& reader_;
    PlainArray<std::uint8_t>& scratch_;
    HeldEntry& held_;
    const Reading reading_;
    ReferenceCursor* const reference_;
    const StringTable& strings_;
    // Each thread's own, apart.
    [[maybe_unused]] CacheLineGap gap_before_jobs_;
    Recorder recorder_;
    [[maybe_unused]] CacheLineGap gap_after_recorder_;
    Job jobs_[kJobs];
    EntryLine entry_{};  // the entry being told
    PreparedEntry prepared_{0, nullptr};
    [[maybe_unused]] CacheLineGap gap_before_monitor_;
    Monitor monitor_;
    std::size_t posted_ = 0;    // jobs handed over
    std::size_t released_ = 0;  // jobs told and given back
    bool stopping_ = false;
    Thread thread_;
};

std::int32_t Recorder::add(const Event& event) {
    if (!job_->events.push(event)) return INICODEC_OUT_OF_MEMORY;
    return hand_over_when_full();
}

std::int32_t Recorder::hand_over_when_full() {
    if (job_->bytes.size() < job_bytes_ && job_->events.size() < job_events_) return INICODEC_OK;
    return pipeline_.hand_over();
}

// The reading thread's body (named for profilers).
void text_read_ahead_main(void* pipeline) { static_cast<Pipeline*>(pipeline)->read(); }

bool Pipeline::start() { return thread_.start(text_read_ahead_main, this); }

void Pipeline::stop_and_join() {
    {
        Locked locked(monitor_);
        stopping_ = true;
        monitor_.notify();
    }
    thread_.join();
}

void Pipeline::read() {
    const std::int32_t result = TextWalk(reader_, scratch_, held_, recorder_, reading_, reference_).run();
    Job& job = recorder_.job();
    job.last = true;
    job.result = result;
    Locked locked(monitor_);
    ++posted_;
    monitor_.notify();
}

std::int32_t Pipeline::hand_over() {
    std::size_t next = 0;
    {
        Locked locked(monitor_);
        ++posted_;
        monitor_.notify();
        while (posted_ - released_ >= kJobs && !stopping_) monitor_.wait();
        if (stopping_) return INICODEC_INPUT_ERROR;  // not seen: the calling thread has its result
        next = posted_;
    }
    // Given back: the calling thread no longer reads it.
    Job& job = jobs_[next % kJobs];
    job.clear();
    recorder_.start(job);
    return INICODEC_OK;
}

std::int32_t Pipeline::tell(PassEvents& events) {
    for (std::size_t next = 0;; ++next) {
        {
            Locked locked(monitor_);
            while (posted_ <= next) monitor_.wait();
        }
        const Job& job = jobs_[next % kJobs];
        const std::int32_t result = tell_job(job, events);
        if (result != INICODEC_OK) return result;
        if (job.last) return job.result;
        Locked locked(monitor_);
        released_ = next + 1;
        monitor_.notify();
    }
}

std::int32_t Pipeline::tell_job(const Job& job, PassEvents& events) {
    const std::uint8_t* const bytes = job.bytes.data();
    const auto text = [bytes](const Event& event) {
        return event.text_at == kNoText ? nullptr : bytes + event.text_at;
    };
    const std::size_t count = job.events.size();
    // The strings of an entry's values (its name is found among the few
    // names placed, which stay in the cache).
    const auto fetch = [&job](std::size_t at, auto&& fetch_hash) {
        const Event& ahead = job.events[at];
        if (ahead.kind != EventKind::entry) return;
        for (std::size_t v = 0; v < ahead.value_count; ++v) {
            const PreparedValue& value = job.values[ahead.first_value + v];
            if (value.type.type == kBiniString && value.hash != 0) fetch_hash(value.hash);
        }
    };
    const StringTable& strings = strings_;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kFetchAhead < count) fetch(i + kFetchAhead, [&strings](std::uint64_t hash) { strings.prefetch(hash); });
        if (i + kFetchStringsAhead < count) {
            fetch(i + kFetchStringsAhead, [&strings](std::uint64_t hash) { strings.prefetch_string(hash); });
        }
        const Event& event = job.events[i];
        std::int32_t result = INICODEC_OK;
        switch (event.kind) {
            case EventKind::section:
                result = events.section(text(event), event.text_size, event.line);
                break;
            case EventKind::end_section:
                result = events.end_section();
                break;
            case EventKind::note:
                result = events.note(event.note, {text(event), event.text_size}, event.line);
                break;
            case EventKind::entry: {
                entry_.name = {text(event), event.text_size};
                entry_.value_count = event.value_count;
                for (std::size_t v = 0; v < event.value_count; ++v) {
                    const ValueText& value = job.texts[event.first_value + v];
                    entry_.values[v] = {bytes + value.at, value.size};
                }
                entry_.rest_in_last = event.rest_in_last;
                entry_.line = event.line;
                prepared_ = {event.hash, job.values.data() + event.first_value};
                entry_.prepared = &prepared_;
                result = events.entry(entry_);
                break;
            }
        }
        if (result != INICODEC_OK) return result;
    }
    return INICODEC_OK;
}

// Stops and joins the reading thread on every way out.
class Joined {
public:
    explicit Joined(Pipeline& pipeline) : pipeline_(pipeline) {}
    ~Joined() { pipeline_.stop_and_join(); }
    Joined(const Joined&) = delete;
    Joined& operator=(const Joined&) = delete;

private:
    Pipeline& pipeline_;
};

}  // namespace

std::int32_t walk_text(LineReader& reader, PlainArray<std::uint8_t>& scratch, HeldEntry& held, PassEvents& events,
                       Reading reading, const StringTable& strings, const ReadAhead& ahead,
                       ReferenceCursor* reference) {
    if (reader.text_size() >= ahead.from_size) {
        // Without memory or a thread for it, the text is read the one-thread way.
        const HeapObject<Pipeline> pipeline =
            make_object<Pipeline>(reader, scratch, held, reading, strings, ahead, reference);
        if (pipeline && pipeline->start()) {
            Joined joined(*pipeline);
            return pipeline->tell(events);
        }
    }
    return TextWalk(reader, scratch, held, events, reading, reference).run();
}

}  // namespace packing
}  // namespace inicodec
