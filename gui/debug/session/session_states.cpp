/*
 * Adapts the simulator interface to the narrower ones used by the history collectors, the device
 * simulation and the statistics. A state is looked up by name, checked against the width limit and
 * then read through its handle into a fixed local buffer. Those reads don't check the width again,
 * so they rely on handles that came from the GetHandle or get_handle methods here. The value -1
 * stands for a state that can't be read.
 */
#include "gui/debug/session/session_states.h"

#include <algorithm>
#include <cstring>

namespace {

// Whether a state's value fits the reads' buffers.
bool Fits(CDiraInterface& target, int handle)
{
    // The limit is 64 words of 32 bits, so 2048 bits pass and 2049 do not. A state whose
    // information can't be had counts as not fitting.
    int width = 0, elements = 0;
    return target.get_state_info(handle, nullptr, 0, &width, &elements) && width >= 0 &&
           width <= CDiraHistoryStates::kMaxWords * 32;
}

}  // namespace

int CDiraHistoryStates::GetHandle(const std::string& name)
{
    const int handle = target_.get_handle(name.c_str(), -1);
    if (handle == -1 || Fits(target_, handle))
        return handle;
    // The simulator has already issued this handle. It is given back here because the caller sees
    // only -1 and has nothing to release.
    target_.delete_handle(handle);
    return -1;
}

bool CDiraHistoryStates::GetValue(int handle, uint32_t& value)
{
    // A state the simulator lacks has no handle: nothing to ask it.
    if (handle == -1)
        return false;
    uint32_t words[kMaxWords];
    if (target_.get_state_value(handle, words) != 1)
        return false;
    value = words[0];
    return true;
}

void CDiraHistoryStates::GetValues(const int* handles, int count, uint32_t* values)
{
    // Without a simulator nothing is read: every value is 0.
    if (count > 0 && target_.get_state_values(handles, count, values, nullptr) == 0)
        std::fill(values, values + count, 0u);
}

void CDiraHistoryStates::DeleteHandle(int handle)
{
    if (handle != -1)
        target_.delete_handle(handle);
}

bool CDiraHistoryStates::GetFifoFullness(int handle, int& count, int& capacity)
{
    if (handle == -1)
        return false;
    return target_.get_fifo_fullness(handle, &count, &capacity);
}

bool CDiraHistoryStates::GetFifoEntry(int handle, int position, uint32_t* words)
{
    if (handle == -1)
        return false;
    // The buffer has room for the widest state GetHandle lets through. It starts as zeros, so
    // words that the simulator leaves unwritten come out as 0.
    uint32_t entry[kMaxWords] = {};
    if (target_.get_fifo_state_value(handle, position, entry) != 1)
        return false;
    // Four words are copied whatever the state's width, so the caller's array must hold four.
    for (int i = 0; i < 4; ++i)
        words[i] = entry[i];
    return true;
}

bool CDiraHistoryStates::GetMetaTag(const uint32_t* packet, uint32_t* record)
{
    return target_.get_meta_tag(packet, record);
}

int CDiraHistoryStates::GetArrayElement(int handle, int element, uint32_t* words)
{
    if (handle == -1)
        return 0;
    uint32_t value[kMaxWords] = {};
    const int r = target_.get_array_state_value(handle, element, value);
    if (r == 1)
        for (int i = 0; i < 4; ++i)
            words[i] = value[i];
    // Reduces the simulator's answer to 1 for a read, -1 for a negative result and 0 for the rest.
    // The caller's words change only with 1.
    return r == 1 ? 1 : r < 0 ? -1 : 0;
}

bool CDiraHistoryStates::GetCamData(int handle, int entry, uint32_t* words)
{
    if (handle == -1)
        return false;
    // A packet of four words at most; a wider entry is refused by the
    // simulator rather than copied.
    int width = 0;
    return target_.get_cam_data(handle, entry, words, 4, &width);
}

bool CDiraHistoryStates::GetElementCount(int handle, int& count)
{
    if (handle == -1)
        return false;
    int width = 0;
    return target_.get_state_info(handle, nullptr, 0, &width, &count);
}

bool CDiraHistoryStates::DecomposeRefPacket(const uint32_t* packet, uint32_t* record, int unit)
{
    return target_.decompose_ref_packet(packet, record, unit);
}

int CDiraQzBusAccess::get_handle(const char* name, int element)
{
    const int handle = target_.get_handle(name, element);
    if (handle == -1 || Fits(target_, handle))
        return handle;
    target_.delete_handle(handle);
    return -1;
}

bool CDiraQzBusAccess::get_state_value(int handle, uint32_t& value)
{
    uint32_t words[CDiraHistoryStates::kMaxWords];
    if (target_.get_state_value(handle, words) != 1)
        return false;
    value = words[0];
    return true;
}

bool CDiraQzBusAccess::set_state_value(int handle, uint32_t value)
{
    // The value travels in a two-word array with the second word 0, since the simulator is given a
    // pointer and not a single number.
    const uint32_t words[2] = {value, 0};
    return target_.set_state_value(handle, words);
}

void CDiraQzBusAccess::delete_handle(int handle)
{
    target_.delete_handle(handle);
}

bool CDiraQzBusAccess::add_bus_client(const char* bus, const char* client)
{
    return target_.add_bus_client(bus, client);
}

bool CDiraStatisticReader::GetCharacteristic(int handle, DIRA_STAT_CHARACTERISTIC& record)
{
    return target_.get_stat_characteristic(handle, &record);
}

bool CDiraStatisticReader::GetBucket(int handle, int bucket, int32_t& count, std::string* name)
{
    char text[300] = {};
    // Without a name wanted, a null buffer of size 0 is passed and only the count is fetched.
    if (!target_.get_stat_bucket_data(handle, bucket, &count, name ? text : nullptr, name ? sizeof text : 0))
        return false;
    if (name)
        *name = std::string(text, strnlen(text, sizeof text));
    return true;
}
