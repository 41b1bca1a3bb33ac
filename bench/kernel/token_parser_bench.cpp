// Parsing console lines with the console's full grammar (script phrases and
// every command phrase), tried in dispatch order as the console does.
#include "kernel/parse/token_parser.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returns the lines of a grammar file without the empty ones and those that begin with "//". A
// file that can't be opened gives an empty list and no error here; Console_grammar notices through
// its ok flag.
std::vector<std::string> fixture(const char* name)
{
    std::ifstream in(std::string(KIT_SOURCE_DIR) + "/tests/kernel/data/grammar/" + name);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l.rfind("//", 0) != 0)
            lines.push_back(l);
    return lines;
}

struct Console_grammar {
    Token_parser g;
    // Kept in file order, which is the order dispatch tries them in, so an earlier phrase wins
    // over a later one that also matches.
    std::vector<Token_def*> commands;
    Token_def* statement = nullptr;
    bool ok = true;

    Console_grammar()
    {
        // Each line is a number, a tab and the definition; the number goes to define_token as its
        // second argument.
        for (const std::string& l : fixture("script_grammar.txt")) {
            size_t tab = l.find('\t');
            std::string d = l.substr(tab + 1);
            // An escaped quote loses its backslash.
            for (size_t i = 0; (i = d.find("\\\"", i)) != std::string::npos; ++i)
                d.erase(i, 1);
            ok &= g.define_token(d.c_str(), std::stoi(l.substr(0, tab)), nullptr) != nullptr;
        }
        for (const std::string& l : fixture("console_commands.txt")) {
            // Three fields parted by tabs, of which the first is not used. For "x", "12" and a
            // phrase, t1 is 1 and t2 is 4, so substr(2, 2) takes the "12".
            size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
            Token_def* t =
                g.define_token(l.substr(t2 + 1).c_str(), std::stoi(l.substr(t1 + 1, t2 - t1 - 1)), nullptr);
            // A failed definition clears ok but doesn't stop the build, and its null is kept out
            // of commands, which dispatch passes on to parse.
            ok &= t != nullptr;
            if (t)
                commands.push_back(t);
        }
        statement = g.find_token("c_statement");
        // The expected count catches a missing or shortened command file, which would otherwise
        // just make dispatch look faster. It has to change along with the number of commands in
        // the file.
        ok &= commands.size() == 65 && statement;
    }

    // The dispatcher's loop: the first command whose phrase matches.
    Ast_node* dispatch(const char* line, std::string& error)
    {
        // Filled by parse but not looked at: dispatch doesn't check how much of the line was used.
        // The caller frees the returned tree with free_ast.
        const char* end;
        for (Token_def* c : commands)
            if (Ast_node* n = g.parse(line, c, &end, &error))
                return n;
        return nullptr;
    }
};

// Shared by the parsing benchmarks and built on first use, which they do ahead of their timed
// loops.
Console_grammar& grammar()
{
    static Console_grammar g;
    return g;
}

void dispatch_line(benchmark::State& state, const char* line)
{
    Console_grammar& cg = grammar();
    if (!cg.ok) {
        state.SkipWithError("console grammar did not build");
        return;
    }
    std::string error;
    for (auto _ : state) {
        Ast_node* n = cg.dispatch(line, error);
        if (!n) {
            // After SkipWithError the loop has to be left by hand, hence the break.
            state.SkipWithError("line not recognised");
            break;
        }
        benchmark::DoNotOptimize(ast_text(n));
        // The tree is freed in each pass, after its text has been read, so the times include the
        // freeing.
        free_ast(n);
    }
}

void BM_DispatchGo(benchmark::State& state)
{
    dispatch_line(state, "go 1000");
}
void BM_DispatchExamine(benchmark::State& state)
{
    dispatch_line(state, "examine chip0.me0.ctx0.pc");
}
// A script statement is tried against the 41 command phrases before it.
void BM_DispatchAssignment(benchmark::State& state)
{
    dispatch_line(state, "a = b + 3 * (c - 1);");
}
// No phrase is meant to match "g", so each pass tries the whole command list and gets null, with
// no tree to free.
void BM_DispatchUnrecognized(benchmark::State& state)
{
    Console_grammar& cg = grammar();
    std::string error;
    for (auto _ : state)
        benchmark::DoNotOptimize(cg.dispatch("g", error));
}

void BM_ParseStatementOnly(benchmark::State& state)
{
    Console_grammar& cg = grammar();
    const char* end;
    for (auto _ : state) {
        // Goes straight to the c_statement token, which leaves out the cost of the command phrases
        // tried before it in dispatch.
        Ast_node* n = cg.g.parse("if (x >= 0x10) { y = y + x[2]; } else y--;", cg.statement, &end);
        if (!n) {
            state.SkipWithError("statement did not parse");
            break;
        }
        free_ast(n);
    }
}

void BM_BuildConsoleGrammar(benchmark::State& state)
{
    for (auto _ : state) {
        // A new object rather than grammar(), which builds only once. Each pass reads both files
        // again, so file access and the grammar's destruction are part of the time.
        auto g = std::make_unique<Console_grammar>();
        benchmark::DoNotOptimize(g->ok);
    }
}

}  // namespace

BENCHMARK(BM_DispatchGo);
BENCHMARK(BM_DispatchExamine);
BENCHMARK(BM_DispatchAssignment);
BENCHMARK(BM_DispatchUnrecognized);
BENCHMARK(BM_ParseStatementOnly);
BENCHMARK(BM_BuildConsoleGrammar);
