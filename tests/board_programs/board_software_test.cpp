// The programs of a card chosen by name, and channel 2's pair of the flash
// agent and the WDB agent: what goes to which.
#include <zlib.h>

#include "../driver/driver_fixture.h"
#include "driver/board/board_software.h"

using namespace drvtest;
using qnvboard::Program;

namespace {

TEST(Board_choice, ProgramsByName)
{
    qnvboard::Choice c = qnvboard::default_choice();
    EXPECT_EQ(c, (qnvboard::Choice{Program::debug, Program::console, Program::flash_wdb, Program::files}));
    std::string error;
    ASSERT_TRUE(qnvboard::parse_choice("2=wdb", &c, &error)) << error;
    ASSERT_TRUE(qnvboard::parse_choice("0=echo", &c, &error)) << error;
    ASSERT_TRUE(qnvboard::parse_choice("3=flash+wdb", &c, &error)) << error;
    // Each text changes just the channel it names, so the three calls add up and channel 1 keeps
    // its default, the console.
    EXPECT_EQ(c, (qnvboard::Choice{Program::echo, Program::console, Program::wdb, Program::flash_wdb}));
    for (const qnvboard::Program_info& i : qnvboard::program_names()) {
        ASSERT_TRUE(qnvboard::parse_choice(std::string("1=") + i.name, &c, &error)) << i.name;
        EXPECT_EQ(c[1], i.program);
        EXPECT_STREQ(qnvboard::name_of(i.program), i.name);
    }
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"4=echo", "a program is chosen as CHANNEL=NAME, CHANNEL 0 to 3: '4=echo'"},
        {"1echo", "a program is chosen as CHANNEL=NAME, CHANNEL 0 to 3: '1echo'"},
        {"1=", "a program is chosen as CHANNEL=NAME, CHANNEL 0 to 3: '1='"},
        {"1=Echo",
         "no program is called 'Echo' (there are debug, console, files, flash, wdb, flash+wdb, echo)"},
    };
    for (const auto& b : bad) {
        // A refused text must leave the whole choice as it was, so a copy is kept to compare.
        // Names are matched by case, and an empty name counts as a malformed text, not as an
        // unknown program.
        qnvboard::Choice before = c;
        EXPECT_FALSE(qnvboard::parse_choice(b.text, &c, &error)) << b.text;
        EXPECT_EQ(error, b.error);
        EXPECT_EQ(c, before);
    }
}

class Monitor_channel : public Driver_fixture {
protected:
    // The card comes first, then the board's programs on it, then the driver, and last the
    // channel. Channel 2 is where the default choice puts flash+wdb. If the load fails, ch_ stays
    // null and the test body is not run.
    void SetUp() override
    {
        Driver_fixture::SetUp();
        card_ = &add_card(0, 1);
        board_ = std::make_unique<qnvboard::Board_software>(*card_, qnvboard::default_choice());
        ASSERT_TRUE(load());
        ch_ = &open("QNVCARD02", QNVCARD_READ | QNVCARD_WRITE);
    }
    // Takes one message off the channel after one write, so a reply of several messages leaves the
    // rest for the next read.
    std::vector<uint8_t> ask(const std::vector<uint8_t>& m)
    {
        EXPECT_EQ(ch_->write(m).status, status_success);
        return ch_->read(4096, patience_ms).data;
    }
    std::string ask(const std::string& text)
    {
        std::vector<uint8_t> r = ask(std::vector<uint8_t>(text.begin(), text.end()));
        return std::string(r.begin(), r.end());
    }
    Card_model* card_ = nullptr;
    std::unique_ptr<qnvboard::Board_software> board_;
    Local_channel* ch_ = nullptr;
};

// A ping of the WDB agent: pseudo header and call.
std::vector<uint8_t> ping_call()
{
    std::vector<uint8_t> d(28, 0);
    for (uint32_t w : {7u, 0u, 2u, qnvboard::Wdb_agent::program, 1u, 0u, 0u, 0u, 0u, 0u})
        for (int i = 3; i >= 0; --i)
            d.push_back(uint8_t(w >> (8 * i)));
    return d;
}

TEST_F(Monitor_channel, FramesBetweenCommandsAreTheWdbAgents)
{
    EXPECT_EQ(ask("\nHELO\n"), "QNV boot monitor flash agent\n");
    // The call is 68 bytes before framing: 28 of header and ten big-endian words, the first of
    // which, 7, is the transaction id.
    const std::vector<uint8_t> ping = qnvboard::slip_frame(ping_call());
    const std::vector<uint8_t> pong = qnvboard::slip_frame(qnvboard::Wdb_agent::answer(ping_call()));
    EXPECT_EQ(ask(ping), pong);
    // DATA bytes that start as a frame does are the flash agent's: it
    // waits for them.
    std::vector<uint8_t> data(200, 0xC0);
    // The offset and the length are little-endian words, here 0 and 200; the line feed after them
    // ends the command.
    std::vector<uint8_t> cmd = {'D', 'A', 'T', 'A', 0, 0, 0, 0, 200, 0, 0, 0, '\n'};
    EXPECT_EQ(ask(cmd), drvtest::bytes("ok\n"));
    data.push_back('\n');
    char want[32];
    // The line feed pushed after the data ends the transfer but is not part of the checksum, hence
    // 200 and not data.size().
    std::snprintf(want, sizeof want, "okda %08X\n", uint32_t(crc32(0, data.data(), 200)));
    EXPECT_EQ(ask(data), drvtest::bytes(want));
    // A frame split over two messages stays the WDB agent's.
    std::vector<uint8_t> a(ping.begin(), ping.begin() + 10), b(ping.begin() + 10, ping.end());
    // Half a frame brings no reply, so this is a bare write; ask() would wait for one.
    EXPECT_EQ(ch_->write(a).status, status_success);
    EXPECT_EQ(ask(b), pong);
    // INFO is answered by two lines, and this reads the first. The okin line stays queued, so
    // another ask() after this one would get it in place of its own reply.
    EXPECT_EQ(ask("INFO\n"), "*agent: reading the flash parts\n");
}

}  // namespace
