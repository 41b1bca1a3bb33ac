// Driver entry, card discovery, the board record, the channel devices, open
// and close, the dispatch frame, the registry and unload; and the board's
// completion thread, which takes the card's interrupts, runs the queued
// service passes and the pulse check.
#include "driver/driver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "driver/board.h"
#include "driver/card_model.h"

namespace qnvdrv {

namespace {

// Assembles the value byte by byte, so the result does not depend on the host's byte order or on p
// being aligned. Bytes 78 56 34 12 give 0x12345678. The caller must have four readable bytes at p.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of le32: the lowest byte goes first, so 0x12345678 is stored as 78 56 34 12.
void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The register window is mapped far enough to reach the doorbell.
constexpr uint32_t register_map_length = 0x64;
// A PCI bus number is eight bits wide, so this bounds the discovery scan even if the Hal never
// reports a missing bus.
constexpr uint32_t max_buses = 256;

// Works on its own copy, so the caller's string stays as it was. The cast to unsigned char matters
// because toupper is undefined for negative char values.
std::string upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Both accessors read through device_, which Driver::open sets before the handle is used; a
// default-made File has none to read.
uint32_t File::board() const
{
    return device_->board_number;
}
uint32_t File::channel() const
{
    return device_->channel;
}

Driver::Driver(const Driver_options& o) : o_(o) {}

// Also runs when load gives up and drops the half-built driver, so unload has to cope with having
// no boards, and with having no Hal.
Driver::~Driver()
{
    unload();
}

// Builds one entry and hands it to the event log. Logging is optional: with no log in the options
// every call returns at once, so callers need not check.
void Driver::put_log(uint32_t code, uint8_t major, std::vector<uint32_t> dump, const std::string& text,
                     uint32_t final_status, uint32_t control)
{
    if (!o_.log)
        return;
    Log_entry e;
    e.error_code = code;
    e.major = major;
    e.dump = std::move(dump);
    e.text = text;
    e.final_status = final_status;
    e.control_code = control;
    o_.log->write(e);
}

// ---------------------------------------------------------------- entry

std::unique_ptr<Driver> Driver::load(const Driver_options& options, uint32_t* status)
{
    std::unique_ptr<Driver> d(new Driver(options));
    // Stays the answer for a missing Hal or Settings and for a scan that finds no card; only the
    // path with at least one board replaces it with success.
    uint32_t s = status_insufficient_resources;
    if (options.hal && options.settings) {
        if (options.settings->key_exists("Debug")) {
            d->debug_key_ = true;
            d->put_log(log_code::debug, 0, {}, "Driver Entry Starting.");
        }
        uint8_t config[256];
        bool failed = false;
        // Scans bus by bus, 32 slots each, until a bus is missing or a board fails. A missing bus
        // ends the whole scan, so buses numbered after a gap are not looked at.
        for (uint32_t bus = 0; bus < max_buses && !failed; ++bus) {
            bool bus_exists = true;
            for (uint32_t slot = 0; slot < 32; ++slot) {
                // Cleared for each slot, because a short answer from the Hal would otherwise leave
                // bytes of the previous slot in the fields read below.
                std::memset(config, 0, sizeof config);
                uint32_t n = options.hal->get_bus_data(bus, slot, config, sizeof config);
                if (n == 0) {  // no such bus: the scan is over
                    bus_exists = false;
                    break;
                }
                // The first configuration word holds the vendor in its low half and the device in
                // its high half. An answer of fewer than four bytes cannot identify a card and is
                // passed over.
                if (n < 4 || (le32(config) != (uint32_t(card_vendor_id) | uint32_t(card_device_id) << 16)))
                    continue;
                // Boards are numbered in the order found, from 0; create_card derives the same
                // number from boards_.size(), so the two agree as long as nothing is added in
                // between.
                uint32_t number = uint32_t(d->boards_.size());
                d->put_log(log_code::debug, 0,
                           {(bus << 8) | slot, le32(config + 0x10), le32(config + 0x18), le32(config + 0x3C)},
                           "Driver Entry Found QNV7700.");
                // The four devices stay in this local list until the board is up. If create_card
                // fails they are simply destroyed and none reaches devices_.
                std::vector<std::unique_ptr<Channel_device>> made;
                for (uint32_t c = 0; c < 4; ++c) {
                    auto dev = std::make_unique<Channel_device>();
                    dev->channel = c;
                    dev->board_number = number;
                    // Board number followed by channel digit: board 1, channel 2 becomes "12", and
                    // board 12, channel 3 becomes "123". The channel is a single digit, so no two
                    // devices share a suffix.
                    std::string suffix = std::to_string(number) + std::to_string(c);
                    dev->device_name = "\\Device\\QNVCARD" + suffix;
                    dev->link_name = "\\DosDevices\\QNVCARD" + suffix;
                    made.push_back(std::move(dev));
                }
                // One board that cannot be brought up fails the whole load; the boards already
                // running are then taken down by unload.
                if (d->create_card(made[0].get(), bus, slot, config) != status_success) {
                    failed = true;
                    break;
                }
                // On success create_card has appended its board, so the last element is the one
                // these devices belong to. The Board keeps plain pointers; devices_ owns the
                // objects.
                Board* b = d->boards_.back().get();
                for (auto& dev : made) {
                    dev->board = b;
                    b->devices[dev->channel] = dev.get();
                    d->devices_.push_back(std::move(dev));
                }
            }
            if (!bus_exists)
                break;
        }
        if (failed) {
            d->unload();
            s = status_insufficient_resources;
        } else if (!d->boards_.empty()) {
            d->put_log(log_code::started, 0, {4}, " ");
            s = status_success;
        } else {
            d->put_log(log_code::start_failed, 0, {}, "No QNV7700s Initialized.",
                       status_insufficient_resources);
        }
    }
    if (status)
        *status = s;
    if (s != status_success)
        return nullptr;
    return d;
}

// Brings one board up in dependent steps: record, mappings, settings, descriptors, interrupt,
// thread. The board joins boards_ only after the last step, so a failed one is never seen by the
// rest of the driver.
uint32_t Driver::create_card(Channel_device* dev, uint32_t bus, uint32_t slot, const uint8_t* config)
{
    auto board = std::make_unique<Board>();
    Board& b = *board;
    b.number = uint32_t(boards_.size());
    b.bus = bus;
    b.slot = slot;
    std::memcpy(b.config, config, 256);
    b.state = board_online;
    b.sb_set(sb_bus, bus);
    b.sb_set(sb_slot, slot);
    // Even queues are the read side of the channels, as do_open computes them, so only 0, 2, 4 and
    // 6 get a read mode.
    for (int q = 0; q < 8; q += 2)
        b.sb_set(sb_queue(q, qr_read_mode), default_read_mode);
    b.registry_path = o_.registry_path;
    (void)dev;

    if (map_resources(b) != status_success)
        return status_insufficient_resources;

    // The shared area at the top of the mapped window.
    uint32_t e = b.shared_window_length;
    // Offsets are counted back from the end of the mapped window. Queue 0's buffer starts at e -
    // 1068 and queue 7's at e - 172; at 128 bytes each the last one ends at e - 44, exactly where
    // the control block begins.
    b.control_block = e - 44;
    for (int q = 0; q < 8; ++q)
        b.buffers[q] = e - 1068 + 128 * q;

    uint32_t rs = update_card_registry_info(b, false);
    update_bit_buckets(b);
    if (rs != status_success) {
        put_log(log_code::registry_update, 0, {rs}, " ", rs);
        return status_insufficient_resources;
    }

    // Must exist before connect_interrupt, which calls queue_dpc and so writes to wake_fd. The
    // thread does not run yet, but the eventfd keeps its count, so the first poll returns at once.
    b.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The monotonic clock keeps the pulse check's delay unaffected by changes to the system time.
    b.timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (b.wake_fd < 0 || b.timer_fd < 0) {
        if (b.wake_fd >= 0)
            ::close(b.wake_fd);
        if (b.timer_fd >= 0)
            ::close(b.timer_fd);
        return status_insufficient_resources;
    }
    if (connect_interrupt(b) != status_success) {
        b.shared.reset();
        b.regs.reset();
        ::close(b.wake_fd);
        ::close(b.timer_fd);
        return status_insufficient_resources;
    }
    // Started last, so the failure returns above have no thread to join. The captured reference
    // stays good after the move below, because moving the unique_ptr does not move the Board.
    b.worker = std::thread([this, &b] { board_thread(b); });
    boards_.push_back(std::move(board));
    return status_success;
}

// Gets the slot's resources, records their addresses in the board's copy of the configuration and
// maps both windows from there. Both mappings must succeed; if either fails both are dropped, so
// callers never see a half-mapped board.
uint32_t Driver::map_resources(Board& b)
{
    if (debug_key_)
        put_log(log_code::debug, 0, {}, "QNVCARDMapResources Starting.");
    std::vector<Resource> res;
    uint32_t s = o_.hal->assign_slot_resources(b.bus, b.slot, res);
    if (s != status_success) {
        put_log(log_code::assign_failed, 0, {s}, " ", s);
        return s;
    }
    if (debug_key_)
        put_log(log_code::debug, 0, {}, "SetLinearAddresses Starting.");
    bool first_memory = true;
    bool window_ok = false;
    for (const Resource& r : res) {
        if (r.kind == Resource::memory) {
            // The first memory range goes to offset 0x10, the registers, and a later one to 0x18,
            // the shared window. The mapping calls below read the addresses back from these
            // places.
            put_le32(b.config + (first_memory ? 0x10 : 0x18), uint32_t(r.start));
            // The comparison with window_reserve comes first because the lengths are unsigned: a
            // range shorter than the reserve would wrap to a huge size in the subtraction.
            first_memory = false;
            // The last memory range is the shared window; its top 8 MiB are not mapped.
            window_ok = r.length > window_reserve && r.length - window_reserve >= area_buffers;
            b.shared_window_length = window_ok ? r.length - window_reserve : 0;
        } else if (r.kind == Resource::interrupt) {
            b.vector = r.vector;
            b.level = r.level;
            b.affinity = r.affinity;
        }
    }
    if (debug_key_)
        put_log(log_code::debug, 0, {}, "Reset Register PCI location.");
    if (debug_key_)
        put_log(log_code::debug, 0, {}, "MmMapio Starting.");
    // The low four bits of a PCI memory base register are flags, not address, so they are masked
    // off. Without a usable window length the map is skipped and shared stays null, which is
    // reported as a failed mapping.
    if (window_ok)
        b.shared = o_.hal->map(le32(b.config + 0x18) & ~0xFu, b.shared_window_length);
    if (!b.shared)
        put_log(log_code::map_failed, 0, {b.number}, " ");
    b.regs = o_.hal->map(le32(b.config + 0x10) & ~0xFu, register_map_length);
    if (!b.regs)
        put_log(log_code::map_failed, 0, {b.number}, " ");
    b.windows_mapped = b.shared || b.regs;
    b.address_space = 0;
    b.doorbell = doorbell_offset;
    if (!b.shared || !b.regs) {
        put_log(log_code::linear_failed, 0, {b.number}, " ");
        b.shared.reset();
        b.regs.reset();
        return status_insufficient_resources;
    }
    return status_success;
}

// Records the board's bus and slot under "Cards\" plus its number, then settles the bit bucket
// mask. Without write, a stored mask is loaded into the board; if none can be read, or write is
// set, the board's own mask is stored. The result is that of the last settings call, so a failed
// store is reported too.
uint32_t Driver::update_card_registry_info(Board& b, bool write)
{
    Settings& st = *o_.settings;
    uint32_t s = st.create_key("Cards");
    if (s != status_success)
        return s;
    std::string key = "Cards\\" + std::to_string(b.number);
    s = st.create_key(key);
    if (s != status_success)
        return s;
    s = st.set_dword(key, "Bus", b.bus);
    if (s != status_success)
        return s;
    s = st.set_dword(key, "Slot", b.slot);
    if (s != status_success)
        return s;
    uint32_t value = 0;
    s = st.query_dword(key, "BitBucketMask", value);
    if (s != status_success || write) {
        s = st.set_dword(key, "BitBucketMask", b.bit_bucket_mask);
        if (s != status_success)
            put_log(log_code::bit_bucket_write, 0, {s}, " ", s);
    } else {
        // The stored mask also becomes the starting discard mask, since no channel has a reader at
        // this point; do_open clears a channel's bit and do_close may set it again.
        b.bit_bucket_mask = value;
        b.discard_mask = value;
    }
    return s;
}

uint32_t Driver::connect_interrupt(Board& b)
{
    // Calling this again on a connected board changes nothing and succeeds.
    if (b.interrupt_connected)
        return status_success;
    if (debug_key_)
        put_log(log_code::debug, 0, {b.vector, b.level, b.affinity, 0xAB}, "IoConnectInterrupt Starting.");
    int fd = o_.hal->connect_interrupt(b.vector);
    if (fd < 0) {
        put_log(log_code::interrupt_failed, 0, {status_insufficient_resources}, " ",
                status_insufficient_resources);
        return status_insufficient_resources;
    }
    // The descriptor is stored before the flag is raised, because board_thread polls the interrupt
    // only when both are in place.
    b.irq_fd = fd;
    b.interrupt_connected = true;
    queue_dpc(b);  // the completion thread starts watching it
    return status_success;
}

void Driver::disconnect_interrupt(Board& b)
{
    if (!b.interrupt_connected)
        return;
    {
        // The thread checks interrupt_connected under this same lock before it services an
        // interrupt. Once the lock is released here, no service pass is running and none can
        // begin.
        std::lock_guard<std::mutex> lk(b.interrupt_lock);
        b.interrupt_connected = false;
        b.irq_fd = -1;
    }
    o_.hal->disconnect_interrupt(b.vector);
    // The thread may be asleep in poll with the old descriptor in its set; the wake makes it build
    // the set again without it.
    uint64_t one = 1;
    ssize_t n = ::write(b.wake_fd, &one, sizeof one);
    (void)n;
}

// Stops the event sources first, then the thread, and only then frees what the thread uses. The
// join must come before the descriptors are closed and the windows released, as board_thread may
// touch them until it returns.
void Driver::delete_card(Board& b)
{
    // An all-zero timer value disarms a timerfd.
    struct itimerspec off {};
    ::timerfd_settime(b.timer_fd, 0, &off, nullptr);
    disconnect_interrupt(b);
    // Set before the wake, so that the thread finds it when poll returns and leaves its loop.
    b.stop = true;
    uint64_t one = 1;
    ssize_t n = ::write(b.wake_fd, &one, sizeof one);
    (void)n;
    if (b.worker.joinable())
        b.worker.join();
    ::close(b.wake_fd);
    ::close(b.timer_fd);
    b.shared.reset();
    b.regs.reset();
    b.windows_mapped = false;
}

// Cancels the waiting requests of every board before the first board is deleted. After a failed
// load this runs once explicitly and again from the destructor; the second time the lists are
// already empty.
void Driver::unload()
{
    if (debug_key_)
        put_log(log_code::debug, 0, {}, "Unload starting.");
    // Nothing may be left waiting on a board that goes away.
    for (auto& b : boards_) {
        // The same lock dispatch takes, so no request is halfway through the board while its
        // waiting ones are cancelled.
        std::lock_guard<std::mutex> dm(b->dispatch_mutex);
        cancel_cards_irps(*b);
    }
    for (auto& b : boards_)
        delete_card(*b);
    boards_.clear();
    devices_.clear();
    // The Hal may be null: load constructs the driver before it looks at the options.
    if (o_.hal)
        o_.hal->release_resources();
}

// ---------------------------------------------------------------- names

std::vector<std::string> Driver::device_names() const
{
    // The order is board, then channel, so board 1, channel 2 is at index 6; link_names uses the
    // same order.
    std::vector<std::string> v;
    for (auto& d : devices_)
        v.push_back(d->device_name);
    return v;
}

std::vector<std::string> Driver::link_names() const
{
    std::vector<std::string> v;
    for (auto& d : devices_)
        v.push_back(d->link_name);
    return v;
}

uint32_t Driver::board_state(uint32_t board) const
{
    // Answers 0 for a board number that does not exist.
    return board < boards_.size() ? boards_[board]->state.load() : 0;
}

// ---------------------------------------------------------------- requests

void Driver::complete(Request& r, uint32_t status)
{
    // The exchange below picks the one caller that goes on to on_complete, and it makes the status
    // visible to a thread that sees completed set.
    r.status = status;
    if (r.completed.exchange(true))
        return;
    // A read or write that ends offline tells its handle of the resets so far.
    if (status == status_device_off_line && (r.major == Major::read || r.major == Major::write))
        r.file->resets_told_ = r.file->device_->board->chip_resets.load();
    if (r.on_complete)
        r.on_complete(r);
}

// Settles who completes a request when completion and cancel meet. True means the caller may
// complete it: either it removed the routine just now, or the routine was gone without a cancel
// having taken it. False means a cancel owns the request and will finish it.
bool Driver::unset_cancel_routine(Request& r)
{
    std::lock_guard<std::mutex> lk(cancel_lock_);
    if (r.cancel_routine) {
        r.cancel_routine = false;
        return true;
    }
    return !r.cancel_owned;
}

void Driver::complete_unless_cancelled(const std::shared_ptr<Request>& r, uint32_t status)
{
    if (unset_cancel_routine(*r))
        complete(*r, status);
}

// Removes the routine and marks the request as owned in one step under the lock, so
// unset_cancel_routine then refuses any normal completion. The abort itself runs after the lock is
// released.
bool Driver::cancel(const std::shared_ptr<Request>& r)
{
    {
        std::lock_guard<std::mutex> lk(cancel_lock_);
        if (r->completed)
            return false;
        // Stays set even when no routine is installed and the call returns false, so code holding
        // the request can still see that a cancel was asked for.
        r->cancel = true;
        if (!r->cancel_routine)
            return false;
        r->cancel_routine = false;
        r->cancel_owned = true;
    }
    user_abort_cancel(r);
    return true;
}

// Runs one request at a time per board, on the caller's thread. A handler returns either a final
// status, which is completed here, or status_pending, which means the request is completed later
// elsewhere.
void Driver::dispatch(const std::shared_ptr<Request>& r)
{
    Channel_device& d = *r->file->device_;
    Board& b = *d.board;
    std::lock_guard<std::mutex> dm(b.dispatch_mutex);
    {
        std::lock_guard<std::mutex> lk(cancel_lock_);
        // Installed before any handler sees the request, so a cancel from another thread can take
        // it from the start.
        r->cancel_routine = true;
    }
    r->information = 0;
    b.sb_add(sb_dispatched);
    bool rw = r->major == Major::read || r->major == Major::write;
    if (debug_level_ == 3)
        put_log(log_code::debug, uint8_t(r->major), {uint32_t(r->process.pid)},
                rw ? "RW Dispatch routine starting." : "Dispatch routine starting.", 0,
                r->major == Major::device_control ? r->code : 0);
    uint32_t status;
    // Close and cleanup pass even on a closed handle; everything else is refused.
    if (r->file->closed_ && r->major != Major::close && r->major != Major::cleanup) {
        status = status_invalid_device_request;  // the handle is gone
    } else if ((r->major == Major::read && !(r->file->access_ & QNVCARD_READ)) ||
               (r->major == Major::write && !(r->file->access_ & QNVCARD_WRITE))) {
        status = status_access_denied;  // a handle reads or writes only as it was opened
    } else {
        // Only reads and writes are passed on as shared pointers, since they can outlive this call
        // in a queue.
        switch (r->major) {
        case Major::create: status = do_open(d, *r); break;
        case Major::close:
            do_close(d, *r);
            status = status_success;
            break;
        case Major::cleanup:
            cancel_device_irps(d, r->file.get());
            status = status_success;
            break;
        case Major::device_control: status = device_control_dispatch(d, *r); break;
        case Major::read:
        case Major::write: status = rw_dispatch(d, r); break;
        default: status = status_invalid_device_request; break;
        }
    }
    if (status != status_pending)
        complete_unless_cancelled(r, status);
}

// Takes the channel's read slot, write slot or both. Each slot has one holder at a time. An open
// with neither access bit takes no slot and succeeds; its reads and writes are refused in
// dispatch.
uint32_t Driver::do_open(Channel_device& d, Request& r)
{
    Board& b = *d.board;
    unsigned access = r.code;
    bool want_read = access & QNVCARD_READ, want_write = access & QNVCARD_WRITE;
    // Both slots are checked before either is taken, so a busy answer leaves nothing to undo.
    if ((want_read && d.reader.held) || (want_write && d.writer.held))
        return status_device_busy;
    // Each channel has an even read queue and the odd write queue after it: channel 2 uses queues
    // 4 and 5.
    int rq = int(2 * d.channel), wq = rq + 1;
    auto clear_record = [&b](int q) {
        for (int w = 0; w < 6; ++w)
            b.sb_set(sb_queue(q, w), 0);
    };
    if (want_read) {
        d.reader = {true, r.process, r.file->id()};
        clear_record(rq);
        // Must follow the clearing of the record, so that a new reader starts from the default
        // mode and not from what the last one chose.
        b.sb_set(sb_queue(rq, qr_read_mode), default_read_mode);
        std::lock_guard<std::mutex> bl(b.board_lock);
        b.xfer[rq] = {};
        // The discard mask has one bit per channel, the waiting mask one per queue. For channel 2
        // that is bit 2 here and bit 4 in the next line.
        b.discard_mask &= ~(1u << d.channel);
        b.host_waiting_copy &= ~(1u << rq);
        write_nt_waiting_mask(b, b.host_waiting_copy);
    }
    // open_count counts slots, not handles. Opening an idle board for both reading and writing
    // raises it to 2, but only the step from 0 to 1 starts the timer.
    if (want_read && ++b.open_count == 1)
        start_pulse_timer(b);
    if (want_write) {
        d.writer = {true, r.process, r.file->id()};
        clear_record(wq);
        {
            std::lock_guard<std::mutex> bl(b.board_lock);
            b.xfer[wq] = {};
        }
        if (++b.open_count == 1)
            start_pulse_timer(b);
    }
    r.file->resets_told_ = b.chip_resets.load();  // the resets before the open are none of its business
    return status_success;
}

// Gives back the slots and marks the handle closed. It cancels no pending requests; that is the
// work of cleanup.
void Driver::do_close(Channel_device& d, Request& r)
{
    Board& b = *d.board;
    // Only the slots this handle took: another handle of the same process
    // keeps its own.
    uint64_t id = r.file->id();
    // The file id is compared and not the process, and a handle that took no slot matches neither
    // test.
    if (d.reader.held && d.reader.file == id) {
        d.reader = {};
        // For a channel in the bit bucket mask, data that arrives with no reader is to be
        // discarded, so the channel's discard bit and its read queue's waiting bit are set again.
        // do_open clears both.
        if (b.bit_bucket_mask & (1u << d.channel)) {
            std::lock_guard<std::mutex> bl(b.board_lock);
            b.discard_mask |= 1u << d.channel;
            b.host_waiting_copy |= 1u << (2 * d.channel);
            write_nt_waiting_mask(b, b.host_waiting_copy);
        }
        --b.open_count;
    }
    if (d.writer.held && d.writer.file == id) {
        d.writer = {};
        --b.open_count;
    }
    r.file->closed_ = true;
}

// ---------------------------------------------------------------- access

namespace {

// "QNVCARDbc" with an optional "\\.\" in front, any case.
bool split_name(const std::string& name, std::string& suffix)
{
    // Traced for "\\.\qnvcard12": the four-character prefix is dropped, the rest becomes
    // "QNVCARD12", and the suffix is "12". At least two digits are required, one for the board and
    // one for the channel.
    std::string s = name;
    if (s.rfind("\\\\.\\", 0) == 0)
        s = s.substr(4);
    std::string u = upper(s);
    if (u.rfind("QNVCARD", 0) != 0)
        return false;
    suffix = u.substr(7);
    if (suffix.size() < 2)
        return false;
    for (char c : suffix)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

// Finds the device, makes a handle and sends a create request through dispatch. out is written
// only on success. Unknown access bits get the same answer as an unknown name.
uint32_t Driver::open(const std::string& name, unsigned access, const Client& client,
                      std::shared_ptr<File>& out)
{
    std::string suffix;
    if (!split_name(name, suffix) || (access & ~(QNVCARD_READ | QNVCARD_WRITE)))
        return status_object_name_not_found;
    Channel_device* dev = nullptr;
    for (auto& d : devices_)
        if (d->device_name == "\\Device\\QNVCARD" + suffix)
            dev = d.get();
    if (!dev)
        return status_object_name_not_found;
    auto file = std::make_shared<File>();
    file->device_ = dev;
    file->client_ = client;
    // Ids start at 1 and are not reused, so do_close can tell handles apart even within one
    // process.
    file->id_ = next_file_id_++;
    file->access_ = access;
    auto r = std::make_shared<Request>();
    r->major = Major::create;
    r->file = file;
    r->process = client;
    r->code = access;
    dispatch(r);
    // The status can be read straight away because do_open never returns status_pending.
    if (r->status == status_success)
        out = file;
    return r->status;
}

void Driver::cleanup(const std::shared_ptr<File>& file)
{
    if (!file)
        return;
    auto r = std::make_shared<Request>();
    r->major = Major::cleanup;
    r->file = file;
    r->process = file->client();
    dispatch(r);
}

// A null or already closed handle is ignored, so closing twice in sequence does no harm.
void Driver::close(const std::shared_ptr<File>& file)
{
    if (!file || file->closed_)
        return;
    auto r = std::make_shared<Request>();
    r->major = Major::close;
    r->file = file;
    r->process = file->client();
    dispatch(r);
}

// The request owns its buffer, zero-filled to the full length. The callback may run before this
// function returns, so it cannot rely on the caller having the returned pointer yet.
std::shared_ptr<Request> Driver::read(const std::shared_ptr<File>& file, uint32_t length, Completion done)
{
    auto r = std::make_shared<Request>();
    r->major = Major::read;
    r->file = file;
    r->process = file->client();
    r->length = length;
    r->buffer.assign(length, 0);
    r->on_complete = std::move(done);
    dispatch(r);
    return r;
}

std::shared_ptr<Request> Driver::write(const std::shared_ptr<File>& file, std::vector<uint8_t> data,
                                       Completion done)
{
    auto r = std::make_shared<Request>();
    r->major = Major::write;
    r->file = file;
    r->process = file->client();
    // The length is taken before the data is moved away; afterwards the vector no longer holds it.
    r->length = uint32_t(data.size());
    r->buffer = std::move(data);
    r->on_complete = std::move(done);
    dispatch(r);
    return r;
}

std::shared_ptr<Request> Driver::device_control(const std::shared_ptr<File>& file, uint32_t code,
                                                std::vector<uint8_t> input, uint32_t out_length,
                                                Completion done)
{
    auto r = std::make_shared<Request>();
    r->major = Major::device_control;
    r->file = file;
    r->process = file->client();
    r->code = code;
    // Keeps the true input size, as the buffer may grow below. With 4 bytes in and 64 out, the
    // buffer has 64 bytes, the last 60 zero, and length stays 4.
    r->length = uint32_t(input.size());
    r->out_length = out_length;
    r->buffer = std::move(input);
    // One system buffer for input and output, as large as the larger.
    if (r->buffer.size() < out_length)
        r->buffer.resize(out_length, 0);
    r->on_complete = std::move(done);
    dispatch(r);
    return r;
}

// ---------------------------------------------------------------- thread

void Driver::queue_dpc(Board& b)
{
    // The flag is set before the wake, so the thread that wakes finds it. Several calls before the
    // thread gets there merge into one pass.
    b.dpc_queued = true;
    uint64_t one = 1;
    ssize_t n = ::write(b.wake_fd, &one, sizeof one);
    (void)n;
}

void Driver::start_pulse_timer(Board& b)
{
    struct itimerspec t {};
    t.it_value.tv_sec = 1;  // one second, once; the check sets it again
    ::timerfd_settime(b.timer_fd, 0, &t, nullptr);
}

// The board's only worker: sleeps until a wake, the timer or the interrupt is ready, then handles
// whichever came, and leaves when stop is set.
void Driver::board_thread(Board& b)
{
    while (!b.stop) {
        pollfd fds[3];
        int n = 0;
        fds[n++] = {b.wake_fd, POLLIN, 0};
        fds[n++] = {b.timer_fd, POLLIN, 0};
        // The poll set is built afresh on every turn, which is how a connect or disconnect takes
        // effect after a wake. The interrupt, when present, is always entry 2.
        int irq = b.irq_fd.load();
        if (b.interrupt_connected && irq >= 0)
            fds[n++] = {irq, POLLIN, 0};
        // No timeout, so anything that must be noticed has to write to wake_fd. An interrupted
        // poll just starts the turn again.
        if (::poll(fds, nfds_t(n), -1) < 0)
            continue;
        uint64_t v;
        // Reading resets the eventfd's count. This happens before dpc_queued is looked at, so a
        // request queued later leaves a fresh wake behind and is not lost.
        if (fds[0].revents & POLLIN) {
            ssize_t r = ::read(b.wake_fd, &v, sizeof v);
            (void)r;
        }
        if (b.stop)
            break;
        if (n == 3 && (fds[2].revents & POLLIN)) {
            // Reads the event first so the descriptor does not stay ready and make poll return
            // again for the same interrupt.
            ssize_t r = ::read(irq, &v, sizeof v);
            (void)r;
            std::lock_guard<std::mutex> lk(b.interrupt_lock);
            // Checked again under the lock, because the board may have been disconnected between
            // poll and here.
            if (b.interrupt_connected)
                service_interrupt(b);
        }
        if (fds[1].revents & POLLIN) {
            ssize_t r = ::read(b.timer_fd, &v, sizeof v);
            (void)r;
            pulse_check(b);
        }
        // Comes last, so a pass queued by the interrupt or the pulse check above is served in this
        // same turn. The exchange clears the flag before the pass begins, so work queued during it
        // causes another.
        if (b.dpc_queued.exchange(false))
            service_rw_dpc(b, nullptr, -1);
    }
}

}  // namespace qnvdrv
