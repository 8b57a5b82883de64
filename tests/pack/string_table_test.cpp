// The packer's string table: its word-at-a-time comparing against memcmp,
// and strings that differ in a single byte (where the short-string hash and
// comparing read overlapping words) kept apart and found again as the table
// grows.
#include "pack/string_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace packer_test {
namespace {

using inicodec::packing::same_bytes;
using inicodec::packing::StringTable;

const std::uint8_t* bytes_of(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

TEST(StringTable, SameBytesAgreesWithMemcmp) {
    std::mt19937 random(7);
    for (std::size_t size = 0; size <= 40; ++size) {
        std::string a(size, '\0');
        for (char& c : a) c = static_cast<char>(random() % 3 + 'a');
        EXPECT_TRUE(same_bytes(bytes_of(a), bytes_of(a), size)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            for (const int step : {1, 0x80, 0xFF}) {
                std::string b = a;
                b[at] = static_cast<char>(static_cast<unsigned char>(b[at]) + step);
                EXPECT_EQ(same_bytes(bytes_of(a), bytes_of(b), size), std::memcmp(a.data(), b.data(), size) == 0)
                    << "size " << size << ", byte " << at;
            }
        }
    }
}

TEST(StringTable, StringsOneByteApartStayApartAsTheTableGrows) {
    // Every string of up to 40 bytes from a base, and each with one byte
    // changed: thousands of strings sharing most of their words.
    std::vector<std::string> strings;
    const std::string base = "name_of_the_entry_0123456789_abcdefghijk";
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string prefix = base.substr(0, size);
        strings.push_back(prefix);
        for (std::size_t at = 0; at < size; ++at) {
            for (const char replacement : {'\0', '\n', 'Z', '\xFF'}) {
                std::string changed = prefix;
                changed[at] = replacement;
                if (changed != prefix) strings.push_back(changed);
            }
        }
    }
    StringTable table;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        StringTable::Found found{};
        ASSERT_TRUE(table.find_or_add(bytes_of(strings[i]), strings[i].size(), i + 1, found));
        EXPECT_TRUE(found.added) << strings[i];  // each is a string of its own
    }
    StringTable same_hash(StringTable::SameHashAs{table});
    for (const std::string& text : strings) {
        StringTable::Found found{};
        ASSERT_TRUE(table.find(bytes_of(text), text.size(), found)) << text;
        EXPECT_EQ(table.size(found.index), text.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.bytes(found.index)), text.size()), text);
        EXPECT_EQ(same_hash.hash(bytes_of(text), text.size()), table.hash(bytes_of(text), text.size()));
    }
}

}  // namespace
}  // namespace packer_test
