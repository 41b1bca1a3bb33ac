/*
 * Builds the PCI masters' random SDRAM transactions and writes them as a binary stream with a
 * readable summary. gen_pcit_masters reads the user's settings, gives each master its regions and
 * draws its transactions, then pcit_read_back adds reads of what was written. Each transaction is
 * carried out on the SDRAM model as it is made, so the order of generation decides the data that
 * later reads expect. write_pcit_stream only prints the stored result and therefore has to run
 * after generation.
 */
#include "testgen/cg_pcit.h"

#include <cstdio>
#include <string>

#include "kernel/messages.h"
#include "platform/output_file.h"
#include "testgen/cg_chip.h"
#include "testgen/distribution.h"
#include "testgen/keywords.h"
#include "testgen/rand.h"

namespace {

constexpr uint32_t READ_BACK_MAX = 135;  // longwords per read-back transaction

// Of the commands make_transaction accepts, 2, 6 and 7 count as reads, which leaves 3 and 8 as
// writes.
bool is_read_command(int c)
{
    return c == 0 || c == 2 || c == 4 || c == 6 || c == 7;
}

}  // namespace

// A range of 0:0 yields 0 without asking the random generator for a number.
int Cg_range::draw() const
{
    if (lo == 0 && hi == 0)
        return 0;
    return static_cast<int>(cg_rand().rand_range(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)));
}

// Defined here and not in the header because the unique_ptr members need the complete Distribution
// type to be destroyed, and the header only declares it.
Cg_pcit_settings::Cg_pcit_settings() = default;
Cg_pcit_settings::~Cg_pcit_settings() = default;

namespace {

// One transaction; address and length 0 are drawn. 0 on failure.
int make_transaction(Cg_chip& chip, Cg_pcit_master& m, int command, uint32_t address, uint32_t length,
                     bool drawn_address)
{
    Cg_pcit_settings& ps = chip.pcit_settings;
    Cg_memory* sd = chip.memory(Cg_chip::SDRAM);
    if (command != PCI_MEM_READ && command != PCI_MEM_WRITE && command != PCI_MEM_READ_MULT &&
        command != PCI_MEM_READ_LINE && command != PCI_MEM_WRITE_INVAL) {
        sim_error("Unexpected pci cmd type generated.\n");
        return 0;
    }
    // The command decides the length: a plain read or write moves one longword, a line read eight,
    // and the multiple and invalidate forms draw theirs. The read-back passes its own length and
    // skips this.
    if (length == 0) {
        if (command == PCI_MEM_READ || command == PCI_MEM_WRITE)
            length = 1;
        else if (command == PCI_MEM_READ_LINE)
            length = 8;
        else
            length = static_cast<uint32_t>(ps.lw_xfer_size.draw());
    }
    // Picks a region at random and retries up to ten times until one can hold the whole transfer.
    // With no regions, or none found in ten tries, the transaction fails.
    if (drawn_address) {
        Mem_region* r = nullptr;
        for (int i = 0; i < 10 && !r; ++i) {
            auto it = m.regions.begin();
            uint32_t k = m.regions.size() > 1
                             ? cg_rand().rand_range(0, static_cast<uint32_t>(m.regions.size() - 1))
                             : 0;
            std::advance(it, k);
            if (it != m.regions.end() && static_cast<uint32_t>((*it)->length) >= length)
                r = *it;
        }
        if (!r)
            return 0;
        // The highest start still keeps the last longword inside the region. For base 0x100,
        // region length 16 and transfer length 8 the limit is 0x108, whose transfer ends at 0x10F.
        address = cg_rand().rand_range(r->base, r->base + static_cast<uint32_t>(r->length) - length);
    }
    Cg_pcit_transaction t;
    t.address = address;
    t.length = length;
    const bool write = !is_read_command(command);
    // The command index stays in the low bits, so a write with command 3 is stored as 0x80000003
    // and index() gives 3 again.
    t.command = static_cast<uint32_t>(command) | (write ? 0x80000000u : 0);
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t a = address + i;
        if (!write) {
            // The expected value is what the model holds at this moment, including the writes of
            // transactions generated earlier.
            uint32_t v = 0;
            if (!sd->read(a, 15, &v))
                return 0;
            t.data.push_back(v);
            t.irdy_delay.push_back(static_cast<uint8_t>(ps.irdy_dly.draw()));
            continue;
        }
        // Each longword gets its own four-bit mask; a negative draw means the distribution had
        // nothing to offer. On an odd address the mask moves to the upper four bits, so 0x5
        // becomes 0x50.
        int mask = cg_rand().rand(ps.byte_mask_dist.get());
        if (mask < 0)
            return 0;
        t.byte_mask.push_back(static_cast<uint8_t>(mask));
        t.irdy_delay.push_back(static_cast<uint8_t>(ps.irdy_dly.draw()));
        uint32_t wd = cg_rand().rand_range(0, 0);
        uint32_t prev = 0, now = 0;
        if (!sd->read(a, 15, &prev))
            return 0;
        // The mask applies to whichever half of the quadword the word is.
        sd->write(1, a, wd, (a & 1) ? mask << 4 : mask);
        // Reading again after the masked write gives the merged word: bytes the mask leaves out
        // keep their previous value. This result goes to data, beside the raw word written and the
        // earlier contents.
        sd->read(a, 15, &now);
        t.write_data.push_back(wd);
        t.previous_data.push_back(prev);
        t.data.push_back(now);
    }
    t.frame_delay = static_cast<uint32_t>(ps.frame_dly.draw());
    t.start_delay = static_cast<uint32_t>(ps.start_dly.draw());
    // Appended only once complete, so a failure above leaves no partial transaction in the
    // master's list. The model, however, keeps the words already written.
    m.transactions.push_back(std::move(t));
    return 1;
}

}  // namespace

int Cg_chip::gen_pcit_masters()
{
    Cg_pcit_settings& ps = pcit_settings;
    // Both distributions must exist before the characteristic file is read, because its entries
    // assign weights to them.
    ps.byte_mask_dist = std::make_unique<Distribution>(16);
    ps.pci_cmd = std::make_unique<Distribution>(9, pci_cmd_names.data());
    if (!read_characteristics(nullptr))
        return 0;
    // These two limits follow the reading of the file, so that no weight in it can bring back an
    // empty byte mask or a command outside the four listed.
    ps.byte_mask_dist->assign_weight(0, 0);
    ps.pci_cmd->limit_to({PCI_MEM_READ, PCI_MEM_READ_MULT, PCI_MEM_WRITE, PCI_MEM_WRITE_INVAL});
    Cg_memory* sd = memory(SDRAM);
    if (!sd)
        return 0;
    // An upper bound of 0 turns the traffic off: no regions are taken, the loops below find no
    // masters and the call succeeds.
    if (ps.num_masters.hi != 0) {
        int n = ps.num_masters.draw();
        for (int j = 1; j <= n; ++j) {
            auto m = std::make_unique<Cg_pcit_master>();
            m->id = j;
            m->retry_count = ps.retry_dly.draw();
            for (int k = 0; k < 5; ++k) {
                // Twice the largest transfer length leaves a transfer of that size room to start
                // at different addresses.
                Mem_region* r = sd->alloc_free_region(2u * static_cast<uint32_t>(ps.lw_xfer_size.hi));
                if (!r)
                    return 0;
                m->regions.push_front(r);
            }
            // Masters are added in front, so with three of them the list, and later the output,
            // runs 3, 2, 1.
            pcit_masters.push_front(std::move(m));
        }
    }
    for (auto& mp : pcit_masters) {
        Cg_pcit_master& m = *mp;
        int count = ps.num_xfer_packets.draw();
        for (int i = 0; i < count; ++i) {
            int c = cg_rand().rand(ps.pci_cmd.get());
            if (c < 0 || !make_transaction(*this, m, c, 0, 0, true))
                return 0;
        }
        // Comes after all of this master's random transactions, since the expected data is taken
        // from the model when a read is generated.
        if (!pcit_read_back(m))
            return 0;
    }
    return 1;
}

int Cg_chip::pcit_read_back(Cg_pcit_master& m)
{
    // Every maximal run of written words, in pieces the transactor takes.
    for (Mem_region* r : m.regions) {
        // Cells are indexed from the start of the region, so the base is added only when the
        // address is formed.
        uint32_t i = 0, len = static_cast<uint32_t>(r->length);
        while (i < len) {
            if (!r->cells[i].exists || r->cells[i].writes == 0) {
                ++i;
                continue;
            }
            // Moves j to the first word that is not written, or to the region's end; the run is i
            // up to but not including j.
            uint32_t j = i;
            while (j < len && r->cells[j].exists && r->cells[j].writes != 0)
                ++j;
            // A run of 300 longwords becomes reads of 135, 135 and 30. No piece is empty, which
            // matters because make_transaction takes length 0 as a request to choose one.
            for (uint32_t s = i; s < j; s += READ_BACK_MAX) {
                uint32_t l = j - s < READ_BACK_MAX ? j - s : READ_BACK_MAX;
                if (!make_transaction(*this, m, PCI_MEM_READ_MULT, r->base + s, l, false))
                    return 0;
            }
            i = j;
        }
    }
    return 1;
}

namespace {

// Remembers the first failed write in a flag that is not cleared, so the caller can write
// everything and check once at the end.
struct Bin_writer {
    FILE* f;
    bool failed = false;
    void bytes(const void* p, size_t n)
    {
        if (n && std::fwrite(p, 1, n, f) != n) {
            sim_error("Error writing bin file.\n");
            failed = true;
        }
    }
    void word(uint32_t v)
    {
        // Splits the word by shifts, so the file has the low byte first whatever the byte order of
        // the host.
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        bytes(b, 4);
    }
};

// Size of one record as write_pcit_stream lays it out, and it must change together with that code.
// Five header words make 20 bytes; each longword adds 5 bytes for a read and 6 for a write,
// rounded up to a multiple of four. A write of 3 longwords has 18 payload bytes, padded to 20, so
// 40 in total.
uint32_t record_bytes(const Cg_pcit_transaction& t)
{
    uint32_t payload = t.is_write() ? t.length * 4 + 2 * t.length : t.length * 4 + t.length;
    return 20 + ((payload + 3) & ~3u);
}

// Names a longword by its quadword and half: address 7 gives 0x3.hi_half.
std::string half_text(uint32_t a)
{
    return sim_format("0x%X.%s", a / 2, (a & 1) ? "hi_half" : "lo_half");
}

}  // namespace

int Cg_chip::write_pcit_stream()
{
    std::string sum_name = std::string(name) + "_pcit.sum";
    std::string bin_name = std::string(name) + "_pcit.bin";
    // Written aside and put in place whole.
    platform::Output_file sum_out, bin_out;
    FILE* sum = sum_out.open(sum_name) ? sum_out.file() : nullptr;
    if (!sum) {
        sim_error("Could not open, %s, for output.\n", sum_name.c_str());
        return 0;
    }
    FILE* bin = bin_out.open(bin_name) ? bin_out.file() : nullptr;
    if (!bin) {
        sim_error("Could not open, %s, for output.\n", bin_name.c_str());
        return 0;
    }
    // From here log() goes to the summary. The pointer is set only after both files are open, so
    // the early returns leave it alone.
    log_file = sum;
    Bin_writer w{bin};
    w.word(0);
    w.word(static_cast<uint32_t>(pcit_masters.size()));
    log("\n\tPCIT TRANSACTION SUMMARY\n\n");
    log("Number of PCIT masters:  %d\n", static_cast<int>(pcit_masters.size()));
    log("%s\n", std::string(74, '=').c_str());
    for (auto& mp : pcit_masters) {
        const Cg_pcit_master& m = *mp;
        // The byte total stands ahead of the records in the stream, so it is computed in a
        // separate pass before any of them is written.
        uint32_t total = 0;
        for (auto& t : m.transactions)
            total += record_bytes(t);
        w.word(static_cast<uint32_t>(m.id));
        w.word(static_cast<uint32_t>(m.retry_count));
        w.word(static_cast<uint32_t>(m.transactions.size()));
        w.word(total);
        log("\n\nSummary data for pcit master #%d:\n\n", m.id);
        log("Number of issued target ops:  %d\n", static_cast<int>(m.transactions.size()));
        log("Retry count:                  %d\n", m.retry_count);
        log("Number of sdram regions:      %d\n\n", static_cast<int>(m.regions.size()));
        for (const Mem_region* r : m.regions) {
            uint32_t last = r->base + static_cast<uint32_t>(r->length) - 1;
            log("\tqwd addr range:  0x%08X to 0x%08X   (%d qwds)\n", r->base / 2, last / 2, r->length / 2);
            log("\tlw addr range:   0x%08X to 0x%08X   (%d lws)\n\n", r->base, last, r->length);
        }
        int n = 0;
        for (const auto& t : m.transactions) {
            w.word(t.command);
            w.word(t.address);
            w.word(t.length);
            w.word(t.frame_delay);
            w.word(t.start_delay);
            uint32_t payload = 0;
            // A write carries the words to send, a read the words to expect. The merged result of
            // a write appears only in the summary.
            for (uint32_t i = 0; i < t.length; ++i)
                w.word(t.is_write() ? t.write_data[i] : t.data[i]);
            w.bytes(t.irdy_delay.data(), t.length);
            // Counts four data bytes and one delay byte per longword, and below one mask byte more
            // for writes, to find the padding. A read of 3 longwords has 15 bytes and gets one
            // zero byte.
            payload = t.length * 5;
            if (t.is_write()) {
                w.bytes(t.byte_mask.data(), t.length);
                payload += t.length;
            }
            static const unsigned char zeros[4] = {};
            w.bytes(zeros, ((payload + 3) & ~3u) - payload);

            log("\n%d.%d:  %s;  lw_xfer = %d;  starting sdram addr = %08X %08X %08X (qwd lw byte)\n", m.id,
                n++, pci_cmd_names[t.index()], static_cast<int>(t.length), t.address / 2, t.address,
                t.address * 4);
            log("frame_dly = %d; start_dly = %d\n", static_cast<int>(t.frame_delay),
                static_cast<int>(t.start_delay));
            if (!t.is_write()) {
                log("Expected data:\n");
                for (uint32_t i = 0; i < t.length; ++i)
                    log("\tsdram[ %s ] = %08X;  (irdy delay = %d)\n", half_text(t.address + i).c_str(),
                        t.data[i], t.irdy_delay[i]);
            } else {
                log("\tsdram address     result data      write data     bm      prev sdram data    irdy delay\n");
                for (uint32_t i = 0; i < t.length; ++i)
                    log("\t%s    %08X         %08X      %1X          %08X            %d\n",
                        half_text(t.address + i).c_str(), t.data[i], t.write_data[i], t.byte_mask[i],
                        t.previous_data[i], t.irdy_delay[i]);
            }
        }
        log("%s\n", std::string(74, '-').c_str());
    }
    // The file belongs to sum_out, so log() must let go of it before the commit.
    log_file = nullptr;
    // A binary file with a failed write is dropped and not put in place, while the summary is
    // still committed. Names enter written_files only after their commit succeeded.
    if (w.failed)
        bin_out.discard();
    else if (!bin_out.commit()) {
        sim_error("Error writing bin file.\n");
        w.failed = true;
    } else {
        written_files.push_back(bin_name);
    }
    if (!sum_out.commit()) {
        sim_error("Could not write %s in full.\n", sum_name.c_str());
        return 0;
    }
    written_files.push_back(sum_name);
    sim_print("pcit transaction summary written to:  %s\n", sum_name.c_str());
    // A stream the transactor cannot read in full is a failed run.
    return w.failed ? 0 : 1;
}
