// The ZE Rav device simulation's run: the manager's session steps, each
// bus's pin-level cycle (state handles, samples, control-line history and
// the decoding of the chip's selections) and each device's part of the
// cycle.
#include "gui/board/qzbus.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"

#include <cstdio>

namespace {

// Which chip a pin or client of a bus lives on.
enum Source : uint8_t { kNone, kCopy, kOwn, kFirst, kSecond };

// One row per pin: the mask kept from a sample, and for each connection kind the chip and state
// name to read. A name of null means there is no state to look up. The fast lines have mask 0
// because they are driven and not sampled.
struct Pin_spec {
    uint32_t mask;
    struct {
        Source source;
        const char* name;
    } kind[3];  // connection kinds 1, 2, 3
};

// In the order of CQzBus::Pin. A copy takes the sample of the pin before
// it (the receive side's line of the same signal) in the same cycle.
const Pin_spec pin_specs[CQzBus::PIN_COUNT] = {
    {7, {{kOwn, "fps"}, {kSecond, "fps"}, {kOwn, "fps"}}},
    {15, {{kOwn, "fbe_lo_l"}, {kNone, nullptr}, {kOwn, "fbe_lo_l"}}},
    {1, {{kOwn, "sop"}, {kNone, nullptr}, {kOwn, "sop"}}},
    {1, {{kOwn, "eop"}, {kNone, nullptr}, {kOwn, "eop"}}},
    {0xFFFFFFFF, {{kOwn, "fdat_lo"}, {kNone, nullptr}, {kOwn, "fdat_lo"}}},
    {15, {{kOwn, "portctl_l"}, {kSecond, "portctl_l"}, {kOwn, "portctl_l"}}},
    {15, {{kCopy, nullptr}, {kFirst, "portctl_l"}, {kCopy, nullptr}}},
    {15, {{kOwn, "rdyctl_l"}, {kSecond, "rdyctl_l"}, {kOwn, "rdyctl_l"}}},
    {15, {{kCopy, nullptr}, {kFirst, "rdyctl_l"}, {kCopy, nullptr}}},
    {1, {{kOwn, "rdyctl_4_l"}, {kSecond, "rdyctl_4_l"}, {kOwn, "rdyctl_4_l"}}},
    {1, {{kCopy, nullptr}, {kFirst, "rdyctl_4_l"}, {kCopy, nullptr}}},
    {0xFF, {{kOwn, "rdybus"}, {kNone, nullptr}, {kOwn, "rdybus"}}},
    {0xFF, {{kCopy, nullptr}, {kCopy, nullptr}, {kFirst, "xsw.rdybus"}}},
    {15, {{kOwn, "gpio"}, {kFirst, "gpio"}, {kNone, nullptr}}},
    {15, {{kOwn, "fbe_hi_l"}, {kNone, nullptr}, {kOwn, "xsw.fbe_l"}}},
    {0xFFFFFFFF, {{kOwn, "fdat_hi"}, {kNone, nullptr}, {kOwn, "xsw.fdat"}}},
    {1, {{kOwn, "sop32_xmit"}, {kFirst, "sop32_xmit"}, {kOwn, "xsw.sop"}}},
    {1, {{kOwn, "eop32_xmit"}, {kFirst, "eop32_xmit"}, {kOwn, "xsw.eop"}}},
    {15, {{kNone, nullptr}, {kNone, nullptr}, {kOwn, "xsw.txsel"}}},
    {7, {{kNone, nullptr}, {kNone, nullptr}, {kOwn, "xsw.fps"}}},
    {0xFF, {{kNone, nullptr}, {kNone, nullptr}, {kFirst, "xsw.rdyctl"}}},
    {0, {{kOwn, "fast_rx1"}, {kSecond, "fast_rx1"}, {kOwn, "fast_rx1"}}},
    {0, {{kOwn, "fast_rx2"}, {kSecond, "fast_rx2"}, {kOwn, "fast_rx2"}}},
};

// Idle values of the samples before the first cycle of a run.
uint32_t reset_value(int pin)
{
    // The control lines are active-low, so they idle at 15 or 1. Starting them at 0 would select
    // something: on a bidirectional bus a port control of 0 decodes as transmit device 0.
    switch (pin) {
    case CQzBus::FBE_LO:
    case CQzBus::FBE_HI:
    case CQzBus::PORTCTL_R:
    case CQzBus::PORTCTL_T:
    case CQzBus::RDYCTL_R:
    case CQzBus::RDYCTL_T: return 15;
    case CQzBus::RDYCTL4_R:
    case CQzBus::RDYCTL4_T: return 1;
    default: return 0;
    }
}

// The index of value in a table of selections, or -1.
int select(uint32_t value, std::initializer_list<uint32_t> values, std::initializer_list<int> devices)
{
    // The two lists are matched by position, so devices must have at least as many entries as
    // values.
    auto d = devices.begin();
    for (uint32_t v : values) {
        if (v == value)
            return *d;
        ++d;
    }
    // No device is addressed; the devices compare their number with this result and stay out of
    // the cycle.
    return -1;
}

template <size_t N>
void shift(uint32_t (&line)[N], uint32_t sample)
{
    // Goes from the oldest entry down so that no value is overwritten before it is copied.
    // Afterwards line[0] is the current cycle and line[1] the one before.
    for (size_t i = N - 1; i > 0; --i)
        line[i] = line[i - 1];
    line[0] = sample;
}

template <size_t N>
void fill(uint32_t (&line)[N], uint32_t value)
{
    for (uint32_t& v : line)
        v = value;
}

// A rate of several ports: in bits or frames per second the sum of their
// rates; in core cycles per frame their elapsed core cycles together over
// the frames of the whole.
template <class Parts, class Rate, class Cycles>
float combined_rate(int units, const Parts& parts, uint32_t packets, Rate rate, Cycles cycles)
{
    // Rates add up, but cycles per frame do not: parts with 1000 and 3000 cycles and 8 packets in
    // all give 4000 / 8 = 500.
    if (units == kRateMbps || units == kRateFramesPerSec) {
        float sum = 0;
        for (const auto& part : parts)
            sum += rate(*part);
        return sum;
    }
    if (units != kRateCyclesPerFrame || packets == 0)
        return 0;
    double total = 0;
    for (const auto& part : parts)
        total += cycles(*part);
    return static_cast<float>(total / packets);
}

}  // namespace

CQzBus::~CQzBus() = default;

// Role 0 is the bus's own chip, 1 the first and 2 the second. In kind 2 the own chip is the second
// one; in kind 3 side decides it. For other kinds each role means the single chip. The result is
// empty without a manager, naming callback or chip.
std::string CQzBus::ChipName(int role) const
{
    const CChip* c = chip;
    if (connection_kind == 2)
        c = role == 1 ? first_chip : second_chip;
    else if (connection_kind == 3)
        c = role == 1 ? first_chip : role == 2 ? second_chip : side ? first_chip : second_chip;
    return manager && manager->chip_name && c ? manager->chip_name(c) : std::string();
}

// An empty chip name adds no dot, so the state is then looked up by its bare name.
std::string CQzBus::Prefix(int role) const
{
    const std::string n = ChipName(role);
    return n.empty() ? n : n + ".";
}

// Makes a client that can drive one chip state and keeps its handle in client_. The bus name in
// front keeps clients of several named buses apart. Needs dira_ to be set.
void CQzBus::AddBusClient(Client c, int chip_role, const char* bus, const char* text)
{
    const std::string state = Prefix(chip_role) + bus;
    const std::string client = (name.empty() ? std::string() : name + "_") + text;
    if (client_[c] >= 0)
        dira_->delete_handle(client_[c]);
    // Marks the slot as unbound before the attempt. If the simulator refuses the client, the error
    // is reported and Drive skips this signal.
    client_[c] = -1;
    if (dira_->add_bus_client(state.c_str(), client.c_str()))
        client_[c] = dira_->get_handle(client.c_str(), -1);
    else
        ErrorReporter().ReportText(FormatId(IDS_QZBUS_BUS_CLIENT_FAILED, state.c_str()));
}

// Must run before cycles are clocked, as it provides the handles used by Drive. A null simulator
// is stored and nothing is bound.
void CQzBus::BindBusClients(CQzBusSimAccess* dira)
{
    dira_ = dira;
    if (!dira)
        return;
    // The receive side's clients sit on the bus's own chip.
    AddBusClient(C_FDAT_LO, 0, "fdat_lo", "qzbus_sim_fdat_lo");
    AddBusClient(C_FBE_LO, 0, "fbe_lo_l", "qzbus_sim_fbe_lo_l");
    AddBusClient(C_SOP, 0, "sop", "qzbus_sim_sop");
    AddBusClient(C_EOP, 0, "eop", "qzbus_sim_eop");
    AddBusClient(C_RXFAIL, 0, "rxfail", "qzbus_sim_rxfail");
    AddBusClient(C_RXRDY, 0, "rdybus", "qzbus_sim_rdybus");
    switch (connection_kind) {
    // With two chips the transmit side's ready bus and the high data half live on the first chip.
    case 2:
        AddBusClient(C_TXRDY, 1, "rdybus", "qzbus_sim_txrdybus");
        AddBusClient(C_FDAT_HI, 1, "fdat_hi", "qzbus_sim_fdat_hi");
        AddBusClient(C_FBE_HI, 1, "fbe_hi_l", "qzbus_sim_fbe_hi_l");
        break;
    case 3: AddBusClient(C_TXRDY, 1, "xsw.rdybus", "qzbus_sim_xsw_rdybus"); break;
    default:
        // One chip: its ready bus serves both directions.
        client_[C_TXRDY] = client_[C_RXRDY];
        AddBusClient(C_FDAT_HI, 0, "fdat_hi", "qzbus_sim_fdat_hi");
        AddBusClient(C_FBE_HI, 0, "fbe_hi_l", "qzbus_sim_fbe_hi_l");
        break;
    }
}

// Looks up the pins once and keeps the handles over several runs until ReleaseStateHandles. A new
// connection kind or chip therefore takes effect after a release.
void CQzBus::ResolveStateHandles()
{
    if (handles_resolved_ || !dira_)
        return;
    // Kinds outside 1 to 3 use the table's first column.
    const int k = connection_kind >= 1 && connection_kind <= 3 ? connection_kind - 1 : 0;
    for (int pin = 0; pin < PIN_COUNT; ++pin) {
        const auto& entry = pin_specs[pin].kind[k];
        copy_[pin] = entry.source == kCopy;
        handle_[pin] = -1;
        if (entry.source == kOwn || entry.source == kFirst || entry.source == kSecond) {
            const int role = entry.source == kOwn ? 0 : entry.source == kFirst ? 1 : 2;
            // A state that is not found gives -1; SamplePins then skips the pin and it keeps its
            // idle value.
            handle_[pin] = dira_->get_handle((Prefix(role) + entry.name).c_str(), -1);
        }
    }
    handles_resolved_ = true;
}

// Deletes pin and client handles while the simulator is still there, then forgets them. Without a
// simulator they are just forgotten.
void CQzBus::ReleaseStateHandles()
{
    if (dira_) {
        for (int& h : handle_)
            if (h >= 0)
                dira_->delete_handle(h);
        // A ready bus shared by both directions is one handle in two slots; clearing one of them
        // prevents a second delete.
        if (client_[C_TXRDY] == client_[C_RXRDY])
            client_[C_TXRDY] = -1;
        for (int& h : client_)
            if (h >= 0)
                dira_->delete_handle(h);
    }
    for (int& h : handle_)
        h = -1;
    for (int& h : client_)
        h = -1;
    handles_resolved_ = false;
}

// Runs once per run and passes the mode on to all devices. The register is read through a
// temporary handle that is released straight away.
void CQzBus::ReadBusMode()
{
    if (mode_read_ || !dira_)
        return;
    // The chip's reset value (64-bit bidirectional bus, big-endian) when
    // the template register cannot be read.
    uint32_t t = 0x300;
    const int h = dira_->get_handle((Prefix(0) + "fbi.fbus.rdybus_template_ctl").c_str(), -1);
    if (h >= 0) {
        uint32_t v = 0;
        if (dira_->get_state_value(h, v))
            t = v;
        dira_->delete_handle(h);
    }
    // Each flag is one bit: the default 0x300 has bit 9 set, and bits 10, 6 and 5 clear, so it
    // means bidirectional, ordinary device selection, status cycles and big-endian. Bit 5 is
    // inverted: set means little-endian.
    bidirectional_ = (t >> 9) & 1;
    skip_status_ = (t >> 6) & 1;
    one_two_macs_ = (t >> 10) & 1;
    big_endian_ = !((t >> 5) & 1);
    const std::string chip_name = ChipName(0);
    // Both checks report and let the run go on. In this mode the decoders can address devices 0
    // and 1 alone, so further devices would never be selected.
    if (one_two_macs_ && devices.size() > 2)
        ErrorReporter().ReportText(FormatId(IDS_QZBUS_ONE_TWO_MACS, chip_name.c_str()));
    if (bidirectional_ && (connection_kind == 2 || connection_kind == 3))
        ErrorReporter().ReportText(FormatId(IDS_QZBUS_NEEDS_UNIDIRECTIONAL, chip_name.c_str()));
    for (auto& d : devices)
        d->SetBusMode(bidirectional_, big_endian_, skip_status_, one_two_macs_);
    mode_read_ = true;
}

// Puts the bus into its state before the first cycle. The mode is not read here but in the first
// Clock, so mode_read_ is cleared to force a new read.
void CQzBus::PrepareForRun(float qzbus_clock, bool run_unbounded, bool autostart,
                           const CQzBusLoggingOptions& logging, CQzBusSimAccess* dira)
{
    mode_read_ = false;
    dira_ = dira;
    ResolveStateHandles();
    for (auto& d : devices)
        d->PrepareForRun(static_cast<int>(qzbus_clock), run_unbounded, autostart, logging);
    for (int pin = 0; pin < PIN_COUNT; ++pin)
        SetSample(pin, reset_value(pin));
    // The histories need idle values as well, since the decoders look up to two cycles back and
    // would otherwise use values of the previous run in the first cycles.
    fill(portctl_r_, 15);
    fill(rdyctl_r_, 15);
    fill(rdyctl_t_, 15);
    fill(portctl_t_, 15);
    fill(rdyctl4_r_, 1);
    fill(rdyctl4_t_, 1);
    fill(gpio_, 0);
    fill(fps_, 0);
    fill(xrdyctl_, 15);
    tx_device_ = tx_port_ = rx_device_ = rx_port_ = tx_ready_device_ = rx_ready_device_ = -1;
    {
        std::lock_guard<std::mutex> g(stats_lock_);
        packets_received_ = packets_transmitted_ = 0;
    }
    stop_requested_ = false;
    cycle_ = core_cycle_ = 0;
    qzbus_clock_ = qzbus_clock;
}

// One cycle of the bus. The order matters: samples feed the history, the history feeds the
// decoders, and the devices act on the decoded selections. A stop requested on the way turns the
// result false after all devices have finished the cycle.
bool CQzBus::Clock(uint32_t cycle, uint32_t core_cycle)
{
    cycle_ = cycle;
    core_cycle_ = core_cycle;
    stop_requested_ = false;
    // Two cycle numbers qualify because a run may begin at 0 or 1; mode_read_ makes the second
    // call do nothing.
    if (cycle <= 1)
        ReadBusMode();
    SamplePins();
    ShiftPinHistory();
    DecodeTxDevice();
    DecodeTxReadyDevice();
    DecodeRxDevice();
    DecodeRxReadyDevice();
    for (auto& d : devices)
        d->Clock(cycle, core_cycle);
    return !stop_requested_;
}

void CQzBus::SamplePins()
{
    if (!dira_)
        return;
    // The pins after EOP32 exist in kind 3 only, and the fast lines at the end are outputs.
    const int last = connection_kind == 3 ? XRDYCTL : EOP32;
    for (int pin = 0; pin <= last; ++pin) {
        // Pins are read in ascending order, so the pin before already holds this cycle's value.
        if (copy_[pin]) {
            SetSample(pin, Sample(static_cast<Pin>(pin - 1)));
            continue;
        }
        uint32_t v = 0;
        // A pin that cannot be read keeps its last sample, which at the start is its idle value.
        if (handle_[pin] < 0 || !dira_->get_state_value(handle_[pin], v))
            continue;
        // Two sides share this register, four bits each: 0xB7 gives 7 to side 0 and 11 to the
        // other side.
        if (pin == XRDYCTL)
            SetSample(pin, side ? (v >> 4) & 15 : v & 15);
        else
            SetSample(pin, v & pin_specs[pin].mask);
    }
}

// Must follow SamplePins and come before the decoders. It also picks the port numbers, which the
// chip gives at a different time from the data they belong to.
void CQzBus::ShiftPinHistory()
{
    shift(portctl_r_, Sample(PORTCTL_R));
    shift(rdyctl_r_, Sample(RDYCTL_R));
    shift(rdyctl4_r_, Sample(RDYCTL4_R));
    shift(rdyctl_t_, Sample(RDYCTL_T));
    shift(rdyctl4_t_, Sample(RDYCTL4_T));
    shift(portctl_t_, Sample(PORTCTL_T));
    shift(gpio_, Sample(GPIO));
    shift(fps_, Sample(FPS));
    shift(xrdyctl_, Sample(XRDYCTL));
    // Receiving uses the port number of the cycle before, while transmitting on a bidirectional
    // bus uses the current one.
    rx_port_ = static_cast<int>(fps_[1]);
    if (connection_kind == 3)
        tx_port_ = static_cast<int>(Sample(FPS_X));
    else if (bidirectional_)
        tx_port_ = static_cast<int>(fps_[0]);
    else
        tx_port_ = static_cast<int>((gpio_[one_two_macs_ ? 0 : 1] >> 1) & 7);
}

// Finds the device the chip is sending to, or -1. With one or two devices the lines are taken from
// this cycle, otherwise from the one before.
void CQzBus::DecodeTxDevice()
{
    const uint32_t portctl = portctl_t_[one_two_macs_ ? 0 : 1];
    const uint32_t gpio = gpio_[one_two_macs_ ? 0 : 1];
    if (connection_kind == 3)
        tx_device_ = select(Sample(TXSEL), {7, 11, 13, 14}, {3, 2, 1, 0});
    else if (one_two_macs_)
        tx_device_ =
            bidirectional_ ? select(portctl, {7, 11}, {1, 0}) : select((portctl >> 2) & 3, {1, 2}, {1, 0});
    else if (bidirectional_)
        tx_device_ = portctl % 2 == 0 && portctl <= 12 ? static_cast<int>(portctl / 2) : -1;
    else
        tx_device_ = (gpio & 1) ? static_cast<int>((portctl >> 2) & 3) : -1;
}

// The receive counterpart looks one cycle further back than DecodeTxDevice. On a bidirectional bus
// odd values up to 13 count: 7 / 2 gives device 3, and the idle 15 gives none.
void CQzBus::DecodeRxDevice()
{
    const uint32_t portctl = portctl_r_[one_two_macs_ ? 1 : 2];
    const uint32_t rdyctl4 = rdyctl4_r_[one_two_macs_ ? 1 : 2];
    if (one_two_macs_)
        rx_device_ = bidirectional_ ? select(portctl, {13, 14}, {1, 0}) : select(portctl & 3, {1, 2}, {1, 0});
    else if (bidirectional_)
        rx_device_ = portctl % 2 == 1 && portctl <= 13 ? static_cast<int>(portctl / 2) : -1;
    else
        rx_device_ = rdyctl4 != 1 ? static_cast<int>(portctl & 3) : -1;
}

// Finds the device whose transmit ready bits the chip is asking for; that device drives them in
// the same cycle's Clock.
void CQzBus::DecodeTxReadyDevice()
{
    const int d = one_two_macs_ ? 1 : 2;
    const uint32_t rdyctl = rdyctl_t_[d];
    if (connection_kind == 3)
        tx_ready_device_ = select(xrdyctl_[1], {7, 11, 13, 14}, {3, 2, 1, 0});
    else if (one_two_macs_)
        tx_ready_device_ = select(rdyctl, {7, 13}, {1, 0});
    else if (bidirectional_)
        tx_ready_device_ =
            select(16 * rdyctl4_t_[d] + rdyctl, {5, 6, 7, 20, 21, 22, 23}, {6, 5, 4, 3, 2, 1, 0});
    else
        tx_ready_device_ = select(rdyctl, {4, 5, 6, 7}, {3, 2, 1, 0});
}

void CQzBus::DecodeRxReadyDevice()
{
    const int d = one_two_macs_ ? 1 : 2;
    const uint32_t rdyctl = rdyctl_r_[d];
    if (one_two_macs_)
        rx_ready_device_ = select(rdyctl, {11, 14}, {1, 0});
    else if (bidirectional_)
        rx_ready_device_ =
            select(16 * rdyctl4_r_[d] + rdyctl, {9, 10, 11, 24, 25, 26, 27}, {6, 5, 4, 3, 2, 1, 0});
    else
        rx_ready_device_ = select(rdyctl, {8, 9, 10, 11}, {3, 2, 1, 0});
}

// Returns the current samples and not the delayed values the decoders work with, so a displayed
// signal may run ahead of the selection it causes.
uint32_t CQzBus::SignalValue(Signal signal) const
{
    switch (signal) {
    case SIG_PORTCTL: return Sample(PORTCTL_R);
    case SIG_PORTCTL_1_0: return Sample(PORTCTL_R) & 3;
    case SIG_PORTCTL_3_2: return (Sample(PORTCTL_R) >> 2) & 3;
    case SIG_RDYCTL: return Sample(RDYCTL_R);
    case SIG_RDYCTL_4:
    case SIG_RDYCTL_4_B: return Sample(RDYCTL4_R);
    case SIG_RDYBUS: return Sample(RDYBUS_R);
    case SIG_RDYBUS_T: return Sample(RDYBUS_T);
    case SIG_GPIO_3_1: return (Sample(GPIO) >> 1) & 7;
    case SIG_GPIO_0:
    case SIG_GPIO_0_PLAIN: return Sample(GPIO) & 1;
    case SIG_FPS: return Sample(FPS);
    case SIG_SOP: return Sample(SOP) == 1;
    case SIG_SOP32: return Sample(SOP32) == 1;
    case SIG_EOP: return Sample(EOP) == 1;
    case SIG_EOP32: return Sample(EOP32) == 1;
    // Joins the halves with the high one in bits 7-4: high 15 and low 7 give 0xF7.
    case SIG_FBE: return 16 * Sample(FBE_HI) + Sample(FBE_LO);
    case SIG_FBE_LO: return Sample(FBE_LO);
    case SIG_FBE_HI: return Sample(FBE_HI);
    case SIG_FDAT_LO: return Sample(FDAT_LO);
    case SIG_FDAT_HI: return Sample(FDAT_HI);
    case SIG_TXSEL: return Sample(TXSEL);
    case SIG_XSW_FPS: return Sample(FPS_X);
    case SIG_XSW_RDYCTL: return Sample(XRDYCTL);
    default: return 0;
    }
}

void CQzBus::GetSignalText(Signal signal, bool show_inverted, std::string& text) const
{
    // The width inverting applies to (0: never inverted), and the digits.
    uint32_t invert_mask = 0;
    int digits = 1;
    switch (signal) {
    case SIG_PORTCTL:
    case SIG_RDYCTL:
    case SIG_FBE_LO:
    case SIG_FBE_HI:
    case SIG_XSW_RDYCTL: invert_mask = 15; break;
    case SIG_PORTCTL_1_0:
    case SIG_PORTCTL_3_2: invert_mask = 3; break;
    case SIG_RDYCTL_4:
    case SIG_RDYCTL_4_B:
    case SIG_GPIO_0: invert_mask = 1; break;
    case SIG_FBE:
        invert_mask = 0xFF;
        digits = 2;
        break;
    case SIG_FDAT_LO:
    case SIG_FDAT_HI: digits = 8; break;
    default: break;
    }
    // Inverting makes active-low signals readable: a port control of 7 becomes ~7 & 15 = 8, with
    // the active line as the set bit.
    uint32_t v = SignalValue(signal);
    if (show_inverted && invert_mask)
        v = ~v & invert_mask;
    char buffer[16];
    // The digit count is a minimum: data 0x1F prints as 0000001f, while a ready bus of 0xA5 still
    // prints both digits although digits is 1.
    std::snprintf(buffer, sizeof buffer, "%.*x", digits, v);
    text = buffer;
}

// A signal without a client in this connection kind is skipped, so ports can drive the whole set
// without knowing the kind.
void CQzBus::Drive(Client c, uint32_t v)
{
    if (client_[c] >= 0)
        dira_->set_state_value(client_[c], v);
}

// The fast ready lines have no bus client and are set directly through their pin handles.
void CQzBus::DriveFastRx1(uint32_t v)
{
    if (handle_[FAST_RX1] >= 0)
        dira_->set_state_value(handle_[FAST_RX1], v);
}

void CQzBus::DriveFastRx2(uint32_t v)
{
    if (handle_[FAST_RX2] >= 0)
        dira_->set_state_value(handle_[FAST_RX2], v);
}

// The box is left out in batch runs or without a stop box, but the flag is set either way and ends
// the run after this cycle.
void CQzBus::ReportStop(int id, uint32_t count)
{
    const std::string where = name.empty() ? std::string() : " " + name;
    if (!AppFlags().batch_run && manager && manager->stop_box)
        manager->stop_box->ShowStopBox(FormatId(id, static_cast<int>(count), where.c_str()));
    stop_requested_ = true;
}

void CQzBus::OnRxPacket()
{
    uint32_t received;
    {
        // The lock ends before the stop box is shown, so readers of the counter are not held up by
        // it.
        std::lock_guard<std::mutex> g(stats_lock_);
        received = ++packets_received_;
    }
    // The countdown moves only while the limit is on. When it fires it is loaded again, and the
    // box shows the total since the last reset, which may be larger than the stop count.
    if (!stop_after_rx || --rx_left_ != 0)
        return;
    rx_left_ = static_cast<uint32_t>(rx_stop_count);
    ReportStop(IDS_QZBUS_BUS_RX_STOP, received);
}

void CQzBus::OnTxPacket()
{
    uint32_t sent;
    {
        std::lock_guard<std::mutex> g(stats_lock_);
        sent = ++packets_transmitted_;
    }
    if (!stop_after_tx || --tx_left_ != 0)
        return;
    tx_left_ = static_cast<uint32_t>(tx_stop_count);
    ReportStop(IDS_QZBUS_BUS_TX_STOP, sent);
}

uint32_t CQzBus::PacketsReceived() const
{
    std::lock_guard<std::mutex> g(stats_lock_);
    return packets_received_;
}

uint32_t CQzBus::PacketsTransmitted() const
{
    std::lock_guard<std::mutex> g(stats_lock_);
    return packets_transmitted_;
}

void CQzBus::StartPacketReceive()
{
    for (auto& d : devices)
        d->StartPacketReceive();
}

void CQzBus::CloseDllPorts()
{
    for (auto& d : devices)
        d->CloseDllPorts();
}

void CQzBus::SetLoggingOptions(const CQzBusLoggingOptions& options)
{
    for (auto& d : devices)
        d->SetLoggingOptions(options);
}

void CQzBus::CloseLogFiles()
{
    for (auto& d : devices)
        d->CloseLogFiles();
}

void CQzBus::ClearLogFiles()
{
    for (auto& d : devices)
        d->ClearLogFiles();
}

// The devices clear their own counters under their own locks before the bus takes its lock, so the
// locks are not nested. The stop countdowns are left alone.
void CQzBus::ResetStatistics()
{
    for (auto& d : devices)
        d->ResetStatistics();
    std::lock_guard<std::mutex> g(stats_lock_);
    packets_received_ = packets_transmitted_ = 0;
}

float CQzBus::GetRxRate(int units) const
{
    // Cycles per frame divides the devices' summed cycles by the bus's own packet count, which
    // OnRxPacket keeps in step with theirs.
    return combined_rate(
        units, devices, PacketsReceived(), [&](const auto& d) { return d.GetRxRate(units); },
        [](const auto& d) { return d.GetRxCoreCycles(); });
}

float CQzBus::GetTxRate(int units) const
{
    return combined_rate(
        units, devices, PacketsTransmitted(), [&](const auto& d) { return d.GetTxRate(units); },
        [](const auto& d) { return d.GetTxCoreCycles(); });
}

// ---- devices ----

void CQzBusDevice::PrepareForRun(int qzbus_clock, bool run_unbounded, bool autostart,
                                 const CQzBusLoggingOptions& logging)
{
    // With autostart the ports are not opened here but in the first Clock; otherwise they wait for
    // StartPacketReceive.
    rx_started_ = autostart;
    connections_opened_ = false;
    {
        std::lock_guard<std::mutex> g(stats_lock_);
        packets_received_ = packets_transmitted_ = 0;
    }
    // Numbers the fast ports from 1 in port order, and other ports get 0. With ports 1 and 3 fast,
    // port 1 drives the first fast line and port 3 the second.
    int fast = 0;
    for (auto& p : ports) {
        p->PrepareForRun(qzbus_clock, run_unbounded, logging);
        p->fast_index = p->IsFast() ? ++fast : 0;
    }
}

void CQzBusDevice::SetBusMode(bool bidirectional, bool big_endian, bool skip_status, bool)
{
    for (auto& p : ports)
        p->SetBusMode(bidirectional, big_endian, skip_status);
}

void CQzBusDevice::StartPacketReceive()
{
    rx_started_ = true;
    OpenPorts();
}

void CQzBusDevice::OpenPorts()
{
    for (auto& p : ports)
        p->OpenConnections();
    // Set even if a port failed to open, so Clock does not try again in every cycle. Another
    // StartPacketReceive does, for the ports that are still closed.
    connections_opened_ = true;
}

// The opened flag stays set, so cycles clocked after closing do not open the ports again.
void CQzBusDevice::CloseDllPorts()
{
    for (auto& p : ports)
        p->CloseConnections();
}

// The device's cycle: drain transmit buffers, take the chip's word, deliver a received word or
// finish packets, fill receive buffers, then answer ready requests. The ready bits come last so
// that they reflect this cycle's transfers.
void CQzBusDevice::Clock(uint32_t cycle, uint32_t core_cycle)
{
    if (rx_started_ && !connections_opened_)
        OpenPorts();
    for (auto& p : ports)
        p->DrainTxBuffer(cycle);
    const int count = static_cast<int>(ports.size());
    const bool tx_selected = device_number == bus->TxDevice();
    // The selection is kept in atomics so that it can be read during a run. Relaxed order is
    // enough for single values, but a reader must not expect flag and port index to belong to the
    // same cycle.
    selected_tx_.store(tx_selected, std::memory_order_relaxed);
    if (tx_selected) {
        const int i = bus->TxPort();
        tx_port_index_.store(i, std::memory_order_relaxed);
        // The port number comes from three pins and can be up to 7, more than the device may have;
        // such a selection is ignored.
        if (i >= 0 && i < count)
            ports[static_cast<size_t>(i)]->TransmitCycle(cycle, core_cycle);
    }
    const bool rx_selected = device_number == bus->RxDevice();
    selected_rx_.store(rx_selected, std::memory_order_relaxed);
    if (rx_selected)
        rx_port_index_.store(bus->RxPort(), std::memory_order_relaxed);
    // -1 matches no port, so without a selection each port gets the chance to finish its packet.
    const int rx = rx_started_ && rx_selected ? bus->RxPort() : -1;
    for (int i = 0; i < count; ++i) {
        if (i == rx)
            ports[static_cast<size_t>(i)]->ReceiveCycle(cycle, core_cycle);
        else
            ports[static_cast<size_t>(i)]->FinishReceivedPacket();
    }
    if (rx_started_)
        for (auto& p : ports)
            p->FillRxBuffer(cycle);
    uint32_t bits = 0;
    // One bit per port: ports 0 and 2 ready give 5. Before receiving has started, the addressed
    // device answers 0 instead of leaving the bus undriven.
    if (device_number == bus->RxReadyDevice()) {
        if (rx_started_)
            for (int i = 0; i < count; ++i)
                if (ports[static_cast<size_t>(i)]->RxReadyBit())
                    bits |= 1u << i;
        bus->DriveRxReadyBus(bits);
    }
    if (device_number == bus->TxReadyDevice()) {
        for (int i = 0; i < count; ++i)
            if (ports[static_cast<size_t>(i)]->TxReadyBit())
                bits |= 1u << i;
        bus->DriveTxReadyBus(bits);
    }
}

// Second step of the chain from port to device to bus. The device's lock is released before the
// bus is called, which takes its own lock and may show a stop box.
void CQzBusDevice::OnRxPacket()
{
    {
        std::lock_guard<std::mutex> g(stats_lock_);
        ++packets_received_;
    }
    bus->OnRxPacket();
}

void CQzBusDevice::OnTxPacket()
{
    {
        std::lock_guard<std::mutex> g(stats_lock_);
        ++packets_transmitted_;
    }
    bus->OnTxPacket();
}

uint32_t CQzBusDevice::PacketsReceived() const
{
    std::lock_guard<std::mutex> g(stats_lock_);
    return packets_received_;
}

uint32_t CQzBusDevice::PacketsTransmitted() const
{
    std::lock_guard<std::mutex> g(stats_lock_);
    return packets_transmitted_;
}

void CQzBusDevice::SetLoggingOptions(const CQzBusLoggingOptions& options)
{
    for (auto& p : ports)
        p->SetLoggingOptions(options);
}

void CQzBusDevice::CloseLogFiles()
{
    for (auto& p : ports)
        p->CloseLogFiles();
}

void CQzBusDevice::ClearLogFiles()
{
    for (auto& p : ports)
        p->ClearLogFiles();
}

void CQzBusDevice::ResetStatistics()
{
    for (auto& p : ports)
        p->ResetStatistics();
    std::lock_guard<std::mutex> g(stats_lock_);
    packets_received_ = packets_transmitted_ = 0;
}

float CQzBusDevice::GetRxRate(int units) const
{
    return combined_rate(
        units, ports, PacketsReceived(), [&](const auto& p) { return p.GetRxRate(units); },
        [](const auto& p) { return p.GetRxElapsedCoreCycles(); });
}

float CQzBusDevice::GetTxRate(int units) const
{
    return combined_rate(
        units, ports, PacketsTransmitted(), [&](const auto& p) { return p.GetTxRate(units); },
        [](const auto& p) { return p.GetTxElapsedCoreCycles(); });
}

// Added up as a double, since the 32-bit cycle counts of several ports could exceed 32 bits
// together.
double CQzBusDevice::GetRxCoreCycles() const
{
    double sum = 0;
    for (const auto& p : ports)
        sum += p->GetRxElapsedCoreCycles();
    return sum;
}

double CQzBusDevice::GetTxCoreCycles() const
{
    double sum = 0;
    for (const auto& p : ports)
        sum += p->GetTxElapsedCoreCycles();
    return sum;
}

// ---- the manager ----

CQzBusMgr::~CQzBusMgr()
{
    // The buses go first: no port may point into an unloaded library.
    buses.clear();
    DeleteAllPortDlls(port_dlls);
}

// Clearing poll_started_ makes the first Clock after switching on post at once instead of waiting
// for an interval.
void CQzBusMgr::SetPollStatus(bool flag)
{
    if (flag == poll_status)
        return;
    poll_status = flag;
    poll_started_ = false;
}

void CQzBusMgr::SetLoggingOptions(const CQzBusLoggingOptions& options)
{
    if (options == logging)
        return;
    // Kept as well as passed on, because PrepareDeviceSim hands it to the buses for each new run.
    logging = options;
    for (auto& b : buses)
        b->SetLoggingOptions(options);
}

// Attaches the ports' libraries and then prepares the buses, in that order, because a port's
// PrepareForRun checks whether its library was attached.
void CQzBusMgr::PrepareDeviceSim(CQzBusSimAccess* dira)
{
    if (!device_sim_enabled)
        return;
    std::lock_guard<std::recursive_mutex> hold(status_lock_);
    MarkPortDllsUnused(port_dlls);
    for (auto& b : buses)
        for (auto& d : b->devices)
            for (auto& p : d->ports)
                p->AttachPortDlls(port_dlls);
    // Comes after all ports have attached, so a library that several runs share stays loaded and
    // only those no port uses any more are removed.
    DeleteUnusedPortDlls(port_dlls);
    for (auto& b : buses)
        b->PrepareForRun(static_cast<float>(qzbus_clock), run_unbounded, autostart_packet_receive, logging,
                         dira);
    last_poll_cycle_ = 0;
    poll_started_ = false;
}

void CQzBusMgr::BindToSimulator(CQzBusSimAccess* dira)
{
    for (auto& b : buses)
        b->BindBusClients(dira);
    if (device_sim_enabled)
        PrepareDeviceSim(dira);
}

bool CQzBusMgr::Clock(uint32_t cycle, uint32_t core_cycle)
{
    bool go_on = true;
    if (device_sim_enabled)
        for (auto& b : buses)
            go_on = b->Clock(cycle, core_cycle) && go_on;
    if (poll_status) {
        // With a last poll at cycle 5000 and an interval of 1000, the next is due at 6000.
        const bool due =
            !poll_started_ || cycle >= last_poll_cycle_ + static_cast<uint32_t>(status_poll_interval);
        if (due) {
            poll_started_ = true;
            last_poll_cycle_ = cycle;
            if (post_status)
                post_status();
        }
    }
    return go_on;
}

void CQzBusMgr::StartPacketReceive()
{
    for (auto& b : buses)
        b->StartPacketReceive();
}

void CQzBusMgr::CloseDllPorts()
{
    if (!device_sim_enabled || !simulation_mode)
        return;
    for (auto& b : buses)
        b->CloseDllPorts();
}

// Handles are released first, while the simulator can still take them back. The ports' library
// pointers are cleared before the libraries are deleted.
void CQzBusMgr::ReleaseSimulator()
{
    for (auto& b : buses)
        b->ReleaseStateHandles();
    // The ports' bindings go with the libraries.
    for (auto& b : buses)
        for (auto& d : b->devices)
            for (auto& p : d->ports) {
                p->connections.rx_dll_connection = nullptr;
                p->connections.tx_dll_connection = nullptr;
            }
    DeleteAllPortDlls(port_dlls);
}

void CQzBusMgr::ResetStatistics()
{
    for (auto& b : buses)
        b->ResetStatistics();
}

void CQzBusMgr::CloseLogFiles()
{
    for (auto& b : buses)
        b->CloseLogFiles();
}

void CQzBusMgr::ClearLogFiles()
{
    for (auto& b : buses)
        b->ClearLogFiles();
}

// Gives the library's connection, which is null if none was attached, or the built-in packet
// streams. The latter is a member, so the pointer is valid no longer than this object.
CQzBusPortRxConnection* CQzBusPortConnections::RxConnection()
{
    if (rx_from_dll)
        return rx_dll_connection;
    return &rx_streams;
}

CQzBusPortRxConnection* CQzBusPortConnections::GetRxConnection()
{
    return rx_connected ? RxConnection() : nullptr;
}

int CQzBusPort::GetDeviceNumber() const
{
    return device ? device->device_number : 0;
}

// Works without a device, using number 0 and no template name. The conditional makes a copy of the
// name, and binding it to the reference keeps that copy alive to the end of the function.
std::string CQzBusPort::GetTitle() const
{
    const std::string& t = device ? device->template_name : std::string();
    return Format("Port %d on device %d %s", number, GetDeviceNumber(),
                  t.empty() ? "" : ("(" + t + ")").c_str());
}
