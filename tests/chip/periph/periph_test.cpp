// The trick box and the peripheral unit on a real chip, reached through the
// AMBA bus-master transactor as the core's program reaches them: message
// lines, the countdown interrupts, the reset register, the UART's FIFOs and
// status, the GPIO modes and the interrupt flags.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "tests/chip/amba_request.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;
using chip_test::req;
using chip_test::Request;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

constexpr uint32_t TRICK = 0xA0000000;
constexpr uint32_t Z = 0x90000000;

uint32_t z_reg(uint32_t n)
{
    return Z | n << 10;
}

// The peripheral unit wants an idle bus cycle after each access; the trick
// box takes writes back to back.
Request write(uint32_t address, uint32_t data, uint32_t size = 4, uint32_t npbc = 0)
{
    return req(1, address, size, 1, npbc, {data});
}

Request read(uint32_t address)
{
    return req(0, address, 4, 1, 1);
}

class Periph_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        init_one_chip();
        chip_ = find_chip("");
        ASSERT_NE(chip_, nullptr);
        set("art.trickbox_enable", 1);
    }

    void add(const std::vector<Request>& rs)
    {
        ASSERT_EQ(amba_add_req(chip_->ax, static_cast<int>(rs.size()), rs[0].data(), 0), 1);
    }

    // Queues the requests and runs until the transactor is idle again.
    void bus(const std::vector<Request>& rs)
    {
        add(rs);
        for (int i = 0; i < 100000 && (chip_->ax.queue.count() || chip_->ax.curr_valid ||
                                       chip_->ax.curr_waiting || chip_->ax.do_read);
             ++i)
            cycles(1);
        cycles(6);  // the last access reaches its device
    }

    uint32_t bus_read(uint32_t address)
    {
        bus({read(address)});
        uint32_t data = 0;
        EXPECT_EQ(amba_get_read_data(chip_->ax, &data), 1) << std::hex << address;
        return data;
    }

    void text(const std::string& s)
    {
        std::vector<Request> rs;
        for (unsigned char ch : s)
            rs.push_back(write(TRICK, ch, 1));
        bus(rs);
    }

    Chip* chip_ = nullptr;
};

// ---- trick box ----

TEST_F(Periph_test, MessageLineIgnoresCarriageReturnAndEot)
{
    text(std::string("O\rK") + '\x04' + "\n");
    EXPECT_TRUE(said("==> Core Msg: \"OK\"\n")) << output();
    text("again\n");
    EXPECT_TRUE(said("==> Core Msg: \"again\"\n")) << output();
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Periph_test, ALineKeepsAtMost1022Characters)
{
    std::string line;
    for (int i = 0; i < 1500; ++i)
        line += static_cast<char>('a' + i % 26);
    text(line + "\n");
    EXPECT_TRUE(said("==> Core Msg: \"" + line.substr(0, 1022) + "\"\n")) << output().size();
    EXPECT_FALSE(said(line.substr(0, 1023)));
}

TEST_F(Periph_test, PartialLineOnRequest)
{
    text("ab");
    set("trick.cmd_state", 2);
    cycles(1);
    EXPECT_TRUE(said("Core Partial Msg: \"ab\"\n")) << output();
    EXPECT_EQ(value("trick.cmd_state"), 1u);
    text("c\n");
    EXPECT_TRUE(said("==> Core Msg: \"abc\"\n")) << output();
}

TEST_F(Periph_test, AnOffsetOutsideTheTableIsReported)
{
    for (uint32_t offset : {4u, 24u, 128u}) {
        output().clear();
        bus({write(TRICK + offset, 1)});
        char expected[64];
        std::snprintf(expected, sizeof expected, "Invalid trickbox address: 0x%x\n", offset);
        EXPECT_TRUE(said(expected)) << output();
        EXPECT_EQ(errors(), 1);
    }
}

// An interrupt armed with n rises n + 24 core cycles after the cycle that
// took the write; cancelling drops it.
TEST_F(Periph_test, CountdownInterrupts)
{
    const struct {
        uint32_t arm, cancel;
        const char* counter;
        const char* output;
    } kinds[] = {{8, 16, "trick.fiq_cnt", "trick.cint_to_core_fiq"},
                 {12, 20, "trick.irq_cnt", "trick.cint_to_core_nfiq"}};
    for (const auto& k : kinds) {
        for (uint32_t n : {0u, 5u}) {
            add({write(TRICK + k.arm, n)});
            int written = -1, raised = -1;
            for (int cycle = 1; cycle <= 80 && raised < 0; ++cycle) {
                cycles(1);
                if (written < 0 && value(k.counter) != 0)
                    written = cycle;
                if (value(k.output))
                    raised = cycle;
            }
            ASSERT_GT(written, 0);
            EXPECT_EQ(raised - written, static_cast<int>(n) + 24) << k.counter << " " << n;
            cycles(10);
            EXPECT_EQ(value(k.output), 1u);  // held until cancelled
            bus({write(TRICK + k.cancel, 0)});
            EXPECT_EQ(value(k.output), 0u);
            EXPECT_EQ(value(k.counter), 0u);
        }
    }
}

// Offset 124 writes the chip's reset register, both at 0xA000007C and at
// 0x4200007C (select bit 1).
TEST_F(Periph_test, Offset124ResetsEngineZero)
{
    set("art.resets_connected_to_reset_csr", 1);
    for (uint32_t address : {0xA000007Cu, 0x4200007Cu}) {
        bus({write(address, 1)});
        EXPECT_EQ(value("p.tl5400_reset_reg"), 1u);
        EXPECT_EQ(value("f0.unique_input.reset"), 1u);
        EXPECT_EQ(value("f1.unique_input.reset"), 0u);
        EXPECT_EQ(value("k.c_reset"), 0u);
        bus({write(address, 0)});
        EXPECT_EQ(value("f0.unique_input.reset"), 0u);
    }
    // Other addresses near it do not reach the register.
    bus({write(0x42000078, 1), write(0x4300007C, 1)});
    EXPECT_EQ(value("p.tl5400_reset_reg"), 0u);
    EXPECT_EQ(errors(), 0) << output();
}

// ---- UART ----

TEST_F(Periph_test, TransmitFifoOverflowAndStatus)
{
    std::vector<Request> rs;
    for (uint32_t i = 0; i < 9; ++i)
        rs.push_back(write(z_reg(15), 0x30 + i, 4, 1));
    bus(rs);  // the UART is off: nothing is sent
    EXPECT_TRUE(said("UART: dropped UART_DR write of 38\n")) << output();
    EXPECT_FALSE(said("UART: dropped UART_DR write of 37\n"));
    EXPECT_EQ(value("z._R_TFifoCnt"), 8u);
    const uint32_t sr = bus_read(z_reg(13));
    EXPECT_EQ(sr, value("z._W_UART_SR"));
    EXPECT_EQ(sr & 0x80u, 0x80u);  // transmit FIFO full
    EXPECT_EQ(sr & 0x04u, 0u);     // not "not full"
    EXPECT_EQ(sr & 0x20u, 0u);     // not empty

    // Switched on with two cycles between bytes: oldest first.
    set("z._R_UART_art_tdelay", 2);
    add({write(z_reg(14), 0x80, 4, 1)});
    std::vector<uint32_t> sent;
    for (int i = 0; i < 200 && sent.size() < 8; ++i) {
        cycles(1);
        if (value("z.UART_out_valid")) {
            sent.push_back(value("z.UART_out_data"));
            set("z.UART_out_valid", 0);
        }
    }
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37}));
    cycles(2);
    EXPECT_EQ(value("z._W_UART_SR") & 0xA4u, 0x24u);  // empty, not full
}

TEST_F(Periph_test, ReceiveFifoOverrunAndDataRegister)
{
    bus({write(z_reg(14), 0x80, 4, 1)});
    auto deliver = [&](uint32_t byte, uint32_t pe, uint32_t fe) {
        set("z.UART_in_data", static_cast<int32_t>(byte));
        set("z.UART_in_PE", static_cast<int32_t>(pe));
        set("z.UART_in_FE", static_cast<int32_t>(fe));
        set("z.UART_in_valid", 1);
        cycles(2);
        EXPECT_EQ(value("z.UART_in_valid"), 0u);
    };
    deliver(0x41, 1, 0);
    for (uint32_t i = 1; i < 8; ++i)
        deliver(0x41 + i, 0, i == 3);
    EXPECT_FALSE(said("UART: dropped receive byte"));
    deliver(0x7E, 0, 0);
    EXPECT_TRUE(said("UART: dropped receive byte of 7E\n")) << output();
    EXPECT_EQ(value("z._R_RFifoCnt"), 8u);
    EXPECT_EQ(value("z._R_ORFifo"), 0x80u);
    // Parity error of the oldest, overrun, not empty, full.
    const uint32_t sr = bus_read(z_reg(13));
    EXPECT_EQ(sr & 0x5Bu, 0x59u) << std::hex << sr;
    // Each data read takes the oldest byte with its error bits.
    EXPECT_EQ(bus_read(z_reg(15)), 0x141u);
    EXPECT_EQ(value("z._R_RFifoCnt"), 7u);
    EXPECT_EQ(bus_read(z_reg(15)), 0x42u);
    EXPECT_EQ(bus_read(z_reg(15)), 0x43u);
    EXPECT_EQ(bus_read(z_reg(15)), 0x244u);  // framing error
    EXPECT_EQ(value("z._R_RFifoCnt"), 4u);
    EXPECT_EQ(bus_read(z_reg(13)) & 0x40u, 0u);  // no longer full
}

// A received byte with the receive interrupt on raises the UART flag:
// register 5 reads it at bit 6, and the core's IRQ line reaches the AMBA
// callback.
TEST_F(Periph_test, UartInterruptFlagAndCallback)
{
    static std::vector<std::array<uint32_t, 2>> calls;
    calls.clear();
    amba_set_callback(
        chip_->ax,
        [](void*, uint32_t fiq, uint32_t irq) {
            calls.push_back({fiq, irq});
        },
        nullptr, nullptr);
    amba_set_callback_delay(chip_->ax, -1);
    bus({write(z_reg(14), 0x90, 4, 1)});  // enabled, receive interrupt on
    EXPECT_EQ(bus_read(z_reg(5)), 0u);
    set("z.UART_in_data", 0x55);
    set("z.UART_in_valid", 1);
    amba_set_callback_delay(chip_->ax, 0);
    cycles(6);
    EXPECT_EQ(value("z._R_uirq"), 1u);
    EXPECT_EQ(bus_read(z_reg(5)), 0x40u);
    EXPECT_EQ(bus_read(z_reg(4)), 0u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::array<uint32_t, 2>{0, 1}));
    // Taking the byte and clearing the interrupt lowers the line.
    EXPECT_EQ(bus_read(z_reg(15)), 0x55u);
    bus({write(z_reg(14), 0x290, 4, 1)});
    EXPECT_EQ(value("z._R_uirq"), 0u);
    EXPECT_EQ(value("z._R_UART_CR"), 0x90u);
    EXPECT_EQ(value("z._W_irq_to_core"), 0u);
}

// ---- GPIO ----

TEST_F(Periph_test, GpioModes)
{
    const struct {
        uint32_t enable, data, chip_pins, strap, pins, driven;
    } cases[] = {
        {0x1F, 0xA, 0x1, 0x0, 0xB, 0xF},  // mode 1: bit 0 from the chip's pins
        {0x1F, 0xA, 0x0, 0x0, 0xA, 0xF}, {0x0F, 0xA, 0xF, 0x0, 0xA, 0xF},  // mode 0: the data register
        {0x2F, 0x1, 0x6, 0x0, 0x7, 0xF},  // mode 2: bits 3..1 from the chip's pins
        {0x2F, 0x0, 0x9, 0x0, 0x8, 0xF}, {0x3F, 0x0, 0x5, 0x0, 0x5, 0xF},  // mode 3: all from the chip's pins
        {0x03, 0xF, 0x0, 0xC, 0xF, 0x3},                                   // undriven pins follow the strap
        {0x00, 0xF, 0xF, 0x5, 0x5, 0x0}, {0x35, 0x0, 0xA, 0x3, 0x2, 0x5},
    };
    for (const auto& c : cases) {
        uint32_t pins = 0xFF, driven = 0xFF;
        gpio_update(&pins, &driven, c.enable, c.data, c.chip_pins, c.strap);
        EXPECT_EQ(pins, c.pins) << std::hex << c.enable << " " << c.data;
        EXPECT_EQ(driven, c.driven) << std::hex << c.enable;
    }
    // Through the bus: enable bits 5..0 kept, 3..0 read back; pins read
    // from register 7.
    set("gpio", 0x1);
    bus({write(z_reg(6), 0xFF, 4, 1), write(z_reg(7), 0xA, 4, 1)});
    EXPECT_EQ(value("z._R_GPIO_EN"), 0x3Fu);
    EXPECT_EQ(bus_read(z_reg(6)), 0xFu);
    bus({write(z_reg(6), 0x1F, 4, 1)});
    EXPECT_EQ(bus_read(z_reg(7)), 0xBu);
    EXPECT_EQ(value("z.GPIO_driven"), 0xFu);
    // The core's reset clears the GPIO registers.
    set("k.c_reset", 1);
    cycles(2);
    EXPECT_EQ(value("z._R_GPIO_EN"), 0u);
    EXPECT_EQ(value("z._R_GPIO_DATA"), 0u);
}

// A unit that has idled for a while still sees a deposit or a changed
// input in the very next cycle, as if it had run every cycle.
TEST_F(Periph_test, AnIdleUnitAnswersDepositsAndInputsAtOnce)
{
    cycles(20);
    set("z._W_UART_SR", 0x1234);  // a signal the unit computes
    cycles(1);
    EXPECT_EQ(value("z._W_UART_SR"), 0x24u);  // transmit FIFO empty, not full

    set("z._R_GPIO_EN", 0x3F);  // mode 3: the pins follow the chip's
    set("gpio", 0x6);
    cycles(1);
    EXPECT_EQ(value("z.GPIO_pins"), 0x6u);
    cycles(20);
    set("gpio", 0x9);
    cycles(1);
    EXPECT_EQ(value("z.GPIO_pins"), 0x9u);

    set("z._R_UART_CR", 0x80);  // UART on
    cycles(20);
    set("z.UART_in_data", 0x5A);
    set("z.UART_in_valid", 1);
    cycles(1);
    EXPECT_EQ(value("z.UART_in_valid"), 0u);
    EXPECT_EQ(value("z._R_RFifoCnt"), 1u);
    cycles(1);
    EXPECT_EQ(value("z._W_UART_DR"), 0x5Au);
    EXPECT_EQ(value("z._W_UART_SR") & 0x10u, 0x10u);

    // The same read twice, the unit idle in between: the data reaches the
    // bus both times.
    cycles(20);
    EXPECT_EQ(bus_read(z_reg(6)), 0xFu);
    cycles(20);
    EXPECT_EQ(bus_read(z_reg(6)), 0xFu);
    EXPECT_EQ(errors(), 0) << output();
}

// The unit skips the cycles in which it sits idle. A run with bus
// accesses, UART traffic, GPIO changes, deposits, a core reset and a
// simulator reset between idle stretches leaves the unit's record, its
// FIFOs and the data bus, cycle by cycle, as the run that evaluates the
// unit every cycle.
TEST_F(Periph_test, SkippingIdleCyclesMatchesTheEveryCycleModelInLockstep)
{
    std::vector<std::vector<uint32_t>> runs[2];
    bool settled_seen = false;
    for (int skip = 0; skip < 2; ++skip) {
        if (skip) {
            TearDown();
            SetUp();
        }
        periph_idle_skip = skip != 0;
        std::vector<std::vector<uint32_t>>& rec = runs[skip];
        auto tick = [&](int n) {
            for (int i = 0; i < n; ++i) {
                cycles(1);
                const Periph_unit& z = chip_->z;
                std::vector<uint32_t> w(&z.B_WAIT, &z.B_WAIT + Periph_unit::RECORD_WORDS);
                for (const Data* d : {z._R_TFifo.get(), z._R_RFifo.get()})
                    w.insert(w.end(), d->raw_words(), d->raw_words() + 2);
                w.push_back(chip_->art.B_D);
                w.push_back(chip_->art.B_D_drive);
                rec.push_back(w);
                settled_seen = settled_seen || (skip && z.settled);
            }
        };
        auto access = [&](const std::vector<Request>& rs) {
            add(rs);
            for (int i = 0; i < 1000 && (chip_->ax.queue.count() || chip_->ax.curr_valid ||
                                         chip_->ax.curr_waiting || chip_->ax.do_read);
                 ++i)
                tick(1);
            tick(6);
        };
        tick(20);
        access({read(z_reg(13))});
        tick(15);
        set("z._W_UART_SR", 0x1234);  // a signal the unit computes
        tick(3);
        set("z._R_GPIO_EN", 0x3F);
        set("gpio", 0x6);
        tick(10);
        chip_->lines.gpio = 0x9;  // as a pin connection writes it, no deposit
        tick(5);
        set("z._R_UART_CR", 0x190);  // on, both interrupts
        set("z._R_UART_art_rdelay", 3);
        tick(12);
        set("z.UART_in_data", 0x5A);
        set("z.UART_in_valid", 1);
        tick(20);
        access({write(z_reg(15), 0x41, 4, 1), read(z_reg(15)), read(z_reg(5))});
        tick(40);
        set("k.c_reset", 1);
        tick(4);
        set("k.c_reset", 0);
        tick(10);
        run("sim_reset");
        tick(20);
    }
    periph_idle_skip = true;
    EXPECT_TRUE(settled_seen);
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i)
        ASSERT_EQ(runs[0][i], runs[1][i]) << "cycle " << i;
    EXPECT_EQ(errors(), 0) << output();
}

// Each interrupt input pulsed for a cycle, as its unit drives it (no
// deposit), while the unit rests and the pulse wakes the lines' list: the
// settled unit compares the inputs one by one and must see the one that
// moved in the cycle it moves, as the unit that runs every cycle does.
TEST_F(Periph_test, AnInterruptInputThatMovesUnderASettledUnitIsSeenAtOnce)
{
    struct Input {
        const char* name;
        Delay* (*line)(Chip&);
    };
    const Input inputs[] = {
        {"fint_to_core_fiq", [](Chip& c) { return c.fbi.fint_to_core_fiq.get(); }},
        {"fint_to_core_nfiq", [](Chip& c) { return c.fbi.fint_to_core_nfiq.get(); }},
        {"cint_to_core_fiq", [](Chip& c) { return c.fbi.cint_to_core_fiq.get(); }},
        {"cint_to_core_nfiq", [](Chip& c) { return c.fbi.cint_to_core_nfiq.get(); }},
        {"PFIQ", [](Chip& c) { return c.pci.PFIQ; }},
        {"PIRQ", [](Chip& c) { return c.pci.PIRQ; }},
    };
    for (const Input& input : inputs) {
        std::vector<std::vector<uint32_t>> runs[2];
        for (int skip = 0; skip < 2; ++skip) {
            TearDown();
            SetUp();
            periph_idle_skip = skip != 0;
            auto tick = [&](int n) {
                for (int i = 0; i < n; ++i) {
                    cycles(1);
                    const Periph_unit& z = chip_->z;
                    runs[skip].emplace_back(&z.B_WAIT, &z.B_WAIT + Periph_unit::RECORD_WORDS);
                }
            };
            tick(30);
            if (skip)
                ASSERT_TRUE(chip_->z.settled) << input.name;
            Delay* line = input.line(*chip_);
            ASSERT_NE(line, nullptr) << input.name;
            delay_write_next_stage(line, 1);
            tick(8);
        }
        periph_idle_skip = true;
        ASSERT_EQ(runs[0].size(), runs[1].size());
        // The pulse reached the unit that runs every cycle.
        bool moved = false;
        for (std::size_t i = 30; i < runs[0].size(); ++i)
            moved = moved || runs[0][i] != runs[0][29];
        EXPECT_TRUE(moved) << input.name;
        for (std::size_t i = 0; i < runs[0].size(); ++i)
            ASSERT_EQ(runs[0][i], runs[1][i]) << input.name << ", cycle " << i;
    }
    EXPECT_EQ(errors(), 0) << output();
}

}  // namespace
