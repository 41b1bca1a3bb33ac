// The command line: options, microengine assignment, regions, the usage and
// version texts, and the message channel.
#include <gtest/gtest.h>

#include <algorithm>

#include "link_fixture.h"
#include "uof_walker.h"

using namespace link_test;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

namespace {

class Command_line : public Link_fixture {
protected:
    void SetUp() override
    {
        Link_fixture::SetUp();
        a_ = write("a.list", ".0 1 common_code\n");
        // This listing names its image, whereas the first one leaves its image to be called after
        // the file.
        b_ = write("b.list", ".image_name bee\n.0 2 common_code\n");
    }
    // "@a" and "@b" stand for the two listings.
    std::vector<std::string> expand(std::vector<std::string> args) const
    {
        for (std::string& s : args) {
            if (s == "@a")
                s = a_;
            if (s == "@b")
                s = b_;
        }
        return args;
    }
    uof_walk::Walk walk_object(const std::string& name)
    {
        auto w = uof_walk::walk(read_bytes(path(name)));
        // A malformed object is reported here without ending the test. Callers therefore mostly
        // fetch images with at(), which throws on an empty list where plain indexing would be
        // undefined.
        EXPECT_TRUE(w.ok) << w.error;
        return w;
    }
    std::string a_, b_;
};

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // "" when the run fails without a message
    // States whether the usage text must appear; a case with false fails if it is printed.
    bool usage;
};

class Command_line_refusals : public Command_line, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Command_line_refusals, FailsAndLinksNothing)
{
    const Refusal& r = GetParam();
    CaptureStdout();
    // Standard output is captured around the link alone and fetched before the first check, so a
    // failing check doesn't leave the capture open.
    int result = link(expand(r.args));
    std::string out = GetCapturedStdout();
    EXPECT_EQ(result, 1);
    if (r.message[0]) {
        EXPECT_NE(find(r.message, MCLINK_MSG_ERROR), nullptr) << all_messages();
    } else {
        // A silent refusal must return 1 without a single error message.
        EXPECT_EQ(count(MCLINK_MSG_ERROR), 0) << all_messages();
    }
    // Compares two truth values, so it catches missing usage text as well as usage text that
    // should not be there.
    EXPECT_EQ(out.find("Usage: mclink [options] mcasm_list_file...") != std::string::npos, r.usage) << out;
    EXPECT_FALSE(exists("a.uof"));
    EXPECT_FALSE(exists("b.uof"));
}

// Engines run from 0 to 5, so 6 is the first invalid one, and "00" claims engine 0 twice.
// SevenListings passes empty engine patterns, which claim nothing, so the limit of six files is
// what stops it. The misaligned addresses are 6 and 2 where multiples of 4 are needed, and 4 where
// a multiple of 8 is. The last argument turns each name into part of the test's name, so names
// must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Command_line_refusals,
    ::testing::Values(
        Refusal{"NoArguments", {}, "", true}, Refusal{"Help", {"-h", "@a"}, "", true},
        Refusal{"HelpQuestion", {"-?"}, "", true}, Refusal{"VersionOnly", {"-v"}, "", false},
        Refusal{"SecondListingWithoutEngines",
                {"@a", "@b"},
                "Invalid command line argument; MicroEngine assignment missing for file",
                false},
        Refusal{"EngineReassigned",
                {"-u", "0", "@a", "-u", "01", "@b"},
                "MicroEngine 0 is re-assigned or duplicated",
                false},
        Refusal{
            "EngineTwiceInPattern", {"-u", "00", "@a"}, "MicroEngine 0 is re-assigned or duplicated", false},
        Refusal{"EngineSix", {"-u", "6", "@a"}, "Invalid value 6 in MicroEngine option '6'", false},
        Refusal{"EmptyListingName", {""}, "Invalid command line argument; list filename is NULL", false},
        Refusal{"SevenListings",
                {"-u", "",   "@a", "-u", "",   "@a", "-u", "",   "@a", "-u", "",
                 "@a", "-u", "",   "@a", "-u", "",   "@a", "-u", "",   "@a"},
                "Invalid command line argument; at most 6 list files can be linked",
                false},
        Refusal{"SramMisaligned",
                {"-sr", "6:0x100", "@a"},
                "SRAM segment address 0x6 must be word aligned",
                false},
        Refusal{"SdramMisaligned",
                {"-dr", "4:0x100", "@a"},
                "SDRAM segment address 0x4 must be quadword aligned",
                false},
        Refusal{"ScratchMisaligned",
                {"-sc", "2:16", "@a"},
                "SCRATCH segment address 0x2 must be word aligned",
                false},
        Refusal{"RegionSizeMissing", {"-sr", "0x100", "@a"}, "Missing memory region size", false},
        Refusal{"RegionAddressMissing", {"-sr", ":16", "@a"}, "Missing memory region base address", false},
        Refusal{"RegionArgumentMissing", {"@a", "-dr"}, "Missing memory region base address", false},
        Refusal{"RegionAddressInvalid", {"-sc", "x:16", "@a"}, "Invalid memory region base address", false},
        Refusal{"RegionSizeInvalid", {"-sc", "0:16k", "@a"}, "Invalid memory region size", false},
        Refusal{"UnknownOption", {"-x", "@a"}, "Invalid command argument '-x'", true},
        Refusal{"ExactOptionOnly", {"-ix", "@a"}, "Invalid command argument '-ix'", true},
        Refusal{"FillWordInvalid", {"-f", "0xG", "@a"}, "Invalid fill pattern '0xG'", false},
        Refusal{"FillWordTooWide", {"-f", "0x100000000", "@a"}, "Invalid fill pattern '0x100000000'", false},
        Refusal{"ObjectNameMissing", {"@a", "-o"}, "", true},
        Refusal{"ObjectNameIsOption", {"-o", "-g", "@a"}, "", true},
        Refusal{"CArrayTakesTheListing", {"-c", "@a"}, "Input file not specified", false},
        Refusal{"ObjectOverListing", {"-o", "@a", "@a"}, "Would overwrite an existing file", false}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(Command_line, OneListingRunsOnEveryEngine)
{
    ASSERT_EQ(link({a_}), 0) << all_messages();
    auto w = walk_object("a.uof");
    // One bit per engine: 0x3F is bits 0 to 5, all six engines, the default when a lone listing
    // has no -u.
    EXPECT_EQ(w.images.at(0).engines, 0x3F);
    // The listing's summary is plain information.
    const Message* m = find("\nFile: " + a_ + " , Lines: 1 , Image Name: a, Errors: 0\n", MCLINK_MSG_INFO);
    ASSERT_NE(m, nullptr) << all_messages();
    EXPECT_EQ(m->file, "");
    EXPECT_EQ(m->line, 0);
}

TEST_F(Command_line, EachListingGetsItsEngines)
{
    // Each digit after -u sets one bit for the listing that follows: "01" gives 0x01 + 0x02 = 0x03
    // and "2" gives 0x04.
    ASSERT_EQ(link({"-u", "01", a_, "-u", "2", b_, "-o", path("both.uof")}), 0) << all_messages();
    auto w = walk_object("both.uof");
    ASSERT_EQ(w.images.size(), 2u);
    EXPECT_EQ(w.images[0].engines, 0x03);
    EXPECT_EQ(w.images[1].engines, 0x04);
    EXPECT_EQ(w.str(w.images[1].name), "bee");
    EXPECT_EQ(w.entries_used, 5);
    EXPECT_EQ(w.entry_table_size, 6);
    // A -u without digits is passed over.
    ASSERT_EQ(link({"-u", "-u", "5", a_}), 0) << all_messages();
    // The first -u is followed by another option and has no effect; the second gives engine 5,
    // which is bit 0x20.
    EXPECT_EQ(walk_object("a.uof").images.at(0).engines, 0x20);
}

TEST_F(Command_line, FillWordOption)
{
    // Zero is a valid pattern, so the object needs the flag 0x10 to say that filling was asked
    // for; the fill word alone could not tell.
    ASSERT_EQ(link({"-f", "0x0", a_}), 0);
    auto w = walk_object("a.uof");
    EXPECT_EQ(w.images.at(0).fill, 0u);
    EXPECT_EQ(w.images.at(0).flags, 0x10);
    // The path after -f is not taken for a pattern. It stays the listing, and the default fill
    // word is used.
    ASSERT_EQ(link({"-f", a_}), 0);
    w = walk_object("a.uof");
    EXPECT_EQ(w.images.at(0).fill, 0xE00C0004u);
    EXPECT_EQ(w.images.at(0).flags, 0x10);
    ASSERT_EQ(link({"-f", "017", a_}), 0);  // octal
    EXPECT_EQ(walk_object("a.uof").images.at(0).fill, 15u);
}

TEST_F(Command_line, RegionsSetTheirBase)
{
    ASSERT_EQ(link({"-sr", "0x1000:0x100", "-dr", "0x2000:64", "-sc", "16:8", a_}), 0) << all_messages();
    auto w = walk_object("a.uof");
    // Bases are given in bytes but stored in units of four bytes: 0x1000 becomes 0x400, 0x2000
    // becomes 0x800 and 16 becomes 4. SDRAM uses the same unit although its addresses must be
    // multiples of eight.
    EXPECT_EQ(w.mseg[1], 0x400u);
    EXPECT_EQ(w.mseg[3], 0x800u);
    EXPECT_EQ(w.mseg[5], 4u);
}

TEST_F(Command_line, VersionBanner)
{
    CaptureStdout();
    // With a listing present the banner is printed and the link goes on. Without one, the refusal
    // table expects the same option in lower case to end with 1.
    EXPECT_EQ(link({"-V", a_}), 0);
    std::string out = GetCapturedStdout();
    // Compares the whole output, so a successful link may print nothing else to standard output.
    EXPECT_EQ(out, "\nVireon Corporation Ucode Linker\n    mclink Version 1.2.76\n");
    EXPECT_TRUE(exists("a.uof"));
}

TEST_F(Command_line, UsageText)
{
    CaptureStdout();
    EXPECT_EQ(link({"-x"}), 1);
    std::string out = GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start, so nothing may come
    // before the usage text.
    EXPECT_EQ(out.rfind("\nUsage: mclink [options] mcasm_list_file...\n   where options are:\n", 0), 0u)
        << out;
    EXPECT_NE(
        out.find(
            "     -f [pattern]   -- generates output for all 2048 micro-words.  If 'pattern' is specified,\n"),
        std::string::npos);
    EXPECT_NE(
        out.find(
            "     -c file        -- creates a hexidecimal representation of the output object to a 'C' module.\n"),
        std::string::npos);
    EXPECT_NE(
        out.find(
            "     -dr byteAddr:byteSize   -- define SDRAM data allocation region. Default is 0:0xffffffff\n"),
        std::string::npos);
    // Counting line ends catches an added or lost option line that the samples above would miss.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 19);
}

TEST_F(Command_line, ObjectNameFromTheFirstListing)
{
    // The folder's name has a dot and the file's has none. Cutting at the last dot of the whole
    // path would give v1.uof, so only the final path component may be searched.
    std::string dotted_dir = path("v1.2");
    std::filesystem::create_directory(dotted_dir);
    write("v1.2/noext", ".0 1 p\n");
    ASSERT_EQ(link({path("v1.2/noext")}), 0) << all_messages();
    EXPECT_TRUE(exists("v1.2/noext.uof"));
    write("x.y.list", ".0 1 p\n");
    ASSERT_EQ(link({path("x.y.list")}), 0);
    // Only the last suffix is replaced, so the inner dot of x.y.list survives.
    EXPECT_TRUE(exists("x.y.uof"));
}

TEST_F(Command_line, UnwritableObjectFolder)
{
    EXPECT_EQ(link({"-o", path("no/such/dir/x.uof"), a_}), 1);
    const Message* m = find("Opening file for write", MCLINK_MSG_ERROR);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->file, path("no/such/dir/x.uof"));
    // A folder in the object's place is neither written nor removed.
    std::filesystem::create_directory(path("taken.uof"));
    EXPECT_EQ(link({"-o", path("taken.uof"), a_}), 1);
    EXPECT_NE(find("Opening file for write", MCLINK_MSG_ERROR), nullptr);
    // The clean-up after a failed link must not delete something the linker didn't create, even
    // when it has the object's name.
    EXPECT_TRUE(std::filesystem::is_directory(path("taken.uof")));
}

TEST(Messages, PrintedLines)
{
    // The line number is shown only when there is a file name and the number is above zero, so -3
    // and 0 are both left out, as is 5 without a file. Severity 0 has no prefix, and a value
    // outside the known ones is reported but keeps the message text.
    struct Case {
        const char* file;
        int line;
        int severity;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, 0, 0, "text\n"},
        {"f.list", 12, 1, "WARNING: f.list(12) text\n"},
        {"f.list", 0, 2, "ERROR: f.list text\n"},
        {"f.list", -3, 0, "f.list text\n"},
        {nullptr, 5, 2, "ERROR: text\n"},
        {"f.list", 1, 7, "Internal Error: invalid msg type: 7 : text\n"},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        mclink_print_msg(c.file, c.line, static_cast<MCLINK_MSG_SEVERITY>(c.severity), "text");
        EXPECT_EQ(GetCapturedStdout(), c.expected);
    }
}

TEST(Messages, RegisteringReturnsThePreviousCallback)
{
    // The callback is shared by the whole process. The one found here is kept and put back at the
    // end, so that other tests go on receiving their messages.
    Mclink_msg_callback before = mclink_register_msg_callback(capture);
    EXPECT_EQ(mclink_register_msg_callback(mclink_print_msg), capture);
    // Each registration hands back the one before it: capture, then the printing function, which
    // leaves none in place.
    EXPECT_EQ(mclink_register_msg_callback(nullptr), mclink_print_msg);
    // Without a callback messages are dropped and the run still ends.
    const char* argv[] = {"mclink", "-x"};
    // The usage text still goes to standard output when no callback is set; it is captured only to
    // keep it out of the test's own output.
    CaptureStdout();
    EXPECT_EQ(mclink_main(2, argv), 1);
    GetCapturedStdout();
    mclink_register_msg_callback(before);
}

}  // namespace
