// The definition pass on small hand-written definition texts: field ranges,
// value checks, defaults, macro operand counts, and the exact listing file
// of a small intermediate file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/backend/backend.h"
#include "assembler/backend/backend_def.h"
#include "assembler/backend/backend_list.h"
#include "assembler/common/messages.h"
#include "assembler/driver.h"

namespace {

std::vector<std::string> errors;

void capture(const char*, int, MCASM_MSG_SEVERITY severity, const char* text)
{
    if (severity == MCASM_MSG_ERROR)
        errors.push_back(text);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The build date and the time of the run change from run to run.
std::string mask_dates(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("+mcasm_date: ", 0) == 0)
            line = "+mcasm_date: *";
        if (line.rfind("+current_date: ", 0) == 0)
            line = "+current_date: *";
        out += line + "\n";
    }
    return out;
}

class Definition : public ::testing::Test {
protected:
    std::string dir;
    Mcasm_msg_callback previous = nullptr;

    void SetUp() override
    {
        char tmpl[] = "/tmp/asmbe_def_XXXXXX";
        dir = mkdtemp(tmpl);
        previous = mcasm_register_msg_callback(capture);
    }
    void TearDown() override
    {
        mcasm_register_msg_callback(previous);
        std::system(("rm -rf " + dir).c_str());
    }

    // Runs the back end on a definition text and a listing; the listing
    // file's words by address.
    int run(const std::string& definition, const std::string& listing_text,
            std::vector<std::string>* words = nullptr)
    {
        errors.clear();
        std::ofstream(dir + "/t.uci") << ".switches\n"
                                      << definition << ".PAGE \"Microcode Listing\"\n"
                                      << listing_text;
        int result =
            run_back_end(KIT_SOURCE_DIR "/assembler/data/cmc.def", (dir + "/t.uc").c_str(), nullptr, nullptr);
        if (words) {
            std::istringstream in(read_file(dir + "/t.list"));
            std::string line;
            while (std::getline(in, line))
                if (line.size() > 1 && line[0] == '.' && std::isdigit(static_cast<unsigned char>(line[1]))) {
                    size_t a = line.find(' ') + 1;
                    words->push_back(line.substr(a, line.find(' ', a) - a));
                }
        }
        return result;
    }
};

TEST_F(Definition, ExactListingOfASmallFile)
{
    std::system(("cp " KIT_TEST_DATA "/be/small.uci " + dir + "/small.uci").c_str());
    errors.clear();
    ASSERT_EQ(
        run_back_end(KIT_SOURCE_DIR "/assembler/data/cmc.def", (dir + "/small.uc").c_str(), nullptr, nullptr),
        1)
        << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(mask_dates(read_file(dir + "/small.list")), read_file(KIT_TEST_DATA "/be/small.list.expected"));
}

TEST_F(Definition, SplitFieldPlacesHighBitsInFirstRange)
{
    std::vector<std::string> words;
    ASSERT_EQ(run(".width 32\nf/=<31:28,3:0>\n\tv = A5\nm := {f}=v ;\n", " m\n", &words), 1);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], "A0000005");
    Def_field* f = find_field("f", false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->value_mask, 0xFFu);
    EXPECT_EQ(f->word_mask, 0xF000000Fu);
}

TEST_F(Definition, EveryValueOfALargeFieldIsFoundByItsName)
{
    // Values are looked up by name through an index: each of many names
    // (sharing first letters and lengths) must give its own value, in
    // field settings and in macros alike.
    std::string def = ".width 8\nf/=<7:0>\n";
    std::string listing;
    for (int i = 0; i < 200; ++i) {
        char value[8];  // value texts are hexadecimal
        std::snprintf(value, sizeof value, "%X", 255 - i);
        def += "\tv" + std::to_string(i) + " = " + value + "\n";
        listing += " {f}=v" + std::to_string(i) + "\n";
    }
    def += "pick := {f}=v7 ;\n";
    listing += " pick\n";
    std::vector<std::string> words;
    ASSERT_EQ(run(def, listing, &words), 1) << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(words.size(), 201u);
    for (int i = 0; i < 200; ++i) {
        char expected[8];
        std::snprintf(expected, sizeof expected, "%02X", 255 - i);
        EXPECT_EQ(words[static_cast<size_t>(i)], expected) << i;
    }
    EXPECT_EQ(words[200], "F8");
    Def_field* f = find_field("f", false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->find_value("v199"), f->values.back().get());
    EXPECT_EQ(f->find_value("v200"), nullptr);
    EXPECT_EQ(f->find_value("V1"), nullptr);  // names keep their case
}

TEST_F(Definition, DefaultsApplyOnlyToUntouchedFields)
{
    const char* def = ".width 8\na/=<7:4> .default(a)=three\n\tthree = 3\n\tone = 1\nb/=<3:0>\n\tnine = 9\n"
                      "seta := {a}=one ;\nsetb := {b}=nine ;\n";
    std::vector<std::string> words;
    ASSERT_EQ(run(def, " seta\n setb\n", &words), 1);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], "10");  // b has no default: its bits stay 0
    EXPECT_EQ(words[1], "39");
}

TEST_F(Definition, ErrorCases)
{
    struct Case {
        const char* definition;
        const char* message;
    };
    const Case cases[] = {
        {".width 65\n", "This program is not designed to compile a word width > 64.\n"},
        {".width 32\nf/=<3:5>\n", "lsb > msb for field definition:  \"f\"\n"},
        {".width 32\nf/=<7:0> .default(g)=x\n",
         "default field name, \"g\", does not match defined field name, \"f\".\n"},
        {".width 32\nf/=<7:0> .default(f)=x\n",
         "The default field value, \"x\", for field, \"f\", is undefined.\n"},
        {".width 32\nf/=<7:0>\nm[a] := {f}=%1 ;\nm[a, b] := ;\n",
         "Macro, \"m\", has an inconsistent number of operands specified.\n"},
        {".width 32\nm := {nosuch}=1 ;\n", "\"nosuch\" is not a recognized field name.\n"},
        {".width 32\nf/=<7:0>\nm := {f}=x ;\n",
         "in macro definition, \"m\"; \"x\" is not a valid value for field, \"f\"; macro ignored.\n"},
        {".width 32\nf/=<7:0>\nm[a] := {f}=%2 ;\n",
         "Field, \"f\" references a non-existent operand in macro, \"m\"\n"},
        {".width 32\nm := {f}=1\n", "\"f\" is not a recognized field name.\n"},
        {".width 32\nf/=<7:0>\nm := {f}=%1 @@@ ;\n",
         "Field, \"f\" references a non-existent operand in macro, \"m\"\n"},
        {"\tv = 1\n", " PROGRAM ERROR:  field = NULL\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.definition, " nop\n"), 0) << c.definition;
        ASSERT_FALSE(errors.empty()) << c.definition;
        EXPECT_EQ(errors[0], c.message) << c.definition;
    }
}

TEST_F(Definition, ValueTooLargeIsReportedAndKept)
{
    std::vector<std::string> words;
    EXPECT_EQ(run(".width 32\nf/=<7:0>\n\tbig = 1FF\nm := {f}=big ;\n", " m\n", &words), 0);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "The numeric value 511 of \"f/big\" is too large to be represented in field.\n");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], "000000FF");
}

TEST_F(Definition, NumbersInNumericFields)
{
    const char* def = ".width 16\ns/=<15:8>\n\t.value_int\nu/=<7:0>\n\t.value_uint_or_inv\n"
                      "m[a, b] := {s}=%1, {u}=%2 ;\n";
    std::vector<std::string> words;
    ASSERT_EQ(run(def, " m[-2, -1]\n m[0x7f, 0xff]\n", &words), 1) << (errors.empty() ? "" : errors[0]);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], "FE00");  // signed -2; -1 complemented to 0
    EXPECT_EQ(words[1], "7FFF");
    EXPECT_EQ(run(def, " m[128, 0]\n"), 0);
    EXPECT_EQ(errors.at(0), "Specified signed numeric value, 128, does not fit in s field.\n");
}

// A second run in the same process starts from empty tables.
TEST_F(Definition, SecondRunGivesTheSameListing)
{
    std::system(("cp " KIT_TEST_DATA "/be/small.uci " + dir + "/small.uci").c_str());
    ASSERT_EQ(
        run_back_end(KIT_SOURCE_DIR "/assembler/data/cmc.def", (dir + "/small.uc").c_str(), nullptr, nullptr),
        1);
    std::string first = mask_dates(read_file(dir + "/small.list"));
    ASSERT_EQ(
        run_back_end(KIT_SOURCE_DIR "/assembler/data/cmc.def", (dir + "/small.uc").c_str(), nullptr, nullptr),
        1);
    EXPECT_EQ(mask_dates(read_file(dir + "/small.list")), first);
}

// A damaged phrase file may make a phrase that the back end steps along a
// line by match no character at all: the line is refused (or the phrase
// taken as not matching) instead of matched at the same place again
// without end.
TEST_F(Definition, PhrasesThatTakeNothingDoNotHoldThePass)
{
    const std::string phrases = read_file(KIT_SOURCE_DIR "/assembler/data/cmc.def");
    // The phrase file with the named phrase's lines replaced by one that
    // matches the empty text anywhere.
    auto damaged = [&phrases](const std::string& name) {
        std::istringstream in(phrases);
        std::string line, out;
        bool inside = false;
        while (std::getline(in, line)) {
            if (inside && !line.empty() && line[0] == ' ')
                continue;
            inside = line == name;
            out += line + "\n";
            if (inside)
                out += " SKIP_CHAR 0 \" \t\"\n";
        }
        return out;
    };
    const std::string def = ".width 32\nf/=<7:0>\n\t.value_uint\nm[a, b] := {f}=%1 ;\nn := {f}=1 ;\n";
    struct Case {
        const char* phrase;
        const char* listing;
        const char* error;  // the first error's start
    };
    const Case cases[] = {
        {"comma", " n\n", "Syntax error found in macro definition.\n"},
        {"submacro_operand", " n\n", nullptr},
        {"field_inst", " n\n", "\"\" is not a recognized field name.\n"},
        {"macro_inst", " n\n", "PARSE ERROR:  deadlocked on line num:  8: \"n\""},
        {"label", "top: n\n", "Undefined macro, \"top\", at line 8.\n"},
        {"operand_inst", " m[1, 2]\n", "PARSE ERROR:  deadlocked on line num:"},
        {"dcl_segment", ".segment_def a=0\n n\n", nullptr},
        {"dcl_first_relative_segment", ".segment_def a=0, b>a\n n\n", nullptr},
        {"dcl_relative_segment", ".segment_def a=0, b>a, c\n n\n", nullptr},
    };
    for (const Case& c : cases) {
        const std::string file = dir + "/" + c.phrase + ".def";
        std::ofstream(file) << damaged(c.phrase);
        std::ofstream(dir + "/t.uci") << ".switches\n" << def << ".PAGE \"Microcode Listing\"\n" << c.listing;
        errors.clear();
        mcasm_fatal_status = 0;
        const int result = run_back_end(file.c_str(), (dir + "/t.uc").c_str(), nullptr, nullptr);
        if (!c.error) {
            EXPECT_EQ(result, 1) << c.phrase << ": " << (errors.empty() ? "" : errors[0]);
            continue;
        }
        EXPECT_EQ(result, 0) << c.phrase;
        ASSERT_FALSE(errors.empty()) << c.phrase;
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << c.phrase << ": " << errors[0];
    }
    mcasm_fatal_status = 0;
}

}  // namespace

// A macro's name is kept with each tab a blank and each run of blanks one
// blank; names written plainly come out as written.
TEST(Macro_name, HasItsBlanksNormalized)
{
    struct Case {
        const char* name;
        const char* normalized;
    };
    const Case cases[] = {
        {"", ""},     {"alu", "alu"},          {"br=0", "br=0"}, {"a b", "a b"},    {" a", " a"},
        {"a ", "a "}, {"a  b", "a b"},         {"a\tb", "a b"},  {"a \t b", "a b"}, {"\t\ta", " a"},
        {"  ", " "},  {"a b  c d", "a b c d"}, {"a\t", "a "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalize_macro_name(c.name), c.normalized) << '"' << c.name << '"';
}

TEST(DefField, ValuesFoundByWholeNameBeforeAndAfterTheFieldGrowsLarge)
{
    // Names that agree in length and in their first eight bytes, or differ
    // only past them, or are prefixes of each other: a lookup must compare
    // the whole name, and must keep doing so once the field holds too many
    // names for its short table.
    const std::vector<std::string> names = {
        "a",           "ab",          "abc",         "abcdefgh",    "abcdefgi",   "abcdefghi",
        "abcdefghj",   "abcdefghij1", "abcdefghij2", "abcdefghij",  "b",          "ba",
        "register_a0", "register_a1", "register_b0", "register_a10"};
    Def_field field;
    std::vector<Def_value*> added;
    auto check_all = [&](size_t count, const char* stage) {
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(field.find_value(names[i]), added[i]) << stage << ": " << names[i];
        for (const char* absent : {"", "abcd", "abcdefg", "abcdefghk", "abcdefghij3", "register_a", "c"})
            EXPECT_EQ(field.find_value(absent), nullptr) << stage << ": " << absent;
        for (size_t i = count; i < names.size(); ++i)
            EXPECT_EQ(field.find_value(names[i]), nullptr) << stage << ": " << names[i];
    };
    for (const std::string& name : names) {
        added.push_back(field.add_value(name));
        check_all(added.size(), "small");
    }
    // The same name added again: the newest value answers.
    added[3] = field.add_value(names[3]);
    check_all(names.size(), "again");
    // Past the short table's size: the same answers from the large index.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "extra" + std::to_string(i);
        Def_value* v = field.add_value(name);
        EXPECT_EQ(field.find_value(name), v);
    }
    check_all(names.size(), "large");
    added[5] = field.add_value(names[5]);
    check_all(names.size(), "large again");
    EXPECT_EQ(field.values.size(), names.size() + 2 + 40);
}
