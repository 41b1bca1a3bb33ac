// The generated C array and segment header: compiled with the C compiler
// of the build, compared with the object, and the overwrite guard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "link_fixture.h"

using namespace link_test;

namespace {

// The C compiler the build was configured with, or "" when unknown.
std::string c_compiler()
{
    // If the cache file is missing, the first getline fails and the function returns an empty
    // string, which the callers treat as a reason to skip.
    std::ifstream cache(std::string(KIT_BINARY_DIR) + "/CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line)) {
        // The colon is part of the match, so longer names that begin with CMAKE_C_COMPILER are
        // passed over. Such a line has the form NAME:TYPE=value, and the path is what follows the
        // equals sign.
        if (line.rfind("CMAKE_C_COMPILER:", 0) == 0) {
            std::string path = line.substr(line.find('=') + 1);
            // A recorded compiler that no longer exists on disk is treated like none at all.
            if (!path.empty() && std::filesystem::exists(path))
                return path;
        }
    }
    return "";
}

class C_output : public Link_fixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, as the listing is written into the folder the fixture
        // works in.
        Link_fixture::SetUp();
        // The sizes come back in the segment header: 12 bytes of SRAM appear as 0xc and 64 bytes
        // of SDRAM as 0x40.
        listing_ = write("img.list", ".%global_mem table sram 12\n"
                                     ".%global_mem ring sdram 64\n"
                                     ".%init table 1 2 3\n"
                                     ".0 E0000001 common_code\n"
                                     ".1 E0000002 common_code\n"
                                     ".%uc_var ring common_code 1 <15:0:0>\n");
    }
    // Gives the shell's status, 0 for success. Callers put paths in single quotes so that spaces
    // in a folder name do no harm.
    int run(const std::string& command) { return std::system(command.c_str()); }
    std::string listing_;
};

TEST_F(C_output, ArrayCompilesToTheObjectBytes)
{
    std::string cc = c_compiler();
    if (cc.empty())
        GTEST_SKIP() << "no C compiler recorded in the build";
    // The name has capitals, a hyphen and an inner dot on purpose. The C symbols must come out as
    // my_img_beta: extension dropped, lower case, other characters turned into underscores.
    std::string object = path("My-Img.beta.uof");
    // Here -c is followed by another option and so has no file name; the C file then takes the
    // object's name with .c.
    ASSERT_EQ(link({"-g", "-c", "-o", object, listing_}), 0) << all_messages();
    std::string c_file = path("My-Img.beta.c");
    ASSERT_TRUE(std::filesystem::exists(c_file));
    // This program only declares the array and its size, so it links only if the generated file
    // defines both under these names. A short write makes it exit with 1.
    write(
        "dump.c",
        "#include <stdio.h>\n"
        "extern unsigned int HexUof_my_img_beta[];\n"
        "extern unsigned int HexUofSize_my_img_beta;\n"
        "int main(void) {\n"
        "    return fwrite(HexUof_my_img_beta, 1, HexUofSize_my_img_beta, stdout) == HexUofSize_my_img_beta ? 0 : 1;\n"
        "}\n");
    std::string exe = path("dump");
    // With -Werror a mere warning in the generated C file fails the test.
    ASSERT_EQ(run(cc + " -Wall -Werror -o '" + exe + "' '" + path("dump.c") + "' '" + c_file + "'"), 0);
    ASSERT_EQ(run("'" + exe + "' > '" + path("dumped.bin") + "'"), 0);
    EXPECT_EQ(read_bytes(path("dumped.bin")), read_bytes(object));
}

TEST_F(C_output, ArrayHasTenWordsALine)
{
    ASSERT_EQ(link({"-c", path("out.c"), listing_}), 0) << all_messages();
    std::string text = read_text(path("out.c"));
    size_t words = read_bytes(path("img.uof")).size() / 4;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("/* ", 0), 0u);
    std::getline(in, line);
    // The symbol follows the object's name, img, although the C file is called out.c.
    EXPECT_EQ(line, "   unsigned int HexUof_img[] = {");
    size_t seen = 0;
    // The loop ends on the first line that is not array data and leaves it in "line", which is
    // then checked as the size definition.
    while (std::getline(in, line) && line.rfind("      0x", 0) == 0) {
        // Each word is printed with one 0x prefix and x is no hex digit, so counting x counts
        // words.
        size_t n = static_cast<size_t>(std::count(line.begin(), line.end(), 'x'));
        seen += n;
        // Only the last line may be shorter than ten words. If the total is a multiple of ten, the
        // last line is full, yet still ends the array because seen then equals words.
        if (seen < words) {
            EXPECT_EQ(n, 10u) << line;
            EXPECT_EQ(line.back(), ',');
        } else {
            EXPECT_EQ(line.substr(line.size() - 2), "};");
        }
    }
    EXPECT_EQ(seen, words);
    EXPECT_EQ(line, "   unsigned int HexUofSize_img = sizeof(HexUof_img);");
}

TEST_F(C_output, SegmentHeaderCompilesAndStatesTheRegions)
{
    // The region given is 0x100 bytes long, but the header states the bytes in use, so SRAM size
    // is 0xc. Without a name after it, -seg names the header after the object.
    ASSERT_EQ(link({"-seg", "-sr", "0x100:0x100", listing_}), 0) << all_messages();
    std::string header = read_text(path("img.h"));
    EXPECT_NE(header.find("#ifndef __IMG_H__\n#define __IMG_H__\n\n"), std::string::npos);
    EXPECT_NE(header.find("#define UC_SRAM_SEG_BASE\t0x100\t\t/* SRAM seg byteAddr */\n"), std::string::npos);
    EXPECT_NE(header.find("#define UC_SRAM_SEG_SIZE\t0xc\t\t/* SRAM seg byteSize */\n"), std::string::npos);
    EXPECT_NE(header.find("#define UC_SDRAM_SEG_SIZE\t0x40\t\t/* SDRAM seg byteSize */\n"),
              std::string::npos);
    EXPECT_NE(header.find("#define UC_SCRATCH_SEG_BASE\t0x0\t\t/* SRCATCH seg byteAddr */\n"),
              std::string::npos);
    EXPECT_NE(header.find("\n#endif\t\t/* __IMG_H__\t*/\n"), std::string::npos);

    // The text checks above need no compiler, so they have already run when the rest is skipped.
    std::string cc = c_compiler();
    if (cc.empty())
        GTEST_SKIP() << "no C compiler recorded in the build";
    // A name that is no C identifier still gives a usable guard.
    ASSERT_EQ(link({"-seg", path("my-seg.h"), listing_}), 0) << all_messages();
    // The static assertions are evaluated during compilation, so a syntax-only run is enough to
    // check the values.
    write("use.c", "#include \"img.h\"\n#include \"img.h\"\n"
                   "_Static_assert(UC_SRAM_SEG_BASE == 0x100, \"base\");\n"
                   "_Static_assert(UC_SRAM_SEG_SIZE == 0xc, \"size\");\n"
                   "_Static_assert(UC_SDRAM_SEG_SIZE == 0x40, \"sdram\");\n");
    EXPECT_EQ(run(cc + " -fsyntax-only -Wall -Werror -I'" + dir_ + "' '" + path("use.c") + "'"), 0);
    // This header comes from the second link, which gave no -sr, so the SRAM base is the default 4
    // and not 0x100.
    write("use2.c", "#include \"my-seg.h\"\n#include \"my-seg.h\"\n"
                    "_Static_assert(UC_SRAM_SEG_BASE == 0x4, \"base\");\n");
    EXPECT_NE(read_text(path("my-seg.h")).find("#ifndef __MY_SEG_H__\n"), std::string::npos);
    EXPECT_EQ(run(cc + " -fsyntax-only -Wall -Werror -I'" + dir_ + "' '" + path("use2.c") + "'"), 0);
}

TEST_F(C_output, EmptyRegionsInTheHeader)
{
    std::string plain = write("plain.list", ".0 1 p\n");
    ASSERT_EQ(link({plain, "-seg"}), 0) << all_messages();
    std::string header = read_text(path("plain.h"));
    // The tab after each number is part of the search, so that 0x4 can't be satisfied by 0x40.
    EXPECT_NE(header.find("UC_SRAM_SEG_BASE\t0x4\t"), std::string::npos);
    EXPECT_NE(header.find("UC_SRAM_SEG_SIZE\t0x0\t"), std::string::npos);
    EXPECT_NE(header.find("UC_SDRAM_SEG_BASE\t0x0\t"), std::string::npos);
    EXPECT_NE(header.find("UC_SCRATCH_SEG_SIZE\t0x0\t"), std::string::npos);
}

TEST_F(C_output, NeverOverwritesWhatItDidNotWrite)
{
    write("img.c", "int hand_written;\n");
    // The option stands last because -c takes a following argument as its file name, and would
    // otherwise swallow the listing.
    EXPECT_EQ(link({listing_, "-c"}), 1);
    const Message* m = find("Would overwrite an existing file", MCLINK_MSG_ERROR);
    ASSERT_NE(m, nullptr) << all_messages();
    EXPECT_EQ(m->file, path("img.c"));
    EXPECT_EQ(read_text(path("img.c")), "int hand_written;\n");
    EXPECT_TRUE(exists("img.uof"));  // the object itself is complete and stays

    // A file this linker generated is replaced.
    std::filesystem::remove(path("img.c"));
    ASSERT_EQ(link({listing_, "-c"}), 0);
    // The second run meets the img.c of the first and must accept it as its own output.
    ASSERT_EQ(link({listing_, "-c"}), 0) << all_messages();

    // The object file itself is never taken as the C file.
    EXPECT_EQ(link({"-c", path("img.uof"), listing_}), 1);
    EXPECT_NE(find("Would overwrite an existing file"), nullptr);
    // The same object spelled with "./" in its path must be recognised too, so comparing the two
    // names as plain text would not do.
    EXPECT_EQ(link({"-seg", path("./img.uof"), listing_}), 1);
    EXPECT_NE(find("Would overwrite an existing file"), nullptr);
}

TEST_F(C_output, FailedLinkRemovesOnlyGeneratedFiles)
{
    ASSERT_EQ(link({"-c", path("gen.c"), "-seg", path("hand.h"), listing_}), 0);
    // Replaces the generated header with a hand-written one of the same name. What counts
    // afterwards is the file's content, not that the linker once wrote there.
    write("hand.h", "/* mine */\n");
    std::string broken = write("broken.list", ".0 zz p\n");
    // "zz" is not a hex word, so the link fails. Naming img.uof with -o points the failed run at
    // the object of the earlier one, which must then be removed.
    EXPECT_EQ(link({"-c", path("gen.c"), "-seg", path("hand.h"), "-o", path("img.uof"), broken}), 1);
    EXPECT_FALSE(exists("gen.c"));
    EXPECT_TRUE(exists("hand.h"));
    EXPECT_FALSE(exists("img.uof"));
}

}  // namespace
