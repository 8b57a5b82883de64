// Two-thread record formatting: the calling thread cuts the records into jobs
// with a walk over their sizes alone, formats every fourth job straight into
// the output, and writes out the others, which the worker formats into
// buffers of its own meanwhile.
#include "parallel.h"

#include "frame/big_buffer.h"
#include "frame/memory.h"
#include "frame/threads.h"
#include "inicodec.h"
#include "records.h"

#include <cstring>

namespace inicodec {

namespace {

// The calling thread also reads, cuts and writes the output: the worker
// formats three jobs of every four.
constexpr std::size_t kCycle = 4;

// Jobs in flight: the one going out, and those the worker formats ahead. A
// multiple of kCycle, so that each slot always holds jobs of one thread; one
// cycle keeps the worker busy, and their buffers near 2 MiB.
constexpr std::size_t kSlots = kCycle;

// Where the whole records from `p` end, before `end`. `entries` holds the
// entry records left in the open section (0 at a section boundary) and is
// updated. `position` is the file offset of `p`; as in the one-thread
// conversion only the offset before a section record is compared with
// `records_end`, and `finished` is set when that ends the records.
const std::uint8_t* walk_records(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t position,
                                 std::uint64_t records_end, std::uint32_t& entries, bool& finished) {
    const std::uint8_t* const start = p;
    std::uint32_t left = entries;
    for (;;) {
        if (left == 0) {
            if (position + static_cast<std::uint64_t>(p - start) >= records_end) {
                finished = true;
                break;
            }
            if (static_cast<std::size_t>(end - p) < kSectionRecordSize) break;
            left = section_entries(p);
            p += kSectionRecordSize;
            continue;
        }
        // Far from `end`, entries go unchecked: eight at a time, then the
        // section's last few.
        if (static_cast<std::size_t>(end - p) >= 8 * kMaxEntryBytes) {
            while (left >= 8) {
                p += entry_size(p);
                p += entry_size(p);
                p += entry_size(p);
                p += entry_size(p);
                p += entry_size(p);
                p += entry_size(p);
                p += entry_size(p);
                p += entry_size(p);
                left -= 8;
                if (static_cast<std::size_t>(end - p) < 8 * kMaxEntryBytes) break;
            }
            if (static_cast<std::size_t>(end - p) >= 8 * kMaxEntryBytes) {
                for (; left != 0; --left) p += entry_size(p);  // fewer than eight
            }
            continue;
        }
        const std::uint8_t* last = nullptr;
        p = skip_whole_entries(p, end, left, last);
        if (left != 0) break;  // the next entry is cut
    }
    entries = left;
    return p;
}

// The bytes after the last whole record once the input has ended, then the
// end of input, or a read error where the input had one.
class RestSource final : public ByteSource {
public:
    RestSource(const std::uint8_t* bytes, std::size_t size, bool failed)
        : bytes_(bytes), size_(size), failed_(failed) {}
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t capacity) override {
        const std::size_t n = size_ - at_ < capacity ? size_ - at_ : capacity;
        if (n == 0) return failed_ ? -1 : 0;
        std::memcpy(dst, bytes_ + at_, n);
        at_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    bool seek(std::uint64_t offset) override {
        if (offset > size_) return false;
        at_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool size(std::uint64_t& out) override {
        out = size_;
        return true;
    }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    bool failed_;
    std::size_t at_ = 0;
};

class Pipeline;

// Takes a worker job's text into the output: from the calling thread once the
// job is done, or from the worker when the job's text outgrows its buffer (it
// then waits for the job's turn and writes itself).
class TurnSink final : public ByteSink {
public:
    bool write(const std::uint8_t* src, std::size_t count) override;

    Pipeline* pipeline = nullptr;
    std::size_t job = 0;
    bool on_worker = false;  // set by the worker while it formats
};

struct Slot {
    std::uint8_t* records = nullptr;  // a carried record's start, then one read
    std::size_t size = 0;             // the job's whole records from records[0]
    std::uint32_t open_entries = 0;
    TurnSink sink;
    HeapObject<TextWriter> text;  // the worker's slots only
    std::int32_t result = INICODEC_OK;
    bool done = false;
};

class Pipeline {
public:
    // Every slot's records and text in one buffer, touched slot by slot.
    Pipeline(RecordFormatter& formatter, TextWriter& out, const RecordJobSizes& sizes)
        : formatter_(formatter),
          out_(out),
          sizes_(sizes),
          buffers_(kSlots * records_stride() + kWorkerSlots * text_stride()) {
        if (buffers_.data() == nullptr) return;
        memory_ = true;
        std::uint8_t* at = buffers_.data();
        for (std::size_t i = 0; i < kSlots; ++i) {
            Slot& slot = slots_[i];
            slot.records = at;
            at += records_stride();
            slot.sink.pipeline = this;
            if (i % kCycle != 0) {
                slot.text = make_object<TextWriter>(slot.sink, at, sizes.text);
                if (!slot.text) memory_ = false;
                at += text_stride();
            }
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    bool has_memory() const { return memory_; }
    bool start();
    void stop_and_join();
    std::int32_t run(BinaryReader& in, std::uint64_t records_end);
    void work();
    bool wait_for_turn(std::size_t job);
    // After everything buffered: the output writes a text larger than its
    // buffer straight from the worker's, without copying it. False once the
    // output has failed, so that the job formatting into the worker's buffer
    // stops too instead of formatting the rest of its records.
    bool write_out(const std::uint8_t* src, std::size_t count) {
        out_.flush();
        out_.write_plain(src, count);
        return !out_.failed();
    }

private:
    static constexpr std::size_t kWorkerSlots = kSlots - kSlots / kCycle;

    Slot& slot(std::size_t job) { return slots_[job % kSlots]; }
    std::size_t records_stride() const { return kMaxEntryBytes + sizes_.records; }
    std::size_t text_stride() const { return sizes_.text + kBufferSlack; }

    RecordFormatter& formatter_;
    TextWriter& out_;
    const RecordJobSizes sizes_;
    const BigBuffer buffers_;
    Slot slots_[kSlots];
    bool memory_ = false;  // for every buffer and writer
    Monitor monitor_;
    std::size_t posted_ = 0;   // jobs cut so far
    std::size_t granted_ = 0;  // 1 + the worker job whose turn it is, or 0
    bool stopping_ = false;
    Thread thread_;
};

bool TurnSink::write(const std::uint8_t* src, std::size_t count) {
    if (on_worker && !pipeline->wait_for_turn(job)) return false;
    return pipeline->write_out(src, count);
}

// The worker's body (named for profilers): its jobs, in order.
void bini_format_worker_main(void* pipeline) { static_cast<Pipeline*>(pipeline)->work(); }

bool Pipeline::start() { return thread_.start(bini_format_worker_main, this); }

void Pipeline::stop_and_join() {
    {
        Locked locked(monitor_);
        stopping_ = true;
        monitor_.notify();
    }
    thread_.join();
}

void Pipeline::work() {
    Locked locked(monitor_);
    for (std::size_t job = 1;; job += job % kCycle == kCycle - 1 ? 2 : 1) {
        while (posted_ <= job && !stopping_) monitor_.wait();
        if (stopping_) return;
        Slot& s = slot(job);
        monitor_.unlock();
        // The slot is the worker's alone until it reports the job done.
        s.sink.job = job;
        s.sink.on_worker = true;
        const std::int32_t result = formatter_.format(s.records, s.size, s.open_entries, *s.text);
        s.sink.on_worker = false;
        monitor_.lock();
        s.result = result;
        s.done = true;
        monitor_.notify();
    }
}

bool Pipeline::wait_for_turn(std::size_t job) {
    Locked locked(monitor_);
    while (granted_ != job + 1 && !stopping_) monitor_.wait();
    return !stopping_;
}

std::int32_t Pipeline::run(BinaryReader& in, std::uint64_t records_end) {
    std::uint8_t carried[kMaxEntryBytes];  // the start of a record cut by a read
    std::size_t carried_size = 0;
    std::uint64_t position = in.tell();  // of the next byte to read
    std::uint32_t entries = 0;           // left in the open section after the last whole record
    bool finished = false;               // a section boundary at or past records_end reached
    bool ended = false;                  // the input ended (or failed) within the last read
    std::size_t cut = 0;
    std::size_t next = 0;  // the job whose text goes out next
    for (;;) {
        while (!finished && !ended && cut < next + kSlots) {
            Slot& s = slot(cut);
            std::uint8_t* const records = s.records;
            std::memcpy(records, carried, carried_size);
            const std::uint64_t start = position - carried_size;
            const std::size_t got = in.read(records + carried_size, sizes_.records);
            position += got;
            ended = got < sizes_.records;
            const std::uint8_t* const end = records + carried_size + got;
            const std::uint32_t open_entries = entries;
            const std::uint8_t* const whole = walk_records(records, end, start, records_end, entries, finished);
            // Less than one record is carried; past the records, nothing.
            carried_size = finished ? 0 : static_cast<std::size_t>(end - whole);
            std::memcpy(carried, whole, carried_size);
            if (whole == records) continue;  // not one whole record yet
            s.size = static_cast<std::size_t>(whole - records);
            s.open_entries = open_entries;
            Locked locked(monitor_);
            s.done = false;
            posted_ = ++cut;
            monitor_.notify();
        }
        if (next == cut) break;
        Slot& s = slot(next);
        std::int32_t result;
        if (next % kCycle == 0) {
            // Every job before it is out: straight into the output.
            result = formatter_.format(s.records, s.size, s.open_entries, out_);
        } else {
            {
                Locked locked(monitor_);
                granted_ = next + 1;
                monitor_.notify();
                while (!s.done) monitor_.wait();
            }
            result = s.result;
            s.text->flush();  // through the sink into the output, on this thread
        }
        ++next;
        if (result != INICODEC_OK) return result;
        if (out_.failed()) return INICODEC_OUTPUT_ERROR;
    }
    if (finished) return INICODEC_OK;
    // The input ended inside a record or before one: the rest goes the
    // one-thread way, which finds the same fault at the same record.
    const std::uint64_t rest_start = position - carried_size;
    RestSource rest(carried, carried_size, in.failed());
    BinaryReader reader(rest);
    if (!reader.has_memory()) return INICODEC_OUT_OF_MEMORY;
    return formatter_.finish(reader, records_end > rest_start ? records_end - rest_start : 0, entries, out_);
}

// Joins the worker on every way out.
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

bool write_records_in_parallel(BinaryReader& in, std::uint64_t records_end, RecordFormatter& formatter, TextWriter& out,
                               const RecordJobSizes& sizes, std::int32_t& result) {
    const RecordJobSizes checked = {sizes.records != 0 ? sizes.records : 1, sizes.text >= 2 ? sizes.text : 2};
    // Without memory for it, the records go the one-thread way.
    const HeapObject<Pipeline> pipeline = make_object<Pipeline>(formatter, out, checked);
    if (!pipeline || !pipeline->has_memory() || !pipeline->start()) return false;
    Joined joined(*pipeline);
    result = pipeline->run(in, records_end);
    return true;
}

}  // namespace inicodec
