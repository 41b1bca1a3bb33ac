/*
 * Writes the whole simulation state to a save file and reads it back, as one fixed sequence of
 * sections: top-object record, chips, meta tags, permanent states, user states, request queues,
 * aggregate count, watches and, last, the trace records. No section carries a tag or a size, so
 * writer and reader must agree byte for byte on the order. A save goes through write_body into a
 * file that is put in place only when complete. A restore first writes the running model to a
 * temporary file with the same write_body, then lets read_body overwrite the model. If that fails,
 * the temporary file is read back through read_body, as far as the stage reached requires.
 */
#include "kernel/sim/save_restore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/log_file.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/sim/trace.h"
#include "kernel/state/array.h"
#include "kernel/state/bus.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/fifo.h"
#include "kernel/state/kinds_io.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/statistics.h"
#include "kernel/ucode/ucode_reg.h"
#include "platform/output_file.h"

// Sections owned by other parts of the program go through these hooks. Where the chip, meta-tag or
// watch hook is null, the writer puts a zero word in its place and the reader accepts nothing but
// zero there, so a file with such records is refused by a program that cannot read them.
Save_restore_hooks save_restore_hooks;

using kinds_io::get_byte;
using kinds_io::get_word;
using kinds_io::put_byte;
using kinds_io::put_word;

namespace {

constexpr int max_state_name = 200;  // 199 characters and the terminator
constexpr int max_prompt = 80;

// Texts of text states that a restore allocated; each replaces the one an
// earlier restore gave the same state.
std::map<const State*, std::unique_ptr<char[]>>& restored_texts()
{
    // Keyed by state, so a state restored many times holds one text here, not one for each
    // restore. The map owns the text; the state's field only points at it.
    static std::map<const State*, std::unique_ptr<char[]>> texts;
    return texts;
}

// Bytes left in a save file; a count read from it cannot promise more
// records than these bytes hold.
int64_t bytes_left(FILE* f)
{
    // A stream that cannot tell or seek gives INT64_MAX, which lets a count pass here; the reads
    // that follow then find the truncation themselves.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return INT64_MAX;
    const long end = std::ftell(f);
    // The position is put back, since callers go on reading from where they were.
    std::fseek(f, here, SEEK_SET);
    return end >= here ? end - here : 0;
}

// Guards loops and allocations against a corrupt count. With 100 bytes left and 12 bytes a record,
// a count of 8 passes (96) and 9 does not (108). The product is taken in 64 bits, so a large count
// cannot wrap round to a small one.
bool count_fits(FILE* f, int32_t count, int64_t min_record_bytes)
{
    return count >= 0 && static_cast<int64_t>(count) * min_record_bytes <= bytes_left(f);
}

// Gives back sim_error's result so that a reader can report and fail in one return statement.
int damaged(const char* what)
{
    return sim_error("Restore file is damaged:  %s.\n", what);
}

void report_at(const Src_pos* at, const char* text, const char* arg)
{
    if (at && at->pos)
        sim_error_at(*at, text, arg);
    else
        sim_error(text, arg);
}

// The one test of what belongs in the permanent section. The count, the writer's loop and the
// restore's check of each name share it; if one of them used another rule, the count would no
// longer match the records.
bool saved_permanent(const State* s)
{
    return s->is_permanent() && !s->excluded();
}

// ---- the top-object record ----------------------------------------------------------

struct Top_record {
    // Fields hold the file's 32-bit words as read. Unsigned values travel as int32_t and are cast
    // back in apply_top_record: a time of 3000000000 is -1294967296 here.
    int32_t rand_state = 0;
    int32_t initialized = 0;
    int32_t time = 0;
    int32_t period[3] = {0, 0, 0};
    int32_t cycle[3] = {0, 0, 0};
    int32_t offset[3] = {0, 0, 0};
    int32_t shadow_compare_count = 0;
    int32_t signal_init_mode = 0;
    int32_t pci_message_number = 0;
    int32_t uc_ver_num = 0;
    int32_t gui_mode = 0;
    std::string prompt;
    // An event's callback is stored as its number, 0 to 2, because a function's address means
    // nothing in another run.
    struct Event {
        int32_t priority;
        int32_t scheduled_at;
        int32_t number;
    };
    struct Slot {
        uint32_t time;
        std::vector<Event> events;
    };
    // In strictly ascending time, which read_top_record enforces; the events of a slot stand in
    // the order they are to run.
    std::vector<Slot> slots;
    std::vector<State*> domain_lists[9];
    // Connections lie flat as pairs of neighbouring states, so the size must be even.
    std::vector<State*> pins;
};

int write_name_list(FILE* f, const Node_list<State>& list)
{
    int ok = put_word(f, list.count());
    for (auto* n = list.head(); n; n = n->next)
        ok &= fwrite_str(n->elem ? n->elem->name() : nullptr, f);
    return ok;
}

// A count and that many names, each found again in the registry.
int read_name_list(FILE* f, std::vector<State*>* out)
{
    int32_t count = 0;
    // Four bytes is the least a name is reckoned to take in the file.
    if (!get_word(f, &count) || !count_fits(f, count, 4))
        return damaged("state list");
    for (int32_t i = 0; i < count; ++i) {
        // A null name reads as "" and is refused like a missing one.
        char name[max_state_name];
        if (!fread_str(name, f, sizeof name))
            return 0;
        // The registry holds names that are not states; the cast turns those into null, and they
        // are refused like unknown names.
        State* s = name[0] ? dynamic_cast<State*>(find_name(name)) : nullptr;
        if (!s)
            return sim_error("Restore error detected in Schedule::rest_signal_interface_list()\n");
        out->push_back(s);
    }
    return 1;
}

// Reserved name groups: always empty in this system; names read are only
// looked up.
int skip_reserved_names(FILE* f)
{
    int32_t count = 0;
    if (!get_word(f, &count) || !count_fits(f, count, 4))
        return damaged("reserved name list");
    for (int32_t i = 0; i < count; ++i) {
        char name[max_state_name];
        if (!fread_str(name, f, sizeof name))
            return 0;
    }
    return 1;
}

// Fills r and leaves the model alone, so a record that turns out damaged at its last byte has
// changed nothing. The reading order mirrors save_top_record step by step; a field added to one
// must be added at the same place in the other.
int read_top_record(FILE* f, Top_record* r)
{
    // Same seventeen words in the same order as the table in save_top_record.
    int32_t* words[] = {&r->rand_state,
                        &r->initialized,
                        &r->time,
                        &r->period[0],
                        &r->period[1],
                        &r->period[2],
                        &r->cycle[0],
                        &r->cycle[1],
                        &r->cycle[2],
                        &r->offset[0],
                        &r->offset[1],
                        &r->offset[2],
                        &r->shadow_compare_count,
                        &r->signal_init_mode,
                        &r->pci_message_number,
                        &r->uc_ver_num,
                        &r->gui_mode};
    for (int32_t* w : words)
        if (!get_word(f, w))
            return damaged("top-object record truncated");
    int32_t plen = 0;
    // The length counts the terminator, so a prompt of 79 characters has length 80 and just fits
    // the buffer. Length 0 is accepted and leaves the prompt empty.
    if (!get_word(f, &plen) || plen < 0 || plen > max_prompt)
        return damaged("prompt length");
    if (plen > 0) {
        char prompt[max_prompt];
        // The last byte must be the terminator, as the assignment below reads the buffer up to
        // one.
        if (std::fread(prompt, 1, static_cast<size_t>(plen), f) != static_cast<size_t>(plen) ||
            prompt[plen - 1] != '\0')
            return damaged("prompt text");
        r->prompt = prompt;
    }
    int32_t nslots = 0;
    // A slot takes at least 8 bytes: its time and its event count.
    if (!get_word(f, &nslots) || !count_fits(f, nslots, 8))
        return damaged("event list");
    for (int32_t i = 0; i < nslots; ++i) {
        int32_t t = 0, nevents = 0;
        // Each event is three words, 12 bytes.
        if (!get_word(f, &t) || !get_word(f, &nevents) || !count_fits(f, nevents, 12))
            return damaged("event list");
        Top_record::Slot slot{static_cast<uint32_t>(t), {}};
        // Equal times are refused as well as falling ones: add_event_at would merge two slots of
        // one time into one and change the order of their events.
        if (!r->slots.empty() && slot.time <= r->slots.back().time)
            return damaged("event times out of order");
        for (int32_t k = 0; k < nevents; ++k) {
            Top_record::Event e{};
            if (!get_word(f, &e.priority) || !get_word(f, &e.scheduled_at) || !get_word(f, &e.number))
                return damaged("event list");
            // Only 0, 1 and 2 have a callback in get_event_ptr. Checking here means
            // apply_top_record cannot be handed a null callback.
            if (e.number < 0 || e.number > 2)
                return sim_error("Event could not be translated into function call during "
                                 "restore.\n");
            slot.events.push_back(e);
        }
        r->slots.push_back(std::move(slot));
    }
    for (int g = 0; g < 4; ++g)
        if (!skip_reserved_names(f))
            return 0;
    for (auto& list : r->domain_lists)
        if (!read_name_list(f, &list))
            return 0;
    if (!read_name_list(f, &r->pins))
        return 0;
    if (r->pins.size() % 2)
        return sim_error("Restore error detected in Schedule::rest_signal_interface_list()\n");
    // Two single names that save_top_record writes as null. A name that is present only has to
    // exist in the registry; it is not kept, and the allocated text is freed on both paths.
    for (int i = 0; i < 2; ++i) {
        char* name = nullptr;
        if (!fread_str_alloc(&name, f))
            return 0;
        if (name && !find_name(name)) {
            sim_error("\"%s\" not found during restore operation.\n", name);
            std::free(name);
            return 0;
        }
        std::free(name);
    }
    return 1;
}

// The file has 32-bit words for times, so the current time and both times of each pending event
// must fit. An event can lie beyond the limit while the current time is still below it, which is
// why the list is checked too.
bool time_fits_record()
{
    if (sched->time() > UINT32_MAX)
        return false;
    for (const Schedule::Pending_event& e : sched->pending_events())
        if (e.time > UINT32_MAX || e.scheduled_at > UINT32_MAX)
            return false;
    return true;
}

// Has no way to fail, so all checking must be done on the record beforehand. It changes the live
// model from its first assignment; a caller that may have to undo it needs its snapshot by then.
void apply_top_record(const Top_record& r)
{
    Schedule& s = *sched;
    s.rand_state = static_cast<uint32_t>(r.rand_state);
    // The cast to uint32_t comes before the widening to 64 bits; without it a time above
    // 2147483647 would be sign-extended into a huge one.
    s.set_time(static_cast<uint32_t>(r.time));
    s.core_clk_period = static_cast<uint32_t>(r.period[0]);
    s.fbus_clk_period = static_cast<uint32_t>(r.period[1]);
    s.pci_clk_period = static_cast<uint32_t>(r.period[2]);
    s.core_clk_cycle = static_cast<uint32_t>(r.cycle[0]);
    s.fbus_clk_cycle = static_cast<uint32_t>(r.cycle[1]);
    s.pci_clk_cycle = static_cast<uint32_t>(r.cycle[2]);
    s.core_clk_offset = static_cast<uint32_t>(r.offset[0]);
    s.clk_offset_fbus = static_cast<uint32_t>(r.offset[1]);
    s.clk_offset_pci = static_cast<uint32_t>(r.offset[2]);
    s.shadow_compare_count = static_cast<uint32_t>(r.shadow_compare_count);
    s.signal_init_mode = r.signal_init_mode;
    if (kernel_hooks.pci_message_number)
        *kernel_hooks.pci_message_number = r.pci_message_number;
    s.uc_ver_num = r.uc_ver_num;
    // The GUI-mode flag describes the saving session's host, not the
    // model: a console must not start routing its output to a host.
    s.prompt = r.prompt;
    // Also ends the clock mode, whose events stand outside the list. Events left over would run in
    // addition to the restored ones.
    s.clear_events();
    // For events A then B of priority 0, B is added first and A is then placed before it, which
    // gives A, B again. The original scheduling time is passed along rather than the current one.
    for (const Top_record::Slot& slot : r.slots) {
        // Equal priorities go before one another as they are added, so a
        // slot is rebuilt from its last event back.
        for (auto e = slot.events.rbegin(); e != slot.events.rend(); ++e)
            s.add_event_at(slot.time, s.get_event_ptr(e->number), e->priority,
                           static_cast<uint32_t>(e->scheduled_at));
    }
    // Emptied before refilling, since the lists are replaced and not extended.
    for (int i = 0; i < 9; ++i) {
        s.domain_lists[i].clear();
        for (State* st : r.domain_lists[i])
            s.domain_lists[i].push_back(st);
    }
    s.pin_connections.clear();
    for (State* st : r.pins)
        s.pin_connections.push_back(st);
}

// ---- state records ---------------------------------------------------------------------

int write_text_state(const State* s, FILE* f)
{
    // The object pointer leads to the char* field of the model and not to the characters, hence
    // the second dereference.
    const char* text = s->object_ptr() ? *static_cast<char* const*>(s->object_ptr()) : nullptr;
    // Length 0 reads back as null, so an empty text is written as null: a
    // terminator after it would shift every record behind it.
    if (!text || !*text)
        return put_word(f, 0);
    const size_t n = std::strlen(text);
    // The length leaves out the terminator but the terminator is written: "abc" gives the word 3
    // and then 4 bytes. read_text_state reads length plus one to match.
    return put_word(f, static_cast<int32_t>(n)) && std::fwrite(text, 1, n + 1, f) == n + 1;
}

int read_text_state(State* s, FILE* f)
{
    int32_t len = 0;
    if (!get_word(f, &len) || len < 0 || !count_fits(f, len, 1))
        return damaged("text length");
    char** field = static_cast<char**>(s->object_ptr());
    // No bytes follow a zero length, so the next record starts right here.
    if (len == 0) {
        if (field)
            *field = nullptr;
        return 1;
    }
    std::unique_ptr<char[]> text(new char[static_cast<size_t>(len) + 1]);
    if (std::fread(text.get(), 1, static_cast<size_t>(len) + 1, f) != static_cast<size_t>(len) + 1)
        return damaged("text truncated");
    // Ends the text whatever byte the file held in that place.
    text[len] = '\0';
    if (field) {
        *field = text.get();
        // The field already points at the new text when this assignment frees the one from an
        // earlier restore, so it is not left pointing at freed memory. Moving the owner does not
        // move the characters.
        restored_texts()[s] = std::move(text);
    }
    return 1;
}

// Writes the value alone, with neither kind nor length. The reader picks its case from the type of
// the state it restores into, so each case here must write just what the same case in
// rest_payload, or in read_user_record for user objects, reads. A null object fails the save
// instead of leaving a hole in the file.
int save_payload(const State* s, FILE* f)
{
    s->sync_read();
    switch (s->type()) {
    case REGISTER:
    case SIGNAL:
    // A state without a word still writes a 0, because the reader takes a word for these kinds in
    // any case.
    case MODEL_ARTIFACT: return put_word(f, s->word_ptr() ? static_cast<int32_t>(*s->word_ptr()) : 0);
    case STRING_POINTER: return write_text_state(s, f);
    // These two consist of the record head only.
    case BUS_CLIENT:
    case WATCH: return 1;
    case LONGWORD_ARRAY: return s->object() && s->object_as<Lw_array>()->save_state(f);
    case UCODE_REGISTER: return s->object() && s->object_as<Ucode_reg>()->save_state(f);
    case WIDE_SIGNAL: return s->object_ptr() && static_cast<const Data*>(s->object_ptr())->save_state(f);
    case FIFO: return s->object() && s->object_as<Fifo>()->save_state(f);
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: return s->object() && s->object_as<Array>()->save_state(f);
    case BUS: return s->object() && s->object_as<Bus>()->save_state(f);
    case DELAY_ELEMENT: return s->object() && s->object_as<Delay>()->save_state(f);
    case STATISTIC: return s->object() && s->object_as<Statistic>()->save_state(f);
    case USER_DEFINED_C_FUNCTION:
        // An imported function has no payload, and rest_payload likewise reads none. Others fall
        // through and are saved by the hook like the remaining script objects.
        if (s->object() && s->object()->imported())
            return 1;
        [[fallthrough]];
    case STRUCT:
    case USER_DEFINED_VARIABLE:
    case MACRO:
        if (!save_restore_hooks.save_user_object)
            return sim_error("No matching case statement found State::save_state()\n");
        return save_restore_hooks.save_user_object(s, f);
    default: return sim_error("No matching case statement found State::save_state()\n");
    }
}

// The kinds that read into the object a permanent state already has.
int rest_payload(State* s, FILE* f)
{
    s->sync_write();
    note_state_write();
    switch (s->type()) {
    case REGISTER:
    case SIGNAL:
    case MODEL_ARTIFACT: {
        int32_t v = 0;
        if (!get_word(f, &v))
            return damaged("state value truncated");
        // The word has been consumed by now even if there is nowhere to put it, which keeps the
        // file position right.
        if (s->word_ptr())
            *s->word_ptr() = static_cast<uint32_t>(v);
        return 1;
    }
    case STRING_POINTER: return read_text_state(s, f);
    case BUS_CLIENT:
    case WATCH: return 1;
    case LONGWORD_ARRAY: return s->object() && s->object_as<Lw_array>()->rest_state(f);
    case WIDE_SIGNAL: return s->object_ptr() && static_cast<Data*>(s->object_ptr())->rest_state(f);
    case FIFO: return s->object() && s->object_as<Fifo>()->rest_state(f);
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
    case CAM: return s->object() && s->object_as<Array>()->rest_state(f);
    case BUS: return s->object() && s->object_as<Bus>()->rest_state(f);
    case DELAY_ELEMENT: return s->object() && s->object_as<Delay>()->rest_state(f);
    case STATISTIC: return s->object() && s->object_as<Statistic>()->rest_state(f);
    case USER_DEFINED_C_FUNCTION:
        if (s->object() && s->object()->imported())
            return 1;
        [[fallthrough]];
    // Microcode registers, structs, variables and macros end here as errors: read_user_record
    // creates those anew and does not read into an existing object.
    default: return sim_error("No matching case statement found State::rest_state()\n");
    }
}

// The relation, flags and width bytes of a record.
struct Record_head {
    uint8_t relation = 0;
    uint8_t flags = 0;
    uint8_t width = 0;
};

int read_record_head(FILE* f, Record_head* h)
{
    // The order of the three bytes is the one save_state_record writes.
    if (!get_byte(f, &h->relation) || !get_byte(f, &h->flags) || !get_byte(f, &h->width))
        return damaged("state record truncated");
    // No state of this system has a relation.
    if (h->relation != 0)
        return sim_error("Restore file incompatible with current simulation build.\n");
    return 1;
}

// ---- sections --------------------------------------------------------------------------

bool user_bus_client(const State* s)
{
    return s->type() == BUS_CLIENT && s->user_defined();
}

// Serves both the save file and the snapshot taken before a restore, so whatever is added here is
// covered by the rollback too. It leaves out the trace records, which save_all_state appends.
int write_body(FILE* f)
{
    int ok = save_top_record(f);
    ok &= save_restore_hooks.save_chips ? save_restore_hooks.save_chips(f) : put_word(f, 0);
    ok &= save_restore_hooks.save_meta_tags ? save_restore_hooks.save_meta_tags(f) : put_word(f, 0);

    // The count goes ahead of the records and the reader compares it with its own, so nothing may
    // add or remove a permanent state between this line and the end of the loop.
    ok &= put_word(f, saved_permanent_count());
    for (Name* n = name_list(); ok && n; n = n->next()) {
        const State* s = dynamic_cast<const State*>(n);
        if (s && saved_permanent(s))
            ok = fwrite_str(s->name(), f) && save_state_record(s, f);
    }

    // Struct types first: the variables of a type name them.
    // Objects of one name (a macro and a variable) stand newest first in the
    // list; written oldest first, the restore links them back in that order.
    std::vector<const State*> users;
    // The first pass collects the structs and the second everything else.
    for (int pass = 0; pass < 2; ++pass) {
        const size_t first = users.size();
        for (Name* n = name_list(); n; n = n->next()) {
            const State* s = dynamic_cast<const State*>(n);
            // Watches have a section of their own at the end of the body.
            if (!s || s->is_permanent() || s->type() == WATCH)
                continue;
            if ((pass == 0) == (s->type() == STRUCT))
                users.push_back(s);
        }
        // Reverses each run of neighbours with the same name. Newest first, a list of x (macro), x
        // (variable), y becomes x (variable), x (macro), y. Starting at the pass's first element
        // keeps a run from reaching back into the structs.
        for (size_t i = first; i < users.size();) {
            size_t j = i + 1;
            while (j < users.size() && std::strcmp(users[j]->name(), users[i]->name()) == 0)
                ++j;
            std::reverse(users.begin() + static_cast<std::ptrdiff_t>(i),
                         users.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    ok &= put_word(f, static_cast<int32_t>(users.size()));
    for (const State* s : users) {
        if (!ok)
            break;
        // Unlike a permanent record this one carries the kind, because the restore has no existing
        // state to learn it from.
        ok = fwrite_str(s->name(), f) && put_word(f, s->type()) && save_state_record(s, f);
    }

    if (save_restore_hooks.save_amba_queues) {
        ok &= save_restore_hooks.save_amba_queues(f);
    } else {
        // One zero, an empty queue, for each chip. No chip count is written with them; read_body
        // loops over its own.
        const int chips = kernel_hooks.chip_count ? kernel_hooks.chip_count() : 0;
        for (int i = 0; i < chips; ++i)
            ok &= put_word(f, 0);
    }
    ok &= put_word(f, 0);  // aggregate signals: none in this system
    ok &= save_restore_hooks.save_watches ? save_restore_hooks.save_watches(f) : put_word(f, 0);
    return ok;
}

// Deletes every user state but the bus clients of foreign models, which
// their models own and define again themselves. Returns the number kept.
int32_t delete_user_states()
{
    if (save_restore_hooks.delete_watches)
        save_restore_hooks.delete_watches();
    // Gathered first and deleted afterwards, as a deletion would break the links the walk is
    // following.
    std::vector<State*> doomed;
    int32_t kept = 0;
    for (Name* n = name_list(); n; n = n->next()) {
        State* s = dynamic_cast<State*>(n);
        if (!s || s->is_permanent())
            continue;
        if (user_bus_client(s))
            ++kept;
        else
            doomed.push_back(s);
    }
    // Deleting one script object may take others with it (a struct type's
    // members): only what is still registered is deleted.
    for (State* s : doomed) {
        bool alive = false;
        // Looks for the pointer in the registry without reading through it, since the object may
        // already be gone with another one.
        for (Name* n = name_list(); n; n = n->next())
            if (n == s) {
                alive = true;
                break;
            }
        if (alive)
            delete s;
    }
    return kept;
}

// Creates one user state from its record. It runs after delete_user_states, so a name already
// present belongs to a permanent state, a kept bus client or a record read earlier in this
// section.
int read_user_record(FILE* f)
{
    char name[max_state_name];
    int32_t kind = 0;
    Record_head h;
    if (!fread_str(name, f, sizeof name) || !get_word(f, &kind) || !read_record_head(f, &h))
        return 0;
    Name* existing = find_name(name);
    if (kind == BUS_CLIENT) {
        // A foreign model's client: kept across the restore, no payload.
        State* s = dynamic_cast<State*>(existing);
        // A missing client only warns: the record has no payload, so the file can be read on
        // without it.
        if (!s || !user_bus_client(s))
            sim_warning("User-defined bus client, \"%s\", does not exist; its record is "
                        "ignored.\n",
                        name);
        return 1;
    }
    if (!name[0])
        return sim_error("Restore file incompatible with current simulation build.\n");
    if (existing) {
        // A script may give a macro and a variable one name; two records of
        // one kind under one name, or a model state's name, are not ours.
        State* e = dynamic_cast<State*>(existing);
        // A macro and a variable named x are accepted one after the other; a second macro named x
        // is refused.
        if (!e || e->is_permanent() || e->type() == kind)
            return sim_error("Restore file incompatible with current simulation build.\n");
    }
    State* s = nullptr;
    switch (kind) {
    case UCODE_REGISTER: {
        // The register is read before its state is made, so a damaged record leaves no half-built
        // state behind.
        Ucode_reg* r = Ucode_reg::rest_state(f, nullptr);
        if (!r)
            return 0;
        s = new State(name, UCODE_REGISTER, h.width, r);
        r->attach_state(s);
        break;
    }
    case STRUCT:
    case USER_DEFINED_VARIABLE:
    case USER_DEFINED_C_FUNCTION:
    case MACRO:
        if (!save_restore_hooks.rest_user_object)
            return sim_error("No matching case statement found State::rest_state()\n");
        s = save_restore_hooks.rest_user_object(name, static_cast<STATE_TYPE>(kind), f);
        if (!s)
            return 0;
        // Confirms that the hook built what the record announced.
        if (std::strcmp(s->name(), name) != 0 || s->type() != kind || s->is_permanent())
            return sim_error("Restore file incompatible with current simulation build.\n");
        break;
    default: return sim_error("No matching case statement found State::rest_state()\n");
    }
    // The flags follow from how the state is made; a record whose flags
    // differ is not one this build wrote.
    if (h.flags != s->flags())
        return sim_error("Restore file incompatible with current simulation build.\n");
    return 1;
}

// How far a restore changed the model.
enum Body_stage { STAGE_NONE = 0, STAGE_MODEL = 1, STAGE_USERS = 2 };

// Everything of the frame but the trace section. 1 when read whole; *stage
// tells what was changed. With model_only the user section and what
// follows it are left alone (the rollback of a restore that never reached
// the user states).
int read_body(FILE* f, const char* file_name, const Src_pos* at, Body_stage* stage, bool model_only = false)
{
    *stage = STAGE_NONE;
    // Until the whole top record has been read and checked, the stage stays at none and a failure
    // needs no rollback.
    Top_record top;
    if (!read_top_record(f, &top))
        return 0;
    // The model must be as far along as the one that was saved; an uninitialized one could not
    // take the state of an initialized one.
    if ((top.initialized != 0) != sched->model_initialized) {
        report_at(at, "restore file, %s is not compatible with current simulation build.\n", file_name);
        return 0;
    }
    // A clock event that runs with period 0 reports an error and is not scheduled again. Without
    // pending events a zero is let through, as run_loop checks the periods before it schedules the
    // first events.
    if (!top.slots.empty() && (top.period[0] == 0 || top.period[1] == 0 || top.period[2] == 0))
        return damaged("clock period 0 with pending clock events");
    *stage = STAGE_MODEL;
    // The stage was raised before this call, so that a failure from here on is undone.
    apply_top_record(top);

    if (save_restore_hooks.rest_chips) {
        if (!save_restore_hooks.rest_chips(f))
            return 0;
    } else {
        int32_t w = 0;
        if (!get_word(f, &w))
            return damaged("chip records truncated");
        if (w != 0)
            return sim_error("Restore file incompatible with current simulation build.\n");
    }
    if (save_restore_hooks.rest_meta_tags) {
        if (!save_restore_hooks.rest_meta_tags(f))
            return 0;
    } else {
        int32_t w = 0;
        if (!get_word(f, &w))
            return damaged("meta-tag table truncated");
        if (w != 0)
            return sim_error("Restore file incompatible with current simulation build.\n");
    }

    // Permanent states: what the build has must be what the file holds,
    // before anything of the user's is touched.
    int32_t count = 0;
    if (!get_word(f, &count))
        return damaged("permanent section truncated");
    // With the counts equal, a state this build has and the file lacks cannot go unnoticed merely
    // because its name is never asked for.
    if (count != saved_permanent_count()) {
        report_at(at, "restore file, %s is not compatible with current simulation build.\n", file_name);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        char name[max_state_name];
        if (!fread_str(name, f, sizeof name))
            return 0;
        // Records are matched by name and not by position, so the order of the registry may differ
        // from that of the saving run.
        State* s = dynamic_cast<State*>(find_name(name));
        if (!s || !saved_permanent(s))
            return sim_error("state, \"%s\" does not exist in current simulation build...restore "
                             "aborted.\n",
                             name);
        if (!rest_state_record(s, f))
            return 0;
    }
    if (model_only)
        return 1;

    // User states: the model's set is replaced by the file's.
    for (Name* n = name_list(); n; n = n->next()) {
        // This check comes before the stage is raised to users: if it refuses, the user states are
        // untouched and the rollback can leave them so. Deleting a function that is executing
        // would pull its object from under the caller.
        State* s = dynamic_cast<State*>(n);
        if (s && s->type() == USER_DEFINED_C_FUNCTION && s->object() && s->object()->executing())
            return sim_error("A restore cannot run while function, \"%s\", is executing.\n", s->name());
    }
    *stage = STAGE_USERS;
    const int32_t kept = delete_user_states();
    // Whatever is still counted beyond the kept bus clients escaped the deletion and could clash
    // with the records about to be read.
    if (State::user_state_count() != kept)
        return sim_error("Bookkeeping error detected in rest_all_state.\n");
    if (kernel_hooks.delete_global_variables)
        kernel_hooks.delete_global_variables();
    int32_t users = 0;
    // A user record takes at least 11 bytes: 4 for the name, 4 for the kind and 3 for the head.
    if (!get_word(f, &users) || !count_fits(f, users, 11))
        return damaged("user section count");
    for (int32_t i = 0; i < users; ++i)
        if (!read_user_record(f))
            return 0;

    if (save_restore_hooks.rest_amba_queues) {
        if (!save_restore_hooks.rest_amba_queues(f))
            return 0;
    } else {
        // Reads back the zeros write_body puts down, one for each chip, so the two runs must have
        // the same number of chips to stay in step.
        const int chips = kernel_hooks.chip_count ? kernel_hooks.chip_count() : 0;
        for (int i = 0; i < chips; ++i) {
            int32_t w = 0;
            if (!get_word(f, &w))
                return damaged("AMBA request queues truncated");
            if (w != 0)
                return sim_error("Restore file incompatible with current simulation build.\n");
        }
    }
    int32_t aggregates = 0;
    if (!get_word(f, &aggregates))
        return damaged("aggregate count truncated");
    if (aggregates != 0)
        return sim_error("Restore file incompatible with current simulation build.\n");
    if (save_restore_hooks.rest_watches)
        return save_restore_hooks.rest_watches(f);
    int32_t watches = 0;
    if (!get_word(f, &watches))
        return damaged("watch section truncated");
    if (watches != 0)
        return sim_error("Restore file incompatible with current simulation build.\n");
    return 1;
}

// Tolerates a missing schedule, because a restore attempted without one also ends here.
void call_restore_callback()
{
    if (sched && sched->callbacks.restore)
        sched->callbacks.restore();
}

}  // namespace

// ---- public entries ----------------------------------------------------------------------

bool save_file_count_fits(FILE* f, int32_t count, int64_t min_record_bytes)
{
    return count_fits(f, count, min_record_bytes);
}

int save_file_damaged(const char* what)
{
    return damaged(what);
}

// Written ahead of the permanent section and compared with the file's count on restore.
int32_t saved_permanent_count()
{
    int32_t n = 0;
    for (Name* p = name_list(); p; p = p->next()) {
        const State* s = dynamic_cast<const State*>(p);
        if (s && saved_permanent(s))
            ++n;
    }
    return n;
}

// The sequence of writes is the file format that read_top_record expects. A failed write clears ok
// but does not stop the rest; the caller discards the file as a whole.
int save_top_record(FILE* f)
{
    const Schedule& s = *sched;
    int ok = 1;
    // Only 32 bits of the time are kept; save_all_state makes sure beforehand that this loses
    // nothing.
    const int32_t words[] = {static_cast<int32_t>(s.rand_state),
                             s.model_initialized ? 1 : 0,
                             static_cast<int32_t>(s.time_word),
                             static_cast<int32_t>(s.core_clk_period),
                             static_cast<int32_t>(s.fbus_clk_period),
                             static_cast<int32_t>(s.pci_clk_period),
                             static_cast<int32_t>(s.core_clk_cycle),
                             static_cast<int32_t>(s.fbus_clk_cycle),
                             static_cast<int32_t>(s.pci_clk_cycle),
                             static_cast<int32_t>(s.core_clk_offset),
                             static_cast<int32_t>(s.clk_offset_fbus),
                             static_cast<int32_t>(s.clk_offset_pci),
                             static_cast<int32_t>(s.shadow_compare_count),
                             s.signal_init_mode,
                             kernel_hooks.pci_message_number ? *kernel_hooks.pci_message_number : 0,
                             s.uc_ver_num,
                             s.gui_mode ? 1 : 0};
    for (int32_t w : words)
        ok &= put_word(f, w);
    // The prompt buffer holds 80 bytes with its terminator.
    std::string prompt = s.prompt.substr(0, max_prompt - 1);
    // The terminator is counted and written: an empty prompt gives length 1 and a single zero
    // byte.
    ok &= put_word(f, static_cast<int32_t>(prompt.size() + 1));
    ok &= std::fwrite(prompt.c_str(), 1, prompt.size() + 1, f) == prompt.size() + 1;

    const std::vector<Schedule::Pending_event> events = s.pending_events();
    // The pending events come as one flat list in time order; this notes where each new time
    // begins. Times 100, 100, 250 give the starts 0 and 2, hence slots of two events and one
    // event.
    std::vector<size_t> slot_starts;
    for (size_t i = 0; i < events.size(); ++i)
        if (i == 0 || events[i].time != events[i - 1].time)
            slot_starts.push_back(i);
    ok &= put_word(f, static_cast<int32_t>(slot_starts.size()));
    for (size_t k = 0; k < slot_starts.size(); ++k) {
        const size_t from = slot_starts[k];
        // The last slot has no following start and ends with the list.
        const size_t to = k + 1 < slot_starts.size() ? slot_starts[k + 1] : events.size();
        ok &= put_word(f, static_cast<int32_t>(events[from].time));
        ok &= put_word(f, static_cast<int32_t>(to - from));
        for (size_t i = from; i < to; ++i) {
            ok &= put_word(f, events[i].priority);
            ok &= put_word(f, static_cast<int32_t>(events[i].scheduled_at));
            ok &= put_word(f, events[i].event_num);
        }
    }
    for (int g = 0; g < 4; ++g)
        ok &= put_word(f, 0);  // reserved name groups
    for (const auto& list : s.domain_lists)
        ok &= write_name_list(f, list);
    ok &= write_name_list(f, s.pin_connections);
    // Stand for the two single names that read_top_record reads last.
    ok &= fwrite_str(nullptr, f);
    ok &= fwrite_str(nullptr, f);
    return ok;
}

// Reads the record to its end before applying it, so a result of 0 means the model is unchanged.
int rest_top_record(FILE* f)
{
    Top_record r;
    if (!read_top_record(f, &r))
        return 0;
    apply_top_record(r);
    return 1;
}

// Writes head and payload without the name, which the callers write first. Only the low byte of
// the width is kept, and the restore compares it cut down in the same way.
int save_state_record(const State* s, FILE* f)
{
    return put_byte(f, s->relation()) && put_byte(f, s->flags()) &&
           put_byte(f, static_cast<uint8_t>(s->width())) && save_payload(s, f);
}

// Compares the head before any payload is read, so a state whose shape differs keeps its value.
int rest_state_record(State* s, FILE* f)
{
    Record_head h;
    if (!read_record_head(f, &h))
        return 0;
    // Flags are properties of this build (a host's exclusion, the user's
    // ownership): a file never changes them, and one that disagrees is not
    // this build's.
    if (h.width != static_cast<uint8_t>(s->width()) || h.flags != s->flags())
        return sim_error("Restore file incompatible with current simulation build.\n");
    return rest_payload(s, f);
}

int save_all_state(const char* file_name, const Src_pos* at)
{
    if (!sched)
        return 0;
    if (!file_name)
        file_name = "";
    // Checked before the output is opened, so a refusal does not touch the file system.
    if (!time_fits_record()) {
        report_at(at,
                  "Simulation time beyond 4294967295 cannot be written to a save file; \"%s\" "
                  "not saved.\n",
                  file_name);
        return 0;
    }
    // Written aside and put in place whole: a full disk or a kill in the
    // middle leaves the save file that was there.
    platform::Output_file out;
    if (!open_output_file(out, file_name)) {
        report_at(at, "File, \"%s\", could not be opened.\n", file_name);
        return 0;
    }
    FILE* f = out.file();
    // The flag is 1 for a save and 0 for a restore. Here the call precedes the writing, while a
    // restore makes it after the model has been put in place.
    sched->call_external_save_restore(file_name, 1);
    int ok = write_body(f);
    // Comes last, matching read_saved_traces, which follows read_body in a restore.
    ok &= save_log_files(f);
    // Commit is tried only if all writes succeeded, and its own failure leads to the same discard
    // and report.
    if (!ok || !out.commit()) {
        out.discard();
        report_at(at, "Error writing save file, \"%s\"; it is not saved.\n", file_name);
        return 0;
    }
    return 1;
}

// Returns 1 only when the whole file was read. The restore callback runs on each way out, failed
// or not, so it tells that the attempt is over and not that it worked.
int restore_all_state(const char* file_name, const Src_pos* at)
{
    // Whatever happens below, the model's states may have changed.
    note_state_write();
    if (!file_name)
        file_name = "";
    if (!sched || !sched->model_initialized) {
        if (at && at->pos)
            sim_error_at(*at, "Model must be initialized before restoring state.\n");
        else
            sim_error("Model must be initialized before restoring state.\n");
        call_restore_callback();
        return 0;
    }
    FILE* f = open_file(file_name, "rb", nullptr, nullptr, 0, 0);
    if (!f) {
        report_at(at, "File, \"%s\", could not be opened.\n", file_name);
        call_restore_callback();
        return 0;
    }
    // The model as it stands, to be put back if the file fails part way.
    const uint64_t time_before = sched->time();
    // Taken with full 64-bit times, which the snapshot's record cannot hold.
    const std::vector<Schedule::Pending_event> events_before = sched->pending_events();
    FILE* snapshot = std::tmpfile();
    // The flush brings out write errors still hidden in the buffer, such as a full disk, while the
    // model is untouched and refusing costs nothing.
    if (!snapshot || !write_body(snapshot) || std::fflush(snapshot) != 0) {
        if (snapshot)
            std::fclose(snapshot);
        std::fclose(f);
        report_at(at, "Restore of \"%s\" refused: the current state could not be set aside.\n", file_name);
        call_restore_callback();
        return 0;
    }

    // Only collected here; trace files are neither closed nor opened until the restore is known to
    // have succeeded.
    std::vector<Saved_trace> traces;
    Body_stage stage = STAGE_NONE;
    int ok = read_body(f, file_name, at, &stage) && read_saved_traces(f, &traces);
    // Whatever follows the last section is not this build's save file.
    if (ok && std::fgetc(f) != EOF) {
        // The test above has already taken one byte, hence the 1: with 5 bytes too many, 4 are
        // left and 5 are reported.
        const int64_t extra = bytes_left(f) + 1;
        ok = sim_error("Restore file is damaged:  unexpected data after the end of the saved "
                       "state (%lld bytes).\n",
                       static_cast<long long>(extra));
    }
    std::fclose(f);
    // Stays true when the stage is none, since the model was then never changed and needs no
    // putting back.
    bool put_back = true;
    if (!ok && stage != STAGE_NONE) {
        // Errors of the failed restore stay counted.
        const uint32_t errors = sched->error_count;
        const uint32_t halt = sched->halt;
        std::rewind(snapshot);
        Body_stage undo = STAGE_NONE;
        // If the failure came before the user states were touched, only the model part is read
        // back; the user states were never deleted.
        put_back = read_body(snapshot, file_name, nullptr, &undo, stage == STAGE_MODEL);
        // The record holds 32-bit times; the model's own are put back whole.
        sched->clear_events();
        // From last to first for the same reason as in apply_top_record. The number is tested
        // first because get_event_ptr reports an error for a negative one.
        for (auto e = events_before.rbegin(); e != events_before.rend(); ++e)
            if (Event_fn fn = e->event_num >= 0 ? sched->get_event_ptr(e->event_num) : nullptr)
                sched->add_event_at(e->time, fn, e->priority, e->scheduled_at);
        sched->set_time(time_before);
        sched->error_count = errors;
        sched->halt = halt;
    }
    // The outcome is an error of its own, reported once the model (and so
    // the error settings) is back.
    if (!ok && put_back)
        report_at(at, "Restore of \"%s\" failed; the simulation state is as it was before.\n", file_name);
    else if (!ok)
        sim_error("PROGRAM ERROR:  the state before the restore of \"%s\" could not be put back.\n",
                  file_name);
    std::fclose(snapshot);

    if (ok) {
        // Traces open before the restore belong to the abandoned run and are closed even when the
        // file lists none.
        close_all_trace_files();
        const uint32_t now = sched->time_word;
        // Only a trace whose start time equals the restored time is opened again.
        for (const Saved_trace& t : traces)
            if (t.start_time == now && save_restore_hooks.reopen_trace)
                save_restore_hooks.reopen_trace(t.text.c_str());
        sched->call_external_save_restore(file_name, 0);
    }
    call_restore_callback();
    return ok;
}
