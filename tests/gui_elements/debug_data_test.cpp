// The images' debug information as the code windows and the breakpoints
// use it: the map between microstore addresses and listing lines (with its
// rule for an address between mapped ones), its runs of addresses, the
// source-line table, the listing's instruction names, and the whole of it
// read from an image our assembler and linker wrote.
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/image_file.h"
#include "gui/shell/project/project.h"

#include "../gui/gui_test_support.h"

#include <cstring>

namespace {

TEST(AddressLineMap, AnAddressBetweenMappedOnesTakesTheHighestMappedLine)
{
    CAddressLineMap map;
    EXPECT_EQ(map.GetLineOfAddress(0), -1);
    int line = 3;
    bool flag = true;
    EXPECT_EQ(map.GetAddressOfLine(line, flag), -1);
    EXPECT_EQ(map.GetLastAddress(), 0u);
    map.Insert(2, true, 10);
    map.Insert(5, false, 14);
    map.Insert(9, true, 20);
    EXPECT_EQ(map.GetLineOfAddress(5), 14);
    // Neither neighbour's line: the line of the highest mapped address.
    EXPECT_EQ(map.GetLineOfAddress(3), 20);
    EXPECT_EQ(map.GetLineOfAddress(100), 20);
    EXPECT_EQ(map.GetLineOfAddress(0), 20);
    // A later entry for an address replaces the earlier one.
    map.Insert(5, true, 15);
    EXPECT_EQ(map.GetLineOfAddress(5), 15);

    line = 11;
    EXPECT_EQ(map.GetAddressOfLine(line, flag), 5);
    EXPECT_EQ(line, 15);
    EXPECT_TRUE(flag);
    line = 10;
    EXPECT_EQ(map.GetAddressOfLine(line, flag), 2);
    line = 21;  // past the last line: the highest address
    EXPECT_EQ(map.GetAddressOfLine(line, flag), 9);
    EXPECT_EQ(line, 20);

    uint32_t address = 0;
    line = 15;
    EXPECT_TRUE(map.GetNextLine(line, address));
    EXPECT_EQ(line, 20);
    EXPECT_EQ(address, 9u);
    EXPECT_FALSE(map.GetNextLine(line, address));
    EXPECT_EQ(line, 0);
    EXPECT_EQ(address, 0u);
    line = 15;
    EXPECT_TRUE(map.GetPreviousLine(line, address));
    EXPECT_EQ(line, 10);
    EXPECT_EQ(address, 2u);
    EXPECT_FALSE(map.GetPreviousLine(line, address));
    EXPECT_EQ(map.GetLastAddress(), 9u);
}

TEST(AddressLineMap, RunsOfConsecutiveAddresses)
{
    CAddressLineMap map;
    EXPECT_EQ(map.BuildRanges(), 0);
    for (uint32_t a = 0; a <= 9; ++a)
        map.Insert(a, true, static_cast<int>(a));
    for (uint32_t a = 20; a <= 29; ++a)
        map.Insert(a, true, static_cast<int>(a));
    ASSERT_EQ(map.BuildRanges(), 2);
    EXPECT_EQ(map.GetRangeStart(0), 0);
    EXPECT_EQ(map.GetRangeEnd(0), 9);
    EXPECT_EQ(map.GetRangeStart(1), 20);
    EXPECT_EQ(map.GetRangeEnd(1), 29);
    EXPECT_EQ(map.GetRangeStart(2), -1);
    EXPECT_EQ(map.GetRangeEnd(2), -1);
    EXPECT_EQ(map.GetRangeStart(-1), -1);
    map.Insert(40, true, 40);
    ASSERT_EQ(map.BuildRanges(), 3);
    EXPECT_EQ(map.GetRangeStart(2), 40);
    EXPECT_EQ(map.GetRangeEnd(2), 40);
}

TEST(LineTable, LooksUpTheFirstEntryAtOrAfterTheLine)
{
    CLineTable table(4);
    int source = -1;
    std::string file;
    EXPECT_FALSE(table.LookUp(0, source, file));
    table.Add(2, 11, "a.uc");
    table.Add(5, 3, "b.uc");
    table.Add(9, 12, "a.uc");
    EXPECT_EQ(table.Files().size(), 2u);
    ASSERT_TRUE(table.LookUp(3, source, file));
    EXPECT_EQ(source, 3);
    EXPECT_EQ(file, "b.uc");
    ASSERT_TRUE(table.LookUp(0, source, file));
    EXPECT_EQ(source, 11);
    // Beyond the last entry: the last entry's line and file.
    ASSERT_TRUE(table.LookUp(50, source, file));
    EXPECT_EQ(source, 12);
    EXPECT_EQ(file, "a.uc");
}

TEST(Listing, EachRecordsTextOnItsLinesAndEmptyOnesTakeNone)
{
    // Strings: offsets 0 "x.uc", 5 "a\n", 8 "", 9 "b\nc\n", 14 "d\n".
    std::vector<char> bytes;
    for (const char* s : {"x.uc", "a\n", "", "b\nc\n", "d\n"})
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
    CImageStrings strings(bytes);
    CMicrostoreDebugData data;
    data.SetListing({{0, 5, 1, 0, 1}, {0, 8, 2, 7, 1}, {0, 9, 3, 1, 0}, {0, 14, 5, 2, 1}});
    std::string text;
    ASSERT_TRUE(data.BuildListing(text, strings));
    EXPECT_EQ(text, "a\nb\nc\nd\n");
    CAddressLineMap* map = nullptr;
    ASSERT_TRUE(data.GetLineMap(map));
    EXPECT_EQ(map->GetLineOfAddress(0), 0);
    // A record of two lines is at the line its text ends on.
    EXPECT_EQ(map->GetLineOfAddress(1), 2);
    EXPECT_EQ(map->GetLineOfAddress(2), 3);
    // The empty record made no entry: address 7 is between mapped ones.
    EXPECT_EQ(map->GetLineOfAddress(7), 3);
    CLineTable* table = nullptr;
    ASSERT_TRUE(data.GetLineTable(table));
    EXPECT_EQ(table->GetCount(), 3);
    int source = 0;
    std::string file;
    ASSERT_TRUE(table->LookUp(2, source, file));
    EXPECT_EQ(source, 2);
    EXPECT_EQ(file, "x.uc");
    int code_line = -1;
    EXPECT_EQ(data.GetAddressOfLine(1, &code_line), 1);
    EXPECT_EQ(code_line, 2);
}

TEST(Listing, OnlyInstructionNamesAreRewritten)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"    alu_shf_ri[n, n, +, 7, 0]  ; context 3", "    alu_shf[n, n, +, 7, 0]  ; context 3"},
        {"    alu_shf_ri_[k, k, -, 1, 0]", "    alu_shf[k, k, -, 1, 0]"},
        {"    alu_shf[n, --, b, eng, <<2]", "    alu_shf[n, --, b, eng, <<2]"},
        {"    alu_[k, --, b, n]", "    alu[k, --, b, n]"},
        {"    dbl_shf_li_[a, b, c, >>3]", "    dbl_shf[a, b, c, >>3]"},
        {"    immed_neg[x, 5]", "    immed[x, 5]"},
        {"    ld_field_w_clr_b[x, 0011, y]", "    ld_field_w_clr[x, 0011, y]"},
        {"    find_bset_with_mask_bi[x, y]", "    find_bset_with_mask[x, y]"},
        {"    load_bset_result2_a[x]", "    load_bset_result2[x]"},
        {"    local_csr_wr_z[ctx_enables, x]", "    local_csr_wr[ctx_enables, x]"},
        {"    sdram_csr_bi[read, $x, a, 0, 1]", "    sdram_csr[read, $x, a, 0, 1]"},
        {"    sram_ai[read, $x, a, 0, word_cnt_4], ctx_swap", "    sram[read, $x, a, 0, 4], ctx_swap"},
        {"    t_fifo_wr_ai[$x, a, 0, word_cnt_8]", "    t_fifo_wr[$x, a, 0, 8]"},
        {"    br!=0_[loop#]", "    br!=0[loop#]"},
        {"    br<=0__[done#], defer[1]", "    br<=0[done#], defer[1]"},
        {"    br!=cout_[x#]", "    br!=cout[x#]"},
        // The names a user gave stay as written: labels, registers and
        // comments that happen to hold an instruction's form.
        {"alu_loop#:", "alu_loop#:"},
        {"sram_ai_wait#:", "sram_ai_wait#:"},
        {"    alu[alu_x, sram_ai_count, +, word_cnt_1x]  ; alu_ sram_ai br<0_ word_cnt_2",
         "    alu[alu_x, sram_ai_count, +, word_cnt_1x]  ; alu_ sram_ai br<0_ word_cnt_2"},
        {"    immed[my_word_cnt_3, 1]", "    immed[my_word_cnt_3, 1]"},
        {"go#: alu_[x, --, b, y]", "go#: alu[x, --, b, y]"},
        {"; alu_shf_ri[ in a comment line", "; alu_shf_ri[ in a comment line"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        RewriteInstructionNames(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
    std::string two = "    alu_[a, b, +, c]\n    br=0_[x#]\n";
    RewriteInstructionNames(two);
    EXPECT_EQ(two, "    alu[a, b, +, c]\n    br=0[x#]\n");
}

// An image our assembler and linker wrote, with debug information.
class LinkedImage : public HostFixture {
protected:
    std::string Build(const std::string& source)
    {
        WriteFile(dir + "code.uc", source);
        const std::string cmd = "cd '" + dir +
                                "' && " KIT_BINARY_DIR "/assembler/mcasm -g -m " KIT_BINARY_DIR
                                "/assembler/uword.def -o code.list code.uc >out.txt 2>&1 && " KIT_BINARY_DIR
                                "/linker/mclink -g -u 02 -o code.uof code.list >>out.txt 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir + "out.txt");
        return dir + "code.uof";
    }
};

const char* kSource = ".areg count 0\n"                             // 1
                      ".breg total 1\n"                             // 2
                      ".$reg $xin 0\n"                              // 3
                      "#macro bump[reg]\n"                          // 4
                      "    alu[reg, reg, +, 1]\n"                   // 5
                      "#endm\n"                                     // 6
                      "start#:\n"                                   // 7
                      "    immed[count, 0]\n"                       // 8
                      "    immed[total, 0]\n"                       // 9
                      "loop#:\n"                                    // 10
                      "    bump[count]\n"                           // 11
                      "    alu_shf[total, total, +, count, <<1]\n"  // 12
                      "    br[loop#]\n"                             // 13
                      "done#:\n"                                    // 14
                      "    ctx_arb[kill]\n";                        // 15

TEST_F(LinkedImage, RegistersLabelsLineTableAndTheGapRule)
{
    CImageFile image(Build(kSource));
    ASSERT_TRUE(image.Exists());
    ASSERT_TRUE(image.ReadDebugInfo()) << (errors.reports.empty() ? "" : errors.reports.back());
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(image.GetEngineData(0, data));
    CMicrostoreDebugData* other = nullptr;
    // One image serves both engines the link placed it on.
    ASSERT_TRUE(image.GetEngineData(2, other));
    EXPECT_EQ(data, other);
    EXPECT_FALSE(image.GetEngineData(1, other));
    EXPECT_EQ(data->engine_mask, 0x05);
    EXPECT_GT(image.GetStringTableSize(), 0u);

    // The register table: the A and B registers are thread-relative.
    CRegister* reg = nullptr;
    ASSERT_TRUE(data->Registers().FindRegister("count", reg));
    auto* count = dynamic_cast<CGPReg*>(reg);
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->IsRelative());
    EXPECT_TRUE(count->IsBankA());
    ASSERT_TRUE(data->Registers().FindRegister("total", reg));
    EXPECT_FALSE(dynamic_cast<CGPReg*>(reg)->IsBankA());
    EXPECT_FALSE(data->Registers().FindRegister("COUNT", reg));

    // Labels, exactly as named.
    const CSourceLabel* start = nullptr;
    const CSourceLabel* done = nullptr;
    ASSERT_TRUE(data->Labels().FindLabel("start#", start));
    ASSERT_TRUE(data->Labels().FindLabel("done#", done));
    EXPECT_FALSE(data->Labels().FindLabel("done", done));
    ASSERT_TRUE(data->FindLabel("done", done));

    std::string listing;
    ASSERT_TRUE(data->BuildListing(listing)) << (errors.reports.empty() ? "" : errors.reports.back());
    std::vector<std::string> lines;
    for (size_t at = 0, nl; at < listing.size(); at = nl + 1) {
        nl = listing.find('\n', at);
        lines.push_back(listing.substr(at, nl - at));
        if (nl == std::string::npos)
            break;
    }
    auto line_of = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    };
    // The listing shows the source's instruction names.
    const int shf = line_of("alu_shf[total, total, +, count, <<1]");
    ASSERT_GE(shf, 0) << listing;
    EXPECT_EQ(listing.find("alu_shf_"), std::string::npos) << listing;

    // The line table: a listing line's source line (from 0) and file; the
    // macro's expansion is on the macro body's line.
    CLineTable* table = nullptr;
    ASSERT_TRUE(data->GetLineTable(table));
    int source = -1;
    std::string file;
    ASSERT_TRUE(table->LookUp(shf, source, file));
    EXPECT_EQ(source, 11);
    EXPECT_EQ(file, "code.uc");
    const int bump = line_of("alu_shf[count, count, +, 1, 0]");
    ASSERT_GE(bump, 0) << listing;
    ASSERT_TRUE(table->LookUp(bump, source, file));
    EXPECT_EQ(source, 4);

    // The map: the word of done# is on the line after the label's line; a
    // breakpoint on the label line lands there.
    const int done_line = line_of("done#:");
    ASSERT_GE(done_line, 0);
    int code_line = -1;
    EXPECT_EQ(data->GetAddressOfLine(done_line, &code_line), static_cast<int>(done->address));
    EXPECT_EQ(code_line, done_line + 1);
    CAddressLineMap* map = nullptr;
    ASSERT_TRUE(data->GetLineMap(map));
    const uint32_t last = map->GetLastAddress();
    EXPECT_EQ(last, done->address);
    // An address past the code takes the line of the last word.
    EXPECT_EQ(data->GetLineOfAddress(last + 7), map->GetLineOfAddress(last));

    // The project's scan of the source records the "#macro" line.
    CSourceFile source_file;
    CMacroDefinitionInfo* macro = nullptr;
    EXPECT_TRUE(source_file.ParseMacroLine("#macro bump[reg]", 4, macro));
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(macro->name, "bump");
    EXPECT_EQ(macro->line, 4);
    EXPECT_TRUE(source_file.ParseMacroLine("#macro bump(x)", 9, macro));
    EXPECT_EQ(source_file.macros.size(), 1u);
    EXPECT_EQ(macro->line, 9);
}

TEST_F(LinkedImage, TheObjectChunkAsABoardsLoaderTakesIt)
{
    const std::string path = Build(kSource);
    std::vector<uint8_t> image;
    ASSERT_TRUE(ReadUofObjectImage(path, image));
    const std::string bytes = ReadFile(path);
    ASSERT_GE(image.size(), 32u);
    // Both magic words, one entry of one, the chunk's own entry with its
    // data at 32, then the data as the file holds it.
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), bytes.substr(0, 8));
    EXPECT_EQ(image[8], 1);
    EXPECT_EQ(image[10], 1);
    EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 20), "UOF_OBJS");
    EXPECT_EQ(image[24], 32);
    const uint32_t offset = static_cast<uint8_t>(bytes[24]) | static_cast<uint8_t>(bytes[25]) << 8;
    EXPECT_EQ(std::string(image.begin() + 32, image.end()), bytes.substr(offset, image.size() - 32));
    // A changed byte of the chunk fails its CRC.
    std::string damaged = bytes;
    damaged[offset + 5] = static_cast<char>(damaged[offset + 5] ^ 1);
    WriteFile(dir + "damaged.uof", damaged);
    EXPECT_FALSE(ReadUofObjectImage(dir + "damaged.uof", image));
    EXPECT_FALSE(ReadUofObjectImage(dir + "missing.uof", image));
}

TEST_F(LinkedImage, ADamagedImageIsReportedAndKeepsWhatWasRead)
{
    const std::string path = Build(kSource);
    std::string bytes = ReadFile(path);
    // Cut inside the debug object's tables.
    WriteFile(dir + "cut.uof", bytes.substr(0, bytes.size() - 40));
    CImageFile cut(dir + "cut.uof");
    EXPECT_FALSE(cut.ReadDebugInfo());
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find("End-of-file reached prematurely"), std::string::npos)
        << errors.reports[0];

    // No debug object at all: false without a word.
    errors.reports.clear();
    WriteFile(dir + "plain.uc", "    ctx_arb[kill]\n");
    const std::string cmd = "cd '" + dir +
                            "' && " KIT_BINARY_DIR "/assembler/mcasm -m " KIT_BINARY_DIR
                            "/assembler/uword.def -o plain.list plain.uc >/dev/null 2>&1 && " KIT_BINARY_DIR
                            "/linker/mclink -u 0 -o plain.uof plain.list >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    CImageFile plain(dir + "plain.uof");
    EXPECT_FALSE(plain.ReadDebugInfo());
    EXPECT_TRUE(errors.reports.empty());
}

}  // namespace
