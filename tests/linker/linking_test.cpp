// Variables, regions, references and function tables across listings.
#include <gtest/gtest.h>

#include "link_fixture.h"
#include "uof_walker.h"

using namespace link_test;

namespace {

// Links small listings and checks where variables land, what values references to them get, and
// how exported functions are placed against their tables. A test writes its listings, links them,
// then has walk_object decode the object file, or looks for the expected message when the link
// must fail. The digits after -u name the microengines for the listing that follows, so "31" means
// engines 3 and 1. Addresses in the decoded object count 4-byte words, while listings give sizes
// and offsets in bytes.
class Linking : public Link_fixture {
protected:
    uof_walk::Walk walk_object(const std::string& name)
    {
        // A bad object is reported but does not stop the test, so the caller still gets whatever
        // was decoded.
        uof_walk::Walk w = uof_walk::walk(read_bytes(path(name)));
        EXPECT_TRUE(w.ok) << w.error;
        return w;
    }
    const uof_walk::Variable* variable_at(const uof_walk::Walk& w, uint8_t region, uint32_t address)
    {
        // Region 0 is SRAM and 2 is scratch in these tests. The result points into w, so w must
        // outlive it, and it is null when no variable starts at exactly that word.
        for (const auto& v : w.variables)
            if (v.region == region && v.address == address)
                return &v;
        return nullptr;
    }
};

TEST_F(Linking, SecondDeclarationOfAGlobalIsRefused)
{
    std::string a = write("a.list", ".%global_mem buf sram 8\n.0 1 p\n");
    std::string b = write("b.list", ".%global_mem buf scratch 8\n.0 1 p\n");
    EXPECT_EQ(link({"-u", "0", a, "-u", "1", b}), 1);
    const Message* m = find("Redeclaration of 'buf'", MCLINK_MSG_ERROR);
    ASSERT_NE(m, nullptr) << all_messages();
    // The error belongs to the second listing, although the two declarations name different
    // regions: a global name is shared by the whole link.
    EXPECT_EQ(m->file, b);
    EXPECT_EQ(m->line, 1);
    EXPECT_FALSE(exists("a.uof"));
}

TEST_F(Linking, RegionLimitsAndWordAllocation)
{
    std::string fits = write("fits.list", ".%global_mem x sram 4\n.%global_mem y sram 4\n");
    // The option gives start and size in bytes: 0x100 / 4 is word 0x40, and 8 bytes hold two
    // words. x takes 0x40 and y 0x41, which fills the region.
    ASSERT_EQ(link({"-sr", "0x100:8", fits}), 0) << all_messages();
    auto w = walk_object("fits.uof");
    ASSERT_EQ(w.variables.size(), 2u);
    EXPECT_EQ(w.variables[0].address, 0x41u);  // y
    EXPECT_EQ(w.variables[1].address, 0x40u);  // x
    // The start is recorded in words and the size in bytes.
    EXPECT_EQ(w.mseg[1], 0x40u);
    EXPECT_EQ(w.mseg[2], 8u);

    // 12 bytes need three words, one more than the region has.
    std::string full = write("full.list", ".%global_mem x sram 12\n");
    EXPECT_EQ(link({"-sr", "0x100:8", full}), 1);
    EXPECT_NE(find("Out of space for SRAM variable allocation.\n Increase the memory allocation region."),
              nullptr)
        << all_messages();

    // The default scratch region holds words 0 to 4095 and no more.
    std::string scratch = write("s.list", ".%global_mem a scratch 16380\n.%global_mem b scratch 4\n");
    EXPECT_EQ(link({scratch}), 0) << all_messages();
    // a fills words 0 to 4094. A 4-byte b just fits in word 4095, but an 8-byte b would also need
    // word 4096.
    std::string over = write("o.list", ".%global_mem a scratch 16380\n.%global_mem b scratch 8\n");
    EXPECT_EQ(link({over}), 1);
    EXPECT_NE(find("Out of space for SCRATCH"), nullptr);
}

TEST_F(Linking, ReferenceValuesFollowTheRegion)
{
    // Words 0..5 of each region taken first, so both variables sit at word 6.
    std::string list = write("v.list", ".%global_mem pad_d sdram 24\n"
                                       ".%global_mem pad_s sram 24\n"
                                       ".%global_mem d sdram 8\n"
                                       ".%global_mem s sram 8\n"
                                       ".%uc_var d+16 p 0 <31:0:0>\n"
                                       ".%uc_var s + 16 p 1 <31:0:0>\n"
                                       ".0 0 p\n.1 0 p\n");
    // Starting SRAM at 0 makes both regions begin at word 0; without the option, the tests below
    // find the first SRAM variable at word 1. The listing also writes the offset both with and
    // without blanks around the plus sign.
    ASSERT_EQ(link({"-sr", "0:0x1000", list}), 0) << all_messages();
    auto w = walk_object("v.uof");
    const auto& fx = w.images.at(0).pages.at(0).fixups;
    ASSERT_EQ(fx.size(), 2u);
    EXPECT_EQ(w.str(fx[0].name), "s");
    // SRAM references count 4-byte words: 6 + 4 = 10. The fixup for s comes first although its
    // line is the later one.
    EXPECT_EQ(fx[0].value, 6u + 16 / 4);
    EXPECT_EQ(w.str(fx[1].name), "d");
    // SDRAM references count 8-byte units, so word 6 becomes 3 and byte offset 16 becomes 2,
    // giving 5.
    EXPECT_EQ(fx[1].value, 6u / 2 + 16 / 8);
}

TEST_F(Linking, PerMicroengineVariablesAndTheirReferences)
{
    // A local variable gets one copy for each engine, stored under the engine number, "!" and the
    // name. The .%init and .%uc_var lines use the plain name, which each engine resolves to its
    // own copy.
    std::string list = write("l.list", ".%local_mem tab sram 8\n"
                                       ".%local_mem ptr scratch 4\n"
                                       ".%init ptr tab+4\n"
                                       ".%init tab 5 6\n"
                                       ".%uc_var tab+4 p 9 <15:0:0>\n"
                                       ".9 0 p\n");
    ASSERT_EQ(link({"-u", "31", list}), 0) << all_messages();
    auto w = walk_object("l.uof");
    // 1!tab, 3!tab in SRAM words 1..2 and 3..4; 1!ptr, 3!ptr in scratch 0, 1.
    ASSERT_EQ(w.variables.size(), 4u);
    const auto* ptr1 = variable_at(w, 2, 0);
    const auto* ptr3 = variable_at(w, 2, 1);
    ASSERT_TRUE(ptr1 && ptr3);
    // ptr of engine 1 holds the address of 1!tab, word 1, plus 4 bytes, which is one word: 2.
    // Engine 3 gets 3 + 1 = 4 from its own tab.
    EXPECT_EQ(ptr1->data, std::vector<uint32_t>{1 + 1});
    EXPECT_EQ(ptr3->data, std::vector<uint32_t>{3 + 1});
    EXPECT_EQ(variable_at(w, 0, 3)->data, (std::vector<uint32_t>{5, 6}));
    const auto& fx = w.images.at(0).pages.at(0).fixups;
    ASSERT_EQ(fx.size(), 2u);
    // One .%uc_var line yields a fixup for each engine, here with engine 3 first. Scope 1 marks a
    // per-engine variable; a global one has scope 0, as the receive and transmit test shows.
    EXPECT_EQ(w.str(fx[0].name), "3!tab");
    EXPECT_EQ(fx[0].scope, 1);
    EXPECT_EQ(fx[0].value, 4u);
    EXPECT_EQ(w.str(fx[1].name), "1!tab");
    EXPECT_EQ(fx[1].value, 2u);
    // The plain name is in the string table too.
    EXPECT_NE(std::find(w.string_order.begin(), w.string_order.end(), "tab"), w.string_order.end());
}

struct Refusal {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only,
    // as GoogleTest requires.
    const char* name;
    const char* listing;
    const char* message;
};

class Linking_refusals : public Linking, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Linking_refusals, FailsWithMessage)
{
    const Refusal& r = GetParam();
    std::string list = write("r.list", r.listing);
    // Two engines are given, so a local variable has the copies 0! and 2!, and the messages about
    // undefined variables can name the engine that failed.
    EXPECT_EQ(link({"-u", "02", list}), 1);
    EXPECT_NE(find(r.message, MCLINK_MSG_ERROR), nullptr) << all_messages();
    EXPECT_FALSE(exists("r.uof"));
}

// Several cases sit right at a limit. Two sram words cannot take three values, and offset 8 in an
// 8-byte variable is already past its end. 131072 bytes are 32768 words, one too many. A global
// cannot be initialized from a local name, which has a different address for each engine. A second
// fixup for the same name and address is refused even when its bits differ, <7:0:0> against
// <15:8:0>. "t#" and "t" count as the same table.
INSTANTIATE_TEST_SUITE_P(
    Cases, Linking_refusals,
    ::testing::Values(
        Refusal{"InitPastTheEnd", ".%global_mem two sram 8\n.%init two 1 2 3\n",
                "Assignment is out of bound of variable two\n"},
        Refusal{"InitPastTheEndByOffset", ".%global_mem two sram 8\n.%init two+8 1\n",
                "Assignment is out of bound of variable two"},
        Refusal{"InitUndeclared", ".%init nothing 1\n", "Undeclared variable nothing"},
        Refusal{"InitUndeclaredValue", ".%local_mem t sram 4\n.%init t missing\n",
                "Undeclared variable missing"},
        Refusal{"InitGlobalFromLocalName", ".%global_mem g sram 4\n.%local_mem l sram 4\n.%init g l\n",
                "Undeclared variable l"},
        Refusal{"InitBadNumber", ".%global_mem g sram 4\n.%init g 12z\n", "Missing or invalid value, '12z'"},
        Refusal{"UcVarUndefined", ".%uc_var nope p 1 <7:0:0>\n", "Undefined variable 'nope' in uEngine 0"},
        Refusal{"UcVarPartlyDefined", ".%local_mem t sram 4\n.%uc_var 2!t p 1 <7:0:0>\n",
                "Undefined variable '2!t' in uEngine 0"},
        Refusal{"FixupTwice", ".%global_mem g sram 4\n.%uc_var g p 1 <7:0:0>\n.%uc_var g p 1 <15:8:0>\n",
                "Redefinition of 'g' for micro code address 1"},
        Refusal{"ImportTwice", ".%import_var x p 1 <7:0:0>\n.%import_var x p 1 <7:0:0>\n",
                "Duplicate Import definition for micro code address 1"},
        Refusal{"TableTwice", ".%func_table t# p 1\n.%func_table t p 2\n",
                "Duplicate Function Table definitions"},
        Refusal{"ExportTwice", ".%export_func oneway 0 f 0 0 p 1\n.%export_func twoway 1 f 1 1 p 1\n",
                "Duplicate Export Func definition"},
        Refusal{"SecondPage", ".0 1 common_code\n.1 1 other_page\n", "Exceeded maximum page table of 1"},
        Refusal{"SecondPageByReference", ".0 1 common_code\n.%import_var x other 0 <1:0:0>\n",
                "Exceeded maximum page table of 1"},
        Refusal{"VariableTooLarge", ".%global_mem big sdram 131072\n",
                "Variable 'big' is larger than 32767 words"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(Linking, ExportsBecomeRelativeToTheirTable)
{
    // An export belongs to the table whose name begins its own, with the trailing "#" of the table
    // name left out: rx_near# goes to rx, and lonely# matches neither table.
    std::string list = write("f.list", ".%func_table rx# p 32\n"
                                       ".%func_table tx p 500\n"
                                       ".%export_func oneway 01 rx_near# 1 2 p 40\n"
                                       ".%export_func twoway 3 rx_far# 0 3 p 300\n"
                                       ".%export_func oneway 2 lonely# 0 0 p 7\n"
                                       ".%export_func oneway 2 tx_a# 0 0 p 755\n"
                                       ".40 0 p\n");
    ASSERT_EQ(link({list}), 0) << all_messages();
    EXPECT_NE(find("Function 'rx_far#' address is out of range for table 'rx'", MCLINK_MSG_WARNING), nullptr);
    EXPECT_NE(find("Function lonely# is NOT associated with any Table", MCLINK_MSG_WARNING), nullptr);
    auto w = walk_object("f.uof");
    const auto& ex = w.images.at(0).pages.at(0).exports;
    ASSERT_EQ(ex.size(), 4u);
    // Looked up by name because the object does not keep the order of the listing.
    std::map<std::string, uof_walk::Export> by_name;
    for (const auto& e : ex)
        by_name[w.str(e.name)] = e;
    // 40 - 32, the distance from the start of table rx.
    EXPECT_EQ(by_name["rx_near#"].address, 8);
    // The digits "01" name threads 0 and 1, which set bits 0 and 1 of the mask.
    EXPECT_EQ(by_name["rx_near#"].threads, 0x03);
    EXPECT_EQ(by_name["rx_near#"].kind, 1);
    EXPECT_EQ(by_name["rx_near#"].in_length, 1);
    EXPECT_EQ(by_name["rx_near#"].out_length, 2);
    // 300 - 32 = 268 is too far from the table, so the export keeps its absolute address and the
    // link only warns.
    EXPECT_EQ(by_name["rx_far#"].address, 300);
    EXPECT_EQ(by_name["rx_far#"].kind, 2);
    EXPECT_EQ(by_name["lonely#"].address, 7);
    // 755 - 500 = 255 is still in range.
    EXPECT_EQ(by_name["tx_a#"].address, 255);
    // Exports greatest name first.
    EXPECT_EQ(w.str(ex[0].name), "tx_a#");
}

TEST_F(Linking, FunctionTableSearchFollowsDefinitionOrder)
{
    // Tables "b" then "a" then "ab": "ab" lies below "b" and right of "a";
    // the export "abc" meets "a" first, whose name begins it.
    std::string list = write("t.list", ".%func_table b p 100\n"
                                       ".%func_table a p 10\n"
                                       ".%func_table ab p 20\n"
                                       ".%export_func oneway 0 abc 0 0 p 25\n");
    ASSERT_EQ(link({list}), 0) << all_messages();
    auto w = walk_object("t.uof");
    // 25 - 10 = 15 shows that table a was used. Table ab, the longer match, would have given 5.
    EXPECT_EQ(w.images.at(0).pages.at(0).exports.at(0).address, 15);
}

}  // namespace

namespace {

// Two hand-written listings: the transmit image uses a variable that the
// receive image declared, and each image's per-microengine variables.
TEST_F(Linking, ReceiveAndTransmitImages)
{
    // KIT_TEST_DATA must be a string naming the data folder. read_text gives an empty string for a
    // file it cannot open, so a wrong folder shows up in the checks below and not here.
    std::string rx = write("rx.list", read_text(std::string(KIT_TEST_DATA) + "/rx.list"));
    std::string tx = write("tx.list", read_text(std::string(KIT_TEST_DATA) + "/tx.list"));
    // rx comes first because it declares the variable that tx refers to. Engines 0 and 1 get the
    // receive image and engine 4 the transmit image.
    ASSERT_EQ(link({"-u", "01", rx, "-u", "4", tx, "-o", path("rxtx.uof")}), 0) << all_messages();
    auto w = walk_object("rxtx.uof");
    ASSERT_EQ(w.images.size(), 2u);
    EXPECT_EQ(w.min_rev, 2);
    EXPECT_EQ(w.max_rev, 9);
    EXPECT_EQ(w.str(w.images[0].name), "rx");
    EXPECT_EQ(w.str(w.images[1].name), "tx");
    // SRAM from word 1: 0!rx_state 1..2, 1!rx_state 3..4, 4!tx_state 5.
    ASSERT_EQ(w.variables.size(), 5u);
    const auto* state0 = variable_at(w, 0, 1);
    const auto* state1 = variable_at(w, 0, 3);
    const auto* tx_state = variable_at(w, 0, 5);
    ASSERT_TRUE(state0 && state1 && tx_state);
    // The second value is an SDRAM address in 8-byte units: word 0 halved, plus byte offset 16
    // over 8, which makes 2.
    EXPECT_EQ(state0->data, (std::vector<uint32_t>{1, 0 / 2 + 16 / 8}));
    EXPECT_EQ(state1->data, state0->data);
    EXPECT_EQ(tx_state->data, std::vector<uint32_t>{0});  // rx_count at scratch word 0
    // Sizes are in bytes: SRAM words 1 to 5 make 20, and the single scratch word makes 4.
    EXPECT_EQ(w.mseg[2], 20u);
    EXPECT_EQ(w.mseg[4], 256u);
    EXPECT_EQ(w.mseg[6], 4u);

    const auto& rx_fixups = w.images[0].pages.at(0).fixups;
    ASSERT_EQ(rx_fixups.size(), 4u);
    EXPECT_EQ(w.str(rx_fixups[0].name), "rx_ring");
    EXPECT_EQ(rx_fixups[0].value, 1u);
    EXPECT_EQ(rx_fixups[0].address, 1u);
    EXPECT_EQ(rx_fixups[1].address, 4u);
    EXPECT_EQ(w.str(rx_fixups[2].name), "1!rx_state");
    // Each engine's reference lies one word past the start of its own copy: 3 + 1 for engine 1 and
    // 1 + 1 for engine 0.
    EXPECT_EQ(rx_fixups[2].value, 4u);
    EXPECT_EQ(w.str(rx_fixups[3].name), "0!rx_state");
    EXPECT_EQ(rx_fixups[3].value, 2u);
    const auto& tx_fixups = w.images[1].pages.at(0).fixups;
    ASSERT_EQ(tx_fixups.size(), 2u);
    EXPECT_EQ(w.str(tx_fixups[0].name), "rx_count");
    EXPECT_EQ(tx_fixups[0].scope, 0);
    EXPECT_EQ(w.str(tx_fixups[1].name), "4!tx_state");
    // This equals the address of 4!tab's counterpart in this test, 4!tx_state at word 5, with
    // nothing added.
    EXPECT_EQ(tx_fixups[1].value, 5u);
}

}  // namespace
