// The transmit machine: the T-FIFO's elements in order onto the ZE Rav.
#include "chip/fbi/fbus_internal.h"
#include "kernel/messages.h"

using namespace fbus_detail;

// The result is active low: entry 7 of each table is 0x00, the same value the machine drives on
// quadwords that are not an element's last. The mask with 7 keeps the table index in range for any
// argument.
uint32_t fbus_xmit_byte_enables(uint32_t valid_minus_1, uint32_t template_ctl)
{
    static const uint8_t low_first[8] = {0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};
    static const uint8_t high_first[8] = {0xF7, 0xF3, 0xF1, 0xF0, 0x70, 0x30, 0x10, 0x00};
    static const uint8_t variant[8] = {0x03, 0x02, 0x01, 0x00, 0x30, 0x20, 0x10, 0x00};
    const uint32_t k = valid_minus_1 & 7;
    if (bit(template_ctl, 5))
        return low_first[k];
    return bit(template_ctl, 2) ? variant[k] : high_first[k];
}

// One combinational pass: it reads the current state and leaves next_ values and load_ strobes.
// The T-FIFO read comes before the state switch because the IDLE count is taken from the quadword
// just read.
void fbus_xmit_machine(Fbi_fbus& f)
{
    const uint32_t c = f.xmit_ctl;
    const uint32_t t = f.rdybus_template_ctl;
    const bool m64 = bit(t, 9);
    // 1.
    f.xmit_valid = f.fbusclk_sync_xmit_valid->output() & 1;
    // 2.
    fbus_hold(f.wires.held[FH_UPDATE_XMIT_OUTPTR], f.set_first_tx_rdy_p1 && !f.first_tx_rdy ? 1 : 0);
    // 3.
    f.fbus_is_mine_xmit = f.arb_state == 2 || f.arb_state == 7 || (!m64 && !bit(t, 4)) ? 1 : 0;
    // 4. The control quadword of the element at the output pointer, or the
    // data quadword at xmit_addr.
    const bool control = f.xmit_state == 0 || f.xmit_state == 4 || (f.xmit_state == 1 && bit(c, 16));
    // Control quadwords sit above the 128 data quadwords (16 elements of 8), two per element. With
    // output pointer 3, IDLE reads 134, the second control quadword is 135 and the data starts at
    // 24.
    f.tfifo_addr = control ? 128 + 2 * f.xmit_valid_outptr + (f.xmit_state != 0 ? 1 : 0) : f.xmit_addr;
    {
        const uint32_t* w = f.wires.tfifo->word_ptr(static_cast<int>(f.tfifo_addr));
        uint32_t* out = f.tfifo_read_data.raw_words();
        // An address with no backing word reads as zeros.
        out[0] = w ? w[0] : 0;
        out[1] = w ? w[1] : 0;
    }
    // 5.
    f.load_xmit_ctl = f.load_xmit_count = f.xmit_eop = f.xmit_sop = f.load_tfifo_ptr = 0;
    f.next_xmit_valid = f.next_xmit_ms_half = f.xmit_arb_request = f.xmit_arb_release = 0;
    f.xmit_txasis = 0;
    bool restart = false, last = false;
    bool stepped = false;  // the count and address step to the next quadword
    // Ends the element: the returned 0 is IDLE, and last makes step 9 apply the element's own byte
    // enables.
    auto eop = [&] {
        last = true;
        f.xmit_eop = bit(c, 9);
        f.xmit_txasis = bit(c, 18);
        f.xmit_arb_release = 1;
        return 0u;
    };
    // In 64-bit mode each state sends a whole quadword, so this one steps too. Otherwise it sends
    // the first half and LOOP2 steps. A final quadword still needs LOOP2 when bit 12 is set, that
    // is, when the 3-bit field is 4 or more: 5 goes on, 2 ends here.
    auto loop1 = [&] {
        f.next_xmit_valid = 1;
        if (m64) {
            f.load_xmit_count = 1;
            stepped = true;
        }
        return f.xmit_count != 0 || (!m64 && bit(c, 12)) ? 3u : eop();
    };
    // 6.
    uint32_t n = 0;
    switch (f.xmit_state) {
    case 0:  // IDLE
        if (f.xmit_valid && f.xmit_wait_count == 0) {
            f.load_xmit_ctl = f.load_xmit_count = f.xmit_arb_request = 1;
            n = 1;
        }
        break;
    case 1:               // START
        // A skipped element never waits for the bus; it only advances the pointer and releases the
        // arbitration.
        if (bit(c, 7)) {  // skip
            f.load_tfifo_ptr = 1;
            restart = true;
            f.xmit_arb_release = 1;
            n = 0;
        } else if (!f.fbus_is_mine_xmit) {
            n = 1;
        } else {
            f.xmit_sop = bit(c, 8);
            f.next_xmit_valid = 1;
            f.xmit_txasis = bit(c, 17);
            // Reloads the wait count with 5, so IDLE holds back the next element until it has run
            // down, however short this one is.
            restart = true;
            if (bit(c, 16)) {
                if (m64) {
                    f.load_tfifo_ptr = 1;
                    n = 2;
                } else {
                    // The pointer is not advanced yet, because STATUS2 still addresses the control
                    // quadword through it.
                    n = 4;
                }
            } else {
                f.load_tfifo_ptr = 1;
                n = loop1();
            }
        }
        break;
    case 2:  // LOOP1
        n = loop1();
        break;
    case 3:  // LOOP2
        f.next_xmit_valid = f.next_xmit_ms_half = f.load_xmit_count = 1;
        stepped = true;
        n = f.xmit_count == 0 ? eop() : 2;
        break;
    case 4:  // STATUS2
        f.next_xmit_valid = f.next_xmit_ms_half = f.load_tfifo_ptr = 1;
        n = 2;
        break;
    default:
        n = 0;
        sim_error("Illegal encoding found on fbus->xmit_state in the transmit state machine.\n");
        break;
    }
    f.next_xmit_state = n;
    // 7. In every other case the values IDLE loads: the element's first
    // data quadword and its count.
    if (stepped) {
        f.next_xmit_count = f.xmit_count - 1;
        f.next_xmit_addr = f.xmit_addr + 1;
    } else {
        f.next_xmit_count = bits(f.tfifo_read_data.raw_words()[0], 15, 13);
        f.next_xmit_addr = 8 * f.xmit_valid_outptr;
    }
    // 8.
    f.next_tfifo_ptr = (f.xmit_valid_outptr + 1) & 15;
    fbus_hold(f.wires.held[FH_CLEAR_TFIFO_VALID], f.load_tfifo_ptr_p1);
    // 9.
    f.xmit_byte_en_l = last ? fbus_xmit_byte_enables(bits(c, 12, 10), t) : 0;
    // 10.
    f.next_xmit_wait_count = restart ? 5 : f.xmit_wait_count ? f.xmit_wait_count - 1 : 0;
}
