// Interface entries about the chip: identification, microcode labels, the
// AMBA bus-master queue, meta tags and reference packets. What needs the
// chip models goes through dira_services.
#include <cstring>

#include "kernel/dira/dira.h"
#include "kernel/dira/dira_handles.h"
#include "kernel/dira/dira_services.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/ucode/ucode.h"

// Table of entry points into the chip models. Each function below tests the member it needs and
// returns its failure value when that member is unset, so the interface works without chip models.
Dira_services dira_services;

namespace {

// The product code of the identification word; the low four bits carry
// the chip revision.
constexpr uint32_t chip_product_code = 0x77000000u;

// Bits hi..lo (at most 32 of them) of a 128-bit packet, word 0 = bits 31..0.
uint32_t bits(const uint32_t* p, int hi, int lo)
{
    uint32_t v = 0;
    // Goes from the high bit down, so the first bit read ends up highest in the result. Fields may
    // cross a word boundary: bits 99..68 take bits 3..0 of word 3 and then bits 31..4 of word 2.
    // More than 32 bits would push the top ones out of v.
    for (int b = hi; b >= lo; --b)
        v = (v << 1) | ((p[b / 32] >> (b % 32)) & 1u);
    return v;
}

// Callers hold the lock and treat null as failure without a message of their own. A null name is
// looked up as the empty string, and an unset find_chip ends in the same "Invalid chip name"
// message.
void* chip_or_report(const char* chip_name)
{
    void* chip = dira_services.find_chip ? dira_services.find_chip(chip_name ? chip_name : "") : nullptr;
    if (!chip)
        sim_error("Invalid chip name: \"%s\".\n", chip_name ? chip_name : "");
    return chip;
}

// Record layout of a decomposed packet: code, address, then (value,
// present) pairs A..H.
enum Pair { A = 0, B, C, D, E, F, G, H };
void set_pair(uint32_t* r, Pair p, uint32_t value, uint32_t present = 1)
{
    // Words 0 and 1 hold code and address, so pair p starts at word 2 + 2p. D, which is 3, has its
    // value in word 8 and its present flag in word 9; H ends the record at word 17.
    r[2 + 2 * p] = value;
    r[3 + 2 * p] = present;
}

constexpr uint32_t no_code = 0xFFFFFFFFu;

}  // namespace

extern "C" {

uint32_t DIRA_get_chip_id(void)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    // Revision 1 stands unless the name is found, is a State and reads with status 1.
    uint32_t revision = 1;
    if (auto* s = dynamic_cast<State*>(find_name("param.major_stepping"))) {
        uint32_t w = 0;
        if (s->read(&w) == 1)
            revision = w;
    }
    // Clamped to fit the low four bits, or a larger value would spill into the product code. A
    // stepping of 20 becomes 15 and gives 0x7700000F.
    if (revision > 15)
        revision = 15;
    return chip_product_code | revision;
}

uint32_t DIRA_get_chip_revision(void)
{
    // The lock is taken inside DIRA_get_chip_id. Without a top object that returns 0, and so does
    // this.
    return DIRA_get_chip_id() & 0xFu;
}

int DIRA_get_ucode_label(const char* fbox_name, int address, char* text, int text_size)
{
    Dira_lock lock;
    if (!lock || !fbox_name || !dira_services.find_fbox_store)
        return 0;
    Ucode* store = dira_services.find_fbox_store(fbox_name);
    // Addresses run from 0 to size() - 1; anything else gives 0, as an unknown store does.
    if (!store || address < 0 || address >= store->size())
        return 0;
    // An address without a label still succeeds, with empty text. If several labels share the
    // address, the first in the store's list wins.
    const char* label = "";
    for (const Ucode::Label& l : store->labels())
        if (l.address == address) {
            label = l.name.c_str();
            break;
        }
    // With a null text the call only tells whether the address exists. A label that does not fit
    // is cut and gives -1, with the shortened text left in the buffer.
    if (text && !dira_copy_text(text, text_size, label))
        return -1;
    return 1;
}

int DIRA_amba_add_req(const char* chip_name, int write, uint32_t byte_address, int size, int burst_size,
                      int blank_cycles, const uint32_t* data_words, int end_marker)
{
    // Thirteen words: write flag, address, size, burst size, eight data words, blank cycles.
    // Starting from zero keeps the data words defined when the caller passes none.
    uint32_t record[13] = {};
    void* chip;
    {
        // Checked under the lock; the request itself is queued without it,
        // since queueing may wait for the simulation to take the request.
        Dira_lock lock;
        if (!lock)
            return 0;
        chip = chip_or_report(chip_name);
        if (!chip)
            return 0;
        if (write != 0 && write != 1) {
            sim_error("WRITE parameter in \"DIRA_amba_add_req\" function call must be 0 or 1.\n");
            return 0;
        }
        if (size != 1 && size != 2 && size != 4) {
            sim_error("SIZE parameter in \"DIRA_amba_add_req\" function call must be 1, 2, or 4.\n");
            return 0;
        }
        if (burst_size < 1 || burst_size > 8) {
            sim_error("BURST_SIZE parameter in \"amba_add_req\" function call must be between 1 and "
                      "8.\n");
            return 0;
        }
        if (!dira_services.amba_add_req)
            return 0;
    }
    record[0] = static_cast<uint32_t>(write);
    record[1] = byte_address;
    record[2] = static_cast<uint32_t>(size);
    record[3] = static_cast<uint32_t>(burst_size);
    // Eight words are copied whatever the burst size, so data_words must point to eight readable
    // words even for a burst of one.
    if (data_words)
        std::memcpy(record + 4, data_words, 8 * sizeof(uint32_t));
    record[12] = static_cast<uint32_t>(blank_cycles);
    return dira_services.amba_add_req(chip, 1, record, end_marker);
}

int DIRA_amba_get_read_data(const char* chip_name, uint32_t* word)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    // The name is resolved before the other arguments are tested, so a wrong chip name is reported
    // even when word is null.
    void* chip = chip_or_report(chip_name);
    if (!chip || !word || !dira_services.amba_get_read_data)
        return 0;
    return dira_services.amba_get_read_data(chip, word);
}

int DIRA_amba_set_callback_delay(const char* chip_name, int cycles)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    void* chip = chip_or_report(chip_name);
    if (!chip || !dira_services.amba_set_callback_delay)
        return 0;
    dira_services.amba_set_callback_delay(chip, cycles);
    return 1;
}

int DIRA_amba_define_callback(const char* chip_name, DIRA_AMBA_CALLBACK callback, void* user)
{
    Dira_lock lock;
    if (!lock)
        return 0;
    void* chip = chip_or_report(chip_name);
    if (!chip || !dira_services.amba_set_callback)
        return 0;
    // The callback and its user pointer go on as given; a null callback is not refused here.
    dira_services.amba_set_callback(chip, callback, user);
    return 1;
}

int DIRA_get_meta_tag(const uint32_t* packet, uint32_t* record)
{
    Dira_lock lock;
    if (!lock || !packet || !record || !dira_services.copy_meta_tag)
        return 0;
    // The tag is a full 32-bit field lying across words 2 and 3 of the packet.
    uint32_t tag = bits(packet, 99, 68);
    if (!dira_services.copy_meta_tag(tag, record))
        return 0;
    // Written after the copy, so it overrides whatever copy_meta_tag left in that word. The
    // caller's record needs at least 14 words.
    record[13] = 6;  // event code: a copy made on request
    return 1;
}

int DIRA_decompose_ref_packet(const uint32_t* packet, uint32_t* record, int unit)
{
    Dira_lock lock;
    if (!lock || !packet || !record)
        return 0;
    uint32_t* r = record;
    std::memset(r, 0, DIRA_DECOMPOSED_REF_WORDS * sizeof(uint32_t));
    // Default flags: A, B and F start as absent, the other pairs as present. The branches below
    // change a flag only where a command differs from this.
    for (int p = A; p <= H; ++p)
        r[3 + 2 * p] = (p == A || p == B || p == F) ? 0 : 1;

    const uint32_t* pk = packet;
    if (unit == 0 || unit == 1) {
        uint32_t cmd = bits(pk, 25, 23);
        if (unit == 0) {
            // The command is three bits wide, so it cannot index past these eight codes.
            static const uint32_t codes[8] = {4, 6, 9, 10, 5, 7, 11, 8};
            r[0] = codes[cmd];
            r[1] = bits(pk, 22, 0);  // SRAM addresses are 23 bits
        } else {
            // The address comes in two pieces: 23 low bits, then packet bits 56..55 moved up to
            // bits 24..23, 25 bits in all.
            r[1] = bits(pk, 22, 0) | (bits(pk, 56, 55) << 23);
            uint32_t v = bits(pk, 54, 43);
            static const uint32_t codes[4] = {0, 1, 3, 2};
            // Only commands 0 to 3 have codes here, and 2 and 3 swap: command 2 gives code 3. A
            // higher command gets no_code and a message, yet the record is still filled and the
            // call returns 1.
            r[0] = cmd < 4 ? codes[cmd] : no_code;
            if (cmd >= 4)
                sim_error("Unexpected sdram cmd type in DIRA_decompose_ref_packet().\n");
            set_pair(r, D, bits(pk, 43, 39));
            if (cmd == 1)
                set_pair(r, B, (v >> 2) & 0xFFu);
            if (cmd == 2 || cmd == 3) {
                set_pair(r, A, v & 0x7Fu);
                // Clears only D's flag, so it has to come after the set_pair for D above, which
                // sets it to 1.
                r[3 + 2 * D] = 0;
            }
            set_pair(r, F, bits(pk, 35, 35));
        }
        // Writes D's value alone, because set_pair with its default would undo the flag cleared
        // for commands 2 and 3. The next four calls pass the current flag back in for the same
        // reason.
        r[2 + 2 * D] = bits(pk, 43, 39);
        set_pair(r, C, bits(pk, 32, 29), r[3 + 2 * C]);
        set_pair(r, E, bits(pk, 36, 36), r[3 + 2 * E]);
        set_pair(r, G, bits(pk, 28, 26), r[3 + 2 * G]);
        set_pair(r, H, bits(pk, 34, 33), r[3 + 2 * H]);
        return 1;
    }
    if (unit == 2) {
        // Addresses are ten bits in this unit. A, B and F are never set in this branch and stay
        // absent.
        r[1] = bits(pk, 9, 0);
        set_pair(r, D, bits(pk, 27, 23));
        set_pair(r, C, bits(pk, 19, 16));
        set_pair(r, E, bits(pk, 22, 22));
        set_pair(r, G, bits(pk, 15, 13));
        set_pair(r, H, bits(pk, 21, 20));
        uint32_t cmd = bits(pk, 12, 10);
        r[0] = no_code;
        // Bit 28 chooses which of two command sets applies, so the same command number means
        // different codes: 0 is 12 with the bit set and 18 without. Commands outside the chosen
        // set keep no_code.
        if (bits(pk, 28, 28)) {
            switch (cmd) {
            case 0: r[0] = 12; break;
            case 1: r[0] = 13; break;
            case 5: r[0] = 15; break;
            case 6: r[0] = 14; break;
            default: sim_error("Unexpected scratch cmd type in DIRA_decompose_ref_packet().\n"); break;
            }
        } else {
            switch (cmd) {
            case 0: r[0] = 18; break;
            // Command 4 is split by address: bits 9..4 equal 4 for addresses 0x40 to 0x4F, which
            // give 19, and the rest give 20.
            case 4: r[0] = bits(pk, 9, 4) == 4 ? 19 : 20; break;
            case 6: r[0] = 17; break;
            case 7: r[0] = 16; break;
            default: sim_error("Unexpected fbi cmd type in DIRA_decompose_ref_packet().\n"); break;
            }
        }
        return 1;
    }
    sim_error("Unexpected case type in DIRA_decompose_ref_packet().\n");
    return 1;
}

}  // extern "C"
