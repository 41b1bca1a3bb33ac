// The front end: the intermediate file of whole sources (golden files), the
// parse of lines into objects, and its errors with file and line.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "assembler/frontend/uword.h"
#include "kernel/parse/phrase_file.h"

namespace fs = std::filesystem;

namespace {

// One report as the callback received it, copied so that it can be examined after the run. An
// empty file name stands for a null one.
struct Message {
    std::string file;
    int line;
    int severity;
    std::string text;
};

// Global because the callback is a plain function with no argument through which a test could pass
// its own list. SetUp empties it; several runs within one test add to the same list.
std::vector<Message> messages;

void collect(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    // A null file must be replaced first, since building a std::string from a null pointer is
    // undefined.
    messages.push_back({file ? file : "", line, severity, text});
}

std::string read_file(const fs::path& p)
{
    // Binary mode keeps line endings as they are, so golden files are compared byte for byte.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives the first report whose whole text matches, including its closing newline, or null. The
// pointer leads into the vector, so it may dangle after another run adds messages.
const Message* find_message(const std::string& text)
{
    for (const Message& m : messages)
        if (m.text == text)
            return &m;
    return nullptr;
}

// Sources are assembled in a scratch folder, named as the user names them,
// so that the intermediate file lands next to them.
class Front_end : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The working folder is process-wide state and must be put back in TearDown. The process
        // id in the scratch name keeps test processes running side by side out of each other's
        // files.
        old_dir_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("mcasm_fe_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // The sources are copied because the intermediate file is written beside its source, which
        // would otherwise be the test data folder.
        for (const auto& f : fs::directory_iterator(KIT_TEST_DATA "/fe"))
            fs::copy_file(f.path(), dir_ / f.path().filename());
        fs::current_path(dir_);
        messages.clear();
        // The callback registered before is kept so that TearDown can restore it.
        previous_ = mcasm_register_msg_callback(collect);
    }
    void TearDown() override
    {
        mcasm_register_msg_callback(previous_);
        // The scratch folder is left before it is deleted, so the process does not remain in a
        // folder that no longer exists.
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }

    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before a run opens it. A file of the same name is replaced.
    void write(const char* name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    int run(std::vector<std::string> args)
    {
        // The first slot stands where a program name would be and stays null. The other pointers
        // refer to the strings in args, which is taken by value and so lives until the call has
        // returned.
        std::vector<const char*> argv{nullptr};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        return mcasm_main(static_cast<int>(argv.size()), argv.data());
    }

    void expect_golden(const char* uci, const char* golden)
    {
        std::string got = read_file(dir_ / uci);
        std::string want = read_file(dir_ / golden);
        // With the variable set, the output replaces the golden file in the source tree. The
        // comparison still uses the text read earlier from the scratch copy, so a run that changes
        // a golden file fails and the next one passes.
        if (std::getenv("KIT_UPDATE_GOLDEN"))
            std::ofstream(fs::path(KIT_TEST_DATA "/fe") / golden, std::ios::binary) << got;
        EXPECT_EQ(got, want);
    }

    fs::path old_dir_, dir_;
    Mcasm_msg_callback previous_ = nullptr;
};

TEST_F(Front_end, DirectivesAndNopsGiveTheGoldenIntermediateFile)
{
    run({"-m", "test.def", "directives.uc"});
    // Checked first, so that a failed run shows up as such and not as a long difference from the
    // golden file.
    ASSERT_NE(find_message("Preprocessing successful; output file, \"directives.uci\" written.\n"), nullptr);
    expect_golden("directives.uci", "directives.uci.golden");
}

TEST_F(Front_end, DebugInformationPrecedesPositionedLinesWithLineRecords)
{
    // With -g the listing also carries line records, so this source has a golden file of its own.
    run({"-g", "-m", "test.def", "nops.uc"});
    expect_golden("nops.uci", "nops.uci.golden");
}

TEST_F(Front_end, ASecondRunStartsFromACleanState)
{
    // The first run leaves behind a register definition, an open .local block and a label defined
    // twice. If any of it survived in the process, the second listing would differ from its golden
    // file.
    write("bad.uc", ".areg a0 1\n.local x\nl#: nop\nl#: nop\n");
    run({"-m", "test.def", "bad.uc"});
    // Makes sure that the first run really got as far as its errors; otherwise the second would
    // prove nothing.
    ASSERT_NE(find_message("Label, \"l#\", was instantiated more than once.\n"), nullptr);
    run({"-m", "test.def", "directives.uc"});
    expect_golden("directives.uci", "directives.uci.golden");
}

TEST_F(Front_end, EmptySourceListsOnlyTheImplicitImport)
{
    write("empty.uc", "; nothing but a comment\n");
    run({"-m", "test.def", "empty.uc"});
    std::string uci = read_file(dir_ / "empty.uci");
    // The text ahead of the page line is skipped, so this test depends on the listing part alone.
    // The check for npos also matters for substr, which throws when the start lies past the end.
    auto page = uci.find(".PAGE \"Microcode Listing\"\n\n");
    ASSERT_NE(page, std::string::npos);
    EXPECT_EQ(uci.substr(page), ".PAGE \"Microcode Listing\"\n\n"
                                ".import_var __chip_id __chip_revision __uengine_id\n"
                                "; nothing but a comment\n");
}

// A source, the one message to look for in its reports, and the line expected with it. Other
// messages may appear as well without failing the case.
struct Error_case {
    const char* source;
    const char* message;
    int line;  // 0: the message has no position
};

// Joins the scratch folder and callback of Front_end with the table, so each row runs in a newly
// made folder.
class Front_end_errors : public Front_end, public ::testing::WithParamInterface<Error_case> {};

TEST_P(Front_end_errors, ReportedWithFileAndLineThroughTheCallback)
{
    const Error_case& c = GetParam();
    write("x.uc", c.source);
    // The return value is 0 although errors are reported: failures have to be read from the
    // messages, not from this result.
    EXPECT_EQ(run({"-m", "test.def", "x.uc"}), 0);
    const Message* m = find_message(c.message);
    ASSERT_NE(m, nullptr) << c.message;
    EXPECT_EQ(m->severity, MCASM_MSG_ERROR);
    EXPECT_EQ(m->line, c.line);
    EXPECT_EQ(m->file, c.line ? "x.uc" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Front_end_errors,
    ::testing::Values(
        Error_case{"nop\n\nfoo[a]\nnop\n", "Unexpected opcode detected:  \"foo\".\n", 3},
        Error_case{"nop\nsdram_crc[a]\n", "Unexpected opcode detected:  \"sdram_crc\".\n", 2},
        Error_case{"nop\n; fine\n]\n", "Unexpected syntax detected on or after line\n", 2},
        Error_case{"l#: nop\n  l#: nop\n", "Label, \"l#\", was instantiated more than once.\n", 2},
        Error_case{"nop\n.local x\nnop\n",
                   "End of file found within .local block.\nEnclosing block start at line x.uc(2).\n", 4},
        Error_case{".subroutine\nnop\n",
                   "End of file found within .subroutine block.\nEnclosing block start at line x.uc(1).\n",
                   3},
        Error_case{"immed[&r1, 1]\n", "Address operator applied to GPR: \"r1\".\n", 0},
        Error_case{"immed[&5, 1]\n", "Address operator applied to non-register: \"5\".\n", 0},
        Error_case{"_DEFAULT_VALUE_\n", "The name \"_DEFAULT_VALUE_\" is reserved and cannot be used.\n",
                   0}));

TEST_F(Front_end, ErrorListingFollowsAFailedCheck)
{
    write("x.uc", "nop\n.local x\nnop\n");
    run({"-m", "test.def", "x.uc"});
    std::string uci = read_file(dir_ / "x.uci");
    // The error report and the listing share one file.
    EXPECT_NE(uci.find("x.uc(4): Error: End of file found within .local block."), std::string::npos);
    // After the banner the source follows as it was written, with the implicit import in front, so
    // the user can see what was parsed.
    EXPECT_NE(uci.find("\n\n***** ERROR ***** \n\nMicrocode Listing provided for debugging purposes.\n\n"
                       ".import_var __chip_id __chip_revision __uengine_id\nnop\n.local x\nnop\n"),
              std::string::npos)
        << uci;
    EXPECT_EQ(uci.find("REL_A_OP"), std::string::npos) << "no definition text after an error";
    const Message* aborted = find_message("Ucode pre-processing aborted due to previous errors.\n");
    ASSERT_NE(aborted, nullptr);
    // The closing notice is plain text; the error itself was reported before it with its own
    // severity.
    EXPECT_EQ(aborted->severity, MCASM_MSG_PLAIN);
    EXPECT_NE(find_message("Error report written to file, \"x.uci\".\n"), nullptr);
}

TEST_F(Front_end, DefinitionWithoutAMarkerIsRefused)
{
    write("x.uc", "nop\n");
    // The definition file opens but lacks a part the front end needs, so the run ends with a
    // message, again returning 0.
    EXPECT_EQ(run({"-m", "noxfer.def", "x.uc"}), 0);
    EXPECT_NE(find_message("Ucode header description lacks required information.\n"), nullptr);
}

TEST_F(Front_end, MissingDefinitionFileIsNamed)
{
    write("x.uc", "nop\n");
    EXPECT_EQ(run({"-m", "absent.def", "x.uc"}), 0);
    // The name appears as it was given on the command line.
    EXPECT_NE(find_message("Could not open microword definition file:  absent.def\n"), nullptr);
}

TEST_F(Front_end, ConstantExpressionsBecomeTheirValue)
{
    write("x.uc", "immed[r1, (3+4)], defer[(2*(1+1))]\nimmed[r2, (1+)]\n");
    run({"-m", "test.def", "x.uc"});
    std::string uci = read_file(dir_ / "x.uci");
    // (3+4) becomes 7, and the nested (2*(1+1)) becomes 4, in an operand and in a defer token
    // alike. The incomplete (1+) is replaced by 0, so the line stays well formed while the error
    // is reported separately.
    EXPECT_NE(uci.find("immed[r1, 7], defer[4]\nimmed[r2, 0]\n"), std::string::npos) << uci;
    bool invalid = false;
    for (const Message& m : messages)
        invalid |= m.text.rfind("Invalid constant expression: 1+ : ", 0) == 0;
    EXPECT_TRUE(invalid);
}

TEST_F(Front_end, OpcodesReachTheirClassesInTableOrder)
{
    // Nine instructions: two byte branches, one bit branch, two other branches, and one each of
    // immed, hash, sdram and nop. The .xfer_order line is a directive and is not counted. The
    // opcodes starting with br must be told apart although they share a beginning.
    write("x.uc", "br!=byte[a, 1, 2, l#]\nbr=byte[a, 1, 2, l#]\nbr_bclr[a, 1, l#]\nbr>=0[l#]\nbr[l#]\n"
                  ".xfer_order $h $h2\nimmed_w1[a, 1]\nhash1_48[$h]\n"
                  "sdram_crc[t_fifo_wr, --, r1, 0, 1], mask_2_bytes, chain_ref\nl#: nop\n");
    run({"-REVISION=5", "-m", "test.def", "x.uc"});
    std::string uci = read_file(dir_ / "x.uci");
    // The shares are taken from the total of 9: 2 of 9 is 22.22% and 1 of 9 is 11.11%.
    EXPECT_NE(uci.find(";   br?=byte:     2  (22.22%)\n"), std::string::npos) << uci;
    EXPECT_NE(uci.find(";   br_bit:       1  (11.11%)\n"), std::string::npos);
    EXPECT_NE(uci.find(";   branch:       2  (22.22%)\n"), std::string::npos);
    EXPECT_NE(uci.find(";   immed:        1  (11.11%)\n"), std::string::npos);
    EXPECT_NE(uci.find(";   hash:         1  (11.11%)\n"), std::string::npos);
    EXPECT_NE(uci.find(";   sdram:        1  (11.11%)\n"), std::string::npos);
    EXPECT_NE(uci.find(";   total:        9\n"), std::string::npos);
}

TEST_F(Front_end, MultipleSegmentsSkipTheOptimizer)
{
    write("x.uc", "nop\n.next_segment\nnop\n");
    // Both conditions are needed: -O asks for the optimizer, and .next_segment in the source
    // creates the second segment.
    run({"-O", "-REVISION=3", "-m", "test.def", "x.uc"});
    const Message* m =
        find_message("The optimizer is not currently supported when using multiple segments.\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->severity, MCASM_MSG_WARNING);
    std::string uci = read_file(dir_ / "x.uci");
    // The warning reaches the user twice, through the callback and as a comment in the listing.
    EXPECT_NE(
        uci.find("; WARNING:  The optimizer is not currently supported when using multiple segments.\n"),
        std::string::npos);
}

// ---- Parse definition file ----------------------------------------------------------------

TEST(Parse_definition_file, DefinesThePhrasesThatReadTheIntermediateFile)
{
    // Asserted, because the lookups and parses below depend on the phrases this call defines.
    ASSERT_EQ(read_phrase_defs(KIT_SOURCE_DIR "/assembler/data/cmc.def"), 1);
    for (const char* name : {"switches",
                             "switch_name",
                             "field_def",
                             "field_bit",
                             "multiple_bits",
                             "default_field",
                             "address",
                             "value_def",
                             "scalar_param",
                             "value_field_ptr",
                             "or_mask",
                             "value_int",
                             "value_uint_or_inv",
                             "value_uint",
                             "width",
                             "param_def",
                             "param_def_to_constant",
                             "param_value",
                             "ucode_size",
                             "version",
                             "microcode_listing",
                             "macro_def",
                             "macro_sub_name",
                             "macro_ops",
                             "default_mac_op",
                             "]quote",
                             "comma",
                             "end_macro_def",
                             "field_inst",
                             "operand",
                             "submacro_operand",
                             "macro_inst",
                             "eol",
                             "hex_num",
                             "num",
                             "empty_line",
                             "label",
                             "operand_inst",
                             "seg_def",
                             "dcl_segment",
                             "dcl_first_relative_segment",
                             "dcl_relative_segment",
                             "page_def",
                             "substitute",
                             "synonym",
                             "next_segment",
                             "segment"})
        EXPECT_NE(find_fixed_phrase(name), nullptr) << name;

    // A register value line as the front end writes it (read lower-cased).
    ASSERT_GT(parse_fixed_phrase("\t$l000!x =                13\n", "value_def", 0), 0);
    // The result numbers refer to the elements of the phrase matched last, and they differ from
    // phrase to phrase: the name is element 1 in a value line, 0 in a field line and 3 in a
    // synonym.
    EXPECT_STREQ(phrase_result_text(1), "$l000!x");
    EXPECT_STREQ(phrase_result_text(6), "13");
    ASSERT_GT(parse_fixed_phrase("rel_a_op/=<7:0>\n", "field_def", 0), 0);
    EXPECT_STREQ(phrase_result_text(0), "rel_a_op");
    EXPECT_GT(parse_fixed_phrase(".page \"microcode listing\"\n", "microcode_listing", 0), 0);
    ASSERT_GT(parse_fixed_phrase(".operand_synonym first a0\n", "synonym", 0), 0);
    EXPECT_STREQ(phrase_result_text(3), "first");
    EXPECT_STREQ(phrase_result_text(5), "a0");
    // Macro definitions and branch opcodes are no value or field lines.
    EXPECT_EQ(parse_fixed_phrase("br=0[a] := {x}=1;\n", "value_def", 0), 0);
    // The branch looks like a field instruction with its name and brackets, so it must fail here
    // and match as a macro instruction below. A return of 0 means no match.
    EXPECT_EQ(parse_fixed_phrase("br=0[l#]\n", "field_inst", 0), 0);
    ASSERT_GT(parse_fixed_phrase("br=0[l#]\n", "macro_inst", 0), 0);
    EXPECT_STREQ(phrase_result_text(1), "br=0");
    // The phrases are shared by the process, so they are released before other tests run.
    free_phrase_defs();
}

// ---- Tokens --------------------------------------------------------------------------------

struct Number_case {
    // A name with the answers expected from both questions. The value counts just when numeric is
    // true, and a name such as l# or -- may be neither a number nor a register.
    const char* name;
    bool numeric;
    int32_t value;
    bool register_name;
};

TEST(Uword_token, NumbersAndRegisterNames)
{
    // The grammar and an open file are set up before a token is asked anything; free_file_objects
    // at the end closes what begin_file started.
    init_uword_grammar();
    begin_file(nullptr);
    // A number needs at least one digit after its prefix and nothing behind it. So 0x and 12a are
    // not numbers, and being made of letters and digits they count as register names.
    const Number_case cases[] = {
        {"0x1f", true, 31, false}, {"0XFF", true, 255, false}, {"-12", true, -12, false},
        {"+7", true, 7, false},    {"12a", false, 0, true},    {"0x", false, 0, true},
        {"r1", false, 0, true},    {"@r1", false, 0, true},    {"$x", false, 0, true},
        {"@$$x", false, 0, true},  {"l#", false, 0, false},    {"$", false, 0, false},
        {"a-b", false, 0, false},  {"--", false, 0, false},
        // The characters next to the letters and digits, and one past ASCII.
        {"a_z9", false, 0, true},  {"AZaz09", false, 0, true}, {"a/", false, 0, false},
        {"a:", false, 0, false},   {"a@", false, 0, false},    {"a[", false, 0, false},
        {"a`", false, 0, false},   {"a{", false, 0, false},    {"a\xe9", false, 0, false},
    };
    for (const Number_case& c : cases) {
        Uword_token t;
        t.name = c.name;
        int32_t v = 0;
        EXPECT_EQ(t.numeric_value(&v), c.numeric) << c.name;
        // For a name that is no number, v holds nothing worth comparing.
        if (c.numeric) {
            EXPECT_EQ(v, c.value) << c.name;
        }
        EXPECT_EQ(t.is_register_name(), c.register_name) << c.name;
    }
    free_file_objects();
}

TEST(Uword_token, AluOperatorsAreTheWholeNamesOnly)
{
    init_uword_grammar();
    begin_file(nullptr);
    struct Case {
        const char* name;
        bool alu_operator;
    };
    // The match must cover the whole name: +1 is the start of +16, +carr the start of +carry, and
    // ora goes on past or. All of these must be refused.
    const Case cases[] = {
        {"b", true},     {"~b", true},      {"+", true},       {"-", true},     {"or", true},
        {"and", true},   {"~and", true},    {"and~", true},    {"b-a", true},   {"xor", true},
        {"+carry", true}, {"+ifsign", true}, {"+16", true},    {"+8", true},    {"+4", true},
        // Prefixes, extensions and neighbours of them.
        {"", false},     {"~", false},      {"bb", false},     {"an", false},   {"and~~", false},
        {"+1", false},   {"+2", false},     {"+carr", false},  {"+carryx", false}, {"b-", false},
        {"xo", false},   {"ora", false},    {"a", false},
    };
    for (const Case& c : cases) {
        Uword_token t;
        // A new token is made for each case, so no answer kept for an earlier name can slip in.
        t.name = c.name;
        EXPECT_EQ(t.is_alu_operator(), c.alu_operator) << '"' << c.name << '"';
    }
    free_file_objects();
}

// A word's place in the intermediate file names its source line, whatever
// order the offsets are asked in: forwards, backwards, in gaps between words,
// before the first and after the last, and after the listing is written again.
TEST(Listing_position, EveryOffsetFindsTheWordThatHoldsIt)
{
    begin_file(nullptr);
    const char* file = "a.uc";
    // Words at [10,20) [20,35) [40,41) [41,60): a gap at 35..39.
    note_listing_position(10, 20, Source_pos{1, file});
    note_listing_position(20, 35, Source_pos{2, file});
    note_listing_position(40, 41, Source_pos{3, file});
    note_listing_position(41, 60, Source_pos{4, file});
    // Pairs of offset and expected line, with 0 for an offset no word holds. Both edges of the
    // words are covered, such as 19 and 20, or 59 and 60.
    const std::pair<long, int> expected[] = {
        {0, 0},  {9, 0},  {10, 1}, {19, 1}, {20, 2}, {34, 2},   {35, 0},
        {39, 0}, {40, 3}, {41, 4}, {59, 4}, {60, 0}, {1000, 0},
    };
    // Indexes into expected, so that one table can serve all three orders.
    std::vector<size_t> order;
    for (size_t i = 0; i < std::size(expected); ++i)
        order.push_back(i);
    // The passes go forwards, then backwards, then through a fixed mixed order that names all 13
    // entries once. A lookup that leans on the place found last would show its mistakes here.
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 1)
            std::reverse(order.begin(), order.end());
        if (pass == 2)
            order = {12, 2, 10, 0, 8, 5, 6, 3, 11, 1, 9, 4, 7};
        for (size_t i : order)
            EXPECT_EQ(listing_source_position(expected[i].first).line, expected[i].second)
                << "offset " << expected[i].first << ", pass " << pass;
    }
    // A second writing starts over: the old words are gone.
    note_listing_position(5, 12, Source_pos{7, file});
    EXPECT_EQ(listing_source_position(11).line, 7);
    EXPECT_EQ(listing_source_position(30).line, 0);
    EXPECT_EQ(listing_source_position(45).line, 0);
    free_file_objects();
}

// The register-name answer is kept: a new name, or names swapped between two
// operands, must be read again, and a second asking gives the first answer.
TEST(Uword_token, RegisterNameFollowsItsName)
{
    init_uword_grammar();
    begin_file(nullptr);
    Uword_token t;
    // The name is assigned directly while nothing has been asked yet. Later changes go through
    // set_name or swap_names, which make the token decide again.
    t.name = "r1";
    EXPECT_TRUE(t.is_register_name());
    // Asked a second time to exercise the kept answer.
    EXPECT_TRUE(t.is_register_name());
    t.set_name("0x10");
    EXPECT_FALSE(t.is_register_name());
    t.set_name("$x");
    EXPECT_TRUE(t.is_register_name());
    EXPECT_TRUE(t.is_transfer_register());
    // The two parts form one name. Without the # the l would pass as a register, so the answer
    // shows that the second part was taken in.
    t.set_name("l", "#");
    EXPECT_FALSE(t.is_register_name());

    Uword_token a, b;
    a.name = "r2";
    b.name = "12";
    EXPECT_TRUE(a.is_register_name());
    EXPECT_FALSE(b.is_register_name());
    // Both tokens have a kept answer by now, one true and one false, and the swap must leave
    // neither behind.
    a.swap_names(b);
    EXPECT_FALSE(a.is_register_name());
    EXPECT_TRUE(b.is_register_name());
    EXPECT_EQ(b.resolve_name(), "r2");

    // A quoted text is never a register, whatever its name.
    Uword_token q;
    q.name = "r3";
    EXPECT_TRUE(q.is_register_name());
    // Set after a true answer was kept, so the flag has to be looked at ahead of that answer.
    q.is_quoted = true;
    EXPECT_FALSE(q.is_register_name());
    free_file_objects();
}

// The register found for a token is kept: it follows a new name or swapped
// names, and a record freed with its file is never given again.
TEST(Uword_token, RegisterRecordFollowsItsName)
{
    init_uword_grammar();
    begin_file(nullptr);
    Uword_token t;
    t.name = "r1";
    // The first request makes the record; later ones, through the token or by name, give the same
    // object.
    Register* r1 = Register::get_Reg(&t);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->name, "r1");
    EXPECT_EQ(Register::get_Reg(&t), r1);
    EXPECT_EQ(find_register("r1"), r1);
    t.set_name("r2");
    Register* r2 = Register::get_Reg(&t);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->name, "r2");
    t.set_name("0x10");
    // A number and the empty operand -- name no register, so there is no record, and the one kept
    // for r2 must not come back.
    EXPECT_EQ(Register::get_Reg(&t), nullptr);
    t.set_name("--");
    EXPECT_EQ(Register::get_Reg(&t), nullptr);

    Uword_token a, b;
    a.name = "r1";
    b.name = "$x";
    // Another token with the same name gets the existing record: records belong to names, not to
    // tokens.
    EXPECT_EQ(Register::get_Reg(&a), r1);
    Register* x = Register::get_Reg(&b);
    ASSERT_NE(x, nullptr);
    a.swap_names(b);
    EXPECT_EQ(Register::get_Reg(&a), x);
    EXPECT_EQ(Register::get_Reg(&b), r1);

    // A new file's records are new ones: the token asks again.
    free_registers();
    Register* again = Register::get_Reg(&b);
    ASSERT_NE(again, nullptr);
    // Checked by name and through the table. Comparing with the old pointer would prove nothing,
    // since a new record may get the same address.
    EXPECT_EQ(again->name, "r1");
    EXPECT_EQ(find_register("r1"), again);
    // The table was emptied, and the one new request put a single record in it.
    EXPECT_EQ(register_list.size(), 1u);
    free_file_objects();
}

// The number read from a name is kept: a new name, swapped names, the
// address operator and quoting all decide again.
TEST(Uword_token, NumberFollowsItsName)
{
    init_uword_grammar();
    begin_file(nullptr);
    // A value none of the names stands for, so a call that reports success without storing a
    // number is noticed.
    int32_t v = -1;
    Uword_token t;
    t.name = "0x10";
    ASSERT_TRUE(t.numeric_value(&v));
    EXPECT_EQ(v, 16);
    // Reset, so that the second call has to store 16 itself.
    v = -1;
    ASSERT_TRUE(t.numeric_value(&v));
    EXPECT_EQ(v, 16);
    t.set_name("r1");
    EXPECT_FALSE(t.numeric_value(&v));
    t.set_name("-7");
    ASSERT_TRUE(t.numeric_value(&v));
    EXPECT_EQ(v, -7);
    t.set_name("");
    EXPECT_FALSE(t.numeric_value(&v));
    // The answer that a name is no number has to hold on a repeated call too, here for the empty
    // name.
    EXPECT_FALSE(t.numeric_value(&v));

    Uword_token a, b;
    a.name = "12";
    b.name = "r2";
    EXPECT_TRUE(a.numeric_value(&v));
    EXPECT_FALSE(b.numeric_value(&v));
    // The number moves with its name: b now reads 12, and a has lost it.
    a.swap_names(b);
    EXPECT_FALSE(a.numeric_value(&v));
    ASSERT_TRUE(b.numeric_value(&v));
    EXPECT_EQ(v, 12);

    // The address operator counts as 0, quoting as no number, whatever
    // was kept.
    b.is_address = true;
    v = -1;
    ASSERT_TRUE(b.numeric_value(&v));
    EXPECT_EQ(v, 0);
    b.is_address = false;
    b.is_quoted = true;
    // The name has not changed since it read as 12, so the quoting alone turns the answer around.
    EXPECT_FALSE(b.numeric_value(&v));
    free_file_objects();
}

// Every label is found by its whole name, among many that share a prefix,
// and a freed file's labels are gone.
TEST(Labels, EveryLabelIsFoundByItsName)
{
    init_uword_grammar();
    begin_file(nullptr);
    // The objects as first handed out. The loop below runs after all 200 were made, so it also
    // shows that a growing table does not move them.
    std::vector<Uword_label*> made;
    for (int i = 0; i < 200; ++i)
        made.push_back(get_label("top" + std::to_string(i) + "#"));
    for (int i = 0; i < 200; ++i) {
        const std::string name = "top" + std::to_string(i) + "#";
        ASSERT_EQ(find_label(name), made[static_cast<size_t>(i)]) << name;
        EXPECT_EQ(made[static_cast<size_t>(i)]->name, name);
        // Asking for an existing label gives the one already there and adds nothing, which the
        // count of 200 below confirms.
        EXPECT_EQ(get_label(name), made[static_cast<size_t>(i)]) << name;
    }
    // Three near misses: a shared beginning, a name without its #, and another letter case.
    EXPECT_EQ(find_label("top#"), nullptr);
    EXPECT_EQ(find_label("top1"), nullptr);
    EXPECT_EQ(find_label("TOP1#"), nullptr);
    EXPECT_EQ(label_table.size(), 200u);
    // The listing walks the labels in name order.
    EXPECT_EQ(label_table.begin()->first, "top0#");
    free_labels();
    EXPECT_EQ(find_label("top1#"), nullptr);
    // The name is free again after the labels were dropped, and the table counts from one.
    Uword_label* again = get_label("top1#");
    EXPECT_EQ(find_label("top1#"), again);
    EXPECT_EQ(label_table.size(), 1u);
    free_file_objects();
}

TEST(Uword_token, FitsAMask)
{
    init_uword_grammar();
    begin_file(nullptr);
    // A positive number must lie within the mask: 255 fits 0xFF and 256 does not. A negative one
    // may go down to minus the mask minus one, so 0x7F admits -128 and refuses -129. A name that
    // is no number is not reported as too large.
    struct {
        const char* name;
        uint32_t mask;
        bool does_not_fit;
    } cases[] = {{"255", 0xFF, false},  {"256", 0xFF, true},  {"-1", 0xFF, false},
                 {"-128", 0x7F, false}, {"-129", 0x7F, true}, {"r1", 0x1, false}};
    for (const auto& c : cases) {
        Uword_token t;
        t.name = c.name;
        EXPECT_EQ(t.does_not_fit(c.mask), c.does_not_fit) << c.name;
    }
    free_file_objects();
}

TEST(Uword_token, TransferKinds)
{
    init_uword_grammar();
    begin_file(nullptr);
    // One $ marks an SRAM transfer register and $$ an SDRAM one. A leading @ makes the register
    // absolute and combines with either, so @$$y answers to both questions while @g is absolute
    // without being a transfer register.
    Uword_token sram, sdram, abs, gpr;
    sram.name = "$x";
    sdram.name = "@$$y";
    abs.name = "@g";
    gpr.name = "g";
    EXPECT_TRUE(sram.is_sram_transfer_register());
    EXPECT_FALSE(sram.is_sdram_transfer_register());
    EXPECT_TRUE(sdram.is_sdram_transfer_register());
    EXPECT_TRUE(sdram.is_absolute());
    EXPECT_TRUE(abs.is_absolute());
    EXPECT_FALSE(abs.is_transfer_register());
    EXPECT_FALSE(gpr.is_absolute());
    free_file_objects();
}

TEST(Bit_helpers, HighestAndLowestSetBit)
{
    // Zero has no set bit, and -1 cannot be mistaken for a position, since those run from 0 to 31.
    EXPECT_EQ(highest_set_bit(0), -1);
    EXPECT_EQ(lowest_set_bit(0), -1);
    // Both ends of the word are set, which would reveal a signed shift or a search that stops one
    // bit short.
    EXPECT_EQ(highest_set_bit(0x80000001u), 31);
    EXPECT_EQ(lowest_set_bit(0x80000001u), 0);
    // 0x30 is 110000 in binary, with bits 5 and 4 set, so the two searches must come to different
    // answers.
    EXPECT_EQ(highest_set_bit(0x30), 5);
    EXPECT_EQ(lowest_set_bit(0x30), 4);
}

}  // namespace
