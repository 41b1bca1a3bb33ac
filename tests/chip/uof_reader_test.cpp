// The UOF reader: chunk framing and checksum, a table of damaged files that
// are refused without touching the chip, the revision window, image
// assignment, fix-ups, initial memory placement and the look-ups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "chip/base/sim_params.h"
#include "chip/uof_reader.h"
#include "tests/chip/chip_memories.h"
#include "tests/chip/uof_builder.h"

namespace {

using namespace uoftest;

// The file is replaced at each call, so read() can reuse one name for every damaged copy.
std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = testing::TempDir() + "uof_reader_" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Writes little-endian: 0xC3CC becomes the bytes CC C3 00 00. The vector is not extended, so four
// bytes must exist from the given offset on.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
// The 16-bit form of put32, for counts: 0x7000 is stored as 00 70.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// One image on microengines 0 and 1 with a shared fix-up, a chip revision
// import and initial words in each memory.
Object sample()
{
    Object o;
    Image i;
    i.name = "main";
    i.engine_word = 0x3;
    i.low = {0x100, 0x200, 0x300, 0x400};
    i.high = {0x900};
    // The zero after the name marks the fix-up as shared by all microengines of the image. Its
    // value goes into bits 7..0 of word 1, so 0x200 becomes 0x2AB.
    i.fixups = {{"buf", 0, 1, 0xAB, Fields(7, 0, 0)}};
    i.imports = {{"__chip_revision", 2, Fields(3, 0, 0)}};
    // After the name come the address, the thread mask, the kind, and the input and output sizes
    // in 4-byte words.
    i.exports = {{"entry_fn", 3, 0x0F, 2, 1, 3}};
    o.images.push_back(i);
    // Each entry gives the memory (0 SRAM, 1 SDRAM, 2 scratch), the first word address and the
    // words. memory_touched() looks at these same places, so the two must change together.
    o.imem = {{0, 50, {0xAAAA0001, 0xAAAA0002}},
              {1, 6, {0xBBBB0001, 0xBBBB0002, 0xBBBB0003}},
              {2, 9, {0xCCCC0001}}};
    return o;
}

class Uof_reader : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_target_chip_name("");
        // Stepping 1 is the value that the chip revision import of sample() puts into word 2,
        // giving 0x301.
        sim_params.major_stepping = 1;
    }
    void TearDown() override { uof_free_object(object); }

    // Frees the result of the previous read and clears the pointer, so a test can read many files
    // in turn, and a null object after a failure shows that the reader handed nothing back.
    int read(const std::vector<uint8_t>& file, const std::string& name = "t.uof")
    {
        uof_free_object(object);
        object = nullptr;
        return uof_read_object_file(&object, write_file(name, file).c_str());
    }
    // Checks the first word of each initial memory entry in sample(). SDRAM is addressed in 8-byte
    // elements, so its word 6 is looked up as element 3.
    bool memory_touched()
    {
        return chip.sram->valid_bit(50, 0, 0) || chip.sdram->valid_bit(3, 0, 0) ||
               chip.scratch->valid_bit(9, 0, 0);
    }

    Chip_memories chip;
    Uof_object* object = nullptr;
};

TEST_F(Uof_reader, ReadsAndPlacesInitialMemory)
{
    Marks m;
    ASSERT_EQ(read(frame(build_chunk(sample(), &m))), UOF_OK);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->images.size(), 1u);
    const Uof_page& p = object->images[0].pages[0];
    EXPECT_EQ(p.low_count, 4u);
    EXPECT_EQ(p.high_count, 1u);
    EXPECT_EQ(p.word(0), 0x100u);
    EXPECT_EQ(p.word(1), 0x2ABu);  // the shared fix-up
    EXPECT_EQ(p.word(2), 0x301u);  // the chip revision
    // index_of() turns a store address into a position among the page's words, and word() takes
    // that position. Address 1024 is the first high word.
    EXPECT_EQ(p.word(p.index_of(1024)), 0x900u);
    // Addresses 4 and 1025 are the first ones past the low and the high words, so they have no
    // position.
    EXPECT_EQ(p.index_of(4), -1);
    EXPECT_EQ(p.index_of(1025), -1);

    EXPECT_EQ(Chip_memories::word(*chip.sram, 50), 0xAAAA0001u);
    EXPECT_EQ(Chip_memories::word(*chip.sram, 51), 0xAAAA0002u);
    EXPECT_EQ(Chip_memories::word(*chip.scratch, 9), 0xCCCC0001u);
    // SDRAM words are 4-byte words: word 6 is the first half of element 3.
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 3, 0), 0xBBBB0001u);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 3, 1), 0xBBBB0002u);
    EXPECT_EQ(Chip_memories::word(*chip.sdram, 4, 0), 0xBBBB0003u);

    EXPECT_EQ(object->engine_image[0], 0);
    EXPECT_EQ(object->engine_image[1], 0);
    EXPECT_EQ(object->engine_image[2], -1);
    uint32_t seg[6];
    EXPECT_EQ(uof_get_segments(object, seg), UOF_OK);
    EXPECT_EQ(seg[3], 16u);
    ASSERT_NE(uof_get_gtid(object), nullptr);
    // The identifier is compared as eight bytes, blanks included, so no terminator is relied on.
    EXPECT_EQ(std::memcmp(uof_get_gtid(object), "Lnkr    ", 8), 0);
}

// One way to spoil a good file, with the code the reader must then return. The change is made by
// offset, either fixed in the file header or taken from the marks that the builder recorded.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>& file, const Marks& m)> apply;
    int code;
    // Without a new checksum the reader would stop at the checksum and never reach the check under
    // test. Cases that damage the framing itself switch this off.
    bool reseal = true;  // recompute the checksum after the change
};

TEST_F(Uof_reader, DamagedFilesAreRefusedAndChangeNothing)
{
    // Marks are offsets within the chunk. The chunk starts at 32, behind a 12-byte header and one
    // 20-byte table entry, so adding 32 gives the place in the file.
    auto at = [](const Marks& m, const char* key) { return 32 + m.at(key); };
    // The framing cases use fixed offsets: the chunk count is at 10, and the single entry starts
    // at 12 with its 8-byte name, followed by the checksum at 20, the offset at 24 and the size at
    // 28. Setting byte 22 therefore alters the upper half of the checksum field.
    const Damage cases[] = {
        {"first magic", [](auto& f, auto&) { put32(f, 0, 0xC3CC); }, UOF_BAD_FILE, false},
        {"no chunk entries", [](auto& f, auto&) { put16(f, 10, 0); }, UOF_BAD_FILE, false},
        {"negative chunk entries", [](auto& f, auto&) { put16(f, 10, 0xFFFF); }, UOF_BAD_FILE, false},
        {"checksum", [](auto& f, auto&) { f[40] ^= 1; }, UOF_BAD_FILE, false},
        {"checksum upper half", [](auto& f, auto&) { f[22] = 1; }, UOF_BAD_FILE, false},
        {"truncated", [](auto& f, auto&) { f.resize(f.size() - 10); }, UOF_BAD_FILE, false},
        {"truncated table", [](auto& f, auto&) { f.resize(20); }, UOF_BAD_FILE, false},
        {"chunk beyond file", [](auto& f, auto&) { put32(f, 28, 0xFFFFFFF0); }, UOF_BAD_FILE, false},
        {"negative chunk offset", [](auto& f, auto&) { put32(f, 24, 0x80000000); }, UOF_BAD_FILE, false},
        {"no UOF_OBJS", [](auto& f, auto&) { f[12 + 4] = 'X'; }, UOF_BAD_FILE, false},
        {"a byte after the last chunk", [](auto& f, auto&) { f.push_back(0); }, UOF_BAD_FILE, false},
        {"a second file behind the first",
         [](auto& f, auto&) {
             // A copy is needed because inserting a vector's own range into itself is not allowed:
             // growing it may invalidate the iterators.
             const std::vector<uint8_t> again = f;
             f.insert(f.end(), again.begin(), again.end());
         },
         UOF_BAD_FILE, false},
        {"object table beyond chunk", [&](auto& f, auto& m) { put16(f, at(m, "items_used"), 0x7FFF); },
         UOF_BAD_CONTENT},
        {"negative object table", [&](auto& f, auto& m) { put16(f, at(m, "items_used"), 0xFFFF); },
         UOF_BAD_CONTENT},
        {"string table beyond chunk", [&](auto& f, auto& m) { put32(f, at(m, "strt_size"), 0x100000); },
         UOF_BAD_CONTENT},
        {"unterminated string table", [&](auto& f, auto& m) { put32(f, at(m, "strt_size"), 3); },
         UOF_BAD_CONTENT},
        {"initial memory count", [&](auto& f, auto& m) { put32(f, at(m, "imem_count"), 0x40000000); },
         UOF_BAD_CONTENT},
        {"negative word count", [&](auto& f, auto& m) { put16(f, at(m, "imem_entry2") + 2, 0x8000); },
         UOF_BAD_CONTENT},
        {"memory type", [&](auto& f, auto& m) { f[at(m, "imem_entry2")] = 3; }, UOF_BAD_CONTENT},
        {"initial words beyond chunk",
         [&](auto& f, auto& m) { put32(f, at(m, "imem_entry2") + 8, 0xFFFFFF00); }, UOF_BAD_CONTENT},
        {"address wraps", [&](auto& f, auto& m) { put32(f, at(m, "imem_entry0") + 4, 0xFFFFFFFF); },
         UOF_BAD_CONTENT},
        {"image beyond chunk",
         [&](auto& f, auto& m) {
             // Chunk start 32, then 20 bytes ahead of the entries, four entries of 16 bytes and 8
             // more to the offset field: byte 124 of the file.
             size_t e = 32 + 20 + 16 * 4 + 8;  // the fifth entry: the image
             // Still positive as a signed number, so a test for negative offsets alone would let
             // it through.
             put32(f, e, 0x7FFFFFF0);
             (void)m;
         },
         UOF_BAD_CONTENT},
        {"negative page count", [&](auto& f, auto& m) { put16(f, at(m, "image0.header") + 30, 0xFFFF); },
         UOF_BAD_CONTENT},
        {"page count beyond chunk", [&](auto& f, auto& m) { put16(f, at(m, "image0.header") + 30, 0x7000); },
         UOF_BAD_CONTENT},
        {"image name", [&](auto& f, auto& m) { put32(f, at(m, "image0.header"), 5000); }, UOF_BAD_CONTENT},
        {"microwords beyond chunk", [&](auto& f, auto& m) { put32(f, at(m, "image0.words"), 1000); },
         UOF_BAD_CONTENT},
        {"more than a half of microwords",
         [&](auto& f, auto& m) { put32(f, at(m, "image0.words") + 4, 1025); }, UOF_BAD_CONTENT},
        {"microword block offset", [&](auto& f, auto& m) { put32(f, at(m, "image0.page") + 16, 0xFFFFFFFC); },
         UOF_BAD_CONTENT},
        {"fix-up count", [&](auto& f, auto& m) { put32(f, at(m, "image0.fixups"), 0x10000000); },
         UOF_BAD_CONTENT},
        {"import name", [&](auto& f, auto& m) { put32(f, at(m, "image0.imports") + 4, 0x7FFFFFFF); },
         UOF_BAD_CONTENT},
        {"export count", [&](auto& f, auto& m) { put32(f, at(m, "image0.exports"), 0xFFFFFFFF); },
         UOF_BAD_CONTENT},
        {"fix-up outside its page", [&](auto& f, auto& m) { put32(f, at(m, "image0.fixups") + 4 + 8, 700); },
         UOF_FAILED},
    };
    Marks m;
    const std::vector<uint8_t> good = frame(build_chunk(sample(), &m));
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        // Each case starts from the good bytes, so damage does not add up.
        std::vector<uint8_t> f = good;
        d.apply(f, m);
        if (d.reseal)
            reseal(f);
        EXPECT_EQ(read(f), d.code);
        EXPECT_EQ(object, nullptr);
        // This matters most for the last case, whose layout is sound and whose fix-up address 700
        // is merely outside the page. It has to be refused before any initial memory is written.
        EXPECT_FALSE(memory_touched());
    }
    EXPECT_EQ(read(good), UOF_OK);  // the table's base file is sound
}

TEST_F(Uof_reader, ArgumentsAndMissingFiles)
{
    Uof_object* o = nullptr;
    EXPECT_EQ(uof_read_object_file(nullptr, "x"), UOF_BAD_ARGUMENT);
    EXPECT_EQ(uof_read_object_file(&o, nullptr), UOF_BAD_ARGUMENT);
    EXPECT_EQ(uof_read_object_file(&o, "/nonexistent/dir/x.uof"), UOF_BAD_FILE);
    // TearDown() relies on this: after a failed read it passes a null object.
    EXPECT_EQ(uof_free_object(nullptr), UOF_NO_OBJECT);
}

TEST_F(Uof_reader, OnlyTheFirstObjectsChunkIsTried)
{
    std::vector<uint8_t> chunk = build_chunk(sample());
    Bytes f;
    f.u32(0xC6C2);
    f.u32(0xC3CC);
    f.u16(2);
    f.u16(2);
    // The data starts behind the 12-byte header and two 20-byte entries, at byte 52.
    size_t data = 12 + 40;
    for (int k = 0; k < 2; ++k) {
        f.id("UOF_OBJS");
        // Flipping the lowest checksum bit spoils the first entry only. The second describes an
        // intact chunk with the right name, and the reader must still give up instead of going on
        // to it.
        f.u32(crc16_buffer(chunk.data(), chunk.size()) ^ (k == 0 ? 1 : 0));  // first damaged
        f.u32(uint32_t(data + k * chunk.size()));
        f.u32(uint32_t(chunk.size()));
    }
    f.raw(chunk.data(), chunk.size());
    f.raw(chunk.data(), chunk.size());
    EXPECT_EQ(read(f.b), UOF_BAD_FILE);
}

// Read as signed 16-bit numbers, 0xFFFF would be -1 and 0x8000 would be -32768. The window
// 0..0xFFFF would then refuse revision 15, and 0x8000..0xFFFF would have a negative lower limit.
TEST_F(Uof_reader, RevisionWindowIsUnsignedAndCheckedBeforeMemory)
{
    struct Case {
        uint16_t min, max;
        uint32_t rev;
        int code;
    } cases[] = {
        {2, 3, 1, UOF_BAD_REVISION},
        {2, 3, 4, UOF_BAD_REVISION},
        {2, 3, 2, UOF_OK},
        {2, 3, 3, UOF_OK},
        {0, 0xFFFF, 15, UOF_OK},
        {0, 0xFFFF, 40, UOF_OK},
        {0x8000, 0xFFFF, 15, UOF_BAD_REVISION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " rev " + std::to_string(c.rev));
        // A new chip for every case, since valid bits left by an accepted file would make a later
        // refusal look as if it had written memory.
        Chip_memories fresh("r");
        set_target_chip_name("r");
        sim_params.major_stepping = c.rev;
        Object o = sample();
        o.min_rev = c.min;
        o.max_rev = c.max;
        EXPECT_EQ(read(frame(build_chunk(o))), c.code);
        // The memory must be written exactly when the file is accepted, so a refusal has to come
        // before the initial words are placed.
        EXPECT_EQ(fresh.sram->valid_bit(50, 0, 0) != 0, c.code == UOF_OK);
    }
    // Without images there is nothing to check.
    sim_params.major_stepping = 1;
    // The window 2..3 excludes stepping 1, but the file is accepted because it has no images.
    Object none;
    none.min_rev = 2;
    none.max_rev = 3;
    EXPECT_EQ(read(frame(build_chunk(none))), UOF_OK);
    EXPECT_TRUE(object->images.empty());
    for (int e = 0; e < 6; ++e)
        EXPECT_EQ(object->engine_image[e], -1);
}

TEST_F(Uof_reader, ImagesAreAssignedInOrderAndASeventhIsIgnored)
{
    Object o;
    // Images 0 and 1 both ask for microengine 0, and the earlier one gets it. Image 1 still gets
    // microengine 2, which nobody asked for before.
    uint16_t words[] = {0x01 | 0x02, 0x01 | 0x04, 0x20, 0x01, 0x01, 0x01, 0x08};
    for (int k = 0; k < 7; ++k) {
        Image i;
        i.name = "img" + std::to_string(k);
        i.engine_word = words[k];
        i.low = {uint32_t(k)};
        o.images.push_back(i);
    }
    ASSERT_EQ(read(frame(build_chunk(o))), UOF_OK);
    EXPECT_EQ(object->images.size(), 6u);
    EXPECT_EQ(object->engine_image[0], 0);
    EXPECT_EQ(object->engine_image[1], 0);
    EXPECT_EQ(object->engine_image[2], 1);
    EXPECT_EQ(object->engine_image[3], -1);  // only the seventh image wanted it
    EXPECT_EQ(object->engine_image[5], 2);
    // The seventh image is dropped altogether: it cannot be found by name either.
    EXPECT_EQ(uof_find_image(object, "img6"), nullptr);
}

// Copies the raw bytes of the builder's field list, four groups of three: top bit, bottom bit and
// right shift of the value.
Uof_fields fields_of(const Fields& f)
{
    Uof_fields r;
    std::memcpy(r.data(), f.bytes, 12);
    return r;
}

TEST(Uof_fields, FieldLists)
{
    // A top bit of 32 lies outside the word, so the field is not applied and the word stays as it
    // was.
    EXPECT_EQ(uof_apply_fields(0x1234, fields_of(Fields(32, 0, 0)), 0xFFFF), 0x1234u);
    // 0xA5 shifted right by 4 is 0xA, which replaces bits 7..4 and leaves the others alone.
    EXPECT_EQ(uof_apply_fields(0xFFFFFF0F, fields_of(Fields(7, 4, 4)), 0xA5), 0xFFFFFFAFu);
    Fields two(3, 0, 0);
    two.bytes[3] = 15, two.bytes[4] = 12, two.bytes[5] = 4;  // value bits 7..4 into 15..12
    // The low digit of 0x5A goes into bits 3..0 and the high digit into bits 15..12, which gives
    // 0x500A.
    EXPECT_EQ(uof_apply_fields(0, fields_of(two), 0x5A), 0x500Au);
    // A shift of 33 counts as 1.
    EXPECT_EQ(uof_apply_fields(0, fields_of(Fields(7, 0, 33)), 0x10), 0x8u);
}

TEST_F(Uof_reader, ChipIdentifierImports)
{
    sim_params.major_stepping = 20;  // given as 15
    Object o;
    Image i;
    i.name = "ids";
    i.engine_word = 1;
    i.low = {0, 0, 0};
    i.imports = {{"__chip_revision", 0, Fields(31, 0, 0)},
                 {"__chip_id_hi", 1, Fields(31, 0, 0)},
                 {"__uengine_id", 2, Fields(31, 0, 0)}};
    o.images.push_back(i);
    ASSERT_EQ(read(frame(build_chunk(o))), UOF_OK);
    const Uof_page& p = object->images[0].pages[0];
    EXPECT_EQ(p.word(0), 15u);
    // The low four bits of the chip identifier hold the revision, and this import gets the bits
    // above them. Four bits reach no further than 15, which is the value given for stepping 20.
    EXPECT_EQ(p.word(1), uof_chip_id() >> 4);
    EXPECT_EQ(uof_chip_id() & 0xF, 15u);
    EXPECT_EQ(p.word(2), 0u);  // set per microengine when written
}

TEST_F(Uof_reader, LookupsLeaveCallerNamesAlone)
{
    Object o;
    Image a;
    a.name = "rx";
    a.engine_word = 0x3;
    a.low = {0, 0, 0, 0};
    // The same name is imported at two words with different fields, so one binding has to patch
    // both: 0x42 becomes 0x4200 in word 1 and 0x42 in word 3.
    a.imports = {{"port", 1, Fields(15, 8, 0)}, {"port", 3, Fields(7, 0, 0)}};
    a.exports = {{"rx_fn", 2, 0x5, 2, 1, 2}, {"far_fn", 0xFFFF, 0, 1, 0, 0}};
    Image b;  // without a name
    b.engine_word = 0x4;
    b.low = {0};
    b.exports = {{"tx_fn", 0, 0, 1, 3, 0}};
    o.images = {a, b};
    ASSERT_EQ(read(frame(build_chunk(o))), UOF_OK);

    EXPECT_EQ(uof_find_image(object, "rx"), &object->images[0]);
    // An empty name finds the image without a name.
    EXPECT_EQ(uof_find_image(object, ""), &object->images[1]);
    EXPECT_EQ(uof_find_image(object, "RX"), nullptr);  // exact

    // Arrays, so that a change to the caller's text would show. Binding ignores case, unlike
    // uof_find_image(), which did not find "RX" above.
    char image[] = "RX";
    char var[] = "Port";
    EXPECT_EQ(uof_bind_import_var(object, image, var, 0x42), UOF_OK);
    EXPECT_STREQ(image, "RX");
    EXPECT_STREQ(var, "Port");
    EXPECT_EQ(object->images[0].pages[0].word(1), 0x4200u);
    EXPECT_EQ(object->images[0].pages[0].word(3), 0x42u);
    EXPECT_EQ(uof_bind_import_var(object, "rx", "nope", 1), UOF_NO_IMPORT);
    // The unknown import name must leave the words bound before as they were.
    EXPECT_EQ(object->images[0].pages[0].word(1), 0x4200u);
    EXPECT_EQ(uof_bind_import_var(object, "zz", "port", 1), UOF_NO_IMAGE);
    EXPECT_EQ(uof_bind_import_var(object, nullptr, "port", 1), UOF_BAD_ARGUMENT);
    EXPECT_EQ(uof_bind_import_var(nullptr, "rx", "port", 1), UOF_NO_OBJECT);

    Uof_export_func f;
    // The function belongs to the second image, so the search is not limited to the first. Its
    // three input words are reported as 12 bytes.
    EXPECT_EQ(uof_get_export_func(object, "tx_fn", &f), UOF_OK);
    EXPECT_STREQ(f.name, "tx_fn");
    EXPECT_EQ(f.in_bytes, 12);
    // This look-up is exact in case, while uof_export_func_address() below accepts "RX_FN".
    EXPECT_EQ(uof_get_export_func(object, "RX_FN", &f), UOF_FAILED);
    EXPECT_EQ(uof_get_export_func(object, "rx_fn", &f), UOF_OK);
    EXPECT_EQ(f.kind, 2);
    EXPECT_EQ(f.threads, 0x5);
    EXPECT_EQ(f.address, 2);
    EXPECT_EQ(f.out_bytes, 8);

    char fn[] = "RX_FN";
    EXPECT_EQ(uof_export_func_address(object, fn), 2);
    EXPECT_STREQ(fn, "RX_FN");
    EXPECT_EQ(uof_export_func_address(object, "far_fn"), -1);  // 0xFFFF sign-extended
    // The same result as for address 0xFFFF, so the return value alone cannot tell a missing
    // function from that address.
    EXPECT_EQ(uof_export_func_address(object, "missing"), -1);

    ASSERT_NE(uof_find_export_func(object, "", "tx_fn"), nullptr);
    // The function exists, but in the other image: naming an image limits the search to it.
    EXPECT_EQ(uof_find_export_func(object, "rx", "tx_fn"), nullptr);
}

TEST_F(Uof_reader, CallTable)
{
    Object o;
    Image a;
    a.name = "rx";
    // Bits 0 and 2 are the microengines. Bit 12 lies outside the microengine mask and must not
    // show up in the call entry.
    a.engine_word = 0x1005;
    a.low = {0};
    a.exports = {{"rx_fn", 0, 0, 1, 0, 0}};
    o.images = {a};
    ASSERT_EQ(read(frame(build_chunk(o))), UOF_OK);
    char image[] = "RX";
    EXPECT_EQ(uof_add_call_entry(object, "first", image, "RX_FN"), UOF_OK);
    EXPECT_STREQ(image, "RX");
    ASSERT_EQ(object->calls.size(), 1u);
    EXPECT_EQ(object->calls[0].engine_mask, 0x05);
    // The alias is checked before the function name, so a repeated alias is reported even though
    // the function does not exist.
    EXPECT_EQ(uof_add_call_entry(object, "first", "rx", "no_such"), UOF_ALIAS_EXISTS);
    EXPECT_EQ(uof_add_call_entry(object, "other", "rx", "no_such"), UOF_FAILED);
    EXPECT_EQ(uof_add_call_entry(object, "other", "tx", "rx_fn"), UOF_FAILED);
    // With "first" already in the table these 127 entries make 128, the most it holds. That the
    // last one fits also shows that the refused calls above took no slot.
    for (int k = 1; k < 128; ++k)
        ASSERT_EQ(uof_add_call_entry(object, ("a" + std::to_string(k)).c_str(), "rx", "rx_fn"), UOF_OK);
    EXPECT_EQ(uof_add_call_entry(object, "a129", "rx", "rx_fn"), UOF_CALL_TABLE_FULL);
}

TEST_F(Uof_reader, MemoryImages)
{
    std::vector<uint8_t> file = frame(build_chunk(sample()));
    std::vector<uint8_t> copy = file;
    std::string path = write_file("image.uof", file);

    std::vector<uint8_t> image;
    ASSERT_EQ(uof_read_file_image(path.c_str(), &image), UOF_OK);
    EXPECT_EQ(image.size(), file.size());  // one chunk at 32, as framed here
    EXPECT_EQ(image, file);

    // Without the copy flag the fix-ups patch the caller's image.
    ASSERT_EQ(uof_load_object_from_image(&object, image.data(), image.size(), 0), UOF_OK);
    EXPECT_NE(image, file);
    uof_free_object(object);
    object = nullptr;
    // With flag 1 the fix-ups go into a private copy: the caller's bytes stay equal to the file,
    // while the object's word 1 is patched as usual.
    ASSERT_EQ(uof_load_object_from_image(&object, copy.data(), copy.size(), 1), UOF_OK);
    EXPECT_EQ(copy, file);
    EXPECT_EQ(object->images[0].pages[0].word(1), 0x2ABu);

    Uof_object* o = nullptr;
    // Bytes after the image's last chunk are refused, in memory and in a file.
    std::vector<uint8_t> longer = file;
    longer.push_back(0);
    // The same extra byte gives UOF_BAD_CONTENT for an image in memory and UOF_BAD_FILE when it is
    // read from a file.
    EXPECT_EQ(uof_load_object_from_image(&o, longer.data(), longer.size(), 1), UOF_BAD_CONTENT);
    EXPECT_EQ(uof_read_file_image(write_file("longer.uof", longer).c_str(), &image), UOF_BAD_FILE);
    // The vector held an earlier image, so being empty now shows that a failed read clears it.
    EXPECT_TRUE(image.empty());
    // 23 bytes cannot hold the header and one table entry, which take 32.
    EXPECT_EQ(uof_load_object_from_image(&o, copy.data(), 23, 0), UOF_BAD_ARGUMENT);
    copy[40] ^= 0xFF;
    EXPECT_EQ(uof_load_object_from_image(&o, copy.data(), copy.size(), 0), UOF_BAD_CONTENT);
    EXPECT_EQ(uof_load_object_from_image(&o, copy.data(), 100, 0), UOF_BAD_CONTENT);
    // None of the refused loads may have set the pointer.
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(uof_read_file_image("/nonexistent/x.uof", &image), UOF_BAD_FILE);
}

TEST_F(Uof_reader, SegmentsWithoutTableAreZero)
{
    Object o = sample();
    o.mseg = false;
    ASSERT_EQ(read(frame(build_chunk(o))), UOF_OK);
    // Starts from nines, so that zeros can only come from the call.
    uint32_t seg[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(uof_get_segments(object, seg), UOF_OK);
    for (uint32_t s : seg)
        EXPECT_EQ(s, 0u);
    EXPECT_EQ(uof_get_segments(object, nullptr), UOF_BAD_ARGUMENT);
}

}  // namespace
