/*
 * Turns a phrase definition into a list of steps and matches text against them, so that simple
 * phrases need no general parser. The match in the header calls compile when the definitions'
 * generation has changed, rejects most text by its first character, and then runs match_steps; a
 * definition that compile could not turn leaves quick_ false and goes to general_match. Both ways
 * are meant to give the same answer, so a change to how a step matches has to agree with the
 * parser.
 */
#include "assembler/backend/backend_phrases.h"

#include <algorithm>
#include <iterator>

void Quick_phrase::compile(const Fixed_phrase* definition)
{
    // Noted before the early returns, so that a definition without a quick form is not compiled
    // again at each match.
    generation_ = phrase_defs_generation();
    quick_ = false;
    steps_.clear();
    if (!definition || positions_ > PHRASE_RESULT_COUNT)
        return;
    for (const Subphrase* s = definition->first; s; s = s->next) {
        Step step;
        // Steps past the table's size still have to match; only their text is dropped.
        step.keep = steps_.size() < static_cast<size_t>(PHRASE_RESULT_COUNT);
        switch (s->kind) {
        case SUB_EOL: step.op = Step::line_end; break;
        case SUB_LIT:
        case SUB_SKIP_LIT:
            // A NUL inside would stop the comparison early: left to the parser.
            if (s->text.find('\0') != std::string::npos)
                return;
            step.literal = s->text;
            if (s->text.empty())
                step.op = Step::nothing;  // matches here, taking nothing
            else if (s->kind == SUB_SKIP_LIT)
                step.op = Step::optional_literal;
            else
                step.op = s->text.size() == 1 ? Step::one_character : Step::text;
            break;
        case SUB_CHAR:
        case SUB_SKIP_CHAR:
            step.count = s->count;
            if (s->count > 0)
                step.op = s->kind == SUB_CHAR ? Step::counted : Step::optional_counted;
            else
                step.op = s->kind == SUB_CHAR ? Step::run : Step::optional_run;
            // Starts at 1 to keep NUL out of the set, which is what stops the loops of match_steps
            // at the end of the text. The set is a bit map of 32-bit words: 'A' (65) is bit 1 of
            // word 2.
            for (int c = 1; c < 256; ++c)
                step.members[c] = (s->members[c >> 5] >> (c & 31)) & 1u;
            break;
        default: return;  // numbers and alternatives: the parser's own way
        }
        steps_.push_back(step);
    }
    // A result the definition does not fill is whatever the table held.
    if (steps_.size() < static_cast<size_t>(positions_))
        return;
    // The first characters: those of each step up to the first that must
    // take one, or every character when no step must.
    std::fill(std::begin(can_start_), std::end(can_start_), false);
    // An optional "-" followed by a run of digits gives '-' and the digits: the literal may be
    // missing, so the scan goes on, and the run ends it.
    bool must_take = false;
    for (const Step& step : steps_) {
        switch (step.op) {
        case Step::line_end:
            can_start_[0] = can_start_[static_cast<unsigned char>('\n')] = true;
            must_take = true;
            break;
        case Step::nothing: break;
        case Step::one_character:
        case Step::text:
        case Step::optional_literal:
            can_start_[static_cast<unsigned char>(step.literal[0])] = true;
            must_take = step.op != Step::optional_literal;
            break;
        default:
            for (int c = 0; c < 256; ++c)
                can_start_[c] = can_start_[c] || step.members[c];
            must_take = step.op == Step::run || step.op == Step::counted;
            break;
        }
        if (must_take)
            break;
    }
    if (!must_take)
        std::fill(std::begin(can_start_), std::end(can_start_), true);
    quick_ = true;
}

bool Quick_phrase::match_steps(const char* text, const char** end)
{
    const char* p = text;
    std::string_view* result = results_;
    for (const Step& s : steps_) {
        size_t n = 0;
        switch (s.op) {
        case Step::line_end:
            // Tests for the line end without taking it: n stays 0, so a newline is left for the
            // caller.
            if (*p != '\0' && *p != '\n')
                return false;
            break;
        case Step::nothing: break;
        case Step::one_character:
            if (*p != s.literal[0])
                return false;
            n = 1;
            break;
        case Step::text:
            // As strncmp decides, the first character looked at alone.
            if (*p != s.literal[0] || std::strncmp(p, s.literal.data(), s.literal.size()) != 0)
                return false;
            n = s.literal.size();
            break;
        case Step::optional_literal:
            if (*p == s.literal[0] && std::strncmp(p, s.literal.data(), s.literal.size()) == 0)
                n = s.literal.size();
            break;
        case Step::run:
            while (s.member(p[n]))
                ++n;
            if (n == 0)
                return false;
            break;
        case Step::optional_run:
            while (s.member(p[n]))
                ++n;
            break;
        case Step::counted:
        case Step::optional_counted:
            // Exactly count characters of the set, or none.
            while (n < static_cast<size_t>(s.count) && s.member(p[n]))
                ++n;
            // With a count of 4, "12a" stops at n = 2: the counted step fails the phrase, the
            // optional one takes nothing and the match goes on at '1'.
            if (n < static_cast<size_t>(s.count)) {
                if (s.op == Step::counted)
                    return false;
                n = 0;
            }
            break;
        }
        // The kept view is cut at PHRASE_RESULT_TEXT_MAX, but p moves on by the whole n. The views
        // point into the caller's text and are valid only as long as it is.
        if (s.keep)
            *result++ = std::string_view(p, n < PHRASE_RESULT_TEXT_MAX ? n : PHRASE_RESULT_TEXT_MAX);
        p += n;
    }
    if (end)
        *end = p;
    return true;
}

bool Quick_phrase::general_match(const char* text, const char** end)
{
    return backend_match(text, phrase_, end);
}
