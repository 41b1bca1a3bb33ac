// The assembler's command line: options, revision rules, the choice of the
// definition files, messages and the result of mcasm_main.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// A copy of one callback call. The file is an empty string when the callback received a null
// pointer.
struct Message {
    std::string file;
    int line;
    int severity;
    std::string text;
};

std::vector<Message> messages;
// Copied while mcasm_main runs, because mcasm_options is null again when it returns. options_seen
// tells a real copy from leftover contents.
Mcasm_options seen_options;
bool options_seen = false;
// Makes collect() report one error at the next plain message, then switches itself off.
bool report_error_in_callback = false;

// Besides recording the message, this is the tests' only view into a running mcasm_main: it copies
// the options and can inject an error in the middle of the run.
void collect(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    // The null check is needed because a std::string cannot be built from a null pointer.
    messages.push_back({file ? file : "", line, severity, text});
    if (mcasm_options) {
        seen_options = *mcasm_options;
        options_seen = true;
    }
    if (report_error_in_callback && severity == MCASM_MSG_PLAIN) {
        // Cleared before the error is raised, so that a run with several plain messages still gets
        // exactly one error.
        report_error_in_callback = false;
        mcasm_error("a later stage failed\n");
    }
}

// Joins the messages without a separator, so a search also finds text that was delivered in
// several pieces.
std::string all_text()
{
    std::string s;
    for (const Message& m : messages)
        s += m.text;
    return s;
}

int count_severity(int severity)
{
    int n = 0;
    for (const Message& m : messages)
        n += m.severity == severity;
    return n;
}

// Gives each test its own folder with a small source file and collects the messages. run() calls
// mcasm_main in this process, so the tests can check its result, the messages and the files it
// leaves.
class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("mcasm_driver_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        source_ = (dir_ / "prog.uc").string();
        // With -E these names show what the preprocessor has defined: a defined name is replaced
        // by its value, and FOO and BAR stay as they are unless -D sets them. The temporary stream
        // closes at the end of the statement, so the file is complete before run() reads it.
        std::ofstream(source_) << "VERSION_MIN VERSION_MAX FOO BAR\n";
        messages.clear();
        options_seen = false;
        previous_ = mcasm_register_msg_callback(collect);
    }
    void TearDown() override
    {
        mcasm_register_msg_callback(previous_);
        fs::remove_all(dir_);
    }

    // Replaces the word "SRC" by the path of the source file, which the option table cannot know
    // because it is built before the fixture exists. The pointers refer to args and source_, and
    // both outlive the call.
    int run(std::vector<std::string> args)
    {
        // The first slot is where a program name would stand. It is counted, so run({}) passes a
        // count of 1.
        std::vector<const char*> argv{nullptr};
        for (const std::string& a : args)
            argv.push_back(a == "SRC" ? source_.c_str() : a.c_str());
        return mcasm_main(static_cast<int>(argv.size()), argv.data());
    }

    fs::path dir_;
    std::string source_;
    Mcasm_msg_callback previous_ = nullptr;
};

// One command line with its outcome. revision_max is read only when revision_min is not -2, so
// rows that check no revision put 0 there.
struct Option_case {
    std::vector<std::string> args;
    int result;
    std::vector<std::string> expected_texts;  // each somewhere in the messages
    int revision_min;                         // -2: not checked
    int revision_max;
    const char* definition_file;  // name in the program's folder, null: not checked
};

class Driver_options : public Driver, public ::testing::WithParamInterface<Option_case> {};

TEST_P(Driver_options, ArgumentVectorGivesOptionsMessagesAndResult)
{
    const Option_case& c = GetParam();
    EXPECT_EQ(run(c.args), c.result);
    std::string text = all_text();
    for (const std::string& t : c.expected_texts)
        EXPECT_NE(text.find(t), std::string::npos) << t << "\n--\n" << text;
    // The first two words of the source become the two revisions: -REVISION=2 is raised to 3 and
    // must show as "3 3".
    if (c.revision_min != -2) {
        // -E hands the preprocessed text out: the revision definitions show.
        std::string line = std::to_string(c.revision_min) + " " + std::to_string(c.revision_max);
        EXPECT_NE(text.find(line), std::string::npos) << text;
    }
    if (c.definition_file) {
        // A name that starts with '/' or '.' is expected unchanged, as "./mine.def" is. Other
        // names are expected in the program's folder.
        std::string expected = c.definition_file[0] == '/' || c.definition_file[0] == '.'
                                   ? c.definition_file
                                   : platform::program_dir() + c.definition_file;
        EXPECT_EQ(mcasm_definition_file(), expected);
        // The rows that get here give no -p, so the parse file is the default one.
        EXPECT_EQ(mcasm_parse_file(), platform::program_dir() + "cmc.def");
    }
}

// Only the beginning of the usage text, enough to recognise it wherever it is printed.
const char* const usage_head = "\nUsage:  [options] microcode_file microcode_file...\n";

// Without options the range is 0 to 15. A revision that is not valid moves up to the next valid
// one, 2 to 3 and 4 to 5, while the retired "-2" keeps 2. In these rows a minimum of 0 or 1
// selects uword.def, 2 or 3 uword3.def and 5 uword5.def, but -CPU=1 takes precedence over the
// revision. A file named with -m is kept even when the message asks for another. Help and version
// requests give 1, while bad flags and missing files give 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Driver_options,
    ::testing::Values(
        Option_case{{"-E", "SRC"}, 1, {}, 0, 15, "uword.def"},
        Option_case{
            {"-REVISION=2", "-E", "SRC"},
            1,
            {"2 is not a valid chip revision. Valid values are A=0, B=1, C=3.\nAutomatically using 3.\n\n"},
            3,
            3,
            "uword3.def"},
        Option_case{
            {"-REVISION_MIN=4", "-E", "SRC"},
            1,
            {"4 is not a valid chip revision. Valid values are A=0, B=1, C=3.\nAutomatically using 5.\n\n"},
            5,
            15,
            "uword5.def"},
        Option_case{{"-REVISION_MIN=5", "-REVISION_MAX=3", "SRC"},
                    0,
                    {"Illegal range specified by options -REVISION_MIN=5 and -REVISION_MAX=3\n"},
                    -2,
                    0,
                    nullptr},
        Option_case{{"-REVISION_MIN=3", "-m", "./mine.def", "-E", "SRC"},
                    1,
                    {"This chip version requires special microword definition file, uword3.def.\n"},
                    3,
                    15,
                    "./mine.def"},
        Option_case{{"-CPU=1", "-REVISION=5", "-E", "SRC"}, 1, {}, 5, 5, "uwordTolvern.def"},
        Option_case{{"-VER=1", "-E", "SRC"},
                    1,
                    {"Option -VER=n will be phased out. Please use -REVISION=n.\n\n"},
                    1,
                    1,
                    "uword.def"},
        Option_case{{"-VER_MIN=1", "-VER_MAX=3", "-E", "SRC"},
                    1,
                    {"Option -VER_MIN=n will be phased out. Please use -REVISION_MIN=n.\n\n",
                     "Option -VER_MAX=n will be phased out. Please use -REVISION_MAX=n.\n\n"},
                    1,
                    3,
                    "uword.def"},
        Option_case{{"-REVISION=1", "-REVISION=3", "-E", "SRC"},
                    1,
                    {"Option -REVISION=3 overrides previous Minimum Version of 1.\n",
                     "Option -REVISION=3 overrides previous Maximum Version of 1.\n"},
                    3,
                    3,
                    "uword3.def"},
        Option_case{{"-REVISION_MIN=0", "-REVISION_MIN=1", "-REVISION_MAX=7", "-REVISION_MAX=6", "-E", "SRC"},
                    1,
                    {"Option -REVISION_MIN=1 overrides previous Minimum of 0.\n",
                     "Option -REVISION_MAX=6 overrides previous Maximum of 7.\n"},
                    1,
                    6,
                    "uword.def"},
        Option_case{{"-2", "-E", "SRC"},
                    1,
                    {"The '-2' option has been retired, please use option -REVISION=n.\n\n"},
                    2,
                    2,
                    "uword3.def"},
        Option_case{
            {"-x", "SRC"}, 0, {"Invalid flag on command line: \"-x\".\n", usage_head}, -2, 0, nullptr},
        Option_case{{"-C3", "SRC"}, 0, {"Invalid flag on command line: \"-C3\".\n"}, -2, 0, nullptr},
        Option_case{{"-nope", "SRC"}, 0, {"Invalid flag on command line: \"-nope\".\n"}, -2, 0, nullptr},
        Option_case{
            {"-RELEASE", "SRC"}, 0, {"Invalid flag on command line: \"-RELEASE\".\n"}, -2, 0, nullptr},
        Option_case{{"-h", "SRC"}, 1, {usage_head, "      -h\t\t-- prints this message\n"}, -2, 0, nullptr},
        Option_case{{"-?"}, 1, {usage_head}, -2, 0, nullptr},
        Option_case{{"-v", "SRC"}, 1, {"mcasm Version: 1.2.76\n", "Compiled on "}, -2, 0, nullptr},
        Option_case{{"-version"}, 1, {"mcasm Version: 1.2.76\n"}, -2, 0, nullptr},
        Option_case{{"-O"}, 0, {"No Microcode file was specified.\n", usage_head}, -2, 0, nullptr},
        Option_case{
            {}, 0, {"Insufficient arguments presented on command line.\n", usage_head}, -2, 0, nullptr},
        Option_case{{"-o", "out.list", "SRC", "SRC"},
                    0,
                    {"The -o option is only valid for a single input file.\n"},
                    -2,
                    0,
                    nullptr}));

TEST_F(Driver, OptionFlagsReachTheOptionsRecord)
{
    EXPECT_EQ(run({"-new", "-i", "-f", "-d41", "-a", "-A", "-E", "SRC"}), 1);
    // Without this check the lines below could compare a record that was never filled in.
    ASSERT_TRUE(options_seen);
    EXPECT_TRUE(seen_options.new_allocator);
    EXPECT_TRUE(seen_options.relaxed_gpr_check);
    EXPECT_TRUE(seen_options.fill_microstore);
    // The digits after -d are read as hexadecimal: 41 means 0x41, which is 65.
    EXPECT_EQ(seen_options.debug_mask, 0x41);
    EXPECT_EQ(seen_options.cpu, 0);
    EXPECT_FALSE(seen_options.special_definition);
    EXPECT_EQ(mcasm_options, nullptr) << "the options live for one call only";
}

// Each option stands last on the line, so its value is missing.
TEST_F(Driver, MissingOptionValuePrintsOnlyTheUsage)
{
    for (const char* option : {"-m", "-p", "-o", "-D", "-I"}) {
        messages.clear();
        EXPECT_EQ(run({option}), 0) << option;
        EXPECT_EQ(count_severity(MCASM_MSG_ERROR), 0) << option;
        // rfind with position 0 finds the text only at the very start, so nothing may be printed
        // before the usage.
        EXPECT_EQ(all_text().rfind(usage_head, 0), 0u) << option;
    }
}

TEST_F(Driver, DefinesReachThePreprocessorAttachedOrSeparate)
{
    EXPECT_EQ(run({"-DFOO=7", "-D", "BAR=8", "-E", "SRC"}), 1);
    // The complete preprocessed line: the default range 0 and 15, then the two values given here.
    EXPECT_NE(all_text().find("0 15 7 8"), std::string::npos) << all_text();
}

TEST_F(Driver, OutputOptionWithTwoFilesStopsBeforePreprocessing)
{
    // The file does not exist, so an attempt to open it would show its name in a message. Naming
    // it twice still counts as two input files.
    std::string missing = (dir_ / "missing.uc").string();
    EXPECT_EQ(run({"-o", "x.list", missing, missing}), 0);
    EXPECT_EQ(all_text().find("missing"), std::string::npos) << "no file was opened: " << all_text();
}

TEST_F(Driver, PreprocessOnlyRunsEveryFileAndNothingElse)
{
    std::string second = (dir_ / "second.uc").string();
    std::ofstream(second) << "SECOND\n";
    EXPECT_EQ(run({"-E", "SRC", second}), 1);
    std::string text = all_text();
    EXPECT_NE(text.find("FOO BAR"), std::string::npos);
    EXPECT_NE(text.find("SECOND"), std::string::npos);
    // prog.uci is the intermediate file, and its absence shows that the run stopped after
    // preprocessing.
    EXPECT_FALSE(fs::exists(dir_ / "prog.uci"));
}

TEST_F(Driver, AFileThatFailsMakesTheRunFailButTheOthersStillRun)
{
    std::string second = (dir_ / "second.uc").string();
    std::ofstream(second) << "SECOND\n";
    // The absent file comes first, so the second one is reached only if the run goes on after a
    // failure.
    EXPECT_EQ(run({"-E", (dir_ / "absent.uc").string(), second}), 0);
    EXPECT_NE(all_text().find("SECOND"), std::string::npos);
}

TEST_F(Driver, AnErrorReportedDuringTheRunMakesItFail)
{
    // The preprocessed text arrives as a plain message, and collect() answers it with an error.
    // Nothing else goes wrong, so the result of 0 comes from that error alone.
    report_error_in_callback = true;
    EXPECT_EQ(run({"-E", "SRC"}), 0);
    EXPECT_EQ(count_severity(MCASM_MSG_ERROR), 1);
    // The next call starts clean.
    messages.clear();
    EXPECT_EQ(run({"-E", "SRC"}), 1);
}

TEST_F(Driver, DefinitionFileNamesAreLimitedTo255Characters)
{
    std::string long_name(300, 'd');
    // 300 characters are over the limit, and the run is refused although the source itself exists.
    EXPECT_EQ(run({"-m", long_name, "SRC"}), 0);
    EXPECT_NE(all_text().find("longer than 255 characters"), std::string::npos);
}

TEST_F(Driver, RegisteringReturnsTheCallbackItReplaces)
{
    EXPECT_EQ(mcasm_register_msg_callback(nullptr), &collect);
    // A null callback is allowed and silences the messages. The result still tells that the flag
    // was refused.
    EXPECT_EQ(run({"-x"}), 0);  // silenced: nothing collected
    EXPECT_TRUE(messages.empty());
    // Returns null because that was the callback installed last. From here on messages are
    // collected again.
    EXPECT_EQ(mcasm_register_msg_callback(collect), nullptr);
}

TEST_F(Driver, RunBuildsTheVectorAndRestoresTheCallback)
{
    // Preprocessing fails on a missing source: no assembly, result 0.
    EXPECT_EQ(mcasm_run("a/uword.def", "b/cmc.def", (dir_ / "absent.uc").string().c_str(), 1, 0, 3), 0);
    EXPECT_EQ(mcasm_definition_file(), "a/uword.def");
    EXPECT_EQ(mcasm_parse_file(), "b/cmc.def");
    EXPECT_TRUE(messages.empty()) << "messages went to the console";
    // Registering collect() again returns collect() itself, which shows that mcasm_run put back
    // the callback it had replaced for the call.
    EXPECT_EQ(mcasm_register_msg_callback(collect), &collect);

    EXPECT_EQ(mcasm_run("", nullptr, (dir_ / "absent.uc").string().c_str(), 0, 0, -1), 0);
    // The definition file of the call before, a/uword.def, is not carried over.
    EXPECT_EQ(mcasm_definition_file(), platform::program_dir() + "uword.def");
}

// A word the back end refuses is reported at its source line; with -S the
// intermediate file is the source, and its line is named.
TEST_F(Driver, BackEndErrorsNameTheSourceLine)
{
    std::ifstream in(std::string(KIT_SOURCE_DIR) + "/assembler/data/uword.def");
    const std::string definition = (dir_ / "no_nop.def").string();
    std::ofstream out(definition);
    // Copies the definitions without the line that starts with "nop :=", so that the back end does
    // not know the word nop while the front end still accepts it.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("nop :=", 0) != 0)
            out << line << "\n";
    // Closed here so that the file is completely written before mcasm_main opens it.
    out.close();
    std::ofstream(source_) << "immed[r1, 1]\nalu[r2, --, b, r1]\n\n    nop\n";
    const std::string cmc = std::string(KIT_SOURCE_DIR) + "/assembler/data/cmc.def";

    // The order matters: the run without -S writes prog.uci, and the run with -S takes that file
    // as its source.
    for (bool skip_front_end : {false, true}) {
        SCOPED_TRACE(skip_front_end);
        messages.clear();
        std::vector<std::string> args{"-m", definition, "-p", cmc, "SRC"};
        if (skip_front_end)
            args.insert(args.begin(), "-S");
        EXPECT_EQ(run(args), 0);
        // Points into messages, which stays valid because nothing is added to the vector after the
        // run.
        const Message* undefined = nullptr;
        for (const Message& m : messages)
            if (m.severity == MCASM_MSG_ERROR && m.text.find("Undefined macro, \"nop\"") == 0)
                undefined = &m;
        ASSERT_NE(undefined, nullptr) << all_text();
        if (skip_front_end) {
            EXPECT_EQ(fs::path(undefined->file).filename(), "prog.uci");
            std::ifstream uci(dir_ / "prog.uci");
            std::string line;
            // Reads as many lines as the message's line number says, so that the last one read is
            // the line it names.
            for (int n = 1; n <= undefined->line; ++n)
                std::getline(uci, line);
            EXPECT_EQ(line, "    nop");
        } else {
            EXPECT_EQ(undefined->file, source_);
            EXPECT_EQ(undefined->line, 4);
        }
    }

    // An exported label that nothing defines: the export's line.
    std::ofstream(source_) << "immed[r1, 1]\n.export_func oneway 0 nowhere# 0 0\nalu[r2, --, b, r1]\n";
    messages.clear();
    // Uses the full definition file, so nop is known again and the undefined label is what makes
    // the run fail.
    EXPECT_EQ(run({"-m", std::string(KIT_SOURCE_DIR) + "/assembler/data/uword.def", "-p", cmc, "SRC"}), 0);
    bool at_export = false;
    // Severity, file, line and text must all match in the same message.
    for (const Message& m : messages)
        at_export |= m.severity == MCASM_MSG_ERROR && m.file == source_ && m.line == 2 &&
                     m.text == "Label \"nowhere#\" was referenced but not defined.\n";
    EXPECT_TRUE(at_export) << all_text();
}

// A NUL byte does not end the source: what follows it is not lost
// silently, it is reported.
TEST_F(Driver, ANulByteInTheSourceIsUnexpectedSyntax)
{
    for (const char* tail : {"\0immed[r2, 2]\n", "; a comment\0 and more\n"}) {
        // The length is computed by hand because a std::string built from the literal alone would
        // end at the NUL. It adds the part before the NUL, the NUL itself and the part after it: 0
        // + 1 + 13 = 14 bytes for the first tail, 11 + 1 + 10 = 22 for the second.
        std::string text =
            std::string("immed[r1, 1]\nalu[r2, --, b, r1]\n") +
            std::string(tail, std::strlen(tail) + 1 + std::strlen(tail + std::strlen(tail) + 1));
        // Binary mode writes the bytes unchanged.
        std::ofstream(source_, std::ios::binary) << text;
        messages.clear();
        EXPECT_EQ(run({"-m", std::string(KIT_SOURCE_DIR) + "/assembler/data/uword.def", "-p",
                       std::string(KIT_SOURCE_DIR) + "/assembler/data/cmc.def", "SRC"}),
                  0);
        // Keeps the first error, since later ones may only follow from it.
        const Message* error = nullptr;
        for (const Message& m : messages)
            if (m.severity == MCASM_MSG_ERROR)
                error = error ? error : &m;
        ASSERT_NE(error, nullptr) << all_text();
        EXPECT_EQ(error->text, "Unexpected syntax detected on or after line\n");
        EXPECT_EQ(error->file, source_);
        EXPECT_EQ(error->line, 3);
        EXPECT_FALSE(fs::exists(dir_ / "prog.list"));
    }
}

TEST_F(Driver, FatalConditionsUnwindInsteadOfEndingTheProcess)
{
    // The condition arrives as an exception that a host can catch. The status passed in stays
    // readable in mcasm_fatal_status.
    EXPECT_THROW(mcasm_fatal(2), Mcasm_fatal_abort);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].severity, MCASM_MSG_PLAIN);
    EXPECT_EQ(messages[0].text, "Fatal error detected...program abort.\n");
    EXPECT_EQ(mcasm_fatal_status, 2);
}

// A page defined twice is fatal: the library sends the fatal text and
// assembles no further file, the host goes on, the program exits with 2.
TEST_F(Driver, AFatalStopEndsTheRunAndTheProgramExitsWithItsStatus)
{
    std::ofstream(source_) << ".page common_code_seg p1\n    nop\n.page common_code_seg p1\n    nop\n";
    const std::string second = (dir_ / "second.uc").string();
    std::ofstream(second) << "    nop\n";
    const std::string def = std::string(KIT_SOURCE_DIR) + "/assembler/data/uword.def";
    const std::string cmc = std::string(KIT_SOURCE_DIR) + "/assembler/data/cmc.def";
    EXPECT_EQ(run({"-m", def, "-p", cmc, "SRC", second}), 0);
    EXPECT_EQ(mcasm_fatal_status, 2);
    bool error_at_line = false, fatal_text = false;
    for (const Message& m : messages) {
        error_at_line |= m.severity == MCASM_MSG_ERROR && m.file == source_ && m.line == 3 &&
                         m.text == "The page name, \"p1\", was previously defined.\n";
        fatal_text |= m.severity == MCASM_MSG_PLAIN && m.text == "Fatal error detected...program abort.\n";
        EXPECT_EQ(m.text.find("enter"), std::string::npos) << m.text;
    }
    EXPECT_TRUE(error_at_line) << all_text();
    EXPECT_TRUE(fatal_text) << all_text();
    // The second file is valid, so the missing intermediate file shows that the run never got to
    // it.
    EXPECT_FALSE(fs::exists(dir_ / "second.uci"));
    // The next call starts without it.
    EXPECT_EQ(run({"-E", second}), 1);
    EXPECT_EQ(mcasm_fatal_status, 0);

    std::string program = std::string(KIT_BINARY_DIR) + "/assembler/mcasm";
    // The checks of the library above have already run. Only the part that needs the program is
    // skipped.
    if (!fs::exists(program))
        GTEST_SKIP() << "mcasm not built";
    // Input comes from /dev/null, so the program cannot hang waiting for a key.
    int status = std::system(
        (program + " -m " + def + " -p " + cmc + " " + source_ + " > /dev/null 2>&1 < /dev/null").c_str());
    // WEXITSTATUS has a meaning only if the process exited normally, so this is checked first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(Driver, CommandLineProgramExitsWithTheResult)
{
    std::string program = std::string(KIT_BINARY_DIR) + "/assembler/mcasm";
    if (!fs::exists(program))
        GTEST_SKIP() << "mcasm not built";
    std::string out = (dir_ / "out.txt").string();
    // The program turns the result around: 1 from mcasm_main becomes exit status 0.
    EXPECT_EQ(std::system((program + " -E " + source_ + " > " + out + " 2>&1").c_str()), 0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("FOO BAR"), std::string::npos);
    int status = std::system((program + " -x " + source_ + " > " + out + " 2>&1").c_str());
    // std::system returns a wait status, not the plain exit code, so only its being nonzero is
    // checked.
    EXPECT_NE(status, 0);
}

}  // namespace
