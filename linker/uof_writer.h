// The UOF object file: byte-exact little-endian layout, built in memory with
// its tables back-patched, each chunk guarded by a CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mclink {

struct Linker;

constexpr uint32_t uof_magic_1 = 0xC6C2;
constexpr uint32_t uof_magic_2 = 0xC3CC;
constexpr size_t file_header_size = 12;
constexpr size_t chunk_entry_size = 20;
constexpr size_t object_header_size = 20;
constexpr size_t object_entry_size = 16;
constexpr size_t image_header_size = 32;
constexpr size_t page_header_size = 24;
constexpr size_t fixup_record_size = 28;
constexpr size_t import_record_size = 20;
constexpr size_t export_record_size = 12;
constexpr size_t imem_entry_size = 12;
// Block sizes of a page are 16-bit fields that readers may take as signed.
constexpr size_t max_page_block = 32767;

// CRC-16 with polynomial 0x1021, initial 0, most significant bit first,
// no reflection, no final XOR.
uint16_t crc16(const uint8_t* data, size_t size);

// A growing little-endian byte image with back-patching.
class Byte_buffer {
public:
    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    void put_u8(uint8_t v) { bytes_.push_back(v); }
    void put_u16(uint16_t v);
    void put_u32(uint32_t v);
    void put_bytes(const void* data, size_t n);
    // An eight-character identifier, blank-padded.
    void put_id(const char* id);
    void put_zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void align4() { put_zeros((4 - bytes_.size() % 4) % 4); }

    void patch_u16(size_t at, uint16_t v);
    void patch_u32(size_t at, uint32_t v);
    void patch_id(size_t at, const char* id);

private:
    std::vector<uint8_t> bytes_;
};

// Names the object refers to, each stored once, greatest first; a name is
// referred to by its distance from the first string byte.
class String_table {
public:
    void add(const std::string& s) { strings_.insert(s); }
    // Writes the byte count and the strings, assigning the offsets;
    // returns the size of what was written (4 + string bytes).
    size_t write(Byte_buffer& out);
    uint32_t offset(const std::string& s) const;

private:
    std::set<std::string, std::greater<std::string>> strings_;
    std::map<std::string, uint32_t> offsets_;
};

// Builds the whole object file (and its debug chunk with -g) into out.
// False, with the error reported, when the object does not fit the format.
bool write_uof_file(const Linker& linker, Byte_buffer& out);

}  // namespace mclink
