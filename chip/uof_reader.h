// Reader of UOF object images: finds the "UOF_OBJS" chunk of a file (or of
// an image held in memory), checks its CRC-16 and every size, count,
// offset and name in it, and turns it into a Uof_object. Parsing writes the
// object's initial memory into the target chip (see fast_access.h), checks
// the chip revision, assigns images to microengines and patches the
// microwords with what only the loader knows (chip revision and id).
//
// A file is outside input: a damaged or hostile one is refused with its
// status code before anything is written into the chip.
//
// Status codes: 0 success, otherwise one of the UOF_* codes below. The
// reader prints nothing; its callers turn codes into messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chip/fast_access.h"

enum Uof_status : int {
    UOF_OK = 0,
    UOF_FAILED = 0x8200,       // fix-up, control-store write, read-back or compare; no such export
    UOF_BAD_FILE = 0x8201,     // cannot open, or no valid "UOF_OBJS" chunk
    UOF_BAD_CONTENT = 0x8202,  // the chunk's content does not hold together
    UOF_NO_MEMORY = 0x8203,
    UOF_BAD_ARGUMENT = 0x8204,
    UOF_NO_OBJECT = 0x8205,
    UOF_NO_IMAGE = 0x8206,
    UOF_NO_IMPORT = 0x8207,
    UOF_CALL_TABLE_FULL = 0x8208,
    UOF_ALIAS_EXISTS = 0x8209,
    UOF_BAD_REVISION = 0x820A,  // the chip revision lies outside the object's range
};

constexpr int UOF_ENGINES = 6;
constexpr int UOF_MAX_IMAGES = 6;
constexpr int UOF_CALL_TABLE_SIZE = 128;
constexpr uint32_t UOF_USTORE_WORDS = 2048;
constexpr uint32_t UOF_USTORE_HALF = 1024;
// Engine word: bits 0..5 the microengines, bit 12 fill unused words.
constexpr uint16_t UOF_FILL_FLAG = 0x1000;

// Up to four (high bit, low bit, shift) triples; a high bit above 31
// (as a signed byte) ends the list.
using Uof_fields = std::array<uint8_t, 12>;

struct Uof_fixup {
    int32_t name = -1;  // string-table offset
    uint8_t kind = 0;   // 0 shared, 1 one microengine ("<e>!" name prefix)
    uint32_t address = 0;
    uint32_t value = 0;
    Uof_fields fields{};
};

struct Uof_import {
    int32_t name = -1;
    uint32_t address = 0;
    Uof_fields fields{};
};

struct Uof_export_entry {
    int32_t name = -1;
    uint16_t address = 0;
    uint8_t threads = 0;
    uint8_t kind = 0;  // 1 one-way, 2 two-way
    uint16_t in_words = 0;
    uint16_t out_words = 0;
};

// One page: low words for control-store addresses 0..L-1, high words for
// 1024..1024+H-1.
class Uof_page {
public:
    Uof_page() = default;
    // The words may point into own_words_: moves keep that buffer, copies
    // would not.
    Uof_page(Uof_page&&) noexcept = default;
    Uof_page& operator=(Uof_page&&) noexcept = default;
    Uof_page(const Uof_page&) = delete;
    Uof_page& operator=(const Uof_page&) = delete;

    std::vector<Uof_fixup> fixups;
    std::vector<Uof_import> imports;
    std::vector<Uof_export_entry> exports;
    uint32_t low_count = 0;
    uint32_t high_count = 0;

    // Word i (0 .. L+H-1) of the page's microwords.
    uint32_t word(uint32_t i) const;
    void set_word(uint32_t i, uint32_t value);
    uint32_t word_count() const { return low_count + high_count; }
    // Index into the page's words of a control-store address, or -1.
    int64_t index_of(uint32_t address) const;

private:
    friend class Uof_parser;
    // Little-endian words: inside the chunk, or a copy the object owns.
    uint8_t* words_ = nullptr;
    std::vector<uint8_t> own_words_;
};

struct Uof_image {
    int32_t name = -1;
    uint32_t fill_word = 0;
    uint16_t engine_word = 0;
    std::vector<Uof_page> pages;
    uint8_t engine_mask() const { return static_cast<uint8_t>(engine_word & 0xFF); }
};

struct Uof_string_table {
    const char* base = nullptr;
    int32_t size = 0;
};

struct Uof_call_entry {
    std::string alias;
    uint16_t engine_mask = 0;
    Uof_export_entry entry;
};

struct Uof_imem_entry {
    uint8_t type = 0;  // 0 SRAM, 1 SDRAM, 2 scratchpad
    int16_t words = 0;
    uint32_t address = 0;
    uint32_t data_offset = 0;
};

struct Uof_object {
    // The "UOF_OBJS" data: in chunk (owned or the caller's), size bytes.
    uint8_t* chunk = nullptr;
    uint32_t chunk_size = 0;
    std::vector<uint8_t> owned_chunk;
    bool owns_chunk = false;

    uint16_t min_revision = 0;
    uint16_t max_revision = 0xFFFF;
    bool has_segments = false;
    std::array<uint32_t, 6> segments{};
    Uof_string_table strings;
    std::vector<Uof_imem_entry> imem;
    // Set before the parse, the initial memory is not written then: the
    // reader's caller writes it with uof_write_initial_memory.
    bool defer_initial_memory = false;
    const uint8_t* gtid = nullptr;
    uint32_t gtid_size = 0;

    std::vector<Uof_image> images;  // at most six, in table order
    std::array<int, UOF_ENGINES> engine_image{-1, -1, -1, -1, -1, -1};
    std::vector<Uof_call_entry> calls;
    bool copied_words = true;
};

// What uof_get_export_func hands out.
struct Uof_export_func {
    const char* name = nullptr;  // in the object's string table
    uint8_t kind = 0;
    uint8_t in_bytes = 0;
    uint8_t out_bytes = 0;
    uint16_t threads = 0;
    uint16_t address = 0;
};

// ---- objects ---------------------------------------------------------------

// Reads and parses the file's "UOF_OBJS" chunk into *out (the chunk then
// belongs to the object). On failure *out stays null. The initial memory
// values are written as the parse ends, unless write_memory is false.
int uof_read_object_file(Uof_object** out, const char* path, bool write_memory = true);
// Writes a parsed object's initial memory values (SRAM, SDRAM, scratchpad).
void uof_write_initial_memory(const Uof_object* object);
// The same for a UOF image in memory; the chunk stays in the caller's
// image, which must outlive the object. With copy set, pages with fix-ups
// keep their microwords in a copy so that the image is not patched.
int uof_load_object_from_image(Uof_object** out, uint8_t* image, size_t length, int copy);
// A one-chunk memory image of a file's "UOF_OBJS" chunk.
int uof_read_file_image(const char* path, std::vector<uint8_t>* image);
int uof_free_object(Uof_object* object);

// ---- chunk access ------------------------------------------------------------

// The chunk data of id (size + 512 spare bytes behind it); empty on failure.
std::vector<uint8_t> uof_read_chunk(FILE* f, const char* id, uint32_t* size);
// A one-chunk image (header, one entry at offset 12, data at 32).
std::vector<uint8_t> uof_read_chunk_image(FILE* f, const char* id);
// The data of chunk id inside a memory image, checked; null when none.
uint8_t* uof_find_image_chunk(uint8_t* image, size_t length, const char* id, uint32_t* size);

// ---- parsing -------------------------------------------------------------------

Uof_object* uof_new_object();
// Parses object->chunk: 0, 0x8202, 0x820A or 0x8200.
int uof_parse_object(Uof_object* object, int copy);

// The chip identification word: product code in bits 31..4, the revision
// (param.major_stepping, at most 15) in bits 3..0.
uint32_t uof_chip_id();

// ---- look-ups (names are compared exactly; none is changed) ----------------------

const Uof_image* uof_find_image(const Uof_object* object, const char* name);
int uof_bind_import_var(Uof_object* object, const char* image_name, const char* var_name, uint32_t value);
const Uof_export_entry* uof_find_export_func(const Uof_object* object, const char* image_name,
                                             const char* func_name);
int uof_get_export_func(const Uof_object* object, const char* func_name, Uof_export_func* out);
int uof_add_call_entry(Uof_object* object, const char* alias, const char* image_name, const char* func_name);
int32_t uof_export_func_address(const Uof_object* object, const char* func_name);
int uof_get_segments(const Uof_object* object, uint32_t out[6]);
const uint8_t* uof_get_gtid(const Uof_object* object);
// The name at offset: "" for -1, null for an offset outside the table.
const char* uof_string(const Uof_string_table& strings, int32_t offset);

// ---- fix-ups -----------------------------------------------------------------------

uint32_t uof_apply_fields(uint32_t word, const Uof_fields& fields, uint32_t value);
int uof_fix_shared(const Uof_string_table& strings, Uof_page& page);
int uof_fix_for_engine(const Uof_string_table& strings, Uof_page& page, int engine);
// UOF_OK when every fix-up of the engine finds its word in the page
// (nothing is changed).
int uof_fixes_resolve(const Uof_string_table& strings, Uof_page& page, int engine);

// ---- the console command -------------------------------------------------------------

// Called by load_uof_file before it reads the file; does nothing.
void uof_load_hook();
// Handler of the load_uof_file console command.
struct Ast_node;
int load_uof_file_cmd(Ast_node* tree);
