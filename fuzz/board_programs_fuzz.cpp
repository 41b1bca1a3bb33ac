// What the card model's programs read from the host: the input is a run of
// messages on one channel (a length byte, then that many bytes less one),
// for the program its first byte chooses: the flash agent, the WDB agent,
// the console, the file client (the second byte starts an operation whose
// replies the messages are) or the debug agent's framed link. Each program
// must take anything and answer a well-formed request afterwards.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/agent/agent_core.h"
#include "driver/agent/agent_scomm.h"
#include "driver/board/console.h"
#include "driver/board/file_client.h"
#include "driver/board/flash_agent.h"
#include "driver/board/wdb_agent.h"
#include "driver/card_model.h"
#include "fuzz/harness.h"

namespace {

// Each message takes its length byte plus one, so it holds 1 to 256 bytes and is never empty. A
// length that runs past the input is cut to what is left: 02 41 42 43 05 44 gives {41 42 43} and
// {44}.
std::vector<std::vector<uint8_t>> messages(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> out;
    size_t at = 0;
    while (at < size) {
        size_t n = size_t(data[at++]) + 1;
        if (n > size - at)
            n = size - at;
        // A length byte that ends the input has nothing after it, so n was cut to 0 and the run
        // stops without an empty message.
        if (n == 0)
            break;
        out.emplace_back(data + at, data + at + n);
        at += n;
    }
    return out;
}

// Builds the 68 bytes of the ping, 28 zeros and then ten words sent high byte first, and wraps
// them with slip_frame, as the agent is fed framed bytes.
std::vector<uint8_t> ping_frame()
{
    std::vector<uint8_t> d(28, 0);
    for (uint32_t w : {9u, 0u, 2u, qnvboard::Wdb_agent::program, 1u, 0u, 0u, 0u, 0u, 0u})
        for (int i = 3; i >= 0; --i)
            d.push_back(uint8_t(w >> (8 * i)));
    return qnvboard::slip_frame(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("board_programs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int which = data[0] % 5;
    // Only the file client uses this byte, but it is set aside for every program, so the messages
    // start at the third byte.
    const uint8_t op = data[1];
    const std::vector<std::vector<uint8_t>> in = messages(data + 2, size - 2);
    // A new card for each input keeps one run's state out of the next. It is declared ahead of the
    // programs, so it outlives those that hold its channels.
    qnvdrv::Card_model card;
    qnvdrv::Chip_channel& ch = card.channel(1);
    switch (which) {
    case 0: {
        qnvboard::Flash_agent agent;
        std::vector<std::string> replies;
        auto reply = [&](const std::string& s) { replies.push_back(s); };
        for (const auto& m : in)
            agent.feed(m.data(), m.size(), reply);
        // The input may stop in the middle of a request, so the agent is reset and the old replies
        // dropped before the greeting is counted.
        agent.reset();
        replies.clear();
        const std::string helo = "\nHELO\n";
        agent.feed(reinterpret_cast<const uint8_t*>(helo.data()), helo.size(), reply);
        if (replies.size() != 1 || replies[0] != "QNV boot monitor flash agent\n")
            fuzz::fail("the flash agent does not greet after a reset");
        if (agent.read_flash(0, 0, 16).size() != 16)
            fuzz::fail("the flash reads short");
        break;
    }
    case 1: {
        qnvboard::Wdb_agent agent;
        int replies = 0;
        auto reply = [&](const std::vector<uint8_t>& f) {
            // The size test comes first: front and back need a non-empty vector, and a lone
            // slip_end would otherwise pass as both ends.
            if (f.size() < 2 || f.front() != qnvboard::slip_end || f.back() != qnvboard::slip_end)
                fuzz::fail("a WDB reply that is no frame");
            ++replies;
        };
        for (const auto& m : in)
            agent.feed(m.data(), m.size(), reply);
        agent.reset();
        replies = 0;
        const std::vector<uint8_t> ping = ping_frame();
        agent.feed(ping.data(), ping.size(), reply);
        if (replies != 1)
            fuzz::fail("the WDB agent does not answer a ping after a reset");
        break;
    }
    case 2: {
        auto flash = std::make_shared<qnvboard::Flash_agent>();
        auto files = std::make_shared<qnvboard::File_client>(card.channel(3), std::chrono::seconds(60));
        auto console = std::make_shared<qnvboard::Console>(ch, files, 3, flash);
        for (const auto& m : in)
            console->on_message(ch, m);
        console->on_reset(ch);
        // Counted after the reset, so that only what the line itself brings out can raise it.
        const size_t before = ch.outgoing();
        const std::string line = "echo ok\n";
        console->on_message(ch, std::vector<uint8_t>(line.begin(), line.end()));
        if (ch.outgoing() <= before)
            fuzz::fail("the console does not answer a line after a reset");
        break;
    }
    case 3: {
        auto files = std::make_shared<qnvboard::File_client>(ch, std::chrono::seconds(60));
        auto ignore = [](int) {};
        // The operation starts before the messages are fed, so that they arrive as its replies. A
        // write's size is op itself: 6 writes six bytes, 0 an empty file, while 7 reads and 8
        // deletes.
        if (op % 3 == 0)
            files->write_file("f.txt", std::vector<uint8_t>(op, 'x'), ignore);
        else if (op % 3 == 1)
            files->read_file(
                "f.txt", [](const std::vector<uint8_t>&) {}, ignore);
        else
            files->delete_file("f.txt", ignore);
        for (const auto& m : in)
            files->on_message(ch, m);
        files->on_reset(ch);
        // A return of 0 means the operation was accepted, so one left unfinished by the messages
        // must not outlast the reset.
        if (files->delete_file("g.txt", ignore) != 0)
            fuzz::fail("the file client takes no operation after a reset");
        break;
    }
    default: {
        dbgagent::AgentCore core;
        auto link =
            dbgagent::ScommAgent::open_stream(core, [&ch](const uint8_t* p, size_t n) { ch.send(p, n); }, {});
        for (const auto& m : in)
            link->feed(m.data(), m.size());
        link->restart();
        break;
    }
    }
    return 0;
}
