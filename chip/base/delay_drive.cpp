/*
 * Resolves full state names once into the pointers that Line_in and Line_out use afterwards. Each
 * connect drops the old binding first, so a failed attempt leaves the handle unbound and returns
 * 0. Inputs accept delay lines or single words, outputs only valid delay lines.
 */
#include "chip/base/delay_drive.h"

#include "kernel/names.h"
#include "kernel/state/data.h"
#include "kernel/state/state.h"

namespace {

State* find_state(const char* full_name)
{
    // A name held by an object that is not a State gives null, just like an unknown one.
    return full_name ? dynamic_cast<State*>(find_name(full_name)) : nullptr;
}

}  // namespace

int Line_in::connect(const char* full_name)
{
    disconnect();
    State* s = find_state(full_name);
    if (!s)
        return 0;
    // Read every cycle from here on: a unit that keeps it lazily keeps it current.
    s->sync_bound();
    switch (s->type()) {
    case DELAY_ELEMENT: {
        const Delay* d = s->object_as<Delay>();
        if (d && d->valid())
            line_ = d;
        break;
    }
    case REGISTER:
    case SIGNAL:
    case MODEL_ARTIFACT:
        if (s->word_ptr())
            word_ = s->word_ptr();
        break;
    case WIDE_SIGNAL: {
        // A bit vector of one word reads as that word.
        const Data* d = static_cast<const Data*>(s->object_ptr());
        if (d && d->width() > 0 && d->width() <= 32)
            word_ = d->raw_words();
        break;
    }
    default: break;
    }
    return bound() ? 1 : 0;
}

uint32_t Line_in::next_value() const
{
    // A bound word has no later stage: with idle 7 and a word of 3, value() gives 3 but this gives
    // 7.
    return line_ ? delay_next_stage(*line_) : idle_;
}

int Line_out::connect(const char* full_name)
{
    disconnect();
    State* s = find_state(full_name);
    if (s && s->type() == DELAY_ELEMENT) {
        Delay* d = s->object_as<Delay>();
        if (d && d->valid())
            line_ = d;
    }
    return bound() ? 1 : 0;
}

uint32_t delay_next_stage(const Delay& d)
{
    return d.next_stage();
}
