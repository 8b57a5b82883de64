// The checking walk: the header and the string block as BINIToFile reads
// them, then one record per step, each judged where BINIToFile judges it.
#include "record_walk.h"

#include "inicodec.h"
#include "string_block.h"

#include <cstring>

namespace inicodec {

namespace {

// Small files are read whole by the first read, as BINIToFile reads them.
std::size_t reader_buffer_for(ByteSource& source) {
    // A source that cannot tell its size is passed on as 0 here; the constructor reports nothing,
    // and open() is where a missing size becomes a read error.
    std::uint64_t size = 0;
    return stream_buffer_for(source.size(size) ? size : 0);
}

}  // namespace

std::int32_t bini_fault_result(const BiniFault& fault) {
    switch (fault.kind) {
        case BiniFaultKind::kNone:
            return INICODEC_OK;
        case BiniFaultKind::kBadMagic:
        case BiniFaultKind::kBadVersion:
            return INICODEC_NOT_BINI;
        // The same kind gives two results, split at the string-block field, which starts at byte
        // 8: a file of 6 bytes gets INICODEC_NOT_BINI, one of 10 bytes INICODEC_MALFORMED_BINI.
        case BiniFaultKind::kHeaderCutShort:
            return fault.found < kBiniStringBlockAt ? INICODEC_NOT_BINI : INICODEC_MALFORMED_BINI;
        case BiniFaultKind::kBadValueType:
            return INICODEC_BAD_VALUE_TYPE;
        case BiniFaultKind::kReadError:
            return INICODEC_INPUT_ERROR;
        case BiniFaultKind::kOutOfMemory:
            return INICODEC_OUT_OF_MEMORY;
        case BiniFaultKind::kBlockBeyondFile:
        case BiniFaultKind::kRecordCutShort:
        case BiniFaultKind::kNameOutsideBlock:
        case BiniFaultKind::kStringOutsideBlock:
            break;
    }
    return INICODEC_MALFORMED_BINI;
}

BiniWalk::BiniWalk(ByteSource& source) : reader_(source, reader_buffer_for(source)) {}

// Stamps the fault with the walk's current counters, so a caller must advance section_, entry_ and
// value_ before it reads or judges a record. Setting result_ is what makes later next() calls
// return kFault; the returned step lets next() fail in one statement.
BiniWalk::Step BiniWalk::fail(BiniFaultKind kind, BiniPlace place, std::uint64_t at, std::uint64_t found,
                              std::uint64_t limit) {
    fault_.kind = kind;
    fault_.place = place;
    fault_.at = at;
    fault_.section = section_;
    fault_.entry = entry_;
    fault_.value = value_;
    fault_.found = found;
    fault_.limit = limit;
    result_ = bini_fault_result(fault_);
    return Step::kFault;
}

// The reader's own trouble is asked about first: a count that falls short proves that the file
// ended there only when the reader reports neither lack of memory nor a failure.
void BiniWalk::short_read(BiniPlace place, std::uint64_t at, std::uint64_t got, std::uint64_t wanted) {
    if (reader_.out_of_memory()) {
        fail(BiniFaultKind::kOutOfMemory, place, at, wanted, 0);
    } else if (reader_.failed()) {
        fail(BiniFaultKind::kReadError, place, at, 0, 0);
    } else {
        fail(BiniFaultKind::kRecordCutShort, place, at, got, wanted);
    }
}

std::int32_t BiniWalk::open() {
    if (!reader_.has_memory()) {
        fail(BiniFaultKind::kOutOfMemory, BiniPlace::kHeader, 0, 0, 0);
        return result_;
    }
    if (!reader_.size(file_size_) || !reader_.seek(0)) {
        fail(BiniFaultKind::kReadError, BiniPlace::kHeader, 0, 0, 0);
        return result_;
    }
    std::uint8_t header[kBiniHeaderSize];
    const std::size_t got = reader_.read(header, sizeof header);
    // Judged before `got` is, or a failed read would pass for a short file.
    if (reader_.failed()) {
        fail(BiniFaultKind::kReadError, BiniPlace::kHeader, 0, 0, 0);
        return result_;
    }
    // Below 8 bytes every file is refused (result 1); the kind says whether
    // the bytes it has already differ from the magic.
    const std::size_t magic_size = got < sizeof kBiniMagic ? got : sizeof kBiniMagic;
    // Only the bytes present are compared, so an empty file, or one holding just the start of the
    // magic, passes here and is reported below as a header cut short.
    if (std::memcmp(header, kBiniMagic, magic_size) != 0) {
        std::uint32_t magic = 0;
        // Runs from the last byte to the first so that the first ends up lowest: the bytes 41 42
        // 43 (hex) give 0x434241.
        for (std::size_t i = magic_size; i-- > 0;) magic = magic << 8 | header[i];
        fail(BiniFaultKind::kBadMagic, BiniPlace::kHeader, 0, magic, magic_size);
        return result_;
    }
    if (got < kBiniStringBlockAt) {
        fail(BiniFaultKind::kHeaderCutShort, BiniPlace::kHeader, 0, got, kBiniHeaderSize);
        return result_;
    }
    // The version is judged before the full header length: a 10-byte file with a wrong version is
    // kBadVersion, and with the right one kHeaderCutShort.
    const std::uint32_t version = load_u32(header + kBiniVersionAt);
    if (version != kBiniVersion) {
        fail(BiniFaultKind::kBadVersion, BiniPlace::kHeader, kBiniVersionAt, version, kBiniVersion);
        return result_;
    }
    if (got < kBiniHeaderSize) {
        fail(BiniFaultKind::kHeaderCutShort, BiniPlace::kHeader, 0, got, kBiniHeaderSize);
        return result_;
    }
    block_offset_ = load_u32(header + kBiniStringBlockAt);
    // An offset equal to the size is an empty block; beyond it, a fault.
    if (block_offset_ > file_size_) {
        fail(BiniFaultKind::kBlockBeyondFile, BiniPlace::kHeader, kBiniStringBlockAt, block_offset_, file_size_);
        return result_;
    }

    // The string block, whole. BINIToFile takes it, its slack and its map in
    // one allocation: a block too large for that is refused here too, so
    // that a 32-bit host judges the same sizes alike (this walk itself holds
    // the block alone).
    const std::uint64_t block_size = file_size_ - block_offset_;
    // An offset inside the header is not refused: it counts as no record bytes here, where the
    // subtraction would otherwise wrap, and next() then ends at once.
    const std::uint64_t records = block_offset_ > kBiniHeaderSize ? block_offset_ - kBiniHeaderSize : 0;
    // The first test guards the casts in the second: where size_t has 32 bits, a larger block size
    // would lose its high bits.
    if (block_size > SIZE_MAX ||
        static_cast<std::size_t>(block_size) >
            SIZE_MAX - kBlockSlack - StringBlock::map_size(static_cast<std::size_t>(block_size), records)) {
        fail(BiniFaultKind::kOutOfMemory, BiniPlace::kStringBlock, block_offset_, block_size, 0);
        return result_;
    }
    block_size_ = static_cast<std::size_t>(block_size);
    block_ = allocate_array<std::uint8_t>(block_size_);
    if (!block_) {
        fail(BiniFaultKind::kOutOfMemory, BiniPlace::kStringBlock, block_offset_, block_size, 0);
        return result_;
    }
    if (!reader_.seek(block_offset_)) {
        fail(BiniFaultKind::kReadError, BiniPlace::kStringBlock, block_offset_, 0, 0);
        return result_;
    }
    const std::size_t read = reader_.read(block_.get(), block_size_);
    if (read != block_size_) {  // failed, or the file shrank under us
        // No section has been counted yet, so a block that comes up short is a kRecordCutShort in
        // kStringBlock with section 0.
        short_read(BiniPlace::kStringBlock, block_offset_, read, block_size_);
        return result_;
    }
    // The block was read ahead of the records, so the reader has to go back to just after the
    // header; position_ is kept in step by hand.
    if (!reader_.seek(kBiniHeaderSize)) {
        fail(BiniFaultKind::kReadError, BiniPlace::kSection, kBiniHeaderSize, 0, 0);
        return result_;
    }
    position_ = kBiniHeaderSize;
    opened_ = true;
    return INICODEC_OK;
}

// position_ advances by what was really read, even when that is too little, so the record's start
// is saved first for the fault.
bool BiniWalk::read_record(std::uint8_t* bytes, std::size_t size, BiniPlace place) {
    const std::uint64_t at = position_;
    const std::size_t got = reader_.read(bytes, size);
    position_ += got;
    if (got == size) return true;
    short_read(place, at, got, size);
    return false;
}

BiniWalk::Step BiniWalk::next(BiniRecord& record) {
    // A fault is final: the counters and the reader may be left in the middle of a record, so
    // nothing more is read.
    if (result_ != INICODEC_OK) return Step::kFault;
    if (!opened_) return Step::kEnd;
    // One buffer serves all three kinds of record, so the value record must stay at least as large
    // as the other two.
    std::uint8_t bytes[kValueRecordSize];
    // Cleared before anything is read, so after kEnd or kFault it holds no complete record; the
    // place of a fault comes from fault().
    record = BiniRecord{};
    record.at = position_;
    // The innermost open level goes first: values still owed by an entry, then entries owed by the
    // section, then a new section. A section of two entries with one and no values gives section,
    // entry, value, entry.
    if (values_left_ != 0) {
        ++value_;
        if (!read_record(bytes, kValueRecordSize, BiniPlace::kValue)) return Step::kFault;
        --values_left_;
        record.kind = BiniPlace::kValue;
        record.type = value_type(bytes);
        record.datum = value_datum(bytes);
        if (!is_value_type(record.type)) {
            return fail(BiniFaultKind::kBadValueType, BiniPlace::kValue, record.at, record.type, 0);
        }
        // The datum is an offset for strings alone, so other types go unchecked. Offsets start at
        // 0, so one equal to the block size is already outside, and an empty block refuses every
        // string.
        if (record.type == kBiniString && record.datum >= block_size_) {
            return fail(BiniFaultKind::kStringOutsideBlock, BiniPlace::kValue, record.at, record.datum, block_size_);
        }
    } else if (entries_left_ != 0) {
        ++entry_;
        value_ = 0;
        if (!read_record(bytes, kEntryRecordSize, BiniPlace::kEntry)) return Step::kFault;
        --entries_left_;
        record.kind = BiniPlace::kEntry;
        record.name = entry_name(bytes);
        record.count = entry_value_count(bytes);
        if (record.name >= block_size_) {
            return fail(BiniFaultKind::kNameOutsideBlock, BiniPlace::kEntry, record.at, record.name, block_size_);
        }
        // With a count of 0 the next call goes straight on to the next entry or section.
        values_left_ = record.count;
    } else if (position_ < block_offset_) {
        // Only the position before a section record is compared with the
        // string-block offset.
        ++section_;
        entry_ = 0;
        value_ = 0;
        if (!read_record(bytes, kSectionRecordSize, BiniPlace::kSection)) return Step::kFault;
        record.kind = BiniPlace::kSection;
        record.name = section_name(bytes);
        record.count = section_entries(bytes);
        if (record.name >= block_size_) {
            return fail(BiniFaultKind::kNameOutsideBlock, BiniPlace::kSection, record.at, record.name, block_size_);
        }
        entries_left_ = record.count;
    } else {
        // Nothing has changed on this path, so another call ends here again.
        return Step::kEnd;
    }
    record.section = section_;
    record.entry = entry_;
    record.value = value_;
    return Step::kRecord;
}

// `offset` must be below the block size, or `room` wraps around. In a block of the five bytes a,
// b, NUL, c, d, offset 0 gives size 2, offset 2 gives size 0, and offset 3 finds no NUL and gives
// the 2 bytes left. The result points into the walk's block, so it is valid only while the walk
// lives and the block is not overwritten through block_memory().
BlockString BiniWalk::string_at(std::uint32_t offset) const {
    const std::uint8_t* const bytes = block_.get() + offset;
    const std::size_t room = block_size_ - offset;
    const void* const nul = std::memchr(bytes, 0, room);
    return {bytes, nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes) : room};
}

}  // namespace inicodec
