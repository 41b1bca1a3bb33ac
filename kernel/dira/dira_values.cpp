// Interface entries that reach states through handles and names: values,
// array elements, FIFO entries, CAM data, statistics, buses and the states
// a host defines.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dira/dira.h"
#include "kernel/dira/dira_handles.h"
#include "kernel/dira/dira_services.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/state/bus.h"
#include "kernel/state/cam.h"
#include "kernel/state/data.h"
#include "kernel/state/fifo.h"
#include "kernel/state/statistics.h"

namespace {

// Heads of the fallback lists, indexed by domain 0 to 2. DIRA_add_bus pushes a new bus here when
// no board list is available for its domain.
Bus* interface_buses[3] = {nullptr, nullptr, nullptr};

// The registry also answers with names that are not states. The dynamic_cast turns those into
// null, so callers see "no such state" for a null name, an unknown name and a name of another kind
// alike.
State* state_named(const char* name)
{
    return name ? dynamic_cast<State*>(find_name(name)) : nullptr;
}

// The entry of a handle, reporting a bad one with the caller's own text
// (a stale handle silently in GUI mode).
Handle_entry* entry_or_report(DIRA_HANDLE h, const char* message)
{
    // Uses lookup rather than check_handle, because check_handle would print its own report
    // besides the caller's text.
    Handle_table* t = dira_handles();
    Handle_entry* e = t ? t->lookup(h) : nullptr;
    // A handle that was issued but has no entry is stale; one never issued is invalid. With 10
    // handles issued, a released handle 7 stays silent in GUI mode, while 10 or -1 is reported in
    // either mode. The test of t comes first, so sched is not read when there is no table.
    if (!e && !(t && t->issued(h) && sched->gui_mode))
        sim_error(message, h);
    return e;
}

// False once a pointer the host left out is reported with the caller's text.
bool pointers_given(bool given, const char* message)
{
    if (!given)
        sim_error("%s", message);
    return given;
}

// The entry when its state is a live object of the type; null once the
// caller's text has named the state.
Handle_entry* of_type(Handle_entry* e, STATE_TYPE type, const char* kind_message)
{
    // A null entry passes straight through without a second report, since the lookup that produced
    // it has already dealt with the bad handle. A state of the right type but without its object
    // counts as the wrong kind, so callers may use object_as on the result without testing it.
    if (e && (e->state->type() != type || !e->state->object())) {
        sim_error(kind_message, e->state->name());
        return nullptr;
    }
    return e;
}

// The FIFO behind a handle and its entry at a position; null when either
// is missing.
Data* fifo_entry(DIRA_HANDLE h, int position, const char* kind_message, Fifo** fifo)
{
    Handle_entry* e = of_type(dira_handles()->check_handle(h), FIFO, kind_message);
    if (!e)
        return nullptr;
    *fifo = e->state->object_as<Fifo>();
    // The status is dropped here on purpose of the callers: they ask is_valid_position themselves,
    // to tell a position without an entry from a missing FIFO.
    int status = 0;
    return (*fifo)->elem_ptr(position, &status);
}

// Unlike of_type, this gives null without a report when the state is of another type or has no
// object; only a bad handle is reported, by check_handle.
Statistic* statistic_of(DIRA_HANDLE h)
{
    Handle_entry* e = dira_handles()->check_handle(h);
    if (!e || e->state->type() != STATISTIC || !e->state->object())
        return nullptr;
    return e->state->object_as<Statistic>();
}

// True for an entry that stands for a whole array or FIFO, which has no single value to read or
// write.
bool has_no_element(const Handle_entry* e)
{
    return e->element == DIRA_ELEM_NO_ELEMENT;
}

// Host words into a FIFO entry: a ring slot (element >= 0) that holds an
// entry, or an entry counted from the oldest (element <= -3).
int write_fifo_element(State* s, int element, const uint32_t* words)
{
    auto* f = s->object_as<Fifo>();
    if (!f || !f->valid())
        return 0;
    // Runs before the slot is looked up, so that the lookup and the copy below work on the state
    // as the sync leaves it.
    s->sync_write();
    int status = 0;
    Data* d = nullptr;
    if (element >= 0) {
        if (element >= f->capacity())
            return 0;
        // array_elem takes its index by pointer, hence the local copy.
        int slot = element;
        d = f->array_elem(&slot, &status);
    } else if (element <= DIRA_ELEM_FIFO_FIRST) {
        // Undoes the encoding of positions: element -3 is position 0, the oldest entry, and -5 is
        // -3 - (-5) = 2, the third oldest. Elements -1 and -2 match neither branch, leave d null
        // and so fail below.
        int position = DIRA_ELEM_FIFO_FIRST - element;
        if (!f->is_valid_position(position))
            return 0;
        d = f->elem_ptr(position, &status);
    }
    if (!d || !status)
        return 0;
    // The copy takes whole words, so bits above the entry's width can come in with the host's last
    // word; a 40-bit entry takes two words, of which the upper 24 bits are not part of the value.
    // mask_to_width has to follow the copy. The host's buffer must hold word_count words.
    std::memcpy(d->raw_words(), words, sizeof(uint32_t) * static_cast<size_t>(d->word_count()));
    d->mask_to_width();
    return 1;
}

// The static list head on which a bus of the domain appears when it is initialised. Any number
// other than the first two domains selects the PCI head, so the caller must check the range
// beforehand.
Bus** collecting_head(int domain)
{
    switch (domain) {
    case Bus::CLK_FBOX: return &Bus::bus_list_fbox_clk;
    case Bus::CLK_FBUS: return &Bus::bus_list_fbus_clk;
    default: return &Bus::bus_list_pci_clk;
    }
}

// Chains the two checks: a bad handle is reported with the first text, a state that is no live bus
// with the second. Null means the report, where one is due, has been made.
Bus* bus_of(DIRA_HANDLE h, const char* invalid_message, const char* kind_message)
{
    Handle_entry* e = of_type(entry_or_report(h, invalid_message), BUS, kind_message);
    return e ? e->state->object_as<Bus>() : nullptr;
}

// A state whose value is the one word it points to, read as State::read
// reads it.
bool is_plain_word(const State* s)
{
    const STATE_TYPE t = s->type();
    return (t == REGISTER || t == SIGNAL || t == MODEL_ARTIFACT) && s->word_ptr();
}

// The value behind a handle's entry for DIRA_get_state_value and its
// batched form (caller: the entry named in the message), under the
// caller's lock.
int read_entry_value(const Handle_entry* e, uint32_t* words, const char* caller)
{
    State* s = e->state;
    // Only a whole-array handle is refused here with a report. Other elements go on to
    // dira_read_element, whose 1, -1 (data not valid) or 0 becomes the result.
    if ((s->is_arrayed() || s->type() == FIFO) && has_no_element(e)) {
        sim_error("Cannot get state value of a handle of array, \"%s\" without an array index in %s()\n",
                  s->name(), caller);
        return 0;
    }
    return dira_read_element(s, e->element, words);
}

}  // namespace

Bus* dira_interface_buses(int domain)
{
    return domain >= 0 && domain < 3 ? interface_buses[domain] : nullptr;
}

extern "C" {

// ---- values ------------------------------------------------------------------------

int DIRA_get_state_value(DIRA_HANDLE handle, uint32_t* words)
{
    // The lock is tested first, so without a top object the call returns 0 and reports nothing,
    // not even a null pointer. The destructor releases the lock on every return path.
    Dira_lock lock;
    if (!lock || !pointers_given(words != nullptr, "NULL pointer passed to DIRA_get_state_value()\n"))
        return 0;
    const Handle_entry* e = dira_handles()->check_handle(handle);
    return e ? read_entry_value(e, words, "DIRA_get_state_value") : 0;
}

// Reads count handles under one lock and returns how many gave a valid value. For a signal holding
// 7, a bad handle and a FIFO position without valid data, values becomes 7, 0, 0, results becomes
// 1, 0, -1, and the return is 1. A failing handle does not stop the loop. results may be null;
// handles and values may be null only when count is 0.
int DIRA_get_state_values(const DIRA_HANDLE* handles, int count, uint32_t* values, int* results)
{
    Dira_lock lock;
    if (!lock || count < 0 ||
        !pointers_given(count == 0 || (handles && values),
                        "NULL pointer passed to DIRA_get_state_values()\n"))
        return 0;
    // A host reads narrow states every cycle: one word on the stack; a
    // wider state is read whole into a buffer kept for the next time.
    static thread_local std::vector<uint32_t> wide;
    // Nothing runs while the lock is held: a unit's hook, once it has
    // brought its states up to date for this read, has nothing more to do
    // for the next state it owns (a set lists an engine's states together).
    const State_hook* synced = nullptr;
    int read = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t word[1] = {0};
        uint32_t* words = word;
        int r = 0;
        if (const Handle_entry* e = dira_handles()->check_handle(handles[i])) {
            const State* s = e->state;
            // The short path skips the general read for one-word states. The element must be the
            // whole state; any other element goes through read_entry_value, which can refuse it.
            if (is_plain_word(s) && e->element == DIRA_ELEM_WHOLE) {
                // Compares with the previous short-path state only, so two units whose states
                // alternate in the list are synced at each change. A state without a hook equals
                // the initial null and is read directly.
                if (s->hook() != synced) {
                    s->sync_read();
                    synced = s->hook();
                }
                values[i] = *s->word_ptr();
                if (results)
                    results[i] = 1;
                ++read;
                continue;
            }
            if (const int n = dira_value_words(s); n > 1) {
                // Zeroes the buffer and may move it, so the data pointer is taken again after each
                // assign. Being thread_local, it keeps its capacity between calls.
                wide.assign(static_cast<size_t>(n), 0u);
                words = wide.data();
            }
            r = read_entry_value(e, words, "DIRA_get_state_values");
        }
        // Only the first word of a wide state is delivered, since values has one slot per handle.
        // Data that is not valid gives 0 here, and only results tells it from a real 0.
        values[i] = r == 1 ? words[0] : 0u;
        if (results)
            results[i] = r;
        read += r == 1;
    }
    return read;
}

// Writes through the handle's own element. The type decides how much of words is read: a wide
// signal, array element or FIFO entry may take several words, while the default case reads just
// the first.
int DIRA_set_state_value(DIRA_HANDLE handle, const uint32_t* words)
{
    Dira_lock lock;
    if (!lock || !pointers_given(words != nullptr, "NULL pointer passed to DIRA_set_state_value()\n"))
        return 0;
    Handle_entry* e = dira_handles()->check_handle(handle);
    if (!e)
        return 0;
    State* s = e->state;
    switch (s->type()) {
    case WIDE_SIGNAL: return s->write(words, 0) ? 1 : 0;
    case FIFO:
    case ARRAY:
    case MEMORY:
    case CONTROL_STORE:
        // A handle of the whole array names no element to write, so it is refused before the
        // element code could reach write or write_fifo_element as an index.
        if (has_no_element(e)) {
            sim_error("Handle, %d, addresses array \"%s\" without an array index in "
                      "DIRA_set_state_value()\n",
                      handle, s->name());
            return 0;
        }
        // A FIFO goes to its own writer because its element may be a ring slot or a position from
        // the oldest entry; the other three types take the element as a plain index.
        if (s->type() == FIFO)
            return write_fifo_element(s, e->element, words);
        return s->write(words, e->element) ? 1 : 0;
    default: return s->write_int(static_cast<int32_t>(words[0])) ? 1 : 0;
    }
}

// Takes the element from the call and ignores the one the handle was made for, so one handle of an
// array serves all its elements.
int DIRA_get_array_state_value(DIRA_HANDLE handle, int element, uint32_t* words)
{
    Dira_lock lock;
    if (!lock || !pointers_given(words != nullptr, "NULL pointer passed to DIRA_get_array_state_value()\n"))
        return 0;
    Handle_entry* e = entry_or_report(handle, "DIRA_get_array_state_value(): Invalid state handle 0x%x\n");
    if (!e)
        return 0;
    State* s = e->state;
    // Negative numbers are refused for a FIFO, because dira_read_element would take -3 and below
    // as positions from the oldest entry. Here the element is a ring slot.
    if (s->type() == FIFO)
        return element >= 0 ? dira_read_element(s, element, words) : 0;
    if (!s->is_arrayed()) {
        // Nothing to read: the state has no elements.
        sim_error("\"%s\" is not an arrayed state in DIRA_get_array_state_value()\n", s->name());
        return 0;
    }
    return dira_read_element(s, element, words);
}

// The counterpart of DIRA_get_array_state_value: the element comes from the call, not from the
// handle.
int DIRA_set_array_state_value(DIRA_HANDLE handle, int element, const uint32_t* words)
{
    Dira_lock lock;
    if (!lock || !pointers_given(words != nullptr, "NULL pointer passed to DIRA_set_array_state_value()\n"))
        return 0;
    Handle_entry* e = entry_or_report(handle, "DIRA_set_array_state_value(): Invalid state handle 0x%x\n");
    if (!e)
        return 0;
    State* s = e->state;
    if (s->type() == FIFO) {
        if (element >= 0 && write_fifo_element(s, element, words))
            return 1;
    } else if (s->is_arrayed() && s->write(words, element)) {
        return 1;
    }
    // Reached by a state without elements and also by a FIFO or array whose write failed, for
    // instance for a slot beyond the FIFO's capacity.
    sim_error("\"%s\" is not an arrayed state in DIRA_set_array_state_value()\n", s->name());
    return 0;
}

// ---- FIFOs ----------------------------------------------------------------------------

int DIRA_get_fifo_fullness(DIRA_HANDLE handle, int* entries_in_use, int* capacity)
{
    Dira_lock lock;
    if (!lock || !pointers_given(entries_in_use != nullptr && capacity != nullptr,
                                 "NULL pointer passed to DIRA_get_fifo_fullness()\n"))
        return 0;
    Handle_entry* e = of_type(dira_handles()->check_handle(handle), FIFO,
                              "Non-fifo state, %s, referenced in DIRA_get_fifo_fullness.\n");
    if (!e)
        return 0;
    const auto* f = e->state->object_as<Fifo>();
    *entries_in_use = f->count();
    *capacity = f->capacity();
    return 1;
}

int DIRA_get_fifo_state_value(DIRA_HANDLE handle, int position, uint32_t* words)
{
    Dira_lock lock;
    if (!lock || !pointers_given(words != nullptr, "NULL pointer passed to DIRA_get_fifo_state_value()\n"))
        return 0;
    Fifo* f = nullptr;
    Data* d =
        fifo_entry(handle, position, "Non-fifo state, %s, referenced in DIRA_get_fifo_state_value.\n", &f);
    if (!d)
        return 0;
    // An element can exist in the ring while the position holds no valid entry. That case gives -1
    // and leaves words untouched, unlike the 0 for a bad handle or missing element.
    if (!f->is_valid_position(position))
        return -1;
    std::memcpy(words, d->raw_words(), sizeof(uint32_t) * static_cast<size_t>(d->word_count()));
    return 1;
}

int DIRA_set_fifo_state_value(DIRA_HANDLE handle, int position, const uint32_t* words)
{
    Dira_lock lock;
    if (!lock || !pointers_given(words != nullptr, "NULL pointer passed to DIRA_set_fifo_state_value()\n"))
        return 0;
    Fifo* f = nullptr;
    Data* d =
        fifo_entry(handle, position, "Non-fifo state, %s, referenced in DIRA_set_fifo_state_value.\n", &f);
    if (!d)
        return 0;
    std::memcpy(d->raw_words(), words, sizeof(uint32_t) * static_cast<size_t>(d->word_count()));
    d->mask_to_width();
    return f->is_valid_position(position) ? 1 : 0;
}

// ---- CAM and statistics ---------------------------------------------------------------

int DIRA_get_cam_data(DIRA_HANDLE handle, int entry, uint32_t* words, int word_capacity, int* width)
{
    Dira_lock lock;
    if (!lock ||
        !pointers_given(words != nullptr && width != nullptr, "NULL pointer passed to DIRA_get_cam_data()\n"))
        return 0;
    Handle_entry* e = of_type(dira_handles()->check_handle(handle), CAM,
                              "Non-CAM state, %s, referenced in DIRA_get_cam_data.\n");
    if (!e)
        return 0;
    // The index range is checked before read_entry, which may still refuse the entry; both cases
    // return 0 and leave the host's width and words unchanged.
    auto* cam = e->state->object_as<Cam>();
    Data* value = nullptr;
    if (entry < 0 || entry >= cam->size() || !cam->read_entry(entry, &value))
        return 0;
    // The entry was read but carries no data: success with width 0, and words is left as it was.
    // Otherwise the width is stored before the capacity test, so after a -1 the host can size its
    // buffer from it and ask again. A 70-bit value needs 3 words.
    if (!value) {
        *width = 0;
        return 1;
    }
    *width = value->width();
    // The host cannot know the data's width before it asks.
    if (value->word_count() > word_capacity)
        return -1;
    std::memcpy(words, value->raw_words(), sizeof(uint32_t) * static_cast<size_t>(value->word_count()));
    return 1;
}

int DIRA_get_stat_characteristic(DIRA_HANDLE handle, DIRA_STAT_CHARACTERISTIC* record)
{
    // The collector fills the host's record directly, so a change to either layout must stop the
    // build rather than write past the record.
    static_assert(sizeof(DIRA_STAT_CHARACTERISTIC) == STAT_CHARACTERISTICS_SIZE,
                  "the host's record and the collector's layout differ");
    Dira_lock lock;
    if (!lock)
        return 0;
    Statistic* st = statistic_of(handle);
    return st ? st->dump_characteristics(record) : 0;
}

int DIRA_get_stat_bucket_data(DIRA_HANDLE handle, int bucket, int32_t* count, char* name, int name_size)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    const Statistic* st = statistic_of(handle);
    // The bucket index is checked here, before it is used for both the count and the name.
    if (!st || bucket < 0 || bucket >= st->bucket_count())
        return 0;
    if (count)
        *count = st->bucket(bucket);
    // Both outputs are optional. The count is stored first, so a -1 for a name that was cut still
    // leaves a usable count.
    if (name && !dira_copy_text(name, name_size, st->bucket_name(bucket)))
        return -1;
    return 1;
}

// ---- buses -------------------------------------------------------------------------------

int DIRA_add_bus(const char* bus_name, int domain, int width)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    // An existing bus of that name gives -1, which a host can treat as "already there"; a state of
    // any other type gives 0.
    if (State* s = state_named(bus_name))
        return s->type() == BUS ? -1 : 0;
    if (domain < 0 || domain > 2) {
        sim_error("Unsupported clock type %d", domain);
        return 0;
    }
    Bus** head = collecting_head(domain);
    // The collecting head must be empty, because it is reset to null after init; a bus already
    // linked there would drop off its list.
    if (*head) {
        static const char* const busy[3] = {"Bus::bus_list_fbox_clk is unexpectedly non-NULL\n",
                                            "Bus::bus_list_fbus_clk is unexpectedly non-NULL\n",
                                            "Bus::bus_list_pci_clk is unexpectedly non-NULL\n"};
        sim_error("%s", busy[domain]);
        return 0;
    }
    auto* bus = new Bus;
    // A failed init may have left the bus on the collecting head, so the head is cleared before
    // the delete and cannot point at freed memory.
    if (!bus->init(bus_name, domain, width)) {
        *head = nullptr;
        delete bus;
        return 0;
    }
    // From the collecting head onto the board's list of the domain.
    *head = nullptr;
    Bus** list = dira_services.board_bus_list ? dira_services.board_bus_list(domain) : nullptr;
    if (!list)
        list = &interface_buses[domain];
    // Pushed at the front of the list. This overwrites the link, which is why the bus has to be
    // off the collecting head first.
    bus->next = *list;
    *list = bus;
    return 1;
}

int DIRA_add_bus_client(const char* bus_name, const char* client_name)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    // Clients are accepted only until the model is initialised; later calls are refused before any
    // name is looked up.
    if (sched->model_initialized) {
        sim_error("The routine DIRA_add_bus_client must be called from "
                  "\"foreign_model_initialize()\".\n");
        return 0;
    }
    State* s = state_named(bus_name);
    if (!s) {
        sim_error("The state element, \"%s\" was not found in DIRA_add_bus_client()\n",
                  bus_name ? bus_name : "");
        return 0;
    }
    if (s->type() != BUS) {
        sim_error("\"%s\" is not a valid BUS state, in DIRA_add_bus_client()\n", bus_name);
        return 0;
    }
    // A missing client name is reported with the same text as a duplicate, with an empty name in
    // the message.
    if (!client_name || state_named(client_name)) {
        sim_error("The bus client name, \"%s\" was previously defined.\n", client_name ? client_name : "");
        return 0;
    }
    // A model's client: it lives as long as its bus and survives sim_reset,
    // since a foreign model cannot add it again after initialisation.
    auto* client = new Bus_client;
    // After a successful init nothing here keeps the pointer, and the client is not freed by this
    // function; only a failed one is deleted.
    if (!client->init(client_name, bus_name, 0)) {
        delete client;
        return 0;
    }
    return 1;
}

int DIRA_set_bus_validity_checks(const char* bus_name, int32_t min_warning, int32_t min_error,
                                 int32_t max_warning, int32_t max_limit)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    State* s = state_named(bus_name);
    if (!s) {
        sim_error("The state element, \"%s\" was not found in DIRA_set_bus_validity_checks()\n",
                  bus_name ? bus_name : "");
        return 0;
    }
    if (s->type() != BUS || !s->object()) {
        sim_error("\"%s\" is not a valid BUS state, in DIRA_set_bus_validity_checks()\n", bus_name);
        return 0;
    }
    s->object_as<Bus>()->set_validity_checks(min_warning, min_error, max_warning, max_limit);
    return 1;
}

// Returns the handle of the single driving client when the host has one for it, -2 for a deposited
// value, and -1 otherwise. As -1 also covers a bad handle, no driver, several drivers and a driver
// without a handle, the count and names tell these last cases apart. Both outputs may be null.
int DIRA_client_driving_bus(DIRA_HANDLE handle, int* count, char* names, int names_size)
{
    Dira_lock lock;
    if (!lock)
        return -1;
    Bus* bus = bus_of(handle, "Invalid DIRA_HANDLE detected in DIRA_client_driving_bus()\n",
                      "State, %s, must be of bus type in DIRA_client_driving_bus()\n");
    if (!bus)
        return -1;
    // A driver_count of -1 marks a bus driven by no client. It is tested first, so the marker is
    // never handed out as a count; the host gets 1 and a fixed name instead.
    if (bus->driver_count == -1) {
        if (count)
            *count = 1;
        dira_copy_text(names, names_size, "model magic");
        return -2;
    }
    std::string text;
    Bus_client* only = nullptr;
    int p = 0;
    for (Bus_client* c = bus->first_client(); c; c = c->next, ++p) {
        // Bit p of the mask stands for the p-th client in list order: a mask of 5 names the first
        // and third, joined by a comma. The modulo keeps the shift below 32, where a larger one
        // would be undefined.
        if (!(bus->driver_mask & (1u << (p % 32))))
            continue;
        if (!text.empty())
            text += ",";
        text += c->name();
        only = c;
    }
    if (count)
        *count = bus->driver_count;
    dira_copy_text(names, names_size, text.c_str());
    // only holds the last client matched in the loop, so it means "the driver" just when the count
    // is 1.
    if (bus->driver_count == 1 && only && only->state())
        return dira_handles()->find_handle(only->state());
    return -1;
}

int DIRA_deposit_bus_data(DIRA_HANDLE handle, uint32_t value)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    Bus* bus = bus_of(handle, "Invalid DIRA_HANDLE detected in DIRA_deposit_bus_data()\n",
                      "State, %s, must be of bus type in DIRA_deposit_bus_data()\n");
    // The result of the deposit is passed on as it is; 0 also stands for a bad handle or a state
    // that is no bus.
    return bus ? bus->magic_deposit(value) : 0;
}

int DIRA_bus_data_validity(DIRA_HANDLE handle, int* valid)
{
    Dira_lock lock;
    if (!lock || !pointers_given(valid != nullptr, "NULL pointer passed to DIRA_bus_data_validity()\n"))
        return 0;
    Bus* bus = bus_of(handle, "Invalid DIRA_HANDLE detected in DIRA_bus_data_validity()\n",
                      "State, %s, must be of bus type in DIRA_bus_data_validity()\n");
    if (!bus)
        return 0;
    *valid = bus->valid() ? 1 : 0;
    return 1;
}

int DIRA_bus_client_data_validity(DIRA_HANDLE handle, int* valid)
{
    Dira_lock lock;
    if (!lock ||
        !pointers_given(valid != nullptr, "NULL pointer passed to DIRA_bus_client_data_validity()\n"))
        return 0;
    Handle_entry* e =
        of_type(entry_or_report(handle, "Invalid DIRA_HANDLE detected in DIRA_bus_client_data_validity()\n"),
                BUS_CLIENT, "State, %s, must be of bus client type in DIRA_bus_client_data_validity()\n");
    if (!e)
        return 0;
    *valid = e->state->object_as<Bus_client>()->bus_valid() ? 1 : 0;
    return 1;
}

// ---- states defined by the host -------------------------------------------------------------

int DIRA_import_state(const char* name, uint32_t* word, int excluded)
{
    Dira_lock lock;
    if (!lock || !name)
        return 0;
    // Checked before the state is built, since the constructor takes the name. A null name fails
    // silently above, a duplicate or a null word with a report.
    if (state_named(name)) {
        sim_error("State name, \"%s\", could not be imported because it already exists.\n", name);
        return 0;
    }
    if (!pointers_given(word != nullptr, "NULL pointer passed to DIRA_import_state()\n"))
        return 0;
    // Permanent: it lives until the process ends, like the host's word.
    auto* s = new State(name, SIGNAL, 32, static_cast<void*>(word));
    // Adds the flag to those the constructor set instead of replacing them.
    if (excluded)
        s->set_flags(s->flags() | State::EXCLUDED);
    return 1;
}

}  // extern "C"
