// The phrases of the parse definition file with which the back end reads the
// intermediate file, each looked up once for every load of the file instead
// of by name on every line, and the two ways the back end matches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "kernel/parse/phrase_file.h"

namespace backend_phrase {
inline const Phrase_ref address{"address"};
inline const Phrase_ref comma{"comma"};
inline const Phrase_ref dcl_first_relative_segment{"dcl_first_relative_segment"};
inline const Phrase_ref dcl_relative_segment{"dcl_relative_segment"};
inline const Phrase_ref dcl_segment{"dcl_segment"};
inline const Phrase_ref default_field{"default_field"};
inline const Phrase_ref default_mac_op{"default_mac_op"};
inline const Phrase_ref empty_line{"empty_line"};
inline const Phrase_ref end_macro_def{"end_macro_def"};
inline const Phrase_ref eol{"eol"};
inline const Phrase_ref field_bit{"field_bit"};
inline const Phrase_ref field_def{"field_def"};
inline const Phrase_ref field_inst{"field_inst"};
inline const Phrase_ref hex_num{"hex_num"};
inline const Phrase_ref label{"label"};
inline const Phrase_ref macro_def{"macro_def"};
inline const Phrase_ref macro_inst{"macro_inst"};
inline const Phrase_ref macro_ops{"macro_ops"};
inline const Phrase_ref macro_sub_name{"macro_sub_name"};
inline const Phrase_ref microcode_listing{"microcode_listing"};
inline const Phrase_ref multiple_bits{"multiple_bits"};
inline const Phrase_ref next_segment{"next_segment"};
inline const Phrase_ref num{"num"};
inline const Phrase_ref operand{"operand"};
inline const Phrase_ref operand_inst{"operand_inst"};
inline const Phrase_ref or_mask{"or_mask"};
inline const Phrase_ref page_def{"page_def"};
inline const Phrase_ref param_def{"param_def"};
inline const Phrase_ref param_def_to_constant{"param_def_to_constant"};
inline const Phrase_ref param_value{"param_value"};
inline const Phrase_ref scalar_param{"scalar_param"};
inline const Phrase_ref seg_def{"seg_def"};
inline const Phrase_ref segment{"segment"};
inline const Phrase_ref submacro_operand{"submacro_operand"};
inline const Phrase_ref substitute{"substitute"};
inline const Phrase_ref switch_name{"switch_name"};
inline const Phrase_ref switches{"switches"};
inline const Phrase_ref synonym{"synonym"};
inline const Phrase_ref ucode_size{"ucode_size"};
inline const Phrase_ref value_def{"value_def"};
inline const Phrase_ref value_field_ptr{"value_field_ptr"};
inline const Phrase_ref value_int{"value_int"};
inline const Phrase_ref value_uint{"value_uint"};
inline const Phrase_ref value_uint_or_inv{"value_uint_or_inv"};
inline const Phrase_ref version{"version"};
inline const Phrase_ref width{"width"};
inline const Phrase_ref close_quote{"]quote"};
}  // namespace backend_phrase

// One phrase against text; end (when given) receives where it stopped.
bool backend_match(const char* text, const Phrase_ref& phrase, const char** end = nullptr);

// The same for a phrase that a loop steps along a line by: it must take
// something, because one that matches no character (a damaged phrase file
// can define one) would match at the same place again, without end.
bool backend_match_some(const char* text, const Phrase_ref& phrase, const char** end);

// A phrase the listing pass tries on nearly every line, matched without the
// general parser where its definition allows: a definition made only of
// literals, character sets and line ends is turned once (for each load of
// the phrase file) into steps that match the same characters, and a match
// keeps where each of its results lies in the text instead of copying them
// into the parser's result table. Any other definition (alternatives,
// numbers), a literal holding a NUL, or one with fewer results than the
// caller reads goes through backend_match, so the answers are the same for
// every phrase file. The parser's result table is not filled on the quick
// way: a caller that needs it reads result() or matches through
// backend_match again.
class Quick_phrase {
public:
    // positions: how many result positions the caller reads.
    Quick_phrase(const Phrase_ref& phrase, int positions) : phrase_(phrase), positions_(positions) {}
    Quick_phrase(const Quick_phrase&) = delete;
    Quick_phrase& operator=(const Quick_phrase&) = delete;

    // What backend_match answers for the same text.
    bool match(const char* text, const char** end = nullptr)
    {
        // The definition in force changes only with the list's count.
        if (generation_ != phrase_defs_generation())
            compile(phrase_.get());
        if (!quick_)
            return general_match(text, end);
        // Most tries fail at their first character.
        if (!can_start_[static_cast<unsigned char>(*text)])
            return false;
        return match_steps(text, end);
    }

    // Like backend_match_some: the match must take something.
    bool match_some(const char* text, const char** end)
    {
        const char* stop = nullptr;
        if (!match(text, &stop) || stop <= text)
            return false;
        *end = stop;
        return true;
    }

    // A result of the latest match, as the parser's table would hold it.
    std::string_view result(int position) const
    {
        if (quick_)
            return results_[static_cast<size_t>(position)];
        return phrase_result_text(position);
    }

private:
    struct Step {
        // The subphrase's kind, told apart further once so that a match
        // asks one question a step.
        enum Op : uint8_t {
            line_end,          // EOL
            nothing,           // an empty literal, or one that may be missing
            one_character,     // LIT of one character
            text,              // LIT
            optional_literal,  // SKIP_LIT
            run,               // CHAR 0
            optional_run,      // SKIP_CHAR 0
            counted,           // CHAR n
            optional_counted,  // SKIP_CHAR n
        };
        Op op = line_end;
        bool keep = false;  // its result has a place in the table
        int count = 0;
        std::string_view literal;  // NUL-terminated: the definition's text
        // The set by character, NUL never in it: one load a character.
        bool members[256] = {};
        bool member(char c) const { return members[static_cast<unsigned char>(c)]; }
    };

    void compile(const Fixed_phrase* definition);
    bool general_match(const char* text, const char** end);
    bool match_steps(const char* text, const char** end);

    const Phrase_ref& phrase_;
    const int positions_;
    unsigned generation_ = 0;  // the list's count is never 0
    bool quick_ = false;
    std::vector<Step> steps_;
    std::string_view results_[PHRASE_RESULT_COUNT];
    // The characters a match can start with (more, never fewer).
    bool can_start_[256] = {};
};
