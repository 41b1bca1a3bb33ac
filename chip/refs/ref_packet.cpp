/*
 * Takes reference packets apart for the units that serve them, rebuilds FBI commands as queue
 * entries and names command codes. Most of it is stateless field access through ref_get and
 * ref_set. Only decode_crc_cmd depends on earlier calls, through CRC values its caller keeps, so
 * chained references must reach it in order.
 */
#include "chip/refs/ref_packet.h"

namespace {

inline unsigned bit_of(const Data& p, int n)
{
    return ref_get(p, Ref_field{n, n});
}

}  // namespace

void decode_sdram_ref_packet(const Data& p, unsigned& addr, unsigned& cmd, unsigned& xfer_cnt,
                             unsigned& chain_ref, unsigned& sig_done, unsigned& target, unsigned& misc,
                             unsigned& crc_info)
{
    addr = sdram_ref_addr(p);
    cmd = ref_get(p, ref::CMD);
    xfer_cnt = ref_get(p, ref::XFER_CNT);
    chain_ref = ref_get(p, ref::CHAIN_REF);
    sig_done = ref_get(p, ref::SIG_DONE);
    target = ref_target(p);
    // The FIFO address (50:43) and the byte mask (53:46) overlap, so the whole range goes out for
    // the misc_ helpers to cut: packet bit 46 becomes misc bit 3, where misc_byte_mask starts.
    misc = ref_get(p, ref::MISC);
    crc_info = ref_get(p, ref::CRC_INFO);
}

void decode_sram_ref_packet(const Data& p, unsigned& addr, unsigned& cmd, unsigned& xfer_cnt,
                            unsigned& chain_ref, unsigned& sig_done, unsigned& target, unsigned& misc,
                            unsigned& amba_ref)
{
    // In the AMBA view the command fills bits 25:21, so when amba_ref is 1 the top two bits of
    // addr belong to it and cmd holds only its upper three.
    addr = ref_get(p, ref::ADDR_LOW);
    cmd = ref_get(p, ref::CMD);
    xfer_cnt = ref_get(p, ref::XFER_CNT);
    chain_ref = ref_get(p, ref::CHAIN_REF);
    sig_done = ref_get(p, ref::SIG_DONE);
    target = ref_target(p);
    misc = ref_get(p, ref::MISC);
    amba_ref = ref_get(p, ref::SRAM_AMBA_FLAG);
}

int decode_crc_cmd(const Data& p, int& crc_active, int& crc_cmd, int& crc_rcv, int& crc_left_fwd,
                   int& crc_mask_type)
{
    // A reference that is not chained ends a running CRC before it is looked at.
    if (!ref_get(p, ref::CHAIN_REF))
        crc_active = 0;
    const int left = static_cast<int>(bit_of(p, 38));
    // A chained reference carries a running CRC on.
    auto carry_on = [&](int rcv, int mask_type) {
        // With no CRC running the outputs stay untouched, so the returned byte repeats the
        // caller's earlier values.
        if (!crc_active)
            return;
        crc_cmd = 4;
        crc_rcv = rcv;
        crc_left_fwd = left;
        crc_mask_type = mask_type;
    };
    switch (ref_get(p, ref::CMD)) {
    case 1:  // WRITE
        if (bit_of(p, 32)) {
            crc_cmd = bit_of(p, 31) ? 2 : 1;
            crc_rcv = static_cast<int>(bit_of(p, 36));
            crc_mask_type = static_cast<int>(ref_get(p, Ref_field{30, 29}));
            crc_active = 1;
        } else {
            carry_on(1, static_cast<int>(ref_get(p, Ref_field{31, 29})));
        }
        break;
    case 0:  // READ
        if (bit_of(p, 32)) {
            // crc_active is left as it is, so a CRC already running can continue in the next
            // chained reference.
            crc_cmd = 3;
            crc_rcv = static_cast<int>(bit_of(p, 29));
        } else {
            carry_on(0, static_cast<int>(ref_get(p, Ref_field{31, 29})));
        }
        break;
    case 3:  // WRITE_FROM_RFIFO
        carry_on(1, static_cast<int>(ref_get(p, ref::BYTE_ALIGN)));
        break;
    case 2:  // READ_TO_TFIFO
        // The mask type is gathered from scattered bits: 41 and 36 set with 40 clear give 5.
        carry_on(0, static_cast<int>(bit_of(p, 41) << 2 | bit_of(p, 40) << 1 | bit_of(p, 36)));
        break;
    default: break;
    }
    // For example, command 4, rcv 1, left 0 and mask type 5 pack to 0xAC.
    return (crc_cmd & 7) | (crc_rcv & 1) << 3 | (crc_left_fwd & 1) << 4 | (crc_mask_type & 7) << 5;
}

void fbi_queue_entry_from_command(const Data& command, Data& entry)
{
    entry = command;
    // One move by 13 bits places command, microengine, count and context at Q_CMD, Q_FBOX, Q_COUNT
    // and Q_CTX. The address and tag index keep their places from the copy.
    ref_set(entry, ref::Q_CMD_BLOCK, ref_get(command, Ref_field{34, 23}));
    ref_set(entry, ref::Q_SIG_DONE, ref_get(command, ref::SIG_DONE));
    ref_set(entry, ref::Q_XFER, ref_get(command, ref::XFER_ADDR));
    ref_set(entry, ref::Q_SCRATCH, 0);
}

const char* sdram_cmd_name(uint32_t cmd)
{
    static const char* const names[4] = {"READ", "WRITE", "READ_TO_TFIFO", "WRITE_FROM_RFIFO"};
    return cmd < 4 ? names[cmd] : nullptr;
}

const char* sram_cmd_name(uint32_t cmd)
{
    static const char* const names[8] = {"READ",      "WRITE",        "POP",    "PUSH",
                                         "READ_LOCK", "WRITE_UNLOCK", "BIT_WR", "UNLOCK"};
    return cmd < 8 ? names[cmd] : nullptr;
}

// Codes 1, 3 and 5 give null too, so check before printing.
const char* fbi_cmd_name(uint32_t cmd)
{
    static const char* const names[8] = {"CSR_RD", nullptr, "FBI_FAST_WR", nullptr,
                                         "CSR_WR", nullptr, "R-FIFO",      "T-FIFO"};
    return cmd < 8 ? names[cmd] : nullptr;
}

const char* ref_cmd_name(uint32_t type, uint32_t cmd)
{
    switch (type) {
    case REF_SDRAM: return sdram_cmd_name(cmd);
    case REF_SRAM:
    case REF_SRAM_CSR:
    case REF_SCRATCH: return sram_cmd_name(cmd);
    case REF_FBI: return fbi_cmd_name(cmd);
    default: return nullptr;
    }
}

const char* ref_type_name(uint32_t type)
{
    switch (type) {
    case REF_SDRAM: return "SDRAM";
    case REF_SRAM: return "SRAM";
    case REF_SRAM_CSR: return "SRAM CSR";
    case REF_PCI: return "PCI";
    case REF_FBI: return "FBI";
    case REF_SCRATCH: return "scratchpad";
    default: return nullptr;
    }
}
