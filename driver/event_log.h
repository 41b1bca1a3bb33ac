// The driver's event log: entries with the error code, dump words, one
// insertion string and the statuses, formatted from the driver's message
// table. The daemon sends them to syslog; tests keep them in memory.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qnvdrv {

namespace log_code {
constexpr uint32_t started = 0x60073301;
constexpr uint32_t debug = 0x6007330C;
constexpr uint32_t map_failed = 0xE0073302;
constexpr uint32_t cookie_invalid = 0xE0073303;
constexpr uint32_t interrupt_failed = 0xE0073304;
constexpr uint32_t link_failed = 0xE0073305;
constexpr uint32_t linear_failed = 0xE0073306;
constexpr uint32_t registry_buffer = 0xE0073307;
constexpr uint32_t registry_update = 0xE0073308;
constexpr uint32_t assign_failed = 0xE0073309;
constexpr uint32_t reset_failed = 0xE007330A;
constexpr uint32_t restore_failed = 0xE007330B;
constexpr uint32_t start_failed = 0xE007330D;
constexpr uint32_t strange_value = 0xE007330F;
constexpr uint32_t bit_bucket_write = 0xE0073310;
}  // namespace log_code

struct Log_entry {
    uint32_t error_code = 0;
    uint8_t major = 0;
    std::vector<uint32_t> dump;
    std::string text;  // the insertion string
    uint32_t final_status = 0;
    uint32_t control_code = 0;
};

// The message of the table for an entry, %1 and %2 filled in (with its
// line break); "" for a code the table does not have.
std::string format_entry(const Log_entry& e, const std::string& source);

class Event_log {
public:
    virtual ~Event_log() = default;
    virtual void write(const Log_entry& e) = 0;
};

class Syslog_event_log : public Event_log {
public:
    Syslog_event_log();
    ~Syslog_event_log() override;
    void write(const Log_entry& e) override;
};

class Memory_event_log : public Event_log {
public:
    void write(const Log_entry& e) override;
    std::vector<Log_entry> entries() const;
    // Entries with this code and, when text is not empty, this insertion string.
    size_t count(uint32_t code, const std::string& text = "") const;
    void clear();

private:
    mutable std::mutex m_;
    std::vector<Log_entry> entries_;
};

}  // namespace qnvdrv
