// The per-chip configuration records and the clock record: the fields the
// editors set inside their words, the words derived from the PCI choices,
// the registry templates and the simulator's start-up lines.
#include "gui/board/config_info.h"

#include "board_fixture.h"
#include "gui/shell/core/strings.h"

#include <functional>

namespace {

using ConfigRecords = BoardFixture;

// One field setter of a new record, called with an argument, and the word
// it must leave; the record counts as changed exactly when the word did.
template <typename Record>
struct FieldCase {
    // Accepts a setter named by its member pointer, which receives the table's common argument, or
    // a lambda that brings its own value and ignores that argument.
    std::function<void(Record&, int)> set;
    // Pointer to the member to look at, so one table can mix setters that write to different words
    // of the same record.
    uint32_t Record::*word;
    uint32_t expected;
};

// Runs each case on a new record, so no case sees bits left by another and the untouched part of
// the expected word is the record's default.
template <typename Record>
void ExpectFields(const std::vector<FieldCase<Record>>& cases, int argument)
{
    for (size_t i = 0; i < cases.size(); ++i) {
        Record r;
        cases[i].set(r, argument);
        EXPECT_EQ(r.*cases[i].word, cases[i].expected) << "case " << i;
        // Compares with a second new record: a setter that leaves its word at the default must
        // leave modified false, and one that alters it must set the flag.
        EXPECT_EQ(r.modified, r.*cases[i].word != Record().*cases[i].word) << "case " << i;
    }
}

TEST(SramRecord, SizesAndControlWordCodes)
{
    CSramConfigInfo s;
    EXPECT_EQ(s.GetSramSize(), 2097152);
    EXPECT_EQ(s.GetBootRomSize(), 2097152);

    // The size codes always mark the record; the other setters only on a
    // change.
    s.SetSramBankSizeCode(8);
    // The default control word is 0x4800, and the code 8 just set leaves the default bank size in
    // place, yet the record is marked.
    EXPECT_TRUE(s.modified);
    s.modified = false;
    // The default slowport_config is 0x313F0502, whose low byte is already 0x02, so this setter
    // finds nothing to change.
    s.SetSced(0x02);
    EXPECT_FALSE(s.modified);

    s.SetSramCsr(0x0000C800);
    // The boot ROM code sits at bit 12. In 0xC800 it is 4, or 0x4000; code 1 puts 0x1000 there,
    // and the remaining 0x8800 is carried over to give 0x9800.
    s.SetBootRomSizeCode(1);
    EXPECT_EQ(s.sram_csr, 0x00009800u);  // bank size and bank switch wait stay
    // Between them the two calls set 0x10000 and clear 0x8000. The boot ROM code at 0x1000 and the
    // 0x800 below it must come through both.
    s.SetFlowthrough();
    s.SetBankSwitchWait(false);
    EXPECT_EQ(s.sram_csr, 0x00011800u);
}

TEST(SramRecord, TimingBytesLandInTheirWords)
{
    // Each setter replaces one byte of its word and keeps the other three. SetBcc, for example,
    // turns 0x000A2341 into 0x000AAB41; if the 1 of 0x1AB were not cut off, it would spill into
    // the next byte and make the 0A a 0B.
    ExpectFields<CSramConfigInfo>(
        {
            {&CSramConfigInfo::SetSced, &CSramConfigInfo::slowport_config, 0x313F05ABu},
            {&CSramConfigInfo::SetSrwd, &CSramConfigInfo::slowport_config, 0x313FAB02u},
            {&CSramConfigInfo::SetScea, &CSramConfigInfo::slowport_config, 0x31AB0502u},
            {&CSramConfigInfo::SetSrwa, &CSramConfigInfo::slowport_config, 0xAB3F0502u},
            {&CSramConfigInfo::SetScc, &CSramConfigInfo::slow_config, 0x000A23ABu},
            {&CSramConfigInfo::SetBcc, &CSramConfigInfo::slow_config, 0x000AAB41u},
            {&CSramConfigInfo::SetBced, &CSramConfigInfo::boot_config, 0x1C2009ABu},
            {&CSramConfigInfo::SetBrwd, &CSramConfigInfo::boot_config, 0x1C20AB04u},
            {&CSramConfigInfo::SetBcea, &CSramConfigInfo::boot_config, 0x1CAB0904u},
            {&CSramConfigInfo::SetBrwa, &CSramConfigInfo::boot_config, 0xAB200904u},
        },
        0x1AB);  // only the low byte counts
}

TEST_F(ConfigRecords, SramTemplatesBringBackOnlyTheirOwnSlowCount)
{
    CSramConfigInfo saved;
    // Three values that differ from the defaults in every byte, so a word the load failed to bring
    // back would show.
    saved.SetSlowportConfig(0x11223344);
    saved.SetBootConfig(0x55667788);
    saved.SetSlowConfig(0xFFFFCCDD);
    saved.modified = false;
    saved.SaveSlowPortTemplate("sp");
    saved.SaveBootRomTemplate("boot");
    EXPECT_FALSE(saved.modified);  // saving keeps the project as it was
    EXPECT_EQ(saved.slow_port_template_name, "sp");

    CSramConfigInfo loaded;
    // Four distinct bytes show which one each load replaces. The slow port template brings DD into
    // bits 0 to 7, giving 0x123456DD, and the boot ROM template then brings CC into bits 8 to 15,
    // giving 0x1234CCDD. The two templates share slow_config, so neither may write the whole word.
    loaded.SetSlowConfig(0x12345678);
    loaded.modified = false;
    loaded.LoadSlowPortTemplate("sp");
    EXPECT_EQ(loaded.slowport_config, 0x11223344u);
    EXPECT_EQ(loaded.slow_config, 0x123456DDu);
    EXPECT_TRUE(loaded.modified);
    loaded.LoadBootRomTemplate("boot");
    EXPECT_EQ(loaded.boot_config, 0x55667788u);
    EXPECT_EQ(loaded.slow_config, 0x1234CCDDu);
    EXPECT_EQ(loaded.boot_rom_template_name, "boot");
    EXPECT_TRUE(boxes.texts.empty());

    // The templates outlive the program run.
    CSettingsStore again = Reread();
    // From here on templates come from the store filled from the file, not from the one the saves
    // went into, so a value held only in memory would be lost.
    AttachBoardSettings(&again);
    CSramConfigInfo later;
    later.LoadBootRomTemplate("boot");
    EXPECT_EQ(later.boot_config, 0x55667788u);
}

TEST_F(ConfigRecords, SramTemplateThatHoldsNothing)
{
    CSramConfigInfo s;
    // The name is taken and the record marked before anything is known to be readable; the failed
    // read is reported once and leaves the word at its default.
    s.LoadSlowPortTemplate("never saved");
    EXPECT_EQ(s.slow_port_template_name, "never saved");
    EXPECT_TRUE(s.modified);
    EXPECT_EQ(s.slowport_config, 0x313F0502u);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Reading template value from registry failed."});
    std::vector<std::string> names;
    ASSERT_TRUE(GetTemplateNames("SlowPort Configuration", names));
    EXPECT_EQ(names, std::vector<std::string>{"never saved"});  // the load created the key

    // Deleting empties the name and marks the record, key or no key.
    s.modified = false;
    s.DeleteSlowPortTemplate("never saved");
    s.DeleteSlowPortTemplate("nor this");
    EXPECT_EQ(s.slow_port_template_name, "");
    EXPECT_TRUE(s.modified);
    // The same vector still holds the earlier name, so an empty result also shows that
    // GetTemplateNames clears what it is given.
    ASSERT_TRUE(GetTemplateNames("SlowPort Configuration", names));
    EXPECT_TRUE(names.empty());
}

TEST_F(ConfigRecords, AFailedTemplateWriteIsReportedAndStoresNothing)
{
    // With the key already present, the step that creates it has nothing to do and the failure
    // falls on writing the values, which has its own message.
    MakeSettingsUnwritable({"Templates\\Sdram Configuration\\fast"});
    CSdramConfigInfo d;
    d.SaveTemplate("fast");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Writing template value to registry failed."});
    // The values must not stay in memory either, or later loads in this run would find a template
    // that the file does not have.
    EXPECT_TRUE(settings->Values("Templates\\Sdram Configuration\\fast").empty());

    // A key that does not exist cannot be made either.
    boxes.texts.clear();
    d.SaveTemplate("slow");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Failed to create registry key for template."});
    // The name follows the step that failed: it was taken when the key existed and only the values
    // failed, but not when the key itself could not be made.
    EXPECT_EQ(d.template_name, "fast");
}

TEST(SdramRecord, ControlWordAndTimingFields)
{
    CSdramConfigInfo d;
    // The default control word is already 2, so this is a setter call without a change and the
    // record stays unmarked.
    d.SetEndianMode(2);
    EXPECT_EQ(d.sdram_csr, 0x2u);
    EXPECT_FALSE(d.modified);
    // Bit 0 is dropped on the way in, so 7 is kept as 6. The two setters after it then clear the
    // remaining bits 1 and 2 between them.
    d.SetSdramCsr(7);
    EXPECT_EQ(d.sdram_csr, 6u);
    d.SetEndianMode(0);
    d.SetCrcEnable(false);
    EXPECT_EQ(d.sdram_csr, 0u);

    // The defaults are 0x82C9 for sdram_memctl0, 0x202141 for sdram_memctl1 and 0 for
    // sdram_meminit. With all bits set, each result shows the place and width of one field:
    // SetRfrsh fills twelve bits from bit 16, SetInitDelay the low sixteen, and each of the eight
    // sdram_memctl1 setters one hex digit. A field one bit too wide would damage its neighbour and
    // fail here.
    ExpectFields<CSdramConfigInfo>(
        {
            {&CSdramConfigInfo::SetRfrsh, &CSdramConfigInfo::sdram_memctl0, 0x0FFF82C9u},
            {&CSdramConfigInfo::SetBurstl, &CSdramConfigInfo::sdram_memctl0, 0x0000F2C9u},
            {&CSdramConfigInfo::SetCasl, &CSdramConfigInfo::sdram_memctl0, 0x00008FC9u},
            {&CSdramConfigInfo::SetRowAdrWidth, &CSdramConfigInfo::sdram_memctl0, 0x000082F9u},
            {&CSdramConfigInfo::SetColAdrWidth, &CSdramConfigInfo::sdram_memctl0, 0x000082CFu},
            {&CSdramConfigInfo::SetTrwt, &CSdramConfigInfo::sdram_memctl1, 0xF0202141u},
            {&CSdramConfigInfo::SetTdpl, &CSdramConfigInfo::sdram_memctl1, 0x0F202141u},
            {&CSdramConfigInfo::SetTdqz, &CSdramConfigInfo::sdram_memctl1, 0x00F02141u},
            {&CSdramConfigInfo::SetTrc, &CSdramConfigInfo::sdram_memctl1, 0x002F2141u},
            {&CSdramConfigInfo::SetTrrd, &CSdramConfigInfo::sdram_memctl1, 0x0020F141u},
            {&CSdramConfigInfo::SetTrcd, &CSdramConfigInfo::sdram_memctl1, 0x00202F41u},
            {&CSdramConfigInfo::SetTrasmin, &CSdramConfigInfo::sdram_memctl1, 0x002021F1u},
            {&CSdramConfigInfo::SetTrp, &CSdramConfigInfo::sdram_memctl1, 0x0020214Fu},
            {&CSdramConfigInfo::SetTrsc, &CSdramConfigInfo::sdram_meminit, 0x00F00000u},
            {&CSdramConfigInfo::SetInitRfrsh, &CSdramConfigInfo::sdram_meminit, 0x000F0000u},
            {&CSdramConfigInfo::SetInitDelay, &CSdramConfigInfo::sdram_meminit, 0x0000FFFFu},
        },
        -1);  // every bit set: the field's width cuts it
}

TEST_F(ConfigRecords, SdramTemplateRoundTrip)
{
    CSdramConfigInfo saved;
    saved.SetMeminit(0x00120034);
    saved.SetMemctl0(0x0ABC4389);
    saved.SetMemctl1(0x12345678);
    // Set on the saved record alone and different from the default 2, so the loaded record would
    // give itself away if the template carried this word.
    saved.SetSdramCsr(0x4);
    saved.SaveTemplate("t1");

    CSdramConfigInfo loaded;
    loaded.LoadTemplate("t1");
    EXPECT_EQ(loaded.sdram_meminit, 0x00120034u);
    EXPECT_EQ(loaded.sdram_memctl0, 0x0ABC4389u);
    EXPECT_EQ(loaded.sdram_memctl1, 0x12345678u);
    EXPECT_EQ(loaded.sdram_csr, 0x2u);  // the control word is not part of a template
    EXPECT_EQ(loaded.template_name, "t1");
    EXPECT_TRUE(loaded.modified);
    loaded.DeleteTemplate("t1");
    EXPECT_EQ(loaded.template_name, "");
    std::vector<std::string> names;
    ASSERT_TRUE(GetTemplateNames("Sdram Configuration", names));
    EXPECT_TRUE(names.empty());
}

TEST(QzbiRecord, FieldSettersKeepTheRestOfTheirWord)
{
    CQzbiConfigInfo q;
    // Mode 0 sets 0x20 in the default 0x100, while modes 1 and 2 both leave it clear. Going from 1
    // to 2 therefore changes no bit and must not mark the record.
    q.SetEndianMode(0);
    EXPECT_EQ(q.rdybus_template_ctl, 0x120u);
    q.SetEndianMode(1);
    EXPECT_EQ(q.rdybus_template_ctl, 0x100u);
    q.modified = false;
    q.SetEndianMode(2);
    q.SetRdybusRole(0);  // already master
    EXPECT_FALSE(q.modified);

    // The mode is placed from bit 13: 2 gives 0x4000 on top of the default 0xC0, and the getter
    // has to shift it back.
    q.SetFastPortMode(2);
    EXPECT_EQ(q.rcv_rdy_ctl, 0x40C0u);
    EXPECT_EQ(q.GetFastPortMode(), 2);

    // Each lambda brings its own value, so the common argument 0 goes unused. The defaults are
    // 0x100 for rdybus_template_ctl, 0xC0 for both ready words and 0 for fp_ready_wait. Some
    // choices run against their number: role 1 clears 0x100 and timing mode 0 sets 0x400.
    // Oversized values are cut to their field: thread 0x37 becomes 0x17, giving 0xD7, prevent time
    // 0xF becomes 7 at bit 10, and wait 0x1F becomes 0xF. SetRxSignalThread sets 0x20 for 1 but
    // nothing for 0x100.
    ExpectFields<CQzbiConfigInfo>(
        {
            {[](CQzbiConfigInfo& r, int) { r.SetStatusMode(1); }, &CQzbiConfigInfo::rdybus_template_ctl,
             0x140u},
            {[](CQzbiConfigInfo& r, int) { r.SetSharedBusMode(1); }, &CQzbiConfigInfo::rdybus_template_ctl,
             0x180u},
            {[](CQzbiConfigInfo& r, int) { r.SetRdybusRole(1); }, &CQzbiConfigInfo::rdybus_template_ctl,
             0x000u},
            {[](CQzbiConfigInfo& r, int) { r.SetBusMode(1); }, &CQzbiConfigInfo::rdybus_template_ctl, 0x300u},
            {[](CQzbiConfigInfo& r, int) { r.SetMacTimingMode(0); }, &CQzbiConfigInfo::rdybus_template_ctl,
             0x500u},
            {[](CQzbiConfigInfo& r, int) { r.SetSequencerEnable(true); },
             &CQzbiConfigInfo::rdybus_template_ctl, 0x900u},
            {[](CQzbiConfigInfo& r, int) { r.SetRxPushRegisters(true); }, &CQzbiConfigInfo::rcv_rdy_ctl,
             0x2C0u},
            {[](CQzbiConfigInfo& r, int) { r.SetRxPreventTime(0xF); }, &CQzbiConfigInfo::rcv_rdy_ctl,
             0x1CC0u},
            {[](CQzbiConfigInfo& r, int) { r.SetRxPushCount(1); }, &CQzbiConfigInfo::rcv_rdy_ctl, 0x40u},
            {[](CQzbiConfigInfo& r, int) { r.SetRxSignalThread(0x100); }, &CQzbiConfigInfo::rcv_rdy_ctl,
             0xC0u},
            {[](CQzbiConfigInfo& r, int) { r.SetRxSignalThread(1); }, &CQzbiConfigInfo::rcv_rdy_ctl, 0xE0u},
            {[](CQzbiConfigInfo& r, int) { r.SetRxSignalledThread(0x37); }, &CQzbiConfigInfo::rcv_rdy_ctl,
             0xD7u},
            {[](CQzbiConfigInfo& r, int) { r.SetTxPushRegisters(true); }, &CQzbiConfigInfo::xmit_rdy_ctl,
             0x2C0u},
            {[](CQzbiConfigInfo& r, int) { r.SetTxPushCount(2); }, &CQzbiConfigInfo::xmit_rdy_ctl, 0x80u},
            {[](CQzbiConfigInfo& r, int) { r.SetTxSignalThread(true); }, &CQzbiConfigInfo::xmit_rdy_ctl,
             0xE0u},
            {[](CQzbiConfigInfo& r, int) { r.SetTxSignalledThread(23); }, &CQzbiConfigInfo::xmit_rdy_ctl,
             0xD7u},
            {[](CQzbiConfigInfo& r, int) { r.SetDualValidBit(1); }, &CQzbiConfigInfo::xmit_rdy_ctl, 0x8C0u},
            {[](CQzbiConfigInfo& r, int) { r.SetFastPort1Wait(0x1F); }, &CQzbiConfigInfo::fp_ready_wait,
             0xFu},
            {[](CQzbiConfigInfo& r, int) { r.SetFastPort2Wait(9); }, &CQzbiConfigInfo::fp_ready_wait, 0x900u},
        },
        0);
}

TEST(QzbiRecord, ProgramBytesByInstruction)
{
    CQzbiConfigInfo q;
    // Every byte holds its own index, so the loop proves the order: byte i is found in word i / 4,
    // counted from the low end. Byte 5, for example, is the second lowest of the second word,
    // 0x05.
    q.SetTemplateProg1(0x03020100);
    q.SetTemplateProg2(0x07060504);
    q.SetTemplateProg3(0x0B0A0908);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(q.GetProgramByte(i), i);
}

TEST_F(ConfigRecords, QzbiTemplateRoundTrip)
{
    CQzbiConfigInfo saved;
    saved.SetTemplateCtl(0xA20);
    saved.SetRcvRdyCtl(0x1234);
    saved.SetXmitRdyCtl(0x8C5);
    saved.SetFpReadyWait(0x305);
    saved.SetSynchCountDefault(0xFFFF);
    saved.SetProgramValid(true);
    saved.SetTemplateProg1(1);
    saved.SetTemplateProg2(2);
    // All 32 bits set, so a stored value cut short or read back through a signed type with too
    // little range would show.
    saved.SetTemplateProg3(0xFFFFFFFF);
    saved.SaveTemplate("q");
    EXPECT_EQ(saved.template_name, "q");

    CQzbiConfigInfo loaded;
    loaded.LoadTemplate("q");
    EXPECT_TRUE(loaded.modified);
    // The start-up lines spell out the record's words, so comparing them covers many fields at
    // once; the program flag and the name are compared separately.
    EXPECT_EQ(loaded.GetStartupLines(""), saved.GetStartupLines(""));
    EXPECT_TRUE(loaded.program_valid);
    EXPECT_EQ(loaded.template_name, "q");

    loaded.modified = false;
    loaded.DeleteTemplate("q");
    EXPECT_EQ(loaded.template_name, "");
    EXPECT_TRUE(loaded.modified);
}

TEST(PciRecord, WindowTables)
{
    // Up to index 10 the mask for index i has i one bits starting at bit 18, so index 2 gives
    // 0xC0000; index 11 has a value of its own. The loop reads this array up to kDramWindows, so a
    // longer DRAM table needs more entries here.
    const uint32_t masks[] = {0x0,      0x40000,   0xC0000,   0x1C0000,  0x3C0000,  0x7C0000,
                              0xFC0000, 0x1FC0000, 0x3FC0000, 0x7FC0000, 0xFFC0000, 0x8FFC0000};
    for (int i = 0; i < CPciConfigInfo::kDramWindows; ++i) {
        CPciConfigInfo p;
        p.SetDramWindowIndex(i);
        EXPECT_EQ(p.dram_base_addr_mask, masks[i]) << i;
        // The memory table is the shorter one and must agree with the DRAM table for as far as it
        // goes.
        if (i < CPciConfigInfo::kMemoryWindows) {
            p.SetMemoryWindowIndex(i);
            EXPECT_EQ(p.csr_base_addr_mask, masks[i]) << i;
        }
        // The project file keeps the mask; reading it back gives the index.
        CPciConfigInfo read;
        read.SetDramWindowSize(masks[i]);
        EXPECT_EQ(read.dram_window_index, i);
    }
    CPciConfigInfo p;
    p.SetDramWindowIndex(4);
    p.modified = false;
    // A size that matches no entry is ignored: the index set before stays and the record is not
    // marked. Each setter searches its own table, which is why a valid DRAM mask is refused for
    // the memory window.
    p.SetDramWindowSize(0x123);
    p.SetMemoryWindowSize(0x8FFC0000);  // the DRAM table's own last entry
    EXPECT_EQ(p.dram_window_index, 4);
    EXPECT_EQ(p.memory_window_index, 0);
    EXPECT_FALSE(p.modified);
}

TEST(PciRecord, DerivedWords)
{
    CPciConfigInfo p;
    // One check for five words: their OR is zero only if each of them is.
    EXPECT_EQ(p.pci_io_bar | p.pci_mem_bar | p.pci_dram_bar | p.pci_cmd_stat | p.pci_cfn, 0u);
    // The low byte is cut and bit 0, the PCI mark of an I/O base register, is set: 0x1234 becomes
    // 0x1200 and then 0x1201.
    p.SetIoBaseAddr(0x1234);
    EXPECT_EQ(p.pci_io_bar, 0x1201u);

    p.SetMemBaseAddr(0xFFFFFFFF);
    EXPECT_EQ(p.pci_mem_bar, 0xFFFFFF80u);
    // With window 0 just the low seven bits were cleared. Window 3 has the mask 0x1C0000, which
    // makes a 2 MB window, so every address bit below 0x200000 goes and 0x8 is set. 0x1234 lies
    // wholly below that limit and leaves 0x8 alone.
    p.SetMemoryWindowIndex(3);
    EXPECT_EQ(p.pci_mem_bar, 0xFFE00008u);
    p.SetMemBaseAddr(0x1234);  // the I/O base's value still counts as a change
    EXPECT_EQ(p.pci_mem_bar, 0x8u);

    // This word is built differently from the memory one: bits 14 to 27 of the base are kept and
    // 0x8 is added even for window 0.
    p.SetDramBaseAddr(0xFFFFFFFF);
    EXPECT_EQ(p.pci_dram_bar, 0x0FFFC008u);
    // Only the bits of the mask 0xC0000 are taken out, so the address bits beneath them stay:
    // 0x0FFFC008 becomes 0x0FF3C008.
    p.SetDramWindowIndex(2);
    EXPECT_EQ(p.pci_dram_bar, 0x0FF3C008u);
    // The last window forces the whole word to 0. Taking out its mask in the usual way would have
    // left 0x3C008.
    p.SetDramWindowIndex(11);
    EXPECT_EQ(p.pci_dram_bar, 0u);

    // I/O space is 0x1, memory space 0x2, master 0x4 and write-invalidate 0x10. The first three
    // calls add up to 0x15; swapping I/O for memory space then gives 0x16, which shows that a bit
    // can also be cleared again.
    p.SetEnableIoSpace(true);
    p.SetEnableMaster(true);
    p.SetEnableMasterWriteInvalidate(true);
    EXPECT_EQ(p.pci_cmd_stat, 0x15u);
    p.SetEnableMemSpace(true);
    p.SetEnableIoSpace(false);
    EXPECT_EQ(p.pci_cmd_stat, 0x16u);
    p.SetEnablePciBusArbiter(true);
    EXPECT_EQ(p.pci_cfn, 0x2u);
    p.SetEnablePciCentralFunction(true);
    EXPECT_EQ(p.pci_cfn, 0x3u);
}

TEST_F(ConfigRecords, PciTemplateRecomputesTheWords)
{
    CPciConfigInfo saved;
    saved.SetInitConfigSpace(true);
    saved.SetPerformCfi(true);
    saved.SetEnableMemSpace(true);
    saved.SetEnableMasterWriteInvalidate(true);
    saved.SetDramWindowIndex(11);
    saved.SetMemoryWindowIndex(5);
    // With window 11 the DRAM word must come out as 0 although a base is set, so the load has to
    // apply the window rule to the base it read.
    saved.SetDramBaseAddr(0x40000000);
    saved.SetIoBaseAddr(0x4321);
    saved.SetMemBaseAddr(0x12345678);
    saved.SetEnablePciCentralFunction(true);
    saved.SaveTemplate("p");

    CPciConfigInfo loaded;
    loaded.LoadTemplate("p");
    EXPECT_EQ(loaded.template_name, "p");
    EXPECT_EQ(loaded.dram_base_addr_mask, 0x8FFC0000u);
    EXPECT_EQ(loaded.pci_dram_bar, 0u);
    EXPECT_EQ(loaded.csr_base_addr_mask, saved.csr_base_addr_mask);
    EXPECT_EQ(loaded.pci_mem_bar, saved.pci_mem_bar);
    EXPECT_EQ(loaded.pci_io_bar, 0x4301u);
    // Memory space 0x2 and write-invalidate 0x10, put together again from the loaded choices.
    EXPECT_EQ(loaded.pci_cmd_stat, 0x12u);
    EXPECT_EQ(loaded.pci_cfn, 0u);  // the control bits are not part of a template
    // The initialise and CFI choices are not checked by name above; they show here, since a record
    // without the first yields no lines at all.
    EXPECT_EQ(loaded.GetConfigSpaceLines("c"), saved.GetConfigSpaceLines("c"));
}

TEST_F(ConfigRecords, PciTemplateWithAWindowBeyondItsTable)
{
    CPciConfigInfo saved;
    saved.SetMemBaseAddr(0x12345678);
    saved.SaveTemplate("wide");
    // Written straight into the store, in its text form of dword: and eight hex digits. 0xb is 11,
    // an index the DRAM table has and the shorter memory table does not.
    settings->SetString("Templates\\PCI Configuration\\wide", "MemoryWindowSize", "dword:0000000b");

    CPciConfigInfo loaded;
    // A start other than the default 0 tells an index that was kept from one that was reset by the
    // failed load.
    loaded.SetMemoryWindowIndex(2);
    loaded.LoadTemplate("wide");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Reading template value from registry failed."});
    EXPECT_EQ(loaded.memory_window_index, 2);
    EXPECT_EQ(loaded.csr_base_addr_mask, 0xC0000u);
    EXPECT_EQ(loaded.mem_base_addr, 0x12345678u);  // what could be read stays
}

TEST(PciRecord, ConfigurationSpaceRequests)
{
    CPciConfigInfo p;
    // The choice to initialise the configuration space gates the whole list, so a record without
    // it adds nothing to the start-up.
    EXPECT_TRUE(p.GetConfigSpaceLines("c0").empty());
    p.SetInitConfigSpace(true);
    p.SetMemoryWindowIndex(1);
    p.SetDramWindowIndex(2);
    // Both window masks are written, DRAM first: index 2 gives 0xc0000 and memory index 1 gives
    // 0x40000.
    EXPECT_EQ(p.GetConfigSpaceLines("c0"),
              (std::vector<std::string>{"amba_add_req(\"c0\", 1, 0x42000100, 4, 1, 0, 0xc0000);",
                                        "amba_add_req(\"c0\", 1, 0x420000f8, 4, 1, 0, 0x40000);",
                                        "amba_add_req(\"c0\", 1, 0x4200013c, 4, 1, 0, 0x201);"}));
    EXPECT_FALSE(p.WritesBaseAddress());
    // Adds two requests to the three above: the I/O base, 0x800 with bit 0 set, and the command
    // word, written with a size of 2 instead of 4. The memory and DRAM bases bring no request
    // here.
    p.SetPerformCfi(true);
    p.SetEnableIoSpace(true);
    p.SetIoBaseAddr(0x800);
    std::vector<std::string> lines = p.GetConfigSpaceLines("c0");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "amba_add_req(\"c0\", 1, 0x42000014, 4, 1, 0, 0x801);");
    EXPECT_EQ(lines[4], "amba_add_req(\"c0\", 1, 0x42000004, 2, 1, 0, 0x1);");
    EXPECT_TRUE(p.WritesBaseAddress());
}

TEST(ClockRecord, OlderCoreClockCodes)
{
    struct Case {
        int code;
        int core_clock;
        bool standard;
    };
    // Every row starts from a custom clock of 100 and standard index 12, which is 133 MHz. Codes
    // 0, 1, 2 and 4 leave the standard table and replace the 100. Code 3 stays on the table but
    // moves to its 166 entry, and code 7 leaves the prepared 133 in place.
    const Case cases[] = {{0, 166, false}, {1, 200, false}, {2, 266, false},
                          {3, 166, true},  {4, 233, false}, {7, 133, true}};
    for (const Case& c : cases) {
        CClockFrequencies clocks;
        clocks.SetCustomCoreClock(100);
        clocks.SetStandardFreqIndex(12);
        clocks.modified = false;
        clocks.SetCoreClockCode(c.code);
        EXPECT_EQ(clocks.use_standard_freq, c.standard) << c.code;
        EXPECT_EQ(clocks.GetCoreClock(), c.core_clock) << c.code;
        // Translating an older code must not make a project look edited, even when the clock it
        // yields is a different one.
        EXPECT_FALSE(clocks.modified) << c.code;
    }
}

TEST(ClockRecord, CoreClockAndItsCommand)
{
    CClockFrequencies clocks;
    // Only the first number follows the core clock; the other two are the same further down, where
    // the core clock is 200.
    EXPECT_EQ(clocks.GetStartupLine(), "set_clk_freq 166 66 83");
    clocks.SetStandardFreqIndex(12);
    EXPECT_EQ(clocks.GetCoreClock(), 133);
    // An index outside the table (only a hand-edited file has one) is
    // refused and the record keeps its own.
    for (const int index : {23, -1, 1000}) {
        EXPECT_FALSE(clocks.SetStandardFreqIndex(index)) << index;
        EXPECT_EQ(clocks.standard_freq_index, 12) << index;
        EXPECT_EQ(clocks.GetCoreClock(), 133) << index;
    }
    // The flag decides whether the core clock comes from the table or from the custom value, so it
    // has to be off for the 200 to show in the command.
    clocks.use_standard_freq = false;
    clocks.SetCustomCoreClock(200);
    EXPECT_EQ(clocks.GetStartupLine(), "set_clk_freq 200 66 83");

    std::string text = "kept";
    EXPECT_TRUE(GetStandardFreqText(22, text));
    EXPECT_EQ(text, "232.243");
    // 22 is the last index with a text. A refused index returns false and leaves the caller's
    // string as the previous call filled it.
    EXPECT_FALSE(GetStandardFreqText(23, text));
    EXPECT_EQ(text, "232.243");
}

TEST(StartupLines, WordsAndSizesForANamedAndAnUnnamedChip)
{
    CSdramConfigInfo d;
    CSramConfigInfo s;
    CQzbiConfigInfo q;
    // One word feeds two deposits: the low part 0x07 becomes the wait count of fp1 and the 0xA
    // from bit 8 up that of fp2.
    q.SetFpReadyWait(0xA07);
    // Commands that name a unit below the chip take the prefix with its dot, "c0.", while the
    // configuration commands take the bare name at their end. Passing one form for the other would
    // give a malformed line.
    EXPECT_EQ(d.GetMemInitLine("c0.", true), "mem_init/tag c0.sdram 32m");
    EXPECT_EQ(d.GetStartupLine("c0"),
              "sdram_config/sdram_csr=2/sdram_meminit=0/sdram_memctl0=82c9/sdram_memctl1=202141 c0");
    // The two flags act on separate lines: the first leaves sram untagged, the second adds /tag to
    // flash. The 2048k is the default size of 2097152 bytes divided by 1024.
    EXPECT_EQ(s.GetMemInitLines("", false, true),
              (std::vector<std::string>{"mem_init sram 2048k", "mem_init/tag flash 2048k"}));
    // Values are in hex without a leading 0x, unlike in the deposits below. For an unnamed chip
    // the blank before the name stays at the end of the line.
    EXPECT_EQ(
        s.GetStartupLine(""),
        "sram_config/sram_csr=4800/sram_slowport_config=313f0502/sram_slow_config=a2341/sram_boot_config=1c200904 ");
    std::vector<std::string> deposits = q.GetStartupLines("c0.");
    ASSERT_EQ(deposits.size(), 9u);
    EXPECT_EQ(deposits[0], "dep c0.fbi.fbus.rdybus_template_ctl=0x100");
    EXPECT_EQ(deposits[3], "dep c0.fbi.fbus.fp1_wait_count_csr=0x7");
    EXPECT_EQ(deposits[4], "dep c0.fbi.fbus.fp2_wait_count_csr=0xa");
    EXPECT_EQ(deposits[8], "dep c0.fbi.fbus.rdy_synch_count_default=0x0");
}

}  // namespace
