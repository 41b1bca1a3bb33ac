/*
 * Builds blocking calls on top of the driver's asynchronous requests, within one process. Starting
 * a request creates a Pending_io, and the completion handed to the driver copies the outcome into
 * it and wakes the waiters. The blocking forms start, wait and, on time-out, cancel and wait
 * again. The channel holds one file, which it cleans up and closes once.
 */
#include "driver/local_access.h"

#include <chrono>

namespace qnvdrv {

// Status and information are passed on unchanged; only the data is limited. A control request with
// information 100, out_length 64 and a 32-byte buffer gives 32 bytes of data, and information
// stays 100. A write gives no data, since its information does not describe bytes for the caller.
void Pending_io::finish(Request& r)
{
    std::lock_guard<std::mutex> lk(m_);
    result_.status = r.status;
    result_.information = r.information;
    uint32_t n = r.information;
    if (r.major == Major::device_control && n > r.out_length)
        n = r.out_length;
    if (r.major == Major::write)
        n = 0;
    if (n > r.buffer.size())
        n = uint32_t(r.buffer.size());
    result_.data.assign(r.buffer.begin(), r.buffer.begin() + n);
    done_ = true;
    cv_.notify_all();
}

// The predicate is tested before sleeping and after each wake-up, so a request that completed
// before the call returns at once.
bool Pending_io::wait(int timeout_ms)
{
    std::unique_lock<std::mutex> lk(m_);
    if (timeout_ms < 0) {
        cv_.wait(lk, [this] { return done_; });
        return true;
    }
    return cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return done_; });
}

bool Pending_io::done() const
{
    std::lock_guard<std::mutex> lk(m_);
    return done_;
}

Io_result Pending_io::result() const
{
    std::lock_guard<std::mutex> lk(m_);
    return result_;
}

// Does nothing while request_ is null, as it is until the driver call that starts the request has
// returned.
void Pending_io::cancel()
{
    if (request_)
        driver_->cancel(request_);
}

uint32_t Local_channel::open(Driver& driver, const std::string& name, unsigned access, const Client& client,
                             std::unique_ptr<Local_channel>& out)
{
    std::shared_ptr<File> f;
    uint32_t s = driver.open(name, access, client, f);
    if (s == status_success)
        out.reset(new Local_channel(driver, std::move(f)));
    return s;
}

Local_channel::~Local_channel()
{
    close();
}

// Can be called more than once: the destructor calls it again after an explicit close, and closed_
// keeps the file from being released twice.
void Local_channel::close()
{
    if (closed_)
        return;
    closed_ = true;
    driver_.cleanup(file_);
    driver_.close(file_);
}

namespace {

// The completion holds the waiter weakly: no cycle through the request.
Completion notify(const std::shared_ptr<Pending_io>& p)
{
    std::weak_ptr<Pending_io> w = p;
    return [w](Request& r) {
        if (auto q = w.lock())
            q->finish(r);
    };
}

}  // namespace

std::shared_ptr<Pending_io> Local_channel::make()
{
    auto p = std::make_shared<Pending_io>();
    p->driver_ = &driver_;
    return p;
}

std::shared_ptr<Pending_io> Local_channel::start_read(uint32_t length)
{
    auto p = make();
    // The completion may run before this assignment, because Pending_io::finish() does not use
    // request_.
    p->request_ = driver_.read(file_, length, notify(p));
    return p;
}

std::shared_ptr<Pending_io> Local_channel::start_write(std::vector<uint8_t> data)
{
    auto p = make();
    p->request_ = driver_.write(file_, std::move(data), notify(p));
    return p;
}

// After a cancel the second wait has no limit, so it relies on the driver completing cancelled
// requests too. If the request finished normally just before the cancel, that result is returned.
Io_result Local_channel::finish(const std::shared_ptr<Pending_io>& p, int timeout_ms)
{
    if (!p->wait(timeout_ms)) {
        p->cancel();
        p->wait(-1);
    }
    return p->result();
}

Io_result Local_channel::read(uint32_t length, int timeout_ms)
{
    return finish(start_read(length), timeout_ms);
}

Io_result Local_channel::write(std::vector<uint8_t> data, int timeout_ms)
{
    return finish(start_write(std::move(data)), timeout_ms);
}

Io_result Local_channel::ioctl(uint32_t code, std::vector<uint8_t> input, uint32_t out_length)
{
    auto p = make();
    p->request_ = driver_.device_control(file_, code, std::move(input), out_length, notify(p));
    Io_result res = finish(p, -1);
    return res;
}

}  // namespace qnvdrv
