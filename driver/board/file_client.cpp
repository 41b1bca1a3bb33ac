/*
 * Carries out one file operation at a time on the host by exchanging messages over a channel:
 * open, then reads or a write, then close, or a lone delete. Requests are queued in sent_ and
 * answers are matched to them by order alone. on_message moves the operation on with each answer,
 * while a timer thread gives it up when an answer is late. Both work under m_ and release it
 * before calling the caller's functions.
 */
#include "driver/board/file_client.h"

#include <cerrno>

namespace qnvboard {

namespace {

// Commands fill the low 16 bits and leave the high 16 for the file handle: handle 0x00030000 with
// fs_read goes out as 0x0003F204.
constexpr uint32_t fs_open = 0xF201, fs_del = 0xF202, fs_close = 0xF203, fs_read = 0xF204, fs_write = 0xF205;
constexpr uint32_t open_create = 0x01, open_truncate = 0x02, open_read_only = 0x00, open_write_only = 0x40;
constexpr uint32_t mode_read_write = 0x180;

std::vector<uint8_t> words(std::initializer_list<uint32_t> ws, const std::string& name = "",
                           bool with_name = false)
{
    // Low byte first, whatever the machine's own order: 0xF201 becomes 01 F2 00 00.
    std::vector<uint8_t> m;
    for (uint32_t w : ws)
        for (int i = 0; i < 4; ++i)
            m.push_back(uint8_t(w >> (8 * i)));
    if (with_name) {
        m.insert(m.end(), name.begin(), name.end());
        m.push_back(0);
    }
    return m;
}

uint32_t word(const std::vector<uint8_t>& m, size_t i)
{
    if (m.size() < 4 * i + 4)
        return 0xFFFFFFFFu;  // short: an error with no number
    const uint8_t* p = m.data() + 4 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A status word as an error number: 0 success, the host's number, or -1.
int error_of(uint32_t status)
{
    return status == 0 ? 0 : int(status);
}

}  // namespace

File_client::File_client(qnvdrv::Chip_channel& channel, std::chrono::milliseconds timeout)
    : ch_(channel), timeout_(timeout)
{
    timer_ = std::thread([this] { timer(); });
}

File_client::~File_client()
{
    {
        // Set under the lock, or the timer could check stop_ just before the change and then sleep
        // through the notify.
        std::lock_guard<std::mutex> lk(m_);
        stop_ = true;
    }
    cv_.notify_all();
    timer_.join();
}

// Needs m_ held. A non-zero return means that nothing was sent and done will not be called.
int File_client::begin(Op op, const std::string& name, Done done)
{
    // The name travels with a closing zero byte, so a zero inside it would cut it short.
    if (name.empty() || name.size() > longest_name || name.find('\0') != std::string::npos)
        return EINVAL;
    if (op_ != Op::none)
        return EBUSY;
    op_ = op;
    name_ = name;
    done_ = std::move(done);
    error_ = 0;
    handle_ = 0;
    if (op == Op::remove)
        request(Step::remove, words({fs_del}, name, true));
    else
        request(
            Step::open,
            words({fs_open, op == Op::write ? open_create | open_truncate | open_write_only : open_read_only,
                   mode_read_write},
                  name, true));
    // The timer sleeps without a deadline while no operation runs; this makes it take up the new
    // one.
    cv_.notify_all();
    return 0;
}

int File_client::write_file(const std::string& name, const std::vector<uint8_t>& data, Done done)
{
    std::lock_guard<std::mutex> lk(m_);
    // While another operation runs, data_ belongs to it and has to stay; begin then returns EBUSY.
    if (op_ == Op::none)
        data_ = data;
    return begin(Op::write, name, std::move(done));
}

int File_client::read_file(const std::string& name, Data data, Done done)
{
    std::lock_guard<std::mutex> lk(m_);
    if (op_ == Op::none)
        on_data_ = std::move(data);
    return begin(Op::read, name, std::move(done));
}

int File_client::delete_file(const std::string& name, Done done)
{
    std::lock_guard<std::mutex> lk(m_);
    return begin(Op::remove, name, std::move(done));
}

void File_client::request(Step step, const std::vector<uint8_t>& m)
{
    sent_.push_back({step});
    // Each request renews the deadline, so the timeout limits a single step and not a long file as
    // a whole.
    deadline_ = std::chrono::steady_clock::now() + timeout_;
    ch_.send(m);
}

void File_client::send_close(bool abandoned)
{
    request(Step::close, words({fs_close | handle_}));
    sent_.back().abandoned = abandoned;
}

// Called with m_ held, so it hands the callback out instead of calling it. Console::run holds the
// console's lock while it waits for m_, and the callback takes that same lock: calling it here
// could deadlock.
void File_client::finish(int error, Done* finished, int* result)
{
    *finished = std::move(done_);
    *result = error;
    done_ = nullptr;
    on_data_ = nullptr;
    data_.clear();
    op_ = Op::none;
}

void File_client::on_message(qnvdrv::Chip_channel&, const std::vector<uint8_t>& m)
{
    Done finished;
    Data data;
    int result = 0;
    {
        std::lock_guard<std::mutex> lk(m_);
        // A read that finds bytes is answered by two messages, the length and then the bytes, and
        // just the first has an entry in sent_.
        if (data_follows_) {
            data_follows_ = false;
            if (data_abandoned_)
                return;
            data = on_data_;
            request(Step::read, words({fs_read | handle_, read_piece}));
        } else {
            if (sent_.empty())
                return;  // an answer to nothing we asked
            Sent s = sent_.front();
            sent_.pop_front();
            const uint32_t status = word(m, 0), second = word(m, 1);
            if (s.abandoned) {
                // Given up on, but answered: an open made is undone, a
                // read's bytes are taken off the channel.
                if (s.step == Step::open && status == 0) {
                    // A newer operation loses nothing by this: its own open is still queued behind
                    // and sets handle_ again when answered.
                    handle_ = second & 0xFFFF0000u;
                    send_close(true);
                }
                if (s.step == Step::read && status == 0 && second != 0)
                    data_follows_ = data_abandoned_ = true;
                return;
            }
            switch (s.step) {
            case Step::open:
                if (status != 0) {
                    finish(error_of(status), &finished, &result);
                    break;
                }
                handle_ = second & 0xFFFF0000u;
                if (op_ == Op::write && data_.empty()) {
                    send_close(false);  // created empty: there is no data message to send
                } else if (op_ == Op::write) {
                    // One answer is expected for the two messages, so the data gets no entry in
                    // sent_.
                    request(Step::write, words({fs_write | handle_, uint32_t(data_.size())}));
                    ch_.send(data_);
                } else {
                    request(Step::read, words({fs_read | handle_, read_piece}));
                }
                break;
            case Step::write:
                // The result is kept in error_ while the file is closed. A count other than the
                // one sent, say 90 of 100, becomes EIO.
                error_ = status != 0 ? error_of(status) : second != data_.size() ? EIO : 0;
                send_close(false);
                break;
            case Step::read:
                if (status != 0) {
                    error_ = error_of(status);
                    send_close(false);
                } else if (second == 0) {
                    send_close(false);  // the end of the file
                } else {
                    data_follows_ = true;
                    data_abandoned_ = false;
                }
                break;
            // An error from the read or write goes before the status of the close.
            case Step::close: finish(error_ != 0 ? error_ : error_of(status), &finished, &result); break;
            case Step::remove: finish(error_of(status), &finished, &result); break;
            }
        }
    }
    if (data)
        data(m);
    if (finished)
        finished(result);
}

void File_client::on_reset(qnvdrv::Chip_channel&)
{
    // Everything in flight died with the board, and so did the operation:
    // the program that asked for it starts again too.
    std::lock_guard<std::mutex> lk(m_);
    sent_.clear();
    data_follows_ = false;
    done_ = nullptr;
    on_data_ = nullptr;
    data_.clear();
    op_ = Op::none;
}

void File_client::timer()
{
    std::unique_lock<std::mutex> lk(m_);
    while (!stop_) {
        if (op_ == Op::none) {
            cv_.wait(lk);
            continue;
        }
        // deadline_ may have moved on during the wait, so the time is compared again before
        // anything is given up.
        cv_.wait_until(lk, deadline_);
        if (stop_ || op_ == Op::none || std::chrono::steady_clock::now() < deadline_)
            continue;
        // No answer in time: give the operation up, and close the file it
        // holds open (its open, should it be answered yet, is closed then).
        bool opened = data_follows_ && !data_abandoned_;
        // A write or read still waiting means the file is open. With a close waiting, no second
        // one is sent.
        for (Sent& s : sent_) {
            if (!s.abandoned)
                opened |= s.step == Step::write || s.step == Step::read;
            s.abandoned = true;
        }
        if (data_follows_)
            data_abandoned_ = true;
        if (opened)
            send_close(true);
        Done finished;
        int result = 0;
        // Frees the client for a new operation, while the abandoned entries stay in sent_ to take
        // their answers first.
        finish(ETIMEDOUT, &finished, &result);
        lk.unlock();
        if (finished)
            finished(result);
        lk.lock();
    }
}

}  // namespace qnvboard
