// The memory reference packet: the 100-bit value in which every reference
// travels from the unit that issues it to the unit that serves it (a
// microengine's SRAM, SDRAM, scratchpad or FBI command, a PCI or AMBA
// access that a memory controller takes in, a command typed at the
// console). Queues, latches, delay lines and named states hold packets by
// value as a Data of 100 bits, whose words live inside the object, so a
// packet never allocates.
//
// Fields sit at fixed bit ranges. Which unit a packet is meant for does not
// travel inside it: producers carry the packet type beside it. The command
// field is read against the command set of the receiving unit, and a few
// bits change meaning on the way (the queue request bits become source
// flags once a controller has arbitrated the reference). Each consumer
// reads the packet through the view of its unit below.
#pragma once

#include <cstdint>

#include "kernel/state/data.h"

constexpr int REF_PACKET_BITS = 100;

// The packet type carried beside a packet (and the chip's cmd_type).
enum Ref_type : uint32_t {
    REF_NONE = 0,
    REF_SDRAM = 1,
    REF_SRAM = 2,
    REF_SRAM_CSR = 3,
    REF_PCI = 4,
    REF_FBI = 6,
    REF_SCRATCH = 7,
};

// An SRAM controller takes both SRAM memory and SRAM CSR references off the
// command bus: a CSR reference travels as type 3 but is served there all
// the same.
constexpr bool ref_type_for_sram(uint32_t type)
{
    return type == REF_SRAM || type == REF_SRAM_CSR;
}

// Bits msb..lsb of a packet (at most 32 of them).
struct Ref_field {
    int msb;
    int lsb;
};

namespace ref {

// ---- a memory reference (SDRAM, SRAM, scratchpad; the common part of
//      FBI commands) ----
constexpr Ref_field ADDR_LOW{22, 0};  // SRAM/scratch longword address; SDRAM quadword 22:0
constexpr Ref_field CMD{25, 23};
constexpr Ref_field FBOX_ADDR{28, 26};  // target microengine; 7 none
constexpr Ref_field XFER_CNT{32, 29};   // transfers minus one
constexpr Ref_field CTX{34, 33};
constexpr Ref_field CHAIN_REF{35, 35};
constexpr Ref_field SIG_DONE{36, 36};
constexpr Ref_field ORDER_REQ{37, 37};     // as issued: the order queue
constexpr Ref_field PRIORITY_REQ{38, 38};  // as issued: the priority queue
constexpr Ref_field XFER_ADDR{43, 39};     // 43:42 context, 41:39 register
constexpr Ref_field FIFO_QWD_ADDR{50, 43};
constexpr Ref_field BYTE_MASK{53, 46};
constexpr Ref_field BYTE_ALIGN{53, 51};
constexpr Ref_field TFIFO_DONE{54, 54};
constexpr Ref_field ADDR_HIGH{56, 55};  // SDRAM quadword address bits 24:23
constexpr Ref_field MISC{54, 43};       // the fifo / mask fields as one value
constexpr Ref_field CRC_INFO{65, 58};   // written by the SDRAM intake
constexpr Ref_field TAG_INDEX{99, 68};  // meta tag; all ones: none

// ---- an arbitrated SDRAM reference ----
constexpr Ref_field PCI_REF{37, 37};
constexpr Ref_field AMBA_REF{38, 38};
constexpr Ref_field PCI_CTX{34, 29};

// ---- an SRAM AMBA reference ----
constexpr Ref_field SRAM_AMBA_ADDR{20, 0};
constexpr Ref_field SRAM_AMBA_CMD{25, 21};
constexpr Ref_field SRAM_AMBA_BYTE_EN{49, 46};
constexpr Ref_field SRAM_AMBA_FLAG{37, 37};

// ---- an FBI command (microengine to FBI) ----
constexpr Ref_field FBI_CSR{9, 0};  // CSR number, or the FIFO element
constexpr Ref_field FAST_WR_DATA{44, 35};

// ---- the FBI's own queue entry ----
constexpr Ref_field Q_ADDR{9, 0};
constexpr Ref_field Q_CMD{12, 10};
constexpr Ref_field Q_FBOX{15, 13};
constexpr Ref_field Q_COUNT{19, 16};
constexpr Ref_field Q_CTX{21, 20};
constexpr Ref_field Q_SIG_DONE{22, 22};
constexpr Ref_field Q_XFER{27, 23};
constexpr Ref_field Q_SCRATCH{28, 28};
constexpr Ref_field Q_CMD_BLOCK{21, 10};  // the command's bits 34:23 as one block

}  // namespace ref

// ---- field access on the packet's words (the packet is 100 bits wide) ----

inline uint32_t ref_get(const Data& p, Ref_field f)
{
    const uint32_t* w = p.raw_words();
    const int i = f.lsb >> 5;
    const int s = f.lsb & 31;
    const int n = f.msb - f.lsb + 1;
    uint64_t v = w[i];
    if (s + n > 32)
        v |= static_cast<uint64_t>(w[i + 1]) << 32;
    v >>= s;
    return static_cast<uint32_t>(n == 32 ? v : v & ((1ull << n) - 1));
}

// Keeps the low msb-lsb+1 bits of value, as Data::insert_field does.
inline void ref_set(Data& p, Ref_field f, uint32_t value)
{
    uint32_t* w = p.raw_words();
    const int i = f.lsb >> 5;
    const int s = f.lsb & 31;
    const int n = f.msb - f.lsb + 1;
    const uint64_t mask = (n == 32 ? 0xFFFFFFFFull : (1ull << n) - 1) << s;
    uint64_t cur = w[i];
    if (s + n > 32)
        cur |= static_cast<uint64_t>(w[i + 1]) << 32;
    cur = (cur & ~mask) | ((static_cast<uint64_t>(value) << s) & mask);
    w[i] = static_cast<uint32_t>(cur);
    if (s + n > 32)
        w[i + 1] = static_cast<uint32_t>(cur >> 32);
}

// Every bit of the packet 0.
inline void ref_clear(Data& p)
{
    uint32_t* w = p.raw_words();
    for (int i = 0; i < p.word_count(); ++i)
        w[i] = 0;
}

// The meta-tag index of a packet; -1 for none.
inline int32_t ref_tag_index(const Data& p)
{
    return static_cast<int32_t>(ref_get(p, ref::TAG_INDEX));
}

// ---- the views of the receiving units ----

// An SDRAM reference: the 25-bit quadword address (bits 56:55 above 22:0)
// and the fields that follow the command.
inline uint32_t sdram_ref_addr(const Data& p)
{
    return ref_get(p, ref::ADDR_LOW) | (ref_get(p, ref::ADDR_HIGH) << 23);
}
inline void set_sdram_ref_addr(Data& p, uint32_t addr)
{
    ref_set(p, ref::ADDR_LOW, addr);
    ref_set(p, ref::ADDR_HIGH, addr >> 23);
}

// The transfer target as one 10-bit value: fbox_addr in bits 9:7, ctx in
// 6:5, xfer_addr in 4:0.
inline uint32_t ref_target(const Data& p)
{
    return (ref_get(p, ref::FBOX_ADDR) << 7) | (ref_get(p, ref::CTX) << 5) | ref_get(p, ref::XFER_ADDR);
}

// The parts of decode_sdram_ref_packet's misc value (packet bits 54:43).
inline uint32_t misc_fifo_qwd_addr(uint32_t misc)
{
    return misc & 0xFF;
}
inline uint32_t misc_byte_mask(uint32_t misc)
{
    return (misc >> 3) & 0xFF;
}
inline uint32_t misc_byte_align(uint32_t misc)
{
    return (misc >> 8) & 7;
}
inline uint32_t misc_tfifo_done(uint32_t misc)
{
    return (misc >> 11) & 1;
}

// Splits an SDRAM reference: addr = bits 22:0 with 56:55 above them; cmd;
// xfer_cnt (transfers minus one); chain_ref; sig_done; target (see
// ref_target); misc = bits 54:43; crc_info = bits 65:58.
void decode_sdram_ref_packet(const Data& packet, unsigned& addr, unsigned& cmd, unsigned& xfer_cnt,
                             unsigned& chain_ref, unsigned& sig_done, unsigned& target, unsigned& misc,
                             unsigned& crc_info);

// The same for an SRAM reference: the address is bits 22:0 only, and the
// last value is bit 37 (the AMBA flag of an arbitrated SRAM reference).
void decode_sram_ref_packet(const Data& packet, unsigned& addr, unsigned& cmd, unsigned& xfer_cnt,
                            unsigned& chain_ref, unsigned& sig_done, unsigned& target, unsigned& misc,
                            unsigned& amba_ref);

// The CRC command byte of an SDRAM reference. crc_active is read and
// written; the other four are written only where a CRC starts or runs on,
// and keep their values otherwise. Returns crc_cmd | crc_rcv << 3 |
// crc_left_fwd << 4 | crc_mask_type << 5.
int decode_crc_cmd(const Data& packet, int& crc_active, int& crc_cmd, int& crc_rcv, int& crc_left_fwd,
                   int& crc_mask_type);

// The FBI's queue entry built from an FBI or scratchpad command as it came
// off the command bus: a copy of the command with bits 21:10 = its bits
// 34:23, bit 22 = its sig_done, bits 27:23 = its xfer_addr and bit 28
// cleared (the intake sets it for a scratchpad command).
void fbi_queue_entry_from_command(const Data& command, Data& entry);

// ---- printed names ----
// The command's name in the receiving unit's command set ("READ",
// "READ_TO_TFIFO", "CSR_RD", "R-FIFO" ...); a scratchpad reference prints
// with the SRAM names. Null for a code the unit does not have.
const char* sdram_cmd_name(uint32_t cmd);
const char* sram_cmd_name(uint32_t cmd);
const char* fbi_cmd_name(uint32_t cmd);
const char* ref_cmd_name(uint32_t type, uint32_t cmd);
// "SDRAM", "SRAM", "SRAM CSR", "PCI", "FBI", "scratchpad"; null for others.
const char* ref_type_name(uint32_t type);
