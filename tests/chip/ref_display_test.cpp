// The printing of a reference by its packet type: refs/ hands each type a
// unit serves to the printer that unit registered at start-up, and prints
// the others as a note, without knowing any unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/refs/ref_display.h"
#include "chip/refs/ref_packet.h"
#include "chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

std::vector<int>& printed()
{
    static std::vector<int> calls;
    return calls;
}

// Stands in for a unit's printer: notes the packet's address field.
void recording_printer(const Data& packet, Chip&)
{
    printed().push_back(static_cast<int>(ref_get(packet, ref::ADDR_LOW)));
}

Data packet_at(uint32_t address)
{
    Data p(REF_PACKET_BITS);
    ref_clear(p);
    ref_set(p, ref::ADDR_LOW, address);
    ref_set(p, ref::TAG_INDEX, 0xFFFFFFFF);
    return p;
}

class Ref_display : public Chip_model_test {
protected:
    void TearDown() override
    {
        install_ref_printers();  // the units' own again
        printed().clear();
        Chip_model_test::TearDown();
    }
};

struct Printed_case {
    int type;
    const char* text;  // what start-up's printers show of it
};

// After start-up every type a unit serves prints in that unit's words, and
// the others as refs/ notes them.
TEST_F(Ref_display, StartUpRegistersEachUnitsPrinter)
{
    run("chip");
    ASSERT_NE(chip_list(), nullptr);
    const Printed_case cases[] = {
        {0, "null packet\n"},
        {1, "  READ; addr = 00000040;"},
        {2, "  READ; addr = 00000040;"},
        {3, "SRAM CSR packet\n"},
        {6, "  CSR_RD:  reg = "},
        {7, "  READ; addr = 00000040;"},
    };
    for (const Printed_case& c : cases) {
        output().clear();
        print_ref(packet_at(0x40), c.type, *chip_list());
        EXPECT_EQ(output().find(c.text), 0u) << c.type << ": " << output();
    }
}

// A registered printer takes every packet of its type and of no other;
// a type that no unit serves takes no printer.
TEST_F(Ref_display, EachTypeGoesToThePrinterRegisteredForIt)
{
    run("chip");
    for (int type : {1, 2, 6, 7})
        set_ref_printer(type, nullptr);
    set_ref_printer(2, recording_printer);
    for (int type : {0, 3, 4, 5, 8, -1})
        set_ref_printer(type, recording_printer);
    output().clear();
    for (int type : {0, 1, 2, 3, 4, 6, 7})
        print_ref(packet_at(static_cast<uint32_t>(0x100 + type)), type, *chip_list());
    EXPECT_EQ(printed(), std::vector<int>{0x102});
    // Without a printer a served type prints nothing; the notes stay.
    EXPECT_EQ(output(), "null packet\nSRAM CSR packet\n");
}

}  // namespace
