// Shared by the instruction-class tests: parses source lines into objects
// of the instruction classes (directives through the front end), runs the
// whole-program checks, and collects the messages and the written lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/frontend/checks.h"
#include "assembler/frontend/frontend.h"
#include "assembler/frontend/path.h"
#include "assembler/frontend/uword.h"
#include "kernel/parse/token_parser.h"

namespace uwt {

// A test hands source text to parse or assemble; each grammar line becomes a token list, which
// goes either to the directive dispatcher or into a new instruction object that is appended to
// uword_list and bound. The front end reports through a plain function pointer, so its messages
// land in one static list that the fixture clears, not in a member. SetUp has to run before any
// parsing, because the parser works through globals it fills: the callback, the options pointer
// and the grammar.
struct Message {
    int line;
    int severity;
    std::string text;
};

inline std::vector<Message>& messages()
{
    // Being a local static of an inline function, this is one list for the whole program, even
    // when several test sources include the header.
    static std::vector<Message> list;
    return list;
}

inline void collect(const char*, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    // The text is copied into a std::string, so a message stays readable after the caller's buffer
    // is gone.
    messages().push_back({line, severity, text});
}

// The kind the front end gives an opcode; -1 for a directive.
inline int opcode_kind(const std::string& n)
{
    // With 0 as the start position rfind can match only at the beginning, which makes this a
    // prefix test.
    auto starts = [&](const char* p) { return n.rfind(p, 0) == 0; };
    if (n == "alu")
        return UK_ALU;
    if (n == "alu_shf")
        return UK_ALU_SHF;
    if (n == "dbl_shf")
        return UK_DBL_SHF;
    if (starts("immed"))
        return UK_IMMED;
    if (n == "ld_field" || n == "ld_field_w_clr")
        return UK_LD_FIELD;
    if (n == "load_addr")
        return UK_LOAD_ADDR;
    // The narrower branch prefixes come before plain "br", which would otherwise take them too:
    // "br=byte" must stop here, while "br=0" falls through to UK_BRANCH.
    if (starts("br=by") || starts("br!=by"))
        return UK_BBYTE;
    if (starts("br_b"))
        return UK_BBS;
    if (starts("br"))
        return UK_BRANCH;
    if (n == "ctx_arb")
        return UK_CTX_ARB;
    if (n == "jump")
        return UK_JUMP;
    if (n == "pci_dma")
        return UK_PCI_DMA;
    if (n == "rtn")
        return UK_RTN;
    if (n == "sdram" || n == "sdram_crc")
        return UK_SDRAM;
    if (n == "sram")
        return UK_SRAM;
    if (n == "scratch")
        return UK_SCRATCH;
    if (n == "t_fifo_wr")
        return UK_T_FIFO_WR;
    if (n == "r_fifo_rd")
        return UK_R_FIFO_RD;
    if (n == "csr")
        return UK_CSR;
    if (n == "local_csr_rd")
        return UK_LOCAL_CSR_RD;
    if (n == "local_csr_wr")
        return UK_LOCAL_CSR_WR;
    if (starts("hash"))
        return UK_HASH;
    if (n == "fast_wr")
        return UK_FAST_WR;
    if (n == "find_bset" || n == "find_bset_with_mask")
        return UK_FIND_BSET;
    if (n == "load_bset_result1" || n == "load_bset_result2")
        return UK_LOAD_BSET_RESULT;
    if (n == "nop")
        return UK_NOP;
    // Unknown opcodes get -1 as well, so parse passes them to the directive dispatcher.
    return -1;
}

class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        messages().clear();
        // The earlier callback is kept so that TearDown can put it back.
        previous_ = mcasm_register_msg_callback(collect);
        options_ = Mcasm_options{};
        options_.revision_min = 0;
        options_.revision_max = 15;
        // The global points into this fixture, so TearDown must clear it before options_ is
        // destroyed.
        mcasm_options = &options_;
        // The grammar is built by the first test that needs it and reused by later ones.
        if (!uword_grammar)
            init_uword_grammar();
        begin_file(&options_);
    }
    void TearDown() override
    {
        free_file_objects();
        mcasm_options = nullptr;
        mcasm_register_msg_callback(previous_);
    }

    // Forgets every object, label and register: a new file.
    void reset()
    {
        free_file_objects();
        messages().clear();
        begin_file(&options_);
    }

    // Parses text line by line; false at the first object that fails.
    bool parse(const std::string& text)
    {
        // A deque does not move its elements on push_back, so pointers into texts of earlier parse
        // calls stay valid.
        source_.push_back(text);
        const char* base = source_.back().c_str();
        // Line numbers restart at 1 with each call, even when the objects of an earlier call are
        // still there.
        running_pos = Running_pos{base, 1, intern_file_name("t.uc")};
        const char* cursor = base;
        while (*cursor) {
            const char* end = nullptr;
            std::string error;
            Ast_node* tree = uword_grammar->parse_name(cursor, "generic_line", &end, &error);
            // A match that consumes nothing is treated like a failed one; otherwise the loop would
            // stay at the same place.
            if (!tree || end <= cursor) {
                free_ast(tree);
                // Blank lines and comments only.
                while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n')
                    ++cursor;
                if (*cursor == ';')
                    while (*cursor && *cursor != '\n')
                        ++cursor;
                // Only the end of the text or the newline after a comment may be left here.
                // Anything else is text the grammar cannot read, and returning keeps the loop from
                // trying it forever.
                if (*cursor && *cursor != '\n' && *cursor != ' ' && *cursor != '\t' && *cursor != ';') {
                    ADD_FAILURE() << "line grammar refused: " << cursor;
                    return false;
                }
                continue;
            }
            Uword_token* opcode = nullptr;
            Token_list tokens = build_token_list(tree, &opcode, running_pos);
            free_ast(tree);
            // Counting starts at running_pos.at, not at cursor, so newlines skipped above as blank
            // or comment lines are included.
            for (const char* p = running_pos.at; p && p < end; ++p)
                if (*p == '\n')
                    ++running_pos.line;
            running_pos.at = end;
            cursor = end;
            // Position and kind are read before the tokens are moved away. Without an opcode the
            // position is the line where the match ended.
            Source_pos pos = opcode ? opcode->pos : Source_pos{running_pos.line, running_pos.file};
            int kind = opcode ? opcode_kind(opcode->name) : -1;
            if (kind < 0) {
                if (!dispatch_uword(std::move(tokens), opcode, pos))
                    return false;
                continue;
            }
            Uword* u = new_instruction(std::move(tokens), kind);
            // The object joins the list before it is bound, and parse does not take it out again
            // when bind fails.
            uword_list.append(u);
            if (!u->bind(pos))
                return false;
        }
        return true;
    }

    // The whole-program checks in the front end's order.
    bool check_program()
    {
        // The first check that fails ends the chain, so the later ones add no messages.
        return resolve_branch_targets() && check_xfer_directions() && check_swap_sequences();
    }

    // Parses and checks; messages of errors are kept.
    bool assemble(const std::string& text) { return parse(text) && check_program(); }

    // The text the object writes into the intermediate file.
    static std::string written(Uword* u)
    {
        char* buffer = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&buffer, &size);
        u->emit(f, false);
        // open_memstream guarantees buffer and size only after a flush or close, so the text is
        // copied after fclose. The buffer is then the caller's to free.
        std::fclose(f);
        std::string text(buffer, size);
        std::free(buffer);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }

    Uword* last() { return last_instruction(); }
    // Counts from 1: nth(1) is the instruction at offset 0.
    Uword* nth(int n) { return instruction_at_offset(first_instruction(), n - 1); }

    // The first error or warning text, "" when none.
    static std::string first_message(int severity = MCASM_MSG_ERROR)
    {
        for (const Message& m : messages())
            if (m.severity == severity)
                return m.text;
        return "";
    }
    static int count(int severity)
    {
        int n = 0;
        for (const Message& m : messages())
            n += m.severity == severity;
        return n;
    }
    // Compares the whole text and accepts a message of any severity.
    static bool has_message(const std::string& text)
    {
        for (const Message& m : messages())
            if (m.text == text)
                return true;
        return false;
    }

    Mcasm_options options_;
    Mcasm_msg_callback previous_ = nullptr;
    std::deque<std::string> source_;
};

}  // namespace uwt
