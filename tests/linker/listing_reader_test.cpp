// Listing lines: every directive's syntax and messages, microword lines,
// image names, revision ranges and the debug definitions.
#include <gtest/gtest.h>

#include "link_fixture.h"
#include "uof_walker.h"

using namespace link_test;

namespace {

// Feeds listings to the linker line by line and checks how each kind of line is read, recorded or
// refused. Good listings go through link_one, which links a single file and returns the decoded
// object for the test to inspect. Bad ones are linked directly, and the test then searches the
// captured messages for text, file and line. A failed link must also leave no object file behind,
// which several tests check by its name.
class Listing : public Link_fixture {
protected:
    uof_walk::Walk link_one(const std::string& text, std::vector<std::string> options = {})
    {
        std::string list = write("one.list", text);
        // The listing goes last, after the options meant for it. The object is named after the
        // listing and lands beside it, hence one.uof below.
        options.push_back(list);
        EXPECT_EQ(link(options), 0) << all_messages();
        uof_walk::Walk w = uof_walk::walk(read_bytes(path("one.uof")));
        EXPECT_TRUE(w.ok) << w.error;
        return w;
    }
};

struct Bad_line {
    const char* name;
    // Placed as the second line of the listing. It may hold a line break, in which case the error
    // falls on a later line.
    const char* line;
    const char* message;  // "" for an error without message
};

class Listing_errors : public Listing, public ::testing::WithParamInterface<Bad_line> {};

// Each bad line is an error of its listing with the listing's position; the
// lines before and after it are read, and the link fails.
TEST_P(Listing_errors, ReportsAtTheLine)
{
    const Bad_line& c = GetParam();
    // The bad line sits between a valid microword and an .%import_var without a name, which is an
    // error of its own. That last error proves that reading went on.
    std::string list = write("bad.list", std::string(".0 1 common_code\n") + c.line + "\n.%import_var\n");
    EXPECT_EQ(link({list}), 1);
    if (c.message[0]) {
        const Message* m = find(c.message, MCLINK_MSG_ERROR);
        ASSERT_NE(m, nullptr) << all_messages();
        EXPECT_EQ(m->file, list);
        EXPECT_EQ(m->line, 2);
    }
    // The line after the bad one was read too.
    EXPECT_NE(find("Import variable definition error"), nullptr) << all_messages();
    // One error from the line under test and one from the final .%import_var. A valid first line
    // adds none, and a bad line must not be counted twice.
    const Message* summary = find("Errors: 2");
    EXPECT_NE(summary, nullptr) << all_messages();
    EXPECT_FALSE(exists("bad.uof"));
}

// Many cases lie just outside a limit: uword address 2048 where 2047 is the last, thread 4 where 3
// is the last, shift 32, bit 32, revision 65536 and argument length 4. "11" names thread 1 twice.
// In ImportFiveFields each field is valid by itself, so it is their number that is refused. A
// microword is hexadecimal, so the nine digits 123456789 exceed 32 bits. The address of
// .%export_func must be decimal, which makes 0x1 invalid.
INSTANTIATE_TEST_SUITE_P(
    Cases, Listing_errors,
    ::testing::Values(
        Bad_line{"EntryNoPage", ".entry", "Entry point definition error; missing page identifier"},
        Bad_line{"EntryNoAddress", ".entry common_code x5",
                 "Entry point definition error; missing or invalid entry point"},
        Bad_line{"EntryOutsideStore", ".entry common_code 2048",
                 "Entry point definition error; missing or invalid entry point"},
        Bad_line{"ThreadsMissing", ".thread_type", "Thread Type definition error; thread ID(s)"},
        Bad_line{"ThreadInvalid", ".thread_type 04 service", "Missing or invalid thread IDs"},
        Bad_line{"ThreadTwice", ".thread_type 11 service", "Missing or invalid thread IDs"},
        Bad_line{"ImageNameMissing", ".image_name", "Image name definition error; missing image name"},
        Bad_line{"TableNameMissing", ".%func_table",
                 "Function Table definition error; missing or invalid table name"},
        Bad_line{"TablePageMissing", ".%func_table t", "Page identifier missing"},
        Bad_line{"TableAddressBad", ".%func_table t common_code x",
                 "Function Table definition error; missing or invalid uword address"},
        Bad_line{"ImportPageMissing", ".%import_var v", "Page identifier missing"},
        Bad_line{"ImportNoFields", ".%import_var v common_code 3", ""},
        Bad_line{"ImportEmptyFields", ".%import_var v common_code 3 <>",
                 "Sub-field definition error; invalid MSB value"},
        Bad_line{"ImportBadLsb", ".%import_var v common_code 3 <7:x:0>",
                 "Sub-field definition error; invalid LSB value"},
        Bad_line{"ImportBadShift", ".%import_var v common_code 3 <7:0>",
                 "Sub-field definition error; invalid right shift value"},
        Bad_line{"ImportShiftTooLarge", ".%import_var v common_code 3 <7:0:32>",
                 "Sub-field definition error; invalid right shift value"},
        Bad_line{"ImportBitsReversed", ".%import_var v common_code 3 <0:7:0>",
                 "Sub-field definition error; invalid MSB or LSB values"},
        Bad_line{"ImportBitAbove31", ".%import_var v common_code 3 <32:0:0>",
                 "Sub-field definition error; invalid MSB or LSB values"},
        Bad_line{"ImportFiveFields", ".%import_var v common_code 3 <1:0:0,3:2:0,5:4:0,7:6:0,9:8:0>",
                 "Sub-field definition error; invalid MSB or LSB values"},
        Bad_line{"ImportAddressBad", ".%import_var v common_code x3 <7:0:0>",
                 "Reference definition error; missing or invalid uword address 'x3'"},
        Bad_line{"ImportAddressOutside", ".%import_var v common_code 2048 <7:0:0>",
                 "Reference definition error; missing or invalid uword address '2048'"},
        Bad_line{"ExportKind", ".%export_func sideways 0 f 0 0 common_code 1",
                 "Export function definition error; missing or invalid function type"},
        Bad_line{"ExportThreadsMissing", ".%export_func oneway",
                 "Export function definition error; missing or invalid thread IDs"},
        Bad_line{"ExportThreadBad", ".%export_func oneway 4 f 0 0 common_code 1",
                 "Missing or invalid thread IDs"},
        Bad_line{"ExportLabelMissing", ".%export_func oneway 0", "Export function definition error"},
        Bad_line{"ExportInMissing", ".%export_func oneway 0 f",
                 "Export function definition error; input argument length missing"},
        Bad_line{"ExportOutMissing", ".%export_func oneway 0 f 1 z",
                 "Export function definition error; output argument length missing"},
        Bad_line{"ExportLengthRange", ".%export_func oneway 0 f 4 0 common_code 1",
                 "Export function definition error; argument length must between 0 & 3"},
        Bad_line{"ExportPageMissing", ".%export_func oneway 0 f 1 1", "Page identifier missing"},
        Bad_line{"ExportAddressBad", ".%export_func oneway 0 f 1 1 common_code 0x1",
                 "Export function definition error; missing or invalid uword address"},
        Bad_line{"CpuTypeMissing", ".cpu_version", "CPU type; missing or invalid CPU name"},
        Bad_line{"CpuRevisionTooLarge", ".cpu_version 0xffffffff 0 65536",
                 "CPU revision out of range, '65536'"},
        Bad_line{"MemSizeMissing", ".%global_mem buf sram", "Memory region size missing or invalid"},
        Bad_line{"MemRegionBad", ".%global_mem buf flash 16", "Memory region invalid, 'flash'"},
        Bad_line{"UcVarOffsetBad", ".%uc_var buf + x common_code 1 <1:0:0>",
                 "Missing or invalid offset, 'x'"},
        Bad_line{"UcVarItemMissing", ".%uc_var", ""},
        Bad_line{"UcVarPageMissing", ".%global_mem buf sram 4\n.%uc_var buf", ""},
        Bad_line{"UwordAddressOutside", ".2048 1 common_code",
                 "Microword definition error; uword address 2048 is outside 0..2047"},
        Bad_line{"UwordWordBad", ".12 zz common_code",
                 "Microword definition error; missing or invalid microword"},
        Bad_line{"UwordWordTooWide", ".12 123456789 common_code",
                 "Microword definition error; missing or invalid microword"},
        Bad_line{"UwordPageMissing", ".12 1F", "Microword definition error; missing page identifier"},
        Bad_line{"UwordAddressBad", ".12x 1F common_code",
                 "Microword definition error; missing or invalid uword address"}),
    [](const ::testing::TestParamInfo<Bad_line>& info) { return std::string(info.param.name); });

TEST_F(Listing, ImageNameFromThePath)
{
    // Windows-style folders in the name: the part after the last "\" up to
    // its first ".", lower-cased.
    std::string list = write("x\\Rx.Main.list", ".0 1 p\n");
    // With -o the test knows where the object is, whatever the odd listing name would lead to.
    ASSERT_EQ(link({"-o", path("rx.uof"), list}), 0) << all_messages();
    auto w = uof_walk::walk(read_bytes(path("rx.uof")));
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.str(w.images.at(0).name), "rx");
    EXPECT_NE(find("Image Name: rx, Errors: 0"), nullptr) << all_messages();

    // The last .image_name wins, and unlike a name taken from the path it keeps its capitals.
    auto named = link_one(".image_name first\n.image_name Second\n.0 1 p\n");
    EXPECT_EQ(named.str(named.images.at(0).name), "Second");
}

TEST_F(Listing, DirectivesRecordTheirValues)
{
    // One listing mixes plain directives with repeated, early and indented ones. What follows
    // +ucode_end must have no effect, although both lines there are valid.
    auto w = link_one("+version:  ignored header\n"
                      ".entry common_code 5\n"  // no page yet: warned, page 0
                      ".5 0x1F common_code\n"
                      "\t.entry common_code 7\n"
                      ".thread_type 01 service\n"
                      ".thread_type 1 normal\n"  // warned; mask stays
                      ".cpu_version 0xffffffff 3 12\n"
                      ".%func_table tbl# common_code 0x20\n"
                      ".%export_func oneway 2 tbl_f# 0 0 common_code 33\n"
                      ".%global_mem nothing sram 0\n"  // a no-op
                      "   +ucode_end statistics follow\n"
                      ".6 FFFFFFFF common_code\n"
                      ".%global_mem later sram 4\n");
    EXPECT_NE(
        find("Invalid page identifier 'common_code', page 'common_code' is assumed", MCLINK_MSG_WARNING),
        nullptr)
        << all_messages();
    // Only a warning: thread 1 was already set to service by the "01" line.
    EXPECT_NE(find("Redefinition of the thread-type for thread 1", MCLINK_MSG_WARNING), nullptr);
    ASSERT_TRUE(w.ok);
    const auto& img = w.images.at(0);
    EXPECT_EQ(img.entry_page, 0);
    // The second .entry replaces address 5, and its leading tab does not matter.
    EXPECT_EQ(img.entry_address, 7);
    // Bits 0 and 1 stand for threads 0 and 1. The later "normal" line does not clear bit 1.
    EXPECT_EQ(img.flags, 0x03);
    EXPECT_EQ(img.min_rev, 3);
    EXPECT_EQ(img.max_rev, 12);
    // With a single image, the range of the object is that image's range.
    EXPECT_EQ(w.min_rev, 3);
    EXPECT_EQ(w.max_rev, 12);
    const auto& pg = img.pages.at(0);
    // One past address 5, the only microword read. Had the .6 line after +ucode_end counted,
    // address 6 would be in use too.
    EXPECT_EQ(pg.low, 6u);
    EXPECT_EQ(pg.words.at(5), 0x1Fu);
    EXPECT_EQ(pg.exports.at(0).address, 1);  // 33 - table at 32
    EXPECT_TRUE(w.variables.empty());        // nothing declared before +ucode_end
    // The table was declared as "tbl#"; its name is stored without the "#".
    EXPECT_NE(std::find(w.string_order.begin(), w.string_order.end(), "tbl"), w.string_order.end());
}

TEST_F(Listing, RevisionRangesMustOverlap)
{
    std::string a = write("a.list", ".cpu_version 0xffffffff 2 5\n.0 1 p\n");
    std::string b = write("b.list", ".cpu_version 0xffffffff 6 9\n.0 1 p\n");
    // Puts a file where the object would go, so the check after the failed link proves that an old
    // object is removed, not just that none was written.
    write("a.uof", "an earlier object");
    EXPECT_EQ(link({"-u", "0", a, "-u", "1", b}), 1);
    EXPECT_NE(find("The required CPU types/versions are incompatible.\n", MCLINK_MSG_ERROR), nullptr)
        << all_messages();
    EXPECT_FALSE(exists("a.uof"));

    // -i turns the mismatch into a warning, and the object is written.
    ASSERT_EQ(link({"-i", "-u", "0", a, "-u", "1", b}), 0) << all_messages();
    EXPECT_NE(find("The required CPU types/versions are incompatible.\n", MCLINK_MSG_WARNING), nullptr);
    auto w = uof_walk::walk(read_bytes(path("a.uof")));
    ASSERT_TRUE(w.ok) << w.error;
    // The object takes the greatest minimum, 6 out of 2 and 6, and the least maximum, 5 out of 5
    // and 9. For ranges that do not overlap this leaves a minimum above the maximum, stored as it
    // is.
    EXPECT_EQ(w.min_rev, 6);
    EXPECT_EQ(w.max_rev, 5);
    // Each image keeps its own range, whatever the object's range became.
    EXPECT_EQ(w.images.at(1).min_rev, 6);
    EXPECT_EQ(w.images.at(1).max_rev, 9);
}

TEST_F(Listing, RevisionDefaultsCoverEveryChip)
{
    // Without .cpu_version every bit of the type is set and the revisions run from 0 to 0xFFFF,
    // the widest 16-bit range.
    auto w = link_one(".0 1 p\n");
    EXPECT_EQ(w.cpu_type, 0xFFFFFFFFu);
    EXPECT_EQ(w.min_rev, 0);
    EXPECT_EQ(w.max_rev, 0xFFFF);
    EXPECT_EQ(w.images.at(0).cpu_type, 0xFFFFFFFFu);
}

TEST_F(Listing, DuplicateImageNamesAreRefused)
{
    std::string a = write("a.list", ".image_name same\n");
    std::string b = write("b.list", ".image_name same\n");
    // The engines differ, so the name is the only clash. The message gives the later listing
    // first.
    EXPECT_EQ(link({"-u", "0", a, "-u", "1", b}), 1);
    EXPECT_NE(find("Duplicate image name 'same' in files " + b + " and " + a), nullptr) << all_messages();
}

TEST_F(Listing, DefinitionsNeedDebugInformation)
{
    // Broken definitions are not even looked at without -g...
    std::string text = "*\n:\n.%line 5\n.0 1 p\n";
    auto w = link_one(text);
    EXPECT_FALSE(w.has_debug);
    // ...and are errors with it.
    std::string list = write("one.list", text);
    // A single run reports all three, so the first broken definition does not end the reading.
    EXPECT_EQ(link({"-g", list}), 1);
    EXPECT_NE(find("Register definition error; missing name"), nullptr) << all_messages();
    EXPECT_NE(find("Label definition error; missing name"), nullptr);
    EXPECT_NE(find("Source Line definition error; missing filename"), nullptr);
}

TEST_F(Listing, DebugDefinitionErrors)
{
    struct Case {
        const char* line;
        const char* message;
    };
    // The numbers are too large for 32 bits: 7FFFFFFFF has nine hexadecimal digits, and
    // 99999999999 is above 4294967295. For registers and labels such a value is reported as a
    // missing address, for source lines as an invalid line number.
    const Case cases[] = {
        {"*r", "Register definition error; missing type"},
        {"*r gpr_c_rel 1", "Register definition error; invalid type gpr_c_rel"},
        {"*r gpr_a_rel 7FFFFFFFF", "Register definition error; missing address"},
        {":l 99999999999", "Label definition error; missing address"},
        {".%line 99999999999 \"f.uc\" 1", "Source Line definition error; invalid line number"},
    };
    // d.list is overwritten on each pass and link() clears the messages, so a match can only come
    // from the current case. EXPECT lets the remaining cases run after a failure.
    for (const Case& c : cases) {
        std::string list = write("d.list", std::string(c.line) + "\n");
        EXPECT_EQ(link({"-g", list}), 1) << c.line;
        EXPECT_NE(find(c.message, MCLINK_MSG_ERROR), nullptr) << c.line << "\n" << all_messages();
    }
}

TEST_F(Listing, UnreadableListing)
{
    EXPECT_EQ(link({path("missing.list")}), 1);
    // The message carries the path as it was given on the command line.
    const Message* m = find("Error opening file for reading", MCLINK_MSG_ERROR);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->file, path("missing.list"));
    EXPECT_FALSE(exists("missing.uof"));
}

TEST_F(Listing, LongLinesAndCarriageReturns)
{
    std::string long_text(5000, 'x');
    auto w = link_one(".0 12 p\r\n\t.%line 3 \"f.uc\" 0\r\n\t" + long_text + "\r\n.1 34 p\r\n", {"-g"});
    ASSERT_TRUE(w.ok);
    // Microwords are hexadecimal, so "12" is 0x12. Both are read correctly although every line
    // ends in a carriage return.
    EXPECT_EQ(w.images.at(0).pages.at(0).words, (std::vector<uint32_t>{0x12, 0x34}));
    ASSERT_EQ(w.debug_images.at(0).lines.size(), 1u);
    // The 5000 characters arrive whole. The leading tab and the carriage return are gone, and the
    // text ends in a single newline.
    EXPECT_EQ(w.dstr(w.debug_images.at(0).lines[0].text), long_text + "\n");
}

}  // namespace
