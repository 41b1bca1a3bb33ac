// The fixture of the flow, allocation and optimiser tests: one file's
// worth of state (options, an empty list, the message callback and an
// intermediate file to read back) and programs of stand-in instructions.
#pragma once

#include <gtest/gtest.h>

#include "assembler/frontend/checks.h"
#include "regalloc_fake_uword.h"

namespace fake {

struct Message {
    int severity;
    std::string text;
};

inline std::vector<Message>& messages()
{
    static std::vector<Message> m;
    return m;
}

inline void collect(const char*, int, MCASM_MSG_SEVERITY severity, const char* text)
{
    messages().push_back({severity, text});
}

// One file's worth of state: options, an empty list, the message callback
// and an intermediate file to read back.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!uword_grammar)
            init_uword_grammar();
        begin_file(&options);
        mcasm_options = &options;
        messages().clear();
        previous_ = mcasm_register_msg_callback(collect);
        uci_ = std::tmpfile();
        mcasm_set_intermediate_file(uci_);
    }
    void TearDown() override
    {
        mcasm_set_intermediate_file(nullptr);
        if (uci_)
            std::fclose(uci_);
        free_file_objects();
        mcasm_register_msg_callback(previous_);
        mcasm_options = nullptr;
    }

    // Loads the program and runs the whole-program steps the analyses
    // expect to have run.
    void program(const std::string& text)
    {
        ASSERT_TRUE(load(text)) << text;
        ASSERT_TRUE(resolve_branch_targets());
        root_scope->finish();
    }

    // What was written into the intermediate file so far.
    std::string output()
    {
        std::fflush(uci_);
        std::string s;
        std::rewind(uci_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, uci_)) > 0)
            s.append(buf, n);
        std::fseek(uci_, 0, SEEK_END);
        return s;
    }

    bool has_message(const std::string& text, int severity = -1) const
    {
        for (const Message& m : messages())
            if (m.text == text && (severity < 0 || m.severity == severity))
                return true;
        return false;
    }
    int count_messages(const std::string& text) const
    {
        int n = 0;
        for (const Message& m : messages())
            n += m.text == text;
        return n;
    }

    static Register* reg(const std::string& name)
    {
        Register* r = find_register(name);
        EXPECT_NE(r, nullptr) << name;
        return r;
    }
    // The n-th instruction (from 0).
    static Uword* at(int n) { return instruction_at_offset(first_instruction(), n); }

    // The instructions written as the listing writes them.
    static std::string listing()
    {
        std::FILE* f = std::tmpfile();
        for (Uword* u = uword_list.head; u; u = u->next)
            u->emit(f, false);
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
        return s;
    }

    Mcasm_options options;

private:
    Mcasm_msg_callback previous_ = nullptr;
    std::FILE* uci_ = nullptr;
};

}  // namespace fake
