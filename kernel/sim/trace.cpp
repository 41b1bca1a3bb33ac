/*
 * Samples chosen simulator states as time advances and writes their values to trace files in one
 * of three forms: VCD text, packed binary records or Verilog-style assignments. A file is opened,
 * given its signals, then started; starting fixes the signal list and writes the header, where the
 * form has one, and the first values. After that the kernel's write_traces hook steps the open
 * files through a shared list that the file objects join and leave by themselves. In a step each
 * signal copies its selected bits out of its state into a buffer of its own, and the file's writer
 * formats that buffer. The end of the code saves the binary traces' command lines and start times
 * and reads such entries back.
 */
#include "kernel/sim/trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <ctime>

#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/state/bus.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/kinds_io.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"
#include "platform/output_file.h"

namespace {

const char* const simulator_version = "1.2.76";

// The open trace files, oldest first: the per-slot hook walks this list
// instead of the mixed log list.
std::vector<Trace_file*>& trace_files()
{
    // Plain pointers: the Trace_file constructor adds an entry and the destructor takes it out, so
    // an entry stands exactly as long as its object.
    static std::vector<Trace_file*> files;
    return files;
}

State_deleted_link deleted_link;

// A traced state that goes away takes its trace file with it: the file
// must not read freed storage.
void on_state_deleted(State* s)
{
    if (!deleted_link.pass_on(s))
        return;
    // The files are collected first because deleting one erases it from trace_files(), which would
    // upset a loop still walking that list.
    std::vector<Trace_file*> doomed;
    for (Trace_file* t : trace_files())
        if (t->traces(s))
            doomed.push_back(t);
    for (Trace_file* t : doomed) {
        // The warning comes before the delete, as it still reads the file's name.
        sim_warning("Traced state, \"%s\", was deleted; trace file, \"%s\", is closed.\n", s->name(),
                    t->name());
        delete t;
    }
}

void install_hooks()
{
    // Set again by every new trace file, because the destructor of the last open one clears this
    // hook.
    kernel_hooks.write_traces = trace_all_files;
    deleted_link.install(on_state_deleted);
}

int bits_to_words(int bits)
{
    // Rounds up, so 32 bits take one word and 33 take two. A width of zero or less still gives one
    // word, so buffers sized by this are not empty and extract_bits has a last word to index.
    return bits > 0 ? (bits + 31) / 32 : 1;
}

// Bits of one value of the state (the width byte of a state cannot hold
// the wider kinds).
int value_width(const State* s)
{
    switch (s->type()) {
    case WIDE_SIGNAL: return s->object_ptr() ? static_cast<const Data*>(s->object_ptr())->width() : 32;
    case LONGWORD_ARRAY: return s->object() ? s->object_as<Lw_array>()->width() : 32;
    case ARRAY:
    case MEMORY: return s->object() ? s->object_as<Array>()->width() : 32;
    case BUS: return s->object() ? s->object_as<Bus>()->width() : 32;
    case DELAY_ELEMENT: return s->object() ? s->object_as<Delay>()->width() : 32;
    case USER_DEFINED_VARIABLE: return 32;
    default: {
        // Only the low eight bits of the width field count here, and a zero there is taken as 32.
        int w = s->width() & 0xFF;
        return w > 0 ? w : 32;
    }
    }
}

bool is_index_required(STATE_TYPE t)
{
    // add_trace_signal insists on an element index for these kinds and drops one given for the
    // other kinds it accepts.
    return t == LONGWORD_ARRAY || t == VERILOG_ARRAY || t == VERILOG_WIDE_SIGNAL_ARRAY || t == ARRAY ||
           t == MEMORY;
}

bool is_traceable(STATE_TYPE t)
{
    switch (t) {
    case REGISTER:
    case SIGNAL:
    case VERILOG_SIGNAL:
    case VERILOG_WIDE_SIGNAL:
    case MODEL_ARTIFACT:
    case WIDE_SIGNAL:
    case BUS:
    case BUS_CLIENT:
    case DELAY_ELEMENT:
    case USER_DEFINED_VARIABLE: return true;
    default: return is_index_required(t);
    }
}

// Bits lsb .. lsb + width - 1 of src (nsrc words) into dst.
void extract_bits(const uint32_t* src, int nsrc, int lsb, int width, uint32_t* dst)
{
    // Each result word is joined from two neighbouring source words; source words past nsrc read
    // as zero. With lsb 4 and width 40, dst[0] is src[0] >> 4 with the low four bits of src[1] on
    // top, and dst[1] is src[1] >> 4 cut to its low 8 bits.
    const int n = bits_to_words(width);
    for (int i = 0; i < n; ++i) {
        const int bit = lsb + 32 * i;
        const int wi = bit >> 5, sh = bit & 31;
        const uint32_t lo = wi < nsrc ? src[wi] : 0;
        const uint32_t hi = (sh && wi + 1 < nsrc) ? src[wi + 1] : 0;
        // An aligned word is copied whole: with sh at 0 the other form would shift by 32, which
        // C++ leaves undefined.
        dst[i] = sh ? (lo >> sh) | (hi << (32 - sh)) : lo;
    }
    // Clears what lies above the selected bits, so comparing two samples and OR-ing them into a
    // record see the selection alone. A width of whole words must skip this: its mask would come
    // out as 0 and wipe the word.
    if (width % 32)
        dst[n - 1] &= (1u << (width % 32)) - 1;
}

bool test_bit(const uint32_t* words, int bit)
{
    return (words[bit >> 5] >> (bit & 31)) & 1u;
}

void put_le(unsigned char* b, uint32_t v)
{
    // The bytes are placed by shifts, so the file is little-endian whatever the host's byte order.
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

// ---- Vcd_id_gen -------------------------------------------------------------------

std::string Vcd_id_gen::next()
{
    // Counts in base 94 with the lowest digit first, each digit printed as a character from '!' to
    // '~'. The ids run "!" to "~", then "!!", then "\"!", and have at most four characters.
    if (len_ == 0) {
        len_ = 1;
        chars_[0] = 0;
    } else {
        for (int i = 0;; ++i) {
            if (++chars_[i] <= 93)
                break;
            chars_[i] = 0;
            // A carry out of the top digit adds a new digit of value 0. The id after "~" is thus
            // "!!", which differs from "!" by its length.
            if (i + 1 == len_) {
                if (len_ < 4)
                    chars_[len_++] = 0;
                break;
            }
        }
    }
    std::string id;
    for (int i = 0; i < len_; ++i)
        id += static_cast<char>('!' + chars_[i]);
    return id;
}

// ---- Trace_sig --------------------------------------------------------------------

bool Trace_sig::read_bits()
{
    const uint32_t* words = direct;
    bool valid = true;
    // Called ahead of both paths: the direct one makes no other call on the state before its word
    // is read.
    state->sync_read();
    if (!words) {
        // Cleared because a branch below may fill only part of the buffer, or nothing when an
        // array has no element words; a former sample must not show through.
        std::fill(raw.begin(), raw.end(), 0u);
        switch (state->type()) {
        case LONGWORD_ARRAY:
        case ARRAY:
        case MEMORY: {
            State_object* o = state->object();
            uint32_t* w = o ? o->element_words(index) : nullptr;
            // An element marked invalid still has its words copied; the false result is what tells
            // the caller not to trust them.
            valid = w && o->element_valid(index);
            if (w)
                std::memcpy(raw.data(), w, sizeof(uint32_t) * raw.size());
            break;
        }
        case WIDE_SIGNAL: {
            const Data* d = static_cast<const Data*>(state->object_ptr());
            const int n = std::min<int>(d->word_count(), static_cast<int>(raw.size()));
            std::memcpy(raw.data(), d->raw_words(), sizeof(uint32_t) * static_cast<size_t>(n));
            break;
        }
        default: {
            int status = 0;
            // An index of -1 marks a state that is not an array, which is read at index 0.
            valid = state->read(raw.data(), index < 0 ? 0 : index, &status) == 1;
            break;
        }
        }
        words = raw.data();
    }
    // A negative lsb means that no bit range was chosen, so the value is taken from bit 0.
    extract_bits(words, static_cast<int>(raw.size()), lsb < 0 ? 0 : lsb, width, bits.data());
    return valid;
}

int Trace_sig::sample()
{
    const bool valid = read_bits();
    int changed = 0;
    if (!valid) {
        // An invalid value is reported once, on turning invalid or at the first sample. While it
        // stays invalid, changes in its bits are not reported.
        changed = !invalid || !sampled;
        invalid = true;
    } else {
        // A return to valid counts as a change even with the same bits as before, because the
        // reader was last shown x.
        changed = invalid || !sampled || bits != last;
        invalid = false;
        last = bits;
    }
    sampled = true;
    return changed;
}

// ---- Trace_file -------------------------------------------------------------------

Trace_file::Trace_file(const char* name, int kind, std::unique_ptr<platform::Output_file> out)
    : Log_file(name, kind, std::move(out))
{
    trace_files().push_back(this);
    last_step_time_ = sched ? sched->time() : 0;
    install_hooks();
}

Trace_file::~Trace_file()
{
    // Only a binary trace has something left to write at its end, the record count in its header.
    // It is written here, before the base class that was handed the output file is destroyed.
    if ((kinds() & LOG_BINARY_TRACE) && started_)
        flush_binary_trace(0);
    auto& list = trace_files();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // With no trace file left the kernel has no hook to call; the next file's constructor puts it
    // back.
    if (list.empty())
        kernel_hooks.write_traces = nullptr;
}

bool Trace_file::traces(const State* s) const
{
    // The companion counts as well as the signal itself, since write_vcd_value reads it at each
    // value it writes.
    for (const Trace_sig& t : sigs_)
        if (t.state == s || t.inen == s)
            return true;
    return false;
}

int Trace_file::add_trace_signal(State* s, int index, int msb, int lsb)
{
    // The result is 0 for an error and 1 otherwise. A state skipped with a warning also gives 1,
    // so 1 does not prove that a signal was added.
    if (!s)
        return 0;
    // The header, the VCD ids and the layout of a binary record are fixed by start(), so a later
    // signal would have no place in them.
    if (started_) {
        sim_error("Signals cannot be added to trace file, \"%s\", once it has started.\n", name());
        return 0;
    }
    const STATE_TYPE t = s->type();
    if (!is_traceable(t)) {
        sim_warning("%s is a state type that cannot be traced\n", s->name());
        return 1;
    }
    if (is_index_required(t)) {
        if (index == -1) {
            sim_warning("Array index specification required for tracing, %s state; state ignored.\n",
                        s->name());
            return 1;
        }
        if (index < 0) {
            sim_warning("Non-wildcarded array index specification required for tracing, %s state; "
                        "state ignored.\n",
                        s->name());
            return 1;
        }
        // An array without its object gets size -1, which makes the test below refuse any index.
        const int size = s->object() ? s->object()->size() : -1;
        if (index >= size) {
            sim_error("Array index %d is outside of %s.\n", index, s->name());
            return 0;
        }
    } else if (index != -1) {
        sim_warning("Ignoring array index specification for %s since it is not an array.\n", s->name());
        index = -1;
    }
    const int sw = value_width(s);
    // One bound alone selects a single bit, and bounds in the wrong order are swapped: msb 3 with
    // lsb 7 becomes bits 7 to 3, width 5. With both negative the whole value is traced.
    if (msb >= 0 || lsb >= 0) {
        if (msb < 0)
            msb = lsb;
        if (lsb < 0)
            lsb = msb;
        if (lsb > msb)
            std::swap(lsb, msb);
        // After the swap msb is the larger bound, so testing it covers lsb too.
        if (msb >= sw) {
            sim_error("Specified msb of \"%s\" is larger than width of signal.\n", s->name());
            return 0;
        }
    }
    Trace_sig sig;
    sig.state = s;
    sig.index = index;
    sig.msb = msb;
    sig.lsb = lsb;
    sig.state_width = sw;
    sig.width = msb >= 0 ? msb - lsb + 1 : sw;
    // State::read copies as many words as the state's own width field says.
    const int raw_words = std::max({bits_to_words(sw), s->word_count(), 1});
    sig.raw.assign(static_cast<size_t>(raw_words), 0u);
    sig.bits.assign(static_cast<size_t>(bits_to_words(sig.width)), 0u);
    sig.last = sig.bits;
    switch (t) {
    case REGISTER:
    case SIGNAL:
    case MODEL_ARTIFACT:
        if (s->word_ptr()) {
            sig.direct = s->word_ptr();
            // read_bits does not fill this buffer when a direct word is set, but passes its size
            // to extract_bits as the number of source words, so it must be 1.
            sig.raw.assign(1, 0u);
        }
        break;
    default: break;
    }
    sigs_.push_back(std::move(sig));
    return 1;
}

std::string Trace_file::plain_name(const Trace_sig& s) const
{
    std::string n = s.state->name();
    if (dots_to_underscores)
        std::replace(n.begin(), n.end(), '.', '_');
    return n;
}

std::string Trace_file::binary_name(const Trace_sig& s) const
{
    std::string n = s.state->name();
    if (dots_to_underscores) {
        std::replace(n.begin(), n.end(), '.', '_');
    } else if (!n.empty() && n[0] == 'v') {
        // For a name that starts with 'v', the first dot stays, those between it and the last
        // become underscores and the last becomes "->": "v.a.b.c" gives "v.a_b->c". With a single
        // dot, "v.a" gives "v->a".
        const size_t first = n.find('.');
        const size_t last = n.rfind('.');
        if (last != std::string::npos) {
            for (size_t i = first + 1; i < last; ++i)
                if (n[i] == '.')
                    n[i] = '_';
            n.replace(last, 1, "->");
        }
    }
    if (s.msb >= 0)
        n += s.msb == s.lsb ? sim_format("<%d>", s.msb) : sim_format("<%d:%d>", s.msb, s.lsb);
    return n;
}

void Trace_file::put(const char* text, size_t n)
{
    // After a failed write nothing more goes out, so no later text can land behind a gap.
    if (failed_ || !file())
        return;
    if (std::fwrite(text, 1, n, file()) != n)
        write_failed();
}

void Trace_file::write_failed()
{
    // One failure can be met several times on the way out; it is reported once.
    if (failed_)
        return;
    failed_ = true;
    sim_error("Write to trace file, \"%s\", failed; nothing more is written to it.\n", name());
}

void Trace_file::reorder_trace()
{
    // The first five keep their places; then whole words, then the rest.
    const size_t keep = std::min<size_t>(5, sigs_.size());
    // The partition is stable, so signals keep the order they were added in within each group. The
    // header and the records both follow the new order, so this must run before either is written.
    std::stable_partition(sigs_.begin() + static_cast<std::ptrdiff_t>(keep), sigs_.end(),
                          [](const Trace_sig& s) { return s.width % 32 == 0; });
    int pos = 0;
    for (Trace_sig& s : sigs_) {
        s.bit_pos = pos;
        pos += s.width;
    }
    // The signals are packed without gaps and the record is filled up to an even number of words.
    // For 70 bits that is 3 words, padded to 4, which matches the 128 bits the header gives as the
    // record's size.
    int words = bits_to_words(pos);
    pad_ = words % 2 != 0;
    if (pad_)
        ++words;
    record_.assign(static_cast<size_t>(words), 0u);
    record_bytes_.assign(static_cast<size_t>(words) * 4, 0);
}

int Trace_file::flush_binary_trace(int header)
{
    FILE* f = file();
    if (!f || failed_)
        return 0;
    // With header 0 this only brings the record count at byte 12 up to date; otherwise it writes
    // the whole header, with that count still at 0.
    if (!header) {
        unsigned char b[4];
        put_le(b, records_);
        // The end position is kept so that, after the count is patched, writing goes on behind the
        // last record and not inside the header.
        long end = std::ftell(f);
        if (std::fseek(f, 12, SEEK_SET) != 0 || std::fwrite(b, 1, 4, f) != 4) {
            write_failed();
            return 0;
        }
        if (end >= 0)
            std::fseek(f, end, SEEK_SET);
        std::fflush(f);
        return 1;
    }
    uint32_t header_size = 24;
    uint32_t total_bits = 0;
    std::vector<std::string> names;
    for (const Trace_sig& s : sigs_) {
        names.push_back(binary_name(s));
        // A signal's entry is 16 bytes and its name padded to a multiple of 8: a 10-character name
        // takes 16, so 32 in all. The loop that fills the entries must advance by the same sum or
        // it would run past the buffer.
        header_size += 16 + static_cast<uint32_t>((names.back().size() + 7) / 8 * 8);
        total_bits += static_cast<uint32_t>(s.width);
    }
    std::vector<unsigned char> out(header_size, 0);
    std::memcpy(out.data(), "BT01", 4);
    put_le(&out[4], header_size);
    put_le(&out[8], static_cast<uint32_t>(sigs_.size()));
    put_le(&out[12], 0);
    put_le(&out[16], total_bits);
    put_le(&out[20], (total_bits + 63) / 64 * 64);
    size_t at = 24;
    for (size_t i = 0; i < sigs_.size(); ++i) {
        put_le(&out[at], i == 0 ? 8 : 1);
        put_le(&out[at + 4], static_cast<uint32_t>(sigs_[i].bit_pos));
        put_le(&out[at + 8], static_cast<uint32_t>(sigs_[i].width));
        put_le(&out[at + 12], static_cast<uint32_t>(names[i].size()));
        std::memcpy(&out[at + 16], names[i].data(), names[i].size());
        at += 16 + (names[i].size() + 7) / 8 * 8;
    }
    put(reinterpret_cast<const char*>(out.data()), out.size());
    return failed_ ? 0 : 1;
}

void Trace_file::write_vcd_value(Trace_sig& s)
{
    line_.clear();
    if (s.width == 1) {
        // A one-bit value is written with its id straight after it, while a vector needs the 'b'
        // in front and a space before the id, as VCD prescribes.
        line_ += s.invalid ? 'x' : (s.bits[0] & 1u ? '1' : '0');
    } else if (s.invalid) {
        line_ += "bx ";
    } else {
        line_ += 'b';
        const size_t first = line_.size();
        bool have_inen = false;
        if (s.inen) {
            int status = 0;
            // If the companion cannot be read, have_inen stays false and the value is written in
            // plain 0 and 1.
            std::fill(s.inen_raw.begin(), s.inen_raw.end(), 0u);
            have_inen = s.inen->read(s.inen_raw.data(), 0, &status) == 1;
        }
        const int base = s.lsb < 0 ? 0 : s.lsb;
        const int inen_bits = static_cast<int>(s.inen_raw.size()) * 32;
        for (int b = s.width - 1; b >= 0; --b) {
            // A 0 bit in the companion shows the signal's bit as z. The companion is indexed by
            // the bit's place in the whole signal, so base is added; bits beyond its words are
            // shown as driven.
            if (have_inen && base + b < inen_bits && !test_bit(s.inen_raw.data(), base + b))
                line_ += 'z';
            else
                line_ += test_bit(s.bits.data(), b) ? '1' : '0';
        }
        // A leading run of 0 or z says the same as one of them.
        const char lead = line_[first];
        if (lead == '0' || lead == 'z') {
            // One character of the run is kept, because a VCD reader extends a short value from
            // its leftmost digit: "00010" becomes "010" and "zz10" becomes "z10".
            size_t k = first;
            while (k + 1 < line_.size() && line_[k + 1] == lead)
                ++k;
            line_.erase(first, k - first);
        }
        line_ += ' ';
    }
    line_ += s.vcd_id;
    line_ += '\n';
    put(line_);
}

void Trace_file::write_vcd_header()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    put(sim_format("$date\n    %02d-%02d-%04d  %02d:%02d:%02d\n$end\n", tm.tm_mon + 1, tm.tm_mday,
                   tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec));
    put(sim_format("$version\n    TL5400 Transactor %s\n$end\n", simulator_version));
    put(std::string("$timescale\n    1ns\n$end\n"));
    Vcd_id_gen ids;
    for (Trace_sig& s : sigs_) {
        s.vcd_id = ids.next();
        // The companion is found by name alone, the signal's own name with "__inen" added; with
        // none found the pointer is null and z is not written.
        std::string companion = std::string(s.state->name()) + "__inen";
        s.inen = dynamic_cast<State*>(find_name(companion.c_str()));
        if (s.inen) {
            const int w = std::max({bits_to_words(value_width(s.inen)), s.inen->word_count(), 1});
            s.inen_raw.assign(static_cast<size_t>(w), 0u);
        }
        std::string ref = plain_name(s);
        if (s.index >= 0)
            ref += sim_format("(%d)", s.index);
        // The range is printed only when it is narrower than the state, so choosing every bit
        // reads the same as choosing none.
        if (s.width != s.state_width)
            ref += s.msb == s.lsb ? sim_format("[%d]", s.msb) : sim_format("[%d:%d]", s.msb, s.lsb);
        put(sim_format("$var wire %d %s %s $end\n", s.width, s.vcd_id.c_str(), ref.c_str()));
    }
    put(std::string("$enddefinitions $end\n"));
    put(sim_format("#%" PRIu64 "\n$dumpvars\n", sched ? sched->time() : 0));
    for (Trace_sig& s : sigs_) {
        // The result is ignored because every signal must appear in the dump. The call also sets
        // the value that later steps compare with.
        s.sample();
        write_vcd_value(s);
    }
    put(std::string("$end\n"));
}

void Trace_file::write_verilog_values(int first)
{
    // Runs every time step: formatted into buffers the file keeps.
    char buf[32];
    const uint64_t now = sched ? sched->time() : 0;
    if (!first) {
        // This form gives the time since the last step, as a Verilog delay does, where VCD gives
        // the absolute time: a step at 110 after one at 100 writes "#10".
        const int n = std::snprintf(buf, sizeof buf, "#%" PRIu64 "\n", now - last_step_time_);
        put(buf, static_cast<size_t>(n));
    }
    last_step_time_ = now;
    for (Trace_sig& s : sigs_) {
        s.read_bits();
        line_ = s.verilog_name;
        std::snprintf(buf, sizeof buf, "=%d'h", s.width);
        line_ += buf;
        const int words = bits_to_words(s.width);
        const int top_bits = s.width % 32;
        // Only the top word is cut to the digits it needs. A 70-bit value has 6 bits there, so 2
        // digits, then two words of 8 digits, 18 in all.
        const int top_digits = top_bits ? (top_bits + 3) / 4 : 8;
        std::snprintf(buf, sizeof buf, "%0*X", top_digits, s.bits[static_cast<size_t>(words - 1)]);
        line_ += buf;
        for (int i = words - 2; i >= 0; --i) {
            std::snprintf(buf, sizeof buf, "%08X", s.bits[static_cast<size_t>(i)]);
            line_ += buf;
        }
        line_ += ";\n";
        put(line_);
    }
}

int Trace_file::start()
{
    if (started_)
        return 1;
    // Set before the first values are written, since trace_step returns at once on a file that has
    // not started.
    started_ = true;
    last_step_time_ = sched ? sched->time() : 0;
    if (kinds() & LOG_BINARY_TRACE) {
        reorder_trace();
        if (!flush_binary_trace(1))
            return 0;
        trace_step();
    } else if (kinds() & LOG_VERILOG_TRACE) {
        // The names are worked out once here, as they are written again at every step.
        for (Trace_sig& s : sigs_)
            s.verilog_name = plain_name(s);
        write_verilog_values(1);
    } else {
        write_vcd_header();
    }
    if (file())
        std::fflush(file());
    return failed_ ? 0 : 1;
}

void Trace_file::trace_step()
{
    if (!started_ || failed_)
        return;
    if (kinds() & LOG_BINARY_TRACE) {
        // The record is built by OR, so the last step's bits must be gone first.
        std::fill(record_.begin(), record_.end(), 0u);
        const size_t nrec = record_.size();
        for (Trace_sig& s : sigs_) {
            s.read_bits();
            const int n = bits_to_words(s.width);
            for (int i = 0; i < n; ++i) {
                const int bit = s.bit_pos + 32 * i;
                const size_t wi = static_cast<size_t>(bit >> 5);
                const int sh = bit & 31;
                const int chunk = std::min(32, s.width - 32 * i);
                const uint32_t v = s.bits[static_cast<size_t>(i)];
                record_[wi] |= v << sh;
                // A piece that crosses a word boundary puts its upper bits in the next word. With
                // bit_pos 28 and width 8, the low 4 bits fill the top of one word and v >> 4
                // starts the next. Testing sh also keeps the shift below 32.
                if (sh && sh + chunk > 32 && wi + 1 < nrec)
                    record_[wi + 1] |= v >> (32 - sh);
            }
        }
        for (size_t i = 0; i < nrec; ++i)
            put_le(&record_bytes_[i * 4], record_[i]);
        put(reinterpret_cast<const char*>(record_bytes_.data()), record_bytes_.size());
        // Counted only after the whole record was accepted, so the header's count leaves out a
        // record whose write failed.
        if (!failed_)
            ++records_;
    } else if (kinds() & LOG_VERILOG_TRACE) {
        write_verilog_values(0);
    } else {
        bool any = false;
        for (Trace_sig& s : sigs_) {
            if (!s.sample())
                continue;
            // The time is written with the first change found, so a step in which nothing changed
            // adds nothing to the file.
            if (!any) {
                char buf[32];
                const int n = std::snprintf(buf, sizeof buf, "\n#%" PRIu64 "\n", sched ? sched->time() : 0);
                put(buf, static_cast<size_t>(n));
                any = true;
            }
            write_vcd_value(s);
        }
    }
}

// ---- the list of trace files ----------------------------------------------------------

Trace_file* open_trace_file(const char* name, int kind)
{
    // The kind must be exactly one of the three. Combined flags are refused, since start and
    // trace_step pick the form by testing one flag after another.
    if (kind != LOG_BINARY_TRACE && kind != LOG_VERILOG_TRACE && kind != LOG_VCD_TRACE)
        return nullptr;
    if (!name || !*name) {
        sim_error("Could not open log file, \"%s\".\n", name ? name : "");
        return nullptr;
    }
    if (find_log_file(name)) {
        sim_warning("Log file, \"%s\", is already open.\n", name);
        return nullptr;
    }
    auto out = std::make_unique<platform::Output_file>();
    if (!open_output_file(*out, name)) {
        sim_error("Could not open log file, \"%s\".\n", name);
        return nullptr;
    }
    // The new object enters itself in the list. The caller's pointer can go stale, as
    // on_state_deleted deletes the file when a state it traces goes away.
    return new Trace_file(name, kind, std::move(out));
}

void trace_all_files()
{
    // A file whose write failed stays in the list and its step returns at once, so the list does
    // not change during this walk.
    for (Trace_file* t : trace_files())
        t->trace_step();
}

int trace_file_count()
{
    return static_cast<int>(trace_files().size());
}

void list_trace_files()
{
    bool any = false;
    for (Log_file* f = next_log_file(nullptr, LOG_TRACE_KINDS); f; f = next_log_file(f, LOG_TRACE_KINDS)) {
        f->print();
        any = true;
    }
    if (!any)
        sim_print("No trace files are currently open.\n");
}

// ---- save files -----------------------------------------------------------------------

int save_log_files(FILE* f)
{
    int ok = 1;
    // Only binary traces are saved, each as its command text followed by its start time cut to 32
    // bits.
    for (Log_file* l = next_log_file(nullptr, LOG_BINARY_TRACE); l; l = next_log_file(l, LOG_BINARY_TRACE)) {
        const Trace_file* t = dynamic_cast<const Trace_file*>(l);
        if (!t)
            continue;
        ok &= fwrite_str(t->command_text.c_str(), f);
        ok &= kinds_io::put_word(f, static_cast<int32_t>(static_cast<uint32_t>(t->start_time())));
    }
    // A null string ends the list; read_saved_traces stops when it reads one.
    ok &= fwrite_str(nullptr, f);
    return ok;
}

int read_saved_traces(FILE* f, std::vector<Saved_trace>* out)
{
    // A trace command line is short; anything longer is not one this
    // program wrote.
    constexpr size_t max_text = 1 << 16;
    constexpr size_t max_entries = 4096;
    // On a result of 0 the entries read before the failure are still in the vector, so a caller
    // must go by the result and not by the contents.
    out->clear();
    for (;;) {
        char* text = nullptr;
        if (!fread_str_alloc(&text, f))
            return 0;
        if (!text)
            return 1;
        Saved_trace e;
        e.text = text;
        // Freed as soon as it is copied, so the error return below has nothing to release.
        std::free(text);
        int32_t t = 0;
        // The limits are tested before the time is read. The end mark was handled above, so a list
        // of exactly 4096 entries is accepted and one more is refused.
        if (e.text.size() > max_text || out->size() >= max_entries || !kinds_io::get_word(f, &t)) {
            sim_error("Corrupt trace entry detected in restore file.\n");
            return 0;
        }
        // Taken back through unsigned, as it was saved, so a time with its top bit set does not
        // come back negative.
        e.start_time = static_cast<uint32_t>(t);
        out->push_back(std::move(e));
    }
}
