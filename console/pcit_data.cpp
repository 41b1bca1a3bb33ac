/*
 * Drives the PCI bus transactor through the function pointers in script_device_hooks. Set-up gives
 * each master an address window and remembers the master count, which a later set-up must repeat.
 * Loading a stream takes two passes: the first checks the bytes and turns them into a list of
 * operations and a list of blocks, the second queues the chip's configuration writes and then
 * those operations. Queueing starts only after the file has parsed and both masters' queues have
 * room. Messages from the transactor come back through a callback that sorts them by level.
 */
#include "console/pcit_data.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/load_cmds.h"
#include "console/script/script_builtins.h"
#include "console/sim_cmd.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

namespace {

const Script_device_hooks& hooks()
{
    return script_device_hooks;
}

// Masters of the last pcit_init(); 0 before the first.
int g_masters = 0;

// Assembles the value byte by byte, so host byte order and alignment do not matter: 78 56 34 12
// gives 0x12345678. Each byte is widened before its shift, which keeps a top byte of 0x80 or more
// out of a sign bit.
uint32_t le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A PCI transaction stream, read with every count and size checked
// against the bytes that are really there.
class Stream {
public:
    // Positions are offsets into the whole buffer even for a nested range, so at() can go straight
    // into an error message. The buffer is held by reference and must outlive the stream.
    Stream(const std::vector<uint8_t>& bytes, size_t begin, size_t end) : bytes_(bytes), at_(begin), end_(end)
    {
    }
    bool word(uint32_t* v)
    {
        if (end_ - at_ < 4)
            return false;
        *v = le32(bytes_.data() + at_);
        at_ += 4;
        return true;
    }
    size_t left() const { return end_ - at_; }
    size_t at() const { return at_; }
    const uint8_t* data() const { return bytes_.data() + at_; }
    // Unchecked: the caller compares n with left() first, because word() and left() rely on at_
    // never passing end_.
    void skip(size_t n) { at_ += n; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_;
    size_t end_;
};

// PCI command and window base of each operation code.
struct Op_code {
    int command;
    uint32_t base;
};
// Indexed by the file's operation code, 0 to 8. Code 2 with word offset 5 becomes command 6 at
// 0x10000000 + 4 * 5 = 0x10000014.
constexpr Op_code op_codes[] = {
    {2, 0x03000000},  {3, 0x03000000},  {6, 0x10000000},  {7, 0x10000000},  {10, 0x10000000},
    {11, 0x10000000}, {12, 0x10000000}, {14, 0x10000000}, {15, 0x10000000},
};

// at: the byte offset of the damaged part; nothing of the file was queued.
int malformed(const std::string& file, const char* what, size_t at = 0)
{
    sim_error("PCI transaction file, \"%s\", is malformed: %s (at byte %zu); nothing was "
              "loaded.\n",
              file.c_str(), what, at);
    return CMD_DONE;
}

}  // namespace

bool pcit_transactor_present()
{
    const Script_device_hooks& h = hooks();
    return h.pcit_set_msg_callback && h.pcit_m_init_bus && h.pcit_m_command && h.pcit_m_set_data &&
           h.pcit_m_set_byte_enables && h.pcit_m_validate && h.pcit_m_queue_room &&
           h.pcit_m_set_slave_address && h.pcit_m_set_irdy_delay && h.pcit_m_set_cmd_delay &&
           h.pcit_m_set_max_retry && h.pcit_m_set_discard_limit && h.pcit_m_set_mark_disc_as_err &&
           h.pcit_m_set_id_sel_range && h.pcit_m_unset_bit64_device && h.pcit_m_unset_slv64_device;
}

int print_pcit_message(int level, const char* file, int line, const char* text)
{
    std::string msg = "PCIT:  file=";
    msg += file ? file : "";
    msg += ";  line=" + std::to_string(line) + ":\n\t";
    msg += text ? text : "";
    switch (level) {
    case 0:
    case 4: sim_error("%s", msg.c_str()); break;
    case 1:
    case 5: sim_warning("%s", msg.c_str()); break;
    case 2:
        if (sched && (sched->pcit_master_debug || sched->pcit_slave_debug))
            sim_print_strings(msg.c_str());
        break;
    default: sim_error("PCIT ERROR occurred with unexpected severity code.\n"); break;
    }
    return 1;
}

// Needs pcit_transactor_present() to hold. The same count runs the whole set-up again; a different
// one is refused before any hook is called.
int pcit_init_masters(int masters)
{
    if (g_masters && masters != g_masters) {
        sim_error("PCIT re-initialization attempted with different number of masters than "
                  "previously init'd; this won't work with PCIT.\n");
        return 0;
    }
    const Script_device_hooks& h = hooks();
    h.pcit_set_msg_callback(print_pcit_message);
    h.pcit_m_init_bus(0);
    for (int i = 1; i <= masters; ++i) {
        // Windows start 0x1000 apart and the last one is three times as long. Two masters get
        // 0x08000000 to 0x08000FFF and 0x08001000 to 0x08003FFF; a single master gets 0x08000000
        // to 0x08002FFF.
        const uint32_t base = 0x08000000u + 0x1000u * static_cast<uint32_t>(i - 1);
        h.pcit_m_unset_bit64_device(0, i);
        h.pcit_m_unset_slv64_device(0, i);
        h.pcit_m_set_slave_address(0, i, 0, base, 0, base + (i == masters ? 0x2FFFu : 0xFFFu));
        h.pcit_m_set_max_retry(0, i, 300);
    }
    h.pcit_m_set_discard_limit(0, 1);
    h.pcit_m_set_mark_disc_as_err(0, 1);
    h.pcit_m_set_id_sel_range(0, 30, 11);
    g_masters = masters;
    return 1;
}

int pcit_config_chip(uint32_t config, uint32_t dram, uint32_t io, uint32_t i2o)
{
    const Script_device_hooks& h = hooks();
    // One single-phase command on master 1: the command first, then data and byte enables for
    // phase 1, then validate. PCI byte enables are active low, so 0 selects all four bytes.
    auto write = [&](uint32_t address, uint32_t value) {
        h.pcit_m_command(0, 1, 0, address, 11, 0, 0, 1, 0);
        h.pcit_m_set_data(0, 1, 1, value);
        h.pcit_m_set_byte_enables(0, 1, 1, 0);
        h.pcit_m_validate(0, 1);
    };
    write(config + 0x18, dram);
    write(config + 0x14, io);
    write(config + 0x10, i2o);
    // Offset 4 is the PCI command register, written after the three base addresses so that the
    // chip does not start decoding with old ones.
    write(config + 4, 0x17);
    sim_print("PCIT configuring dram memory base address as:  %08X\n", dram);
    sim_print("PCIT configuring I/O base address as:  %08X\n", io);
    sim_print("PCIT configuring I2O mem base address as:  %08X\n", i2o);
    return 1;
}

// Every path returns CMD_DONE, so the result does not tell failure from success. The parsed
// operations point into bytes, which must stay unchanged until the queueing loop ends.
int load_pcit_data_cmd(Ast_node* tree)
{
    if (!tree || !tree->child(0))
        return CMD_DONE;
    const std::string name = ast_text(tree->child(0));
    const std::string file = versioned_file_name(name.c_str(), ".bin");
    FILE* f = open_file(file.c_str(), "rb", nullptr, ".bin", 1, 0);
    if (!f) {
        sim_error("File, \"%s\", could not be opened.\n", file.c_str());
        return CMD_DONE;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; the flag that tells them apart must be read
    // before fclose.
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error)
        return malformed(file, "it could not be read");
    const Script_device_hooks& h = hooks();
    if (!h.chip_exists || !h.chip_exists("")) {
        sim_error("Could not find chip name, \"\"\n");
        return CMD_DONE;
    }
    if (!pcit_transactor_present()) {
        sim_error("The PCI bus transactor is not available in this build yet.\n");
        return CMD_DONE;
    }
    // The whole stream is read and checked first: a damaged file queues
    // nothing, not even the chip's configuration writes.
    struct Op {
        int master;
        uint32_t address;
        int command;
        uint32_t phases;
        int last;
        int delay;
        const uint8_t* data;
        bool with_masks;
    };
    struct Block {
        int master;
        uint32_t ops;
    };
    std::vector<Op> parsed;
    std::vector<Block> blocks_read;
    Stream s(bytes, 0, bytes.size());
    uint32_t unused = 0, blocks = 0;
    if (!s.word(&unused) || !s.word(&blocks))
        return malformed(file, "the header is cut short");
    // A huge count cannot spin here: each round uses up at least 16 bytes of header or returns.
    for (uint32_t blk = 0; blk < blocks; ++blk) {
        uint32_t master = 0, ops = 0, area = 0;
        if (!s.word(&master) || !s.word(&unused) || !s.word(&ops) || !s.word(&area))
            return malformed(file, "a master block header is cut short", s.at());
        if (area > s.left())
            return malformed(file, "an operation area runs past the end", s.at());
        // The four header words are already read, so the block starts 16 bytes back. This check
        // also keeps the index into wanted within range.
        if (master < 1 || master > 2)
            return malformed(file, "a master number is not 1 or 2", s.at() - 16);
        // Bounded by the block, so an operation cannot read into the next one. s jumps over the
        // whole area, and bytes left after the last operation are ignored.
        Stream ops_area(bytes, s.at(), s.at() + area);
        s.skip(area);
        for (uint32_t op = 0; op < ops; ++op) {
            const size_t at = ops_area.at();
            uint32_t w[5];
            for (uint32_t& x : w)
                if (!ops_area.word(&x))
                    return malformed(file, "an operation is cut short", at);
            const bool with_masks = (w[0] & 0x80000000u) != 0;
            const uint32_t code = w[0] & 0x7FFFFFFFu;
            const uint32_t phases = w[2];
            // The transactor runs 1 to 140 data phases per command.
            if (phases < 1 || phases > 140)
                return malformed(file, "an operation's data-phase count is not 1..140", at);
            // Data words, one delay byte per phase and, if flagged, one mask byte per phase,
            // padded to a multiple of 4. Three phases take 18 + 2 = 20 bytes with masks, and 15
            // rounded up to 16 without. The phase limit above rules out overflow.
            const size_t body = with_masks ? 6 * phases + (6 * phases) % 4 : (5 * phases + 3) / 4 * 4;
            if (body > ops_area.left())
                return malformed(file, "an operation runs past its block", at);
            const uint8_t* data = ops_area.data();
            ops_area.skip(body);
            if (code >= sizeof op_codes / sizeof op_codes[0]) {
                sim_error("Unexpected pci command.\nPCI transaction file, \"%s\", operation at "
                          "byte %zu; nothing was loaded.\n",
                          file.c_str(), at);
                return CMD_DONE;
            }
            const Op_code& oc = op_codes[code];
            parsed.push_back({static_cast<int>(master), oc.base + 4 * w[1], oc.command, phases,
                              op == 0 ? 150 : static_cast<int>(w[4]), static_cast<int>(w[3]), data,
                              with_masks});
        }
        blocks_read.push_back({static_cast<int>(master), ops});
    }
    // Every command must fit its master's queue (the chip's four
    // configuration writes go first on master 1): the transactor ignores
    // what comes past its end, and half a stream would run.
    uint64_t wanted[3] = {0, 4, 0};
    for (const Block& b : blocks_read)
        wanted[b.master] += b.ops;
    for (int m = 1; m <= 2; ++m) {
        const int room = h.pcit_m_queue_room(0, m);
        if (wanted[m] > static_cast<uint64_t>(room)) {
            sim_error("PCI transaction file, \"%s\", queues %llu commands on master #%d, whose queue "
                      "takes %d more; nothing was loaded.\n",
                      file.c_str(), static_cast<unsigned long long>(wanted[m]), m, room);
            return CMD_DONE;
        }
    }

    pcit_config_chip(0x80000000u, 0x10000000u, 0x03000000u, 0x02000000u);
    // parsed holds all blocks' operations in file order, so one running index stays in step with
    // the block counts.
    size_t next = 0;
    for (const Block& b : blocks_read) {
        for (uint32_t k = 0; k < b.ops; ++k) {
            const Op& o = parsed[next++];
            const int m = o.master;
            h.pcit_m_command(0, m, 0, o.address, o.command, 0, 0, static_cast<int>(o.phases), o.last);
            const uint8_t* irdy = o.data + 4 * o.phases;
            const uint8_t* masks = irdy + o.phases;
            for (uint32_t i = 1; i <= o.phases; ++i) {
                h.pcit_m_set_data(0, m, static_cast<int>(i), le32(o.data + 4 * (i - 1)));
                h.pcit_m_set_irdy_delay(0, m, static_cast<int>(i), irdy[i - 1]);
                // A set mask bit selects its byte, the reverse of the bus's active-low enables:
                // mask 0x3 becomes 0xC.
                if (o.with_masks)
                    h.pcit_m_set_byte_enables(0, m, static_cast<int>(i), ~masks[i - 1] & 0xFu);
                h.pcit_m_set_cmd_delay(0, m, o.delay);
            }
            h.pcit_m_validate(0, m);
        }
        sim_print("PCIT load:  master #%d loaded with %d ops\n", b.master, static_cast<int>(b.ops));
        // Counts the file's operations only, not the four configuration writes.
        if (sched)
            sched->pcit_outstanding_master_ops += b.ops;
    }
    return CMD_DONE;
}
