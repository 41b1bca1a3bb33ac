// The two readings of a line, the lexer's and the line grammar's, as texts
// that compare: the tokens with all they hold, the messages the reading
// gave, where the line ends and the line the running position reached.
#pragma once

#include <string>
#include <vector>

#include "assembler/common/messages.h"
#include "assembler/frontend/frontend.h"

namespace line_reading {

inline std::vector<std::string> messages;

inline void collect(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    messages.push_back(std::string(file ? file : "") + ":" + std::to_string(line) + ":" +
                       std::to_string(severity) + ":" + (text ? text : ""));
}

struct Reading {
    bool read = false;
    std::string tokens;
    std::vector<std::string> messages;
    long end = 0;
    int line = 0;

    bool operator==(const Reading&) const = default;
};

inline void describe(const Uword_token& t, std::string& out)
{
    out += "{lead=" + t.leading + "|name=" + t.name + "|trail=" + t.trailing;
    out += "|label=" + std::to_string(t.is_label) + "|quoted=" + std::to_string(t.is_quoted);
    out += "|address=" + std::to_string(t.is_address) + "|brackets=" + std::to_string(t.has_brackets);
    out += "|line=" + std::to_string(t.pos.line) + "|file=" + (t.pos.file ? t.pos.file : "");
    for (const auto& s : t.subs)
        describe(*s, out);
    out += "}";
}

// The line at text read by the lexer or the grammar (messages go through
// collect, which the caller installs).
inline Reading read_with(bool lexer, const char* text)
{
    Reading r;
    messages.clear();
    Running_pos pos{text, 1, intern_file_name("")};
    Token_list tokens;
    Uword_token* opcode = nullptr;
    const char* end = nullptr;
    r.read = lexer ? lexed_line_tokens(text, &tokens, &opcode, pos, &end)
                   : grammar_line_tokens(text, &tokens, &opcode, pos, &end);
    if (!r.read)
        return r;
    for (const auto& t : tokens) {
        if (t.get() == opcode)
            r.tokens += "opcode:";
        describe(*t, r.tokens);
    }
    r.messages = messages;
    r.end = end - text;
    r.line = pos.line;
    return r;
}

}  // namespace line_reading
