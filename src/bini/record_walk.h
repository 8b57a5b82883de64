// A checking walk over a BINI file: the header, the string block read into
// memory whole, then the records one at a time in file order, each checked
// where BINIToFile checks it. The walk ends with BINIToFile's result and, at
// a fault, says what and where the fault is. The inspection tools (the check,
// BINI as JSON, the lookup: inspect.h) are built on it, so that all of them
// judge a file alike.
#ifndef INICODEC_BINI_RECORD_WALK_H
#define INICODEC_BINI_RECORD_WALK_H

#include "frame/byte_io.h"
#include "frame/memory.h"
#include "frame/streams.h"
#include "records.h"

#include <cstddef>
#include <cstdint>

namespace inicodec {

// What is wrong with a file. `found` and `limit` (in BiniFault) hold the
// numbers its sentence needs, as each kind says.
enum class BiniFaultKind : std::uint8_t {
    kNone,
    // Result 1. found: the first bytes (up to four, the first in the lowest
    // byte); limit: how many the file has, up to four.
    kBadMagic,
    // Result 1. found: the version.
    kBadVersion,
    // Result 1 below 8 bytes (the version cannot be judged), -5 from 8 to 11
    // bytes. found: the file's size; limit: the header's 12 bytes.
    kHeaderCutShort,
    // Result -5. found: the string-block offset; limit: the file's size.
    kBlockBeyondFile,
    // Result -5: the file ends inside a section, entry or value record.
    // found: the bytes of it that the file holds; limit: its size.
    kRecordCutShort,
    // Result -5: a section's or an entry's name offset is not below the
    // string block's size. (A 16-bit offset always lies within the 64 KiB it
    // can reach, so that is never the fault.) found: the offset; limit: the
    // block's size.
    kNameOutsideBlock,
    // Result -5: a string value's offset is not below the string block's
    // size. found: the offset; limit: the block's size.
    kStringOutsideBlock,
    // Result -1. found: the type byte.
    kBadValueType,
    // Result -2: the source failed to read (or to seek, or to give its size).
    kReadError,
    // Result -7. found: the bytes wanted (the string block's size, or 0 for
    // the read buffer).
    kOutOfMemory,
};

// The part of the file a fault is in.
enum class BiniPlace : std::uint8_t { kHeader, kStringBlock, kSection, kEntry, kValue };

// A fault, with where it is. Sections are counted from 1 in file order,
// entries from 1 within their section, values from 1 within their entry, as
// lines are: 0 means "not in one" (a fault in a section record has entry 0).
struct BiniFault {
    BiniFaultKind kind = BiniFaultKind::kNone;
    BiniPlace place = BiniPlace::kHeader;
    std::uint64_t at = 0;       // the byte offset of the header field, or of the record, that holds the fault
    std::uint64_t section = 0;  // from 1; 0 outside the records
    std::uint32_t entry = 0;    // from 1 within the section
    std::uint32_t value = 0;    // from 1 within the entry
    std::uint64_t found = 0;    // see BiniFaultKind
    std::uint64_t limit = 0;
};

// The result BINIToFile gives for `fault` (0 for kNone).
std::int32_t bini_fault_result(const BiniFault& fault);

// One record as the walk met it, checked: a section's or an entry's name
// offset lies in the string block, a value's type is 1, 2 or 3 and a string
// value's offset lies in the block.
struct BiniRecord {
    BiniPlace kind = BiniPlace::kSection;  // kSection, kEntry or kValue
    std::uint64_t at = 0;                  // the byte offset of the record in the file
    std::uint64_t section = 0;             // numbered as in BiniFault
    std::uint32_t entry = 0;
    std::uint32_t value = 0;
    std::uint32_t name = 0;   // a section's or entry's name offset
    std::uint32_t count = 0;  // a section's entry count, an entry's value count
    std::uint8_t type = 0;    // a value's type and datum
    std::uint32_t datum = 0;
};

// The bytes of a string in the string block, without its NUL. A last string
// without its NUL ends with the block, as BINIToFile reads it.
struct BlockString {
    const std::uint8_t* bytes;
    std::size_t size;
};

class BiniWalk {
public:
    enum class Step : std::uint8_t { kRecord, kEnd, kFault };

    explicit BiniWalk(ByteSource& source);
    BiniWalk(const BiniWalk&) = delete;
    BiniWalk& operator=(const BiniWalk&) = delete;

    // Reads and checks the header, then reads the string block into memory.
    // Returns 0, or the result of the fault (fault() says which).
    std::int32_t open();

    // After open() returned 0: the next record, read and checked. kEnd after
    // the last section's records, kFault at a fault (result() and fault() say
    // which); either is then returned again. Sections are read while the
    // position before a section record is below the string-block offset; a
    // section's records are read whole even where they run past it.
    Step next(BiniRecord& record);

    std::int32_t result() const { return result_; }
    const BiniFault& fault() const { return fault_; }

    // The file, after open() returned 0.
    std::uint64_t file_size() const { return file_size_; }
    std::uint32_t string_block_offset() const { return block_offset_; }
    std::size_t block_size() const { return block_size_; }
    const std::uint8_t* block() const { return block_.get(); }
    // The block's bytes for the caller to reuse: the walk itself needs only
    // the block's size, so a caller done with the strings may overwrite them.
    std::uint8_t* block_memory() { return block_.get(); }
    // The position after the last record read.
    std::uint64_t position() const { return position_; }

    // The string at `offset`, which lies in the block (a record's name or a
    // string value's datum as next() returned them).
    BlockString string_at(std::uint32_t offset) const;

private:
    // Reads the `size` bytes of the next record at position_; false, with
    // the fault set, when they cannot be had.
    bool read_record(std::uint8_t* bytes, std::size_t size, BiniPlace place);
    Step fail(BiniFaultKind kind, BiniPlace place, std::uint64_t at, std::uint64_t found, std::uint64_t limit);
    // The fault for a read that came up short, from the reader's state.
    void short_read(BiniPlace place, std::uint64_t at, std::uint64_t got, std::uint64_t wanted);

    BinaryReader reader_;
    HeapArray<std::uint8_t> block_;
    std::uint64_t file_size_ = 0;
    std::uint32_t block_offset_ = 0;
    std::size_t block_size_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t section_ = 0;
    std::uint32_t entry_ = 0;
    std::uint32_t value_ = 0;
    std::uint32_t entries_left_ = 0;
    std::uint32_t values_left_ = 0;
    bool opened_ = false;
    std::int32_t result_ = 0;
    BiniFault fault_;
};

}  // namespace inicodec

#endif
