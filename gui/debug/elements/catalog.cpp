#include "gui/debug/elements/catalog.h"

#include "gui/debug/elements/element_strings.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "platform/paths.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

struct Builtin {
    const char* name;
    const char* state_text;
};

// ---- the built-in catalogue (name = state expression) -----------------------

const Builtin kMemoryCsrs[] = {
    {"sdram_odd_bank_queue", "dc.odd_bank_queue"},
    {"sdram_even_bank_queue", "dc.even_bank_queue"},
    {"sdram_priority_queue", "dc.priority_queue"},
    {"sdram_order_queue", "dc.order_queue"},
    {"sdram_csr", "dc.csr._R_sdram_ctl"},
    {"sdram_memctl0", "dc.csr._R_sdram_memctl0"},
    {"sdram_memctl1", "dc.csr._R_sdram_memctl1"},
    {"sdram_meminit", "dc.csr._R_sdram_meminit"},
    {"push_pop_registers", "sc.push_pop_regs"},
    {"push_pop_ref_addr", "sc.push_pop_addr"},
    {"sram_read_queue", "sc.read_queue"},
    {"sram_order_queue", "sc.order_queue"},
    {"sram_priority_queue", "sc.priority_queue"},
    {"sram_readlock_queue", "sc.rd_lk_queue"},
    {"sram_csr", "sc.sram_csr"},
    {"sram_auto_base", "sc.sram_auto_base"},
    {"sram_auto_ptr", "sc.sram_auto_ptr"},
    {"sram_auto_end", "sc.sram_auto_end"},
    {"sram_test_mod", "sc.sram_test_mod"},
    {"sram_slow_config", "sc.sram_slow_config"},
    {"sram_boot_config", "sc.sram_boot_config"},
    {"sram_slowport_config", "sc.sram_slowport_config"},
    {"sram_push_pop", "sc.push_pop_regs"},
};

const Builtin kFbiCsrs[] = {
    {"cycle_cnt_lo", "fbi.cycle_count_lsw"},
    {"cycle_cnt_hi", "fbi.cycle_count_msw"},
    {"tfifo_valid_flags", "fbi.xmit_valid_bits"},
    {"tfifo_xmit_pointer", "fbi.fbus.xmit_valid_outptr"},
    {"fbi_pull_queue", "fbi.pull_fifo"},
    {"fbi_push_queue", "fbi.push_fifo"},
    {"fbi_hash_queue", "fbi.hash_fifo"},
    {"xmit_ptr", "fbi.fbus.xmit_valid_outptr"},
    {"rdybus_sync_count_default", "fbi.fbus.rdy_synch_count_default"},
    {"sop_seq1", "fbi.sop_seq1"},
    {"sop_seq2", "fbi.sop_seq2"},
    {"enqueue_seq1", "fbi.enqueue_seq1"},
    {"enqueue_seq2", "fbi.enqueue_seq2"},
    {"rcv_req", "fbi.rec_req"},
    {"rcv_cntl", "fbi.rec_ctl"},
    {"ireg", "fbi.ireg"},
    {"thread_done_reg0", "fbi.thread_done1"},
    {"thread_done_reg1", "fbi.thread_done2"},
    {"thread_done_incr1", "fbi.thread_done1"},
    {"thread_done_incr2", "fbi.thread_done2"},
    {"rcv_rdy_cnt", "fbi.rec_ready_count"},
    {"rcv_rdy_hi", "fbi.rec_ready_bits_hi"},
    {"rcv_rdy_lo", "fbi.rec_ready_bits_lo"},
    {"rcv_rdy_ctl", "fbi.rec_ready_control"},
    {"flowctl_mask", "fbi.fbus.flowctl_mask"},
    {"rdybus_template_ctl", "fbi.fbus.rdybus_template_ctl"},
    {"rdybus_template_prog_1", "fbi.fbus.rdybus_template_ctl1"},
    {"rdybus_template_prog_2", "fbi.fbus.rdybus_template_ctl2"},
    {"rdybus_template_prog_3", "fbi.fbus.rdybus_template_ctl3"},
    {"self_destruct", "fbi.self_destruct"},
    {"hash_multiplier_64_hi", "fbi.hash_multiplier_64_hi"},
    {"hash_multiplier_64_lo", "fbi.hash_multiplier_64_lo"},
    {"hash_multiplier_48_hi", "fbi.hash_multiplier_48_hi"},
    {"hash_multiplier_48_lo", "fbi.hash_multiplier_48_lo"},
    {"send_cmd", "fbi.fbus.sendq"},
    {"get_cmd", "fbi.getq"},
    {"xmit_rdy_lo", "fbi.xmit_ready_bits_lo"},
    {"xmit_rdy_hi", "fbi.xmit_ready_bits_hi"},
    {"xmit_rdy_ctl", "fbi.xmit_ready_control"},
    {"xmit_validate", "fbi.xmit_valid_bits"},
};

const Builtin kCoreCsrs[] = {
    {"cx_pc", "c.i_pc"},
    {"cx_pc_p4", "c.i_pc_plus4"},
    {"r0", "c.r[0]"},
    {"r1", "c.r[1]"},
    {"r2", "c.r[2]"},
    {"r3", "c.r[3]"},
    {"r4", "c.r[4]"},
    {"r5", "c.r[5]"},
    {"r6", "c.r[6]"},
    {"r7", "c.r[7]"},
    {"r8", "c.r[8]"},
    {"r9", "c.r[9]"},
    {"r10", "c.r[10]"},
    {"r11", "c.r[11]"},
    {"r12", "c.r[12]"},
    {"r13", "c.r[13]"},
    {"r14", "c.r[14]"},
    {"r8_fiq", "c.r[15]"},
    {"r9_fiq", "c.r[16]"},
    {"r10_fiq", "c.r[17]"},
    {"r11_fiq", "c.r[18]"},
    {"r12_fiq", "c.r[19]"},
    {"r13_fiq", "c.r[20]"},
    {"r14_fiq", "c.r[21]"},
    {"r13_irq", "c.r[22]"},
    {"r14_irq", "c.r[23]"},
    {"r13_svc", "c.r[24]"},
    {"r14_svc", "c.r[25]"},
    {"r13_abort", "c.r[26]"},
    {"r14_abort", "c.r[27]"},
    {"r13_undef", "c.r[28]"},
    {"r14_undef", "c.r[29]"},
    {"cpsr_mode", "c.e_cpsr_mode"},
    {"cpsr_cc_n", "c.e_cc_n"},
    {"cpsr_cc_z", "c.e_cc_z"},
    {"cpsr_cc_c", "c.e_cc_c"},
    {"cpsr_cc_v", "c.e_cc_v"},
    {"spsr_svc_cc", "c.e_spsr_cc_svc"},
    {"spsr_svc_mode", "c.e_spsr_mode_svc"},
    {"spsr_abort_cc", "c.e_spsr_cc_abt"},
    {"spsr_abort_mode", "c.e_spsr_mode_abt"},
    {"spsr_undef_cc", "c.e_spsr_cc_und"},
    {"spsr_undef_mode", "c.e_spsr_mode_und"},
    {"spsr_irq_cc", "c.e_spsr_cc_irq"},
    {"spsr_irq_mode", "c.e_spsr_mode_irq"},
    {"spsr_fiq_cc", "c.e_spsr_cc_fiq"},
    {"spsr_fiq_mode", "c.e_spsr_mode_fiq"},
    {"cp15_r13", "c.m_pid"},
    {"cp15_r14_dbar", "c.m_dsa"},
    {"cp15_r14_dsr", "c.m_dsd"},
    {"cp15_r14_dsdm", "c.m_dsdm"},
    {"cp15_r14_dsc", "c.m_dsc"},
};

const Builtin kPciCsrs[] = {
    {"tl5400_reset", "p.tl5400_reset_reg"},
};

const Builtin kEngineCsrs[] = {
    {"ctx_enables", "ctl.ctx_enables_csr"},
    {"cc_enable", "ctl.cc_enables_csr"},
    {"ctx_arb_cntl", "ctl.ctx_arb_cntl_csr"},
    {"ustore_data", "ctl.ustore_data_csr"},
    {"ustore_address", "ctl.ustore_addr_csr"},
    {"alu_output", "ctl.alu_output_csr"},
    {"ctx0_sig_events", "ctl.enabled_signals_0"},
    {"ctx1_sig_events", "ctl.enabled_signals_1"},
    {"ctx2_sig_events", "ctl.enabled_signals_2"},
    {"ctx3_sig_events", "ctl.enabled_signals_3"},
    {"ctx0_wakeup_events", "ctl.thread_trigger_mask_0"},
    {"ctx1_wakeup_events", "ctl.thread_trigger_mask_1"},
    {"ctx2_wakeup_events", "ctl.thread_trigger_mask_2"},
    {"ctx3_wakeup_events", "ctl.thread_trigger_mask_3"},
};

const Builtin kPins[] = {
    {"slow_rd#", "sc.slow_rd_l"},
    {"sp_ce#", "sc.mce_l"},
    {"slow_en#", "sc.slow_en_l"},
    {"high_en#", "sc.hi_en_l"},
    {"low_en#/sp_dir", "sc.lo_en_l"},
    {"slow_we#", "sc.slow_we_l"},
    {"swe#", "sc.we_l"},
    {"soe#", "sc.soe_l"},
    {"ce#", "sc.ce_l"},
    {"dq", "sc.sram_data_bus"},
    {"a", "sc.address"},
    {"madr", "dc.address"},
    {"mdata", "dc.sdram_data_bus"},
    {"ras#", "dc.ras_l"},
    {"cas#", "dc.cas_l"},
    {"we#", "dc.we_l"},
    {"dqm", "dc.dqm"},
    {"sdclk", "dc.sd_clk"},
    {"rxfail", "rxfail"},
    {"portctl#", "portctl_l"},
    {"fps", "fps"},
    {"fdat_lo", "fdat_lo"},
    {"fdat_hi", "fdat_hi"},
    {"fbe_lo#", "fbe_lo_l"},
    {"fbe_hi#", "fbe_hi_l"},
    {"sop/sop_rx", "sop"},
    {"eop/eop_rx", "eop"},
    {"txasis/txerr", "txasis"},
    {"fast_rx1", "fast_rx1"},
    {"fast_rx2", "fast_rx2"},
    {"rdyctl#", "rdyctl_l"},
    {"tk_req_in#/eop_tx", "eop32_xmit"},
    {"tk_req_out#/sop_tx", "sop32_xmit"},
    {"rdybus", "rdybus"},
    {"tk_out", "token_out"},
    {"tk_in", "token_in"},
    {"gpio", "gpio"},
    {"PCI__AD", "pci.PCI__AD_client_chip"},
    {"PCI__CBE", "pci.PCI__CBE_client_chip"},
    {"PCI__DEVSEL", "pci.PCI__DEVSEL_client_chip"},
    {"PCI__FRAME", "pci.PCI__FRAME_client_chip"},
    {"PCI__GNT0", "pci.PCI__GNT0_client_chip"},
    {"PCI__GNT1", "pci.PCI__GNT1_client_chip"},
    {"PCI__IRDY", "pci.PCI__IRDY_client_chip"},
    {"PCI__IRQ", "pci.PCI__IRQ_client_chip"},
    {"PCI__PAR", "pci.PCI__PAR_client_chip"},
    {"PCI__PERR", "pci.PCI__PERR_client_chip"},
    {"PCI__REQ0", "pci.PCI__REQ0_client_chip"},
    {"PCI__REQ1", "pci.PCI__REQ1_client_chip"},
    {"PCI__RST", "pci.PCI__RST_client_chip"},
    {"PCI__SERR", "pci.PCI__SERR_client_chip"},
    {"PCI__STOP", "pci.PCI__STOP_client_chip"},
    {"PCI__TRDY", "pci.PCI__TRDY_client_chip"},
};

// The board addresses and access modes of the CSRs the board reaches.
struct HardwareEntry {
    const char* name;
    uint32_t address;
    int access;
};

const HardwareEntry kMemoryHardware[] = {
    {"sram_csr", 0x38000000, kAccessRW},         {"sram_auto_base", 0x38000004, kAccessRW},
    {"sram_auto_ptr", 0x38000008, kAccessRW},    {"sram_auto_end", 0x3800000c, kAccessRW},
    {"sram_test_mod", 0x38000010, kAccessRW},    {"sram_slow_config", 0x38000020, kAccessRW},
    {"sram_boot_config", 0x38000024, kAccessRW}, {"sram_slowport_config", 0x38000028, kAccessRW},
    {"sdram_csr", 0xff000000, kAccessRW},        {"sdram_memctl0", 0xff000004, kAccessRW},
    {"sdram_memctl1", 0xff000008, kAccessRW},    {"sdram_meminit", 0xff000010, kAccessRW},
};

const HardwareEntry kFbiHardware[] = {
    {"ireg", 0xb00401e0, kAccessRW},
    {"enqueue_seq1", 0xb0040028, kAccessRW},
    {"enqueue_seq2", 0xb004002c, kAccessRW},
    {"sop_seq1", 0xb0040020, kAccessRO},
    {"sop_seq2", 0xb0040024, kAccessRO},
    {"inter_thd_sig", 0xb00401c0, kAccessWO},
    {"thread_done_reg0", 0xb0040008, kAccessRW},
    {"thread_done_reg1", 0xb004000c, kAccessRW},
    {"rcv_rdy_cnt", 0xb00400c0, kAccessRO},
    {"rcv_rdy_lo", 0xb00400c4, kAccessRO},
    {"rcv_rdy_hi", 0xb00400c8, kAccessRO},
    {"rcv_rdy_ctl", 0xb00400f8, kAccessRW},
    {"rcv_req", 0xb004001c, kAccessWO},
    {"rcv_cntl", 0xb0040018, kAccessRO},
    {"rec_fastport_ctl", 0xb0040030, kAccessRO},
    {"fp_ready_wait", 0xb00401a4, kAccessWO},
    {"flowctl_mask", 0xb0040194, kAccessRW},
    {"rdybus_template_ctl", 0xb0040180, kAccessRW},
    {"rdybus_template_prog_1", 0xb0040184, kAccessWO},
    {"rdybus_template_prog_2", 0xb0040188, kAccessWO},
    {"rdybus_template_prog_3", 0xb004018c, kAccessWO},
    {"rdybus_sync_count_default", 0xb0040190, kAccessRW},
    {"self_destruct", 0xb00401d4, kAccessRO},
    {"hash_multiplier_64_hi", 0xb0040144, kAccessRW},
    {"hash_multiplier_64_lo", 0xb0040140, kAccessRW},
    {"hash_multiplier_48_hi", 0xb004014c, kAccessRW},
    {"hash_multiplier_48_lo", 0xb0040148, kAccessRW},
    {"send_cmd", 0xb0040198, kAccessWO},
    {"get_cmd", 0xb00401b0, kAccessRO},
    {"xmit_rdy_lo", 0xb00400e4, kAccessRO},
    {"xmit_rdy_hi", 0xb00400e8, kAccessRO},
    {"xmit_rdy_ctl", 0xb00400fc, kAccessRW},
    {"xmit_ptr", 0xb00400e0, kAccessRO},
};

const HardwareEntry kPciHardware[] = {
    {"tl5400_reset", 0x4200007c, kAccessRW},
};

constexpr int kFifoEntries = 160;

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

template <class T>
void add_chip_csrs(CElementList<T>& list, const Builtin* table, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        auto csr = std::make_unique<T>(table[i].name);
        csr->SetStateSpec(table[i].state_text, kAccessRW, kQualChip);
        list.items.push_back(std::move(csr));
    }
}

template <class T>
T* find_in(const CElementList<T>& list, const std::string& name)
{
    for (const auto& e : list.items)
        if (e->GetName() == name)
            return e.get();
    return nullptr;
}

template <class T>
void compute(CElementList<T>& list)
{
    list.hardware = list.simulation = false;
    for (const auto& e : list.items) {
        list.hardware |= e->IsHardwareAvailable();
        list.simulation |= e->IsSimulationAvailable();
    }
}

}  // namespace

CElementCatalog::CElementCatalog() = default;

CElementCatalog::~CElementCatalog()
{
    CloseFile();
}

void CElementCatalog::Load(const std::string& folder)
{
    BuildDefaults();
    ReadAliasFile(
        platform::join_path(folder.empty() ? platform::program_dir() : folder, element_text::kAliasFileName));
    ComputeAvailability();
}

void CElementCatalog::BuildDefaults()
{
    auto keep = [&](auto memory) {
        auto* raw = memory.get();
        memories_.push_back(raw);
        memory_storage_.push_back(std::move(memory));
        return raw;
    };
    sram_ = keep(std::make_unique<CSram>());
    sdram_ = keep(std::make_unique<CSdram>());
    flash_ = keep(std::make_unique<CFlash>());
    scratchpad_ = keep(std::make_unique<CScratchPad>());
    microstore_ = keep(std::make_unique<CMicroStore>());

    add_chip_csrs(memory_csrs_, kMemoryCsrs, std::size(kMemoryCsrs));
    add_chip_csrs(fbi_csrs_, kFbiCsrs, std::size(kFbiCsrs));
    add_chip_csrs(core_csrs_, kCoreCsrs, std::size(kCoreCsrs));
    add_chip_csrs(pci_csrs_, kPciCsrs, std::size(kPciCsrs));
    for (const Builtin& b : kEngineCsrs) {
        auto csr = std::make_unique<CMicroEngineCSReg>(b.name);
        csr->SetStateSpec(b.state_text, kAccessRW, kQualEngine);
        engine_csrs_.items.push_back(std::move(csr));
    }
    for (const Builtin& b : kPins) {
        auto pin = std::make_unique<CPin>(b.name);
        pin->SetStateSpec(b.state_text, kAccessRW, kQualChip);
        pins_.items.push_back(std::move(pin));
    }

    auto fifos = [](auto& list, const char* base) {
        using Fifo = typename std::remove_reference_t<decltype(list.items)>::value_type::element_type;
        auto add = [&](const std::string& name, const std::string& state_text) {
            auto fifo = std::make_unique<Fifo>(name);
            fifo->SetStateSpec(state_text);
            list.items.push_back(std::move(fifo));
        };
        const bool receive = std::string(base) == "rfifo";
        add(base, Format("fbi.%s", base));
        for (int n = 0; n < 16; ++n)
            add(Format("%s_e%d", base, n), Format("fbi.%s[%d:%d]", base, 8 * n + 7, 8 * n));
        // The receive FIFO's status word is the odd one of each pair, the
        // transmit FIFO's control word the even one.
        for (int n = 0; n < 16; ++n)
            add(Format("%s_e%d_%s", base, n, receive ? "stat" : "ctl"),
                Format("fbi.%s[%d]", base, (receive ? 129 : 128) + 2 * n));
        for (int n = 0; n < 16; ++n)
            add(Format("%s_e%d_%s", base, n, receive ? "ext" : "prep"),
                Format("fbi.%s[%d]", base, (receive ? 128 : 129) + 2 * n));
    };
    fifos(rfifos_, "rfifo");
    fifos(tfifos_, "tfifo");

    for (const HardwareEntry& h : kMemoryHardware)
        AddHardwareInfo(memory_csrs_, h.name, h.address, h.access);
    for (const HardwareEntry& h : kFbiHardware)
        AddHardwareInfo(fbi_csrs_, h.name, h.address, h.access);
    for (const HardwareEntry& h : kPciHardware)
        AddHardwareInfo(pci_csrs_, h.name, h.address, h.access);

    find_in(rfifos_, "rfifo")->SetEntryCount(kFifoEntries);
    find_in(tfifos_, "tfifo")->SetEntryCount(kFifoEntries);
}

void CElementCatalog::AddHardwareInfo(CElementList<CChipCSReg>& list, const char* name, uint32_t address,
                                      int access)
{
    CChipCSReg* csr = find_in(list, name);
    if (!csr) {
        // A CSR of the board alone.
        list.items.push_back(std::make_unique<CChipCSReg>(name));
        csr = list.items.back().get();
    }
    CCsrHardwareInfo info;
    info.address = address;
    info.access = access;
    info.further = 3;
    info.array_size = 0;
    info.kind = kCsrSingle;
    info.width = 32;
    csr->SetHdwSpec(info);
}

void CElementCatalog::ComputeAvailability()
{
    compute(engine_csrs_);
    compute(fbi_csrs_);
    compute(pci_csrs_);
    compute(memory_csrs_);
    compute(core_csrs_);
    compute(rfifos_);
    compute(tfifos_);
    compute(other_csrs_);
    compute(pins_);
}

bool CElementCatalog::FindElement(const std::string& name, CElement*& element, bool include_memories) const
{
    const std::string n = lower(name);
    element = nullptr;
    if ((element = find_in(fbi_csrs_, n)) || (element = find_in(pci_csrs_, n)) ||
        (element = find_in(memory_csrs_, n)) || (element = find_in(core_csrs_, n)) ||
        (element = find_in(rfifos_, n)) || (element = find_in(tfifos_, n)) ||
        (element = find_in(other_csrs_, n)) || (element = find_in(engine_csrs_, n)) ||
        (element = find_in(pins_, n)))
        return true;
    if (include_memories)
        for (CElement* m : memories_)
            if (m->GetName() == n)
                return (element = m) != nullptr;
    return false;
}

bool CElementCatalog::IsSimulationElement(const std::string& name, CElement*& element,
                                          bool include_memories) const
{
    return FindElement(name, element, include_memories) && element->IsSimulationAvailable();
}

bool CElementCatalog::IsHardwareElement(const std::string& name, CElement*& element,
                                        bool include_memories) const
{
    return FindElement(name, element, include_memories) && element->IsHardwareAvailable();
}

bool CElementCatalog::IsElementName(const std::string& lower_name) const
{
    CElement* e = nullptr;
    return FindElement(lower_name, e, true) && e->GetName() == lower_name;
}

void CElementCatalog::CreateChipCsrConsoleStates(CChip& chip)
{
    for (auto* list : {&fbi_csrs_, &pci_csrs_, &memory_csrs_, &core_csrs_, &other_csrs_})
        for (const auto& csr : list->items)
            if (csr->IsHardwareAvailable())
                csr->CreateConsoleStates(chip);
}

void CElementCatalog::CreateFifoConsoleStates(CChip& chip)
{
    for (const auto& f : rfifos_.items)
        f->CreateConsoleState(chip);
    for (const auto& f : tfifos_.items)
        f->CreateConsoleState(chip);
}

// ---- the alias file -----------------------------------------------------------

void CElementCatalog::CloseFile()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void CElementCatalog::ReadAliasFile(const std::string& path)
{
    file_path_ = path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    try {
        file_ = std::fopen(path.c_str(), "r");
        if (!file_)
            throw CFatalError(Format(element_text::kOpenFile, path.c_str()));
        line_number_ = 0;
        ReadHeader();
        ReadLine();
        if (!LineBegins("# Begin Transactor Elements"))
            ReportParseError(element_text::kUnparsable);
        for (;;) {
            ReadLine();
            if (LineBegins("# End Transactor Elements"))
                break;
            if (LineBegins("# Begin Control and Status Registers"))
                ReadCsrSection();
            else if (LineBegins("# Begin Pins"))
                ReadPinSection();
            else
                ReportParseError(element_text::kUnparsable);
        }
        ReadLine();
        if (!LineBegins("# Begin Hardware Elements"))
            ReportParseError(element_text::kUnparsable);
        ReadLine();
        if (!LineBegins("# End Hardware Elements"))
            ReportParseError(element_text::kUnparsable);
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0)
            throw CFatalError(Format(element_text::kCloseFile, path.c_str()));
    } catch (const CFatalError& error) {
        ErrorReporter().ReportFatalError(error);
        CloseFile();
    }
}

void CElementCatalog::ReadLine()
{
    for (;;) {
        ++line_number_;
        if (!std::fgets(line_, sizeof line_, file_)) {
            const bool eof = std::feof(file_) != 0;
            throw CFatalError(
                Format(eof ? element_text::kPrematureEof : element_text::kReadFile, file_path_.c_str()));
        }
        // A NUL read from the file ends the line there.
        size_t skip = std::strspn(line_, " \t");
        if (skip)
            std::memmove(line_, line_ + skip, std::strlen(line_ + skip) + 1);
        size_t n = std::strlen(line_);
        if (n && line_[n - 1] == '\n')
            line_[--n] = '\0';
        if (n && line_[n - 1] == '\r')
            line_[--n] = '\0';
        if (n == 0 || line_[0] == ';')
            continue;
        return;
    }
}

bool CElementCatalog::LineBegins(const char* marker) const
{
    return std::strncmp(line_, marker, std::strlen(marker)) == 0;
}

void CElementCatalog::ReportParseError(const char* message) const
{
    throw CFatalError(Format(element_text::kParseErrorAt, message, line_number_, file_path_.c_str()));
}

void CElementCatalog::ReadHeader()
{
    ReadLine();
    if (!LineBegins("# QNV7700 Forgedesk Alias File") && !LineBegins("# TL5400 Forgedesk Alias File"))
        ReportParseError(element_text::kInvalidTitle);
    ReadLine();
    if (!LineBegins("# Version "))
        ReportParseError(element_text::kInvalidVersion);
    ReadLine();
    if (!LineBegins("#********  Do not edit this file ***********"))
        ReportParseError(element_text::kInvalidWarning);
}

void CElementCatalog::ReadCsrSection()
{
    static const struct {
        const char* name;
        Category category;
    } categories[] = {{"Microengine", kEngine}, {"FBI", kFbi},       {"RFIFO", kRFifo}, {"TFIFO", kTFifo},
                      {"CorvexCore", kCore},    {"Memory", kMemory}, {"PCI", kPci},     {"Other", kOther}};
    constexpr const char* begin = "# Begin Category: ";
    for (;;) {
        ReadLine();
        if (LineBegins("# End Control and Status Registers"))
            return;
        if (!LineBegins(begin))
            ReportParseError(element_text::kUnparsable);
        const std::string name = trim(line_ + std::strlen(begin));
        bool known = false;
        for (const auto& c : categories)
            if (name == c.name) {
                known = true;
                ReadCategory(c.category);
                break;
            }
        if (!known)
            throw CFatalError(Format(element_text::kInvalidCategory, name.c_str()));
    }
}

CElementList<CChipCSReg>& CElementCatalog::ChipList(Category category)
{
    switch (category) {
    case kFbi: return fbi_csrs_;
    case kPci: return pci_csrs_;
    case kMemory: return memory_csrs_;
    case kCore: return core_csrs_;
    default: return other_csrs_;
    }
}

void CElementCatalog::ReadCategory(Category category)
{
    for (;;) {
        ReadLine();
        if (LineBegins("# End Category"))
            return;
        std::string name, state_text;
        if (category == kRFifo || category == kTFifo) {
            ParseFifoLine(name, state_text);
            CElement* found = nullptr;
            CFifo* fifo = nullptr;
            if (FindElement(name, found, true)) {
                fifo = category == kRFifo ? static_cast<CFifo*>(dynamic_cast<CRFifo*>(found))
                                          : static_cast<CFifo*>(dynamic_cast<CTFifo*>(found));
                if (!fifo)
                    ReportParseError(Format(element_text::kWrongKind, name.c_str()).c_str());
            } else if (category == kRFifo) {
                rfifos_.items.push_back(std::make_unique<CRFifo>(name));
                fifo = rfifos_.items.back().get();
            } else {
                tfifos_.items.push_back(std::make_unique<CTFifo>(name));
                fifo = tfifos_.items.back().get();
            }
            fifo->SetStateSpec(state_text);
            continue;
        }
        int qualifier = 0, access = 0;
        ParseElementLine(name, qualifier, access, state_text);
        if (category == kEngine && qualifier != kQualEngine)
            throw CFatalError(element_text::kNonEngineQualifier);
        if (category != kEngine && qualifier != kQualChip)
            throw CFatalError(element_text::kNonChipQualifier);
        CElement* found = nullptr;
        CCSReg* csr = nullptr;
        if (FindElement(name, found, true)) {
            // The line names an element of this kind, wherever it is listed.
            csr = category == kEngine ? static_cast<CCSReg*>(dynamic_cast<CMicroEngineCSReg*>(found))
                                      : static_cast<CCSReg*>(dynamic_cast<CChipCSReg*>(found));
            if (!csr)
                ReportParseError(Format(element_text::kWrongKind, name.c_str()).c_str());
        } else if (category == kEngine) {
            engine_csrs_.items.push_back(std::make_unique<CMicroEngineCSReg>(name));
            csr = engine_csrs_.items.back().get();
        } else {
            CElementList<CChipCSReg>& list = ChipList(category);
            list.items.push_back(std::make_unique<CChipCSReg>(name));
            csr = list.items.back().get();
        }
        csr->SetStateSpec(state_text, access, qualifier);
    }
}

void CElementCatalog::ReadPinSection()
{
    for (;;) {
        ReadLine();
        if (LineBegins("# End Pins"))
            return;
        if (!LineBegins("# Begin Category: "))
            ReportParseError(element_text::kUnparsable);
        for (;;) {
            ReadLine();
            if (LineBegins("# End Category"))
                break;
            std::string name, state_text;
            int qualifier = 0, access = 0;
            ParseElementLine(name, qualifier, access, state_text);
            CElement* found = nullptr;
            CPin* pin = nullptr;
            if (FindElement(name, found, true)) {
                pin = dynamic_cast<CPin*>(found);
                if (!pin)
                    ReportParseError(Format(element_text::kWrongKind, name.c_str()).c_str());
            } else {
                pins_.items.push_back(std::make_unique<CPin>(name));
                pin = pins_.items.back().get();
            }
            pin->SetStateSpec(state_text, access, qualifier);
        }
    }
}

namespace {

// The next field and the separator run after it; false when the field is
// empty or (required) no separator follows it.
bool next_field(const char*& p, std::string& field, bool separator_required)
{
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t')
        ++p;
    field.assign(start, p);
    if (field.empty())
        return false;
    if (separator_required && *p != ' ' && *p != '\t')
        return false;
    while (*p == ' ' || *p == '\t')
        ++p;
    return true;
}

}  // namespace

void CElementCatalog::ParseElementLine(std::string& name, int& qualifier, int& access,
                                       std::string& state_text) const
{
    static const struct {
        const char* token;
        int value;
    } qualifiers[] = {{"none", kQualNone},
                      {"ueng", kQualEngine},
                      {"chip", kQualChip},
                      {"fbus", kQualFbus},
                      {"rdybus", kQualRdybus}},
      accesses[] = {{"RW", kAccessRW}, {"RO", kAccessRO}, {"WO", kAccessWO}};
    const char* p = line_;
    std::string q, a;
    if (!next_field(p, name, true) || !next_field(p, q, true) || !next_field(p, a, true) ||
        !next_field(p, state_text, false))
        ReportParseError(element_text::kUnparsable);
    name = lower(name);
    qualifier = -1;
    for (const auto& t : qualifiers)
        if (q == t.token)
            qualifier = t.value;
    access = -1;
    for (const auto& t : accesses)
        if (a == t.token)
            access = t.value;
    if (qualifier < 0 || access < 0)
        ReportParseError(element_text::kUnparsable);
}

void CElementCatalog::ParseFifoLine(std::string& name, std::string& state_text) const
{
    const char* p = line_;
    if (!next_field(p, name, true) || !next_field(p, state_text, false))
        ReportParseError(element_text::kUnparsable);
    name = lower(name);
}
