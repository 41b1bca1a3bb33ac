#include "assembler/backend/backend_phrases.h"

#include <algorithm>
#include <iterator>

void Quick_phrase::compile(const Fixed_phrase* definition)
{
    generation_ = phrase_defs_generation();
    quick_ = false;
    steps_.clear();
    results_.clear();
    if (!definition || positions_ > PHRASE_RESULT_COUNT)
        return;
    for (const Subphrase* s = definition->first; s; s = s->next) {
        Step step;
        step.kind = s->kind;
        switch (s->kind) {
        case SUB_EOL: break;
        case SUB_LIT:
        case SUB_SKIP_LIT:
            // A NUL inside would stop the comparison early: left to the parser.
            if (s->text.find('\0') != std::string::npos)
                return;
            step.literal = s->text;
            break;
        case SUB_CHAR:
        case SUB_SKIP_CHAR:
            step.count = s->count;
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
    results_.resize(std::min(steps_.size(), static_cast<size_t>(PHRASE_RESULT_COUNT)));
    // The first characters: those of each step up to the first that must
    // take one, or every character when no step must.
    std::fill(std::begin(can_start_), std::end(can_start_), false);
    bool must_take = false;
    for (const Step& step : steps_) {
        switch (step.kind) {
        case SUB_EOL:
            can_start_[0] = can_start_[static_cast<unsigned char>('\n')] = true;
            must_take = true;
            break;
        case SUB_LIT:
        case SUB_SKIP_LIT:
            if (!step.literal.empty()) {
                can_start_[static_cast<unsigned char>(step.literal[0])] = true;
                must_take = step.kind == SUB_LIT;
            }
            break;
        default:
            for (int c = 0; c < 256; ++c)
                can_start_[c] = can_start_[c] || step.members[c];
            must_take = step.kind == SUB_CHAR;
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
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        size_t n = 0;
        switch (s.kind) {
        case SUB_EOL:
            if (*p != '\0' && *p != '\n')
                return false;
            break;
        case SUB_LIT:
        case SUB_SKIP_LIT:
            // As strncmp decides, the first character looked at alone.
            if (s.literal.empty() ||
                (*p == s.literal[0] && std::strncmp(p, s.literal.data(), s.literal.size()) == 0))
                n = s.literal.size();
            else if (s.kind == SUB_LIT)
                return false;
            break;
        default:  // SUB_CHAR, SUB_SKIP_CHAR
            if (s.count > 0) {
                while (n < static_cast<size_t>(s.count) && s.member(p[n]))
                    ++n;
                if (n < static_cast<size_t>(s.count))
                    n = 0;
            } else {
                while (s.member(p[n]))
                    ++n;
            }
            if (n == 0 && s.kind == SUB_CHAR)
                return false;
            break;
        }
        if (i < results_.size())
            results_[i] = std::string_view(p, n < PHRASE_RESULT_TEXT_MAX ? n : PHRASE_RESULT_TEXT_MAX);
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
