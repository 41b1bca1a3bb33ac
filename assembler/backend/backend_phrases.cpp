#include "assembler/backend/backend_phrases.h"

#include <algorithm>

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
    quick_ = true;
}

bool Quick_phrase::general_match(const char* text, const char** end)
{
    return backend_match(text, phrase_, end);
}
