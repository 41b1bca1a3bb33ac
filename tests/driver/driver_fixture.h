// A driver over card models in the test's own folder, and programs that
// play the board's side of a channel.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/card_model.h"
#include "driver/driver.h"
#include "driver/event_log.h"
#include "driver/local_access.h"
#include "driver/settings.h"
#include "patience.h"

namespace drvtest {

using namespace qnvdrv;

// Helpers that the driver tests build on. The free functions turn strings, numbers and counts into
// byte vectors and read words back out of a block. The fixture points a driver at model cards, a
// settings file in a folder named after the test, and a log in memory. A test adds its cards,
// calls load(), then opens channels; the fixture keeps those channels and closes them before it
// drops the driver.
inline std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Each byte is 7 more than the one before, modulo 256: seed 1 gives 1, 8, 15, and index 37 wraps
// to 4. As 7 is odd, no value repeats within 256 bytes, so a shifted or missing piece shows up in
// a comparison.
inline std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

// Lowest byte first: 0x00004000 becomes 00 40 00 00.
inline std::vector<uint8_t> le(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The index counts 32-bit words, not bytes, so word 1 is bytes 4 to 7. at() throws when the block
// is too short, which fails the test instead of reading past the end.
inline uint32_t word(const std::vector<uint8_t>& v, size_t i)
{
    return uint32_t(v.at(4 * i)) | uint32_t(v.at(4 * i + 1)) << 8 | uint32_t(v.at(4 * i + 2)) << 16 |
           uint32_t(v.at(4 * i + 3)) << 24;
}

// The board's side of a channel that keeps what the host sends.
class Recorder : public Channel_program {
public:
    void on_message(Chip_channel&, const std::vector<uint8_t>& m) override
    {
        std::lock_guard<std::mutex> lk(m_);
        got_.push_back(m);
        cv_.notify_all();
    }
    void on_reset(Chip_channel&) override
    {
        std::lock_guard<std::mutex> lk(m_);
        ++resets_;
    }
    // The next message from the host; false after the time-out.
    bool next(std::vector<uint8_t>& out, int ms = patience_ms)
    {
        std::unique_lock<std::mutex> lk(m_);
        // The predicate is tested before sleeping, so a message that came before this call is
        // returned at once.
        if (!cv_.wait_for(lk, std::chrono::milliseconds(ms), [this] { return !got_.empty(); }))
            return false;
        out = std::move(got_.front());
        got_.pop_front();
        return true;
    }
    size_t waiting()
    {
        std::lock_guard<std::mutex> lk(m_);
        return got_.size();
    }
    int resets()
    {
        std::lock_guard<std::mutex> lk(m_);
        return resets_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::vector<uint8_t>> got_;
    int resets_ = 0;
};

// Call it only while a test is running, SetUp included: current_test_info() is null otherwise.
// Slashes, which parameterised tests have in their names, become underscores so that the result is
// one folder.
inline std::string test_folder()
{
    const char* base = std::getenv("TEST_TMPDIR");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::string dir = std::string(base ? base : "/tmp") + "/" + name;
    std::filesystem::create_directories(dir);
    return dir;
}

class Driver_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = test_folder();
        settings_path_ = dir_ + "/QNVCARD.ini";
    }
    void TearDown() override
    {
        // Channels were opened on the driver, so they go first.
        channels_.clear();
        driver_.reset();
    }

    Card_model& add_card(uint32_t bus = 0, uint32_t slot = 3, uint32_t mapped = 0x10000)
    {
        return machine_.add_card(bus, slot, mapped);
    }

    // Loads the driver; false when it did not start.
    bool load()
    {
        // The settings are made here and not in SetUp, so a test can write the file before it
        // loads.
        settings_ = std::make_unique<Settings>(settings_path_);
        Driver_options o;
        o.hal = &machine_;
        o.settings = settings_.get();
        o.log = &log_;
        o.owner_uid = owner_;
        driver_ = Driver::load(o, &load_status_);
        return driver_ != nullptr;
    }

    Client process(int pid) const { return Client{pid, owner_}; }

    // Opens a channel for process pid; fails the test when it cannot.
    Local_channel& open(const std::string& name, unsigned access, int pid = 100)
    {
        std::unique_ptr<Local_channel> ch;
        uint32_t s = Local_channel::open(*driver_, name, access, process(pid), ch);
        EXPECT_EQ(s, status_success) << name;
        // EXPECT_EQ only records the failure; without a channel there is nothing to return a
        // reference to, so the throw ends the test.
        if (!ch)
            throw std::runtime_error("open failed");
        channels_.push_back(std::move(ch));
        // The vector holds pointers, so this reference survives later opens, but not
        // channels_.clear().
        return *channels_.back();
    }

    // A granted channel is kept, so its slots stay taken for the rest of the test or until
    // channels_ is cleared.
    uint32_t try_open(const std::string& name, unsigned access, int pid)
    {
        std::unique_ptr<Local_channel> ch;
        uint32_t s = Local_channel::open(*driver_, name, access, process(pid), ch);
        if (ch)
            channels_.push_back(std::move(ch));
        return s;
    }

    std::vector<uint8_t> status_block(Local_channel& ch)
    {
        Io_result r = ch.ioctl(IOCTL_QNVCARD_GET_STATUS, {}, QNVCARD_STATUS_BLOCK_SIZE);
        EXPECT_EQ(r.status, status_success);
        return r.data;
    }

    std::string dir_, settings_path_;
    uint32_t owner_ = uint32_t(getuid());
    Model_machine machine_{2};
    Memory_event_log log_;
    std::unique_ptr<Settings> settings_;
    // Declared after the machine, log and settings that it was given pointers to, so it is
    // destroyed before them.
    std::unique_ptr<Driver> driver_;
    uint32_t load_status_ = 0;
    std::vector<std::unique_ptr<Local_channel>> channels_;
};

// Status block word of queue q's record.
constexpr size_t queue_word(int q, int w)
{
    // Seven words come before the first record and each record has six: queue 2, word 5 is 7 + 12
    // + 5 = 24.
    return 7 + 6 * size_t(q) + size_t(w);
}

}  // namespace drvtest
