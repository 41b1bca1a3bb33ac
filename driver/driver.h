// The board driver: finds the boards through the Hal, offers four channel
// devices per board, moves reads and writes through the shared-memory
// queues, serves the device controls and watches the boards' health.
// Callers (the in-process access and the daemon) hand it requests and get
// each back through its completion function.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/client/qnvcard.h"
#include "driver/event_log.h"
#include "driver/hal.h"
#include "driver/settings.h"

namespace qnvdrv {

// NT status values the driver uses beyond the public ones.
constexpr uint32_t status_success = QNVCARD_STATUS_SUCCESS;
constexpr uint32_t status_pending = 0x00000103u;
constexpr uint32_t status_buffer_overflow = QNVCARD_STATUS_BUFFER_OVERFLOW;
constexpr uint32_t status_device_off_line = QNVCARD_STATUS_DEVICE_OFF_LINE;
constexpr uint32_t status_device_busy = QNVCARD_STATUS_DEVICE_BUSY;
constexpr uint32_t status_invalid_parameter = QNVCARD_STATUS_INVALID_PARAMETER;
constexpr uint32_t status_invalid_device_request = QNVCARD_STATUS_INVALID_DEVICE_REQUEST;
constexpr uint32_t status_access_denied = QNVCARD_STATUS_ACCESS_DENIED;
constexpr uint32_t status_object_name_not_found = QNVCARD_STATUS_OBJECT_NAME_NOT_FOUND;
constexpr uint32_t status_insufficient_resources = QNVCARD_STATUS_INSUFFICIENT_RESOURCES;
constexpr uint32_t status_not_supported = QNVCARD_STATUS_NOT_SUPPORTED;
constexpr uint32_t status_cancelled = QNVCARD_STATUS_CANCELLED;
constexpr uint32_t status_invalid_buffer_size = QNVCARD_STATUS_INVALID_BUFFER_SIZE;

constexpr uint32_t board_online = 0x24800000u;
constexpr uint32_t board_offline = status_device_off_line;

// Who sends a request: the process (slots belong to it) and its user
// (the controls that reset a chip or write settings need the owner).
struct Client {
    int32_t pid = 0;
    uint32_t uid = 0;
};

enum class Major : uint8_t { create = 0, close = 2, read = 3, write = 4, device_control = 14, cleanup = 18 };

class Channel_device;
struct Board;
struct Request;

// One open handle of a channel device.
class File {
public:
    uint32_t board() const;
    uint32_t channel() const;
    const Client& client() const { return client_; }
    uint64_t id() const { return id_; }
    unsigned access() const { return access_; }

private:
    friend class Driver;
    Channel_device* device_ = nullptr;
    Client client_;
    uint64_t id_ = 0;
    unsigned access_ = 0;  // what the open asked for
    bool closed_ = false;
    // The board's chip-reset count this handle has been told of (see
    // Board::chip_resets).
    std::atomic<uint64_t> resets_told_{0};
};

using Completion = std::function<void(Request&)>;

struct Request {
    Major major = Major::read;
    std::shared_ptr<File> file;
    Client process;
    std::vector<uint8_t> buffer;  // write data in; read data and control output out
    uint32_t length = 0;          // read or write length; control input length
    uint32_t out_length = 0;      // control output length
    uint32_t code = 0;            // control code
    uint32_t information = 0;
    uint32_t status = 0;
    // Guarded by the driver's cancel lock.
    bool cancel = false;          // a cancel was asked for
    bool cancel_routine = false;  // the cancel routine is installed
    bool cancel_owned = false;    // a cancel took the routine: it completes the request
    Completion on_complete;
    std::atomic<bool> completed{false};
};

struct Driver_options {
    Hal* hal = nullptr;
    Settings* settings = nullptr;
    Event_log* log = nullptr;
    std::string registry_path = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qnvcard";
    uint32_t owner_uid = 0;  // besides root, who may reset chips and write settings
};

class Driver {
public:
    // Loads the driver: discovery, devices, boards. Null with *status set
    // when no board could be brought up.
    static std::unique_ptr<Driver> load(const Driver_options& options, uint32_t* status);
    ~Driver();  // unload
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Opens "QNVCARDbc" ("\\.\" and any case accepted) for QNVCARD_READ
    // and/or QNVCARD_WRITE.
    uint32_t open(const std::string& name, unsigned access, const Client& client, std::shared_ptr<File>& out);
    // Cancels the handle's pending reads and writes.
    void cleanup(const std::shared_ptr<File>& file);
    // Frees the slots this handle holds; the handle is dead afterwards.
    void close(const std::shared_ptr<File>& file);

    // Each returns the request; it may have completed already. done runs
    // exactly once, on whatever thread completes the request, with driver
    // locks held: it must only record the result and wake someone.
    std::shared_ptr<Request> read(const std::shared_ptr<File>& file, uint32_t length, Completion done);
    std::shared_ptr<Request> write(const std::shared_ptr<File>& file, std::vector<uint8_t> data,
                                   Completion done);
    std::shared_ptr<Request> device_control(const std::shared_ptr<File>& file, uint32_t code,
                                            std::vector<uint8_t> input, uint32_t out_length, Completion done);
    // Cancels a request (IoCancelIrp); false when it was past cancelling.
    bool cancel(const std::shared_ptr<Request>& r);

    size_t board_count() const { return boards_.size(); }
    std::vector<std::string> device_names() const;  // "\Device\QNVCARDbc"
    std::vector<std::string> link_names() const;    // "\DosDevices\QNVCARDbc"
    int debug_level() const { return debug_level_.load(); }
    bool debug_key() const { return debug_key_.load(); }
    uint32_t board_state(uint32_t board) const;

private:
    friend struct Board;
    explicit Driver(const Driver_options& o);

    // 23.101
    uint32_t create_card(Channel_device* dev, uint32_t bus, uint32_t slot, const uint8_t* config);
    uint32_t map_resources(Board& b);
    uint32_t update_card_registry_info(Board& b, bool write);
    uint32_t connect_interrupt(Board& b);
    void disconnect_interrupt(Board& b);
    void delete_card(Board& b);
    void unload();
    void put_log(uint32_t code, uint8_t major, std::vector<uint32_t> dump, const std::string& text,
                 uint32_t final_status = 0, uint32_t control = 0);
    void dispatch(const std::shared_ptr<Request>& r);
    uint32_t do_open(Channel_device& d, Request& r);
    void do_close(Channel_device& d, Request& r);
    void complete(Request& r, uint32_t status);
    void complete_unless_cancelled(const std::shared_ptr<Request>& r, uint32_t status);
    bool unset_cancel_routine(Request& r);

    // 23.102
    uint32_t rw_dispatch(Channel_device& d, const std::shared_ptr<Request>& r);
    void start_io(Channel_device& d, const std::shared_ptr<Request>& r);
    void service_rw_dpc(Board& b, const std::shared_ptr<Request>& r, int queue);
    void dpc_receive(Board& b, int q);
    void dpc_transmit(Board& b, int q);
    bool service_interrupt(Board& b);
    void interrupt_chip(Board& b);
    void user_abort_cancel(const std::shared_ptr<Request>& r);
    void cancel_device_irps(Channel_device& d, const File* file);
    void update_bit_buckets(Board& b);
    void queue_it_up(Board& b, const std::shared_ptr<Request>& r, int q);
    bool remove_from_list(Board& b, int q, const std::shared_ptr<Request>& r);
    // Takes a request being cancelled off a list; the board's lock is held.
    bool take_off_list_locked(Board& b, int q, const std::shared_ptr<Request>& r);
    bool list_empty(Board& b, int q);
    void clear_nt_waits(Board& b, int q);
    uint32_t read_nt_waiting_mask(Board& b);
    void write_nt_waiting_mask(Board& b, uint32_t mask);
    uint32_t read_chip_waiting_mask(Board& b);
    void make_buffer_empty(Board& b, int q);
    void board_thread(Board& b);
    void queue_dpc(Board& b);

    // 23.103
    uint32_t device_control_dispatch(Channel_device& d, Request& r);
    uint32_t reset_chip(Board& b, uint32_t value);
    uint32_t defibrilate(Board& b);
    bool cookie_is_valid(Board& b, bool inside_reinit = false);
    void eat_cookie(Board& b);
    void pulse_check(Board& b);
    void init_card_status(Board& b);
    void cancel_cards_irps(Board& b);
    void go_offline(Board& b);
    void start_pulse_timer(Board& b);
    bool privileged(const Request& r) const;

    Driver_options o_;
    std::mutex cancel_lock_;  // the system's cancel spin lock
    std::atomic<int> debug_level_{0};
    std::atomic<bool> debug_key_{false};
    std::atomic<uint64_t> next_file_id_{1};
    std::vector<std::unique_ptr<Board>> boards_;
    std::vector<std::unique_ptr<Channel_device>> devices_;
};

}  // namespace qnvdrv
