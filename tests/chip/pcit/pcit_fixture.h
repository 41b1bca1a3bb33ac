// A transactor bus of its own for the tests: bus 0 initialised fresh,
// every message and halt recorded, clocks run stand-alone.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/pcit/pcit.h"
#include "chip/pcit/pcit_bus.h"
#include "chip/pcit/pcit_interface.h"

namespace pcit_test {

struct Message {
    int level;
    std::string file;
    std::string text;
};

inline std::vector<Message>& messages()
{
    static std::vector<Message> m;
    return m;
}

struct Halt {
    int bus;
    int code;
};

inline std::vector<Halt>& halts()
{
    static std::vector<Halt> h;
    return h;
}

inline int record(int level, const char* file, int, const char* text)
{
    messages().push_back({level, file, text});
    return 1;
}

inline void record_halt(int bus, int code)
{
    halts().push_back({bus, code});
}

class Pcit_test : public testing::Test {
public:
    void SetUp() override
    {
        Pcit_SetMsgCallback(record);
        Pcit_SetHaltCallback(record_halt);
        testing::internal::CaptureStdout();
        Pcit_MInitBus(0);
        init_text = testing::internal::GetCapturedStdout();
        messages().clear();
        halts().clear();
    }

    static Pcit_bus& bus() { return *pcit_bus(0); }

    // n PCI clocks: a high and a low phase each.
    static void clocks(int n)
    {
        for (int i = 0; i < 2 * n; ++i)
            Pcit_MUpdate(0);
    }

    // Clocks until the masters' queues have run out and the bus is idle.
    static int run_to_end(int limit = 2000)
    {
        for (int n = 0; n < limit; ++n) {
            clocks(1);
            const Pcit_bus& b = bus();
            bool idle = Pcit_PendingCount(0) == 0 && b.s.FRAME == 1 && b.s.IRDY == 1;
            for (int m = 1; m <= 2; ++m)
                idle = idle && b.dev[m].m.state == M_IDLE && !b.dev[m].queue[0].valid;
            for (int s = 0; s <= 2; ++s)
                idle = idle && b.dev[s].s.state == S_IDLE;
            if (idle)
                return n + 1;
        }
        return -1;
    }

    static bool said(const std::string& text, int level = -1)
    {
        for (const Message& m : messages())
            if ((level < 0 || m.level == level) && m.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    static int count(const std::string& text)
    {
        int n = 0;
        for (const Message& m : messages())
            if (m.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    static int errors()
    {
        int n = 0;
        for (const Message& m : messages())
            n += m.level == 0;
        return n;
    }

    static std::string all_text()
    {
        std::string t;
        for (const Message& m : messages())
            t += m.text;
        return t;
    }

    // Two 32-bit devices with windows of their own: device 1 at
    // 0x1000..0x1FFF, device 2 at 0x2000..0x2FFF.
    static void plain_devices()
    {
        for (int d = 1; d <= 2; ++d) {
            Pcit_MUnSetBit64Device(0, d);
            Pcit_MUnSetSlv64Device(0, d);
            Pcit_MSetSlaveAddress(0, d, 0, 0x1000u * d, 0, 0x1000u * d + 0xFFF);
        }
        messages().clear();
    }

    // A command on master m with its data words (byte enables all on).
    static void command(int m, uint32_t address, int cmd, const std::vector<uint32_t>& data, int access = 0,
                        int delay = 0)
    {
        Pcit_MCommand(0, m, 0, address, cmd, access, 0, static_cast<int>(data.size()), delay);
        for (size_t i = 0; i < data.size(); ++i)
            Pcit_MSetData(0, m, static_cast<int>(i + 1), data[i]);
        Pcit_MValidate(0, m);
    }

    static uint32_t slave_word(int slave, uint32_t address, int cmd = 6)
    {
        uint32_t v = 0;
        Pcit_MSlaveRead(0, slave, cmd, 0, address, &v);
        return v;
    }

    std::string init_text;
};

}  // namespace pcit_test
