/*
 * Turns log entries into text and delivers or keeps them. The error code selects a template from a
 * fixed table, and the template's %1 and %2 markers are replaced by a source name and the entry's
 * own string. One log sends the result to syslog with the numeric fields appended. The other
 * stores the entries unformatted under a mutex, so that other threads can write while entries are
 * counted or copied out.
 */
#include "driver/event_log.h"

#include <syslog.h>

#include <cstdio>

namespace qnvdrv {

namespace {

struct Message {
    uint32_t code;
    const char* text;
};

const Message messages[] = {
    {log_code::started, "QNVCARD Driver Successfully Started, (%1): %2.\n"},
    {log_code::debug, "QNVCARD Debug Msg (%1): %2.\n"},
    {log_code::map_failed, "QNVCARD DriverEntry MmMapioSpace Failed, (%1): %2.\n"},
    {log_code::cookie_invalid, "QNVCARD Magic Cookie Invalid, (%1): %2.\n"},
    {log_code::interrupt_failed, "QNVCARD DriverEntry Cannot Connect Interrrupt (%1): %2.\n"},
    {log_code::link_failed, "QNVCARD DriverEntry Couldn't create the symbolic link (%1): %2.\n"},
    {log_code::linear_failed, "QNVCARD DriverEntry Failed to set Linear address (%1): %2.\n"},
    {log_code::registry_buffer, "QNVCARD DriverEntry Failed to allocate registry buffer (%1): %2.\n"},
    {log_code::registry_update, "QNVCARD DriverEntry Failed to update registry info (%1): %2.\n"},
    {log_code::assign_failed, "QNVCARD DriverEntry HAL Failed to assign slot resources (%1): %2.\n"},
    {log_code::reset_failed, "QNVCARD ResetQNV7700 failed to Reset QNV7700 PCI settings (%1): %2.\n"},
    {log_code::restore_failed, "QNVCARD ResetQNV7700 failed to Restore QNV7700 PCI settings (%1): %2.\n"},
    {log_code::start_failed, "QNVCARD Driver Failed To Start, (%1): %2.\n"},
    {log_code::strange_value, "QNVCARD Startio Found Strange Value in PCI space (%1): %2.\n"},
    {log_code::bit_bucket_write,
     "QNVCARD QNVCARDUpdateCardRegistryInfo failed to ZwSet of BitBucketMask (%1): %2.\n"},
};

}  // namespace

// Substitutes in a single pass over the template, so a "%1" inside the inserted text is not
// expanded again. With source "qnvcard" and text "x", "(%1): %2." becomes "(qnvcard): x.".
std::string format_entry(const Log_entry& e, const std::string& source)
{
    for (const Message& m : messages) {
        if (m.code != e.error_code)
            continue;
        std::string out;
        for (const char* p = m.text; *p; ++p) {
            // p[1] is read only when p[0] is '%', so at the end of the template it is at worst the
            // terminating zero.
            if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
                out += p[1] == '1' ? source : e.text;
                ++p;
            } else {
                out += *p;
            }
        }
        return out;
    }
    return "";
}

Syslog_event_log::Syslog_event_log()
{
    // openlog() keeps the pointer to the name, not a copy, so it has to be a string that outlives
    // the log, such as this literal.
    openlog("qnvcardd", LOG_PID, LOG_DAEMON);
}
Syslog_event_log::~Syslog_event_log()
{
    closelog();
}

// An entry whose code is not in the table is still logged, with empty text and its numbers. As for
// priority, 0xE0073302 >> 30 is 3 and gives LOG_ERR, while 0x60073301 >> 30 is 1 and gives
// LOG_INFO.
void Syslog_event_log::write(const Log_entry& e)
{
    std::string text = format_entry(e, "qnvcard");
    // The template's line break is removed because the numeric fields follow on the same line.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::string dump;
    for (uint32_t w : e.dump) {
        // A space, eight hex digits and the terminator take 10 bytes.
        char b[12];
        std::snprintf(b, sizeof b, " %08X", w);
        dump += b;
    }
    // The code's severity bits: 3 error, 1 informational.
    int priority = (e.error_code >> 30) == 3 ? LOG_ERR : LOG_INFO;
    syslog(priority, "%s [code %08X major %u status %08X control %08X dump%s]", text.c_str(), e.error_code,
           unsigned(e.major), e.final_status, e.control_code, dump.c_str());
}

void Memory_event_log::write(const Log_entry& e)
{
    std::lock_guard<std::mutex> lk(m_);
    entries_.push_back(e);
}

// Returns a copy made under the lock, so the caller can walk it while write() goes on adding
// entries.
std::vector<Log_entry> Memory_event_log::entries() const
{
    std::lock_guard<std::mutex> lk(m_);
    return entries_;
}

size_t Memory_event_log::count(uint32_t code, const std::string& text) const
{
    std::lock_guard<std::mutex> lk(m_);
    size_t n = 0;
    for (const auto& e : entries_)
        if (e.error_code == code && (text.empty() || e.text == text))
            ++n;
    return n;
}

void Memory_event_log::clear()
{
    std::lock_guard<std::mutex> lk(m_);
    entries_.clear();
}

}  // namespace qnvdrv
