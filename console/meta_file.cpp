/*
 * Parses a line-based text file of test data into a Meta_data: parameters, an optional journal,
 * memory contents, write histories, entries and compare words, in that order. A single Reader
 * holds the current line and is passed from section to section; each section function starts from
 * that line and stops on the one that ended its section, so their order cannot be changed. The
 * parameters steer the rest, since they decide whether a journal is read and how its last thread
 * is numbered. Any fault goes through Reader::fail, which reports once and returns false up the
 * whole chain.
 */
#include "console/meta_file.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kernel/messages.h"

namespace {

// Lines are at most this long (the generator's longest is well below).
constexpr int MAX_LINE = 199;
// Counts beyond these cannot come from a generated test.
constexpr int32_t MAX_COUNT = 1 << 24;
// Limits the running number given to AMBA entries, so the accepted numbers are 0 to 1024.
constexpr int AMBA_ENTRIES = 1025;

// Spellings here must be lower case, because read_params lowers a keyword before looking it up.
// The order does not matter.
const char* const known_params[] = {
    "amba_stream",        "pcit_stream",        "little_endian",     "sram_journal_threads",
    "flow_thru",          "16-bit_flash_mem",   "bank_switch_delay", "num_sdram_bank_bits",
    "num_sdram_row_bits", "num_sdram_col_bits", "sdram_cas_latency", "sdram_burst_length",
    "sdram_config",       "sdram_refresh_cnt",  "use_mac_rdy_pin",   "read_lock_order_bit",
};

// Holds one line at a time together with its number for error reports. The FILE and the name are
// borrowed: both must outlive the reader, and it does not close the file.
class Reader {
public:
    Reader(FILE* f, const char* name) : f_(f), name_(name ? name : "") {}

    // The next line (without its line end) into text(); false at the end
    // of the file or after reporting a line that is too long.
    bool next()
    {
        // The buffer is reused, so a pointer taken from text().c_str() is dead after the next
        // call. That is why the section functions fetch p again after each need().
        text_.clear();
        int c = std::getc(f_);
        if (c == EOF)
            return false;
        // Counted only once a line is known to exist, so a report made at the end of the file
        // names the last line that was read.
        ++line_;
        while (c != EOF && c != '\n') {
            // Tested before appending, so 199 characters are accepted and the next one that is not
            // a line end fails. An unterminated last line is still returned as a line.
            if (static_cast<int>(text_.size()) == MAX_LINE) {
                fail(nullptr, "the line is longer than 199 characters");
                too_long_ = true;
                return false;
            }
            text_ += static_cast<char>(c);
            c = std::getc(f_);
        }
        if (!text_.empty() && text_.back() == '\r')
            text_.pop_back();
        return true;
    }
    // The next line, or the end-of-file report.
    bool need()
    {
        if (next())
            return true;
        // An overlong line also makes next() return false, but it has been reported already and is
        // not an end of file.
        if (!too_long_)
            fail("Unexpected end of meta data file.\n", "the file ends here");
        return false;
    }

    const std::string& text() const { return text_; }
    int line() const { return line_; }
    const char* name() const { return name_; }

    // Reports a fault: the message (when given) and where it is.
    bool fail(const char* message, const char* detail)
    {
        // The first fault is the one that counts; later calls while the callers unwind print
        // nothing. The result is always false so that a caller can report and return in one
        // statement.
        if (failed_)
            return false;
        failed_ = true;
        // The optional message comes before the location and brings its own line end.
        sim_error("%sMeta file \"%s\", line %d: %s\n", message ? message : "", name_, line_, detail);
        return false;
    }
    bool failed() const { return failed_; }

private:
    FILE* f_;
    const char* name_;
    std::string text_;
    int line_ = 0;
    bool too_long_ = false;
    bool failed_ = false;
};

void skip_blanks(const char*& p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

// Numbers must end at a blank or at the end of the line, so "12G" is refused instead of being read
// as 12.
bool field_end(const char* p)
{
    return *p == '\0' || *p == ' ' || *p == '\t';
}

// One to eight hexadecimal digits.
bool hex(const char*& p, uint32_t* v)
{
    // On success p is left just behind the number, so several fields can be read by chained calls.
    // On failure p may have moved, but *v is untouched.
    skip_blanks(p);
    uint32_t x = 0;
    int n = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
        // A ninth digit is refused before it is shifted in, so no high bits are lost. Leading
        // zeros count as digits too.
        if (++n > 8)
            return false;
        const char c = *p++;
        // Each digit shifts the value by four bits: "1F" gives 1, then 1 << 4 | 15 = 31.
        x = x << 4 | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                               ? c - '0'
                                               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    if (n == 0 || !field_end(p))
        return false;
    *v = x;
    return true;
}

// A decimal integer that fits 32 bits; the rest of the field must be blank
// or, with words_after, anything after a blank.
bool dec(const char*& p, int32_t* v)
{
    // Text after the number and a blank is left for the caller, who adds rest_blank where nothing
    // may follow.
    skip_blanks(p);
    const char* start = p;
    if (*p == '-' || *p == '+')
        ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    int64_t x = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        x = x * 10 + (*p++ - '0');
        // Stops long before the 64-bit value could overflow, however many digits follow. The exact
        // 32-bit range is checked after the sign has been applied, so -2147483648 passes and
        // 2147483648 does not.
        if (x > (int64_t{1} << 32))
            return false;
    }
    if (*start == '-')
        x = -x;
    if (x < INT32_MIN || x > INT32_MAX || !field_end(p))
        return false;
    *v = static_cast<int32_t>(x);
    return true;
}

bool rest_blank(const char* p)
{
    skip_blanks(p);
    return *p == '\0';
}

// Section 1: "*keyword = value" lines. The first other line stays in the
// reader for the next section (has_line tells whether there is one).
bool read_params(Reader& r, Meta_data& out, bool* has_line)
{
    *has_line = r.next();
    // An empty line ends the parameters as well and is handed on to the next section.
    while (*has_line && !r.text().empty() && r.text()[0] == '*') {
        const char* p = r.text().c_str() + 1;
        skip_blanks(p);
        const char* k = p;
        while (*p && *p != '=' && *p != ' ' && *p != '\t')
            ++p;
        Meta_param param;
        param.line = r.line();
        for (const char* c = k; c < p; ++c)
            param.keyword += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        skip_blanks(p);
        // The equals sign is optional: "*flow_thru 1" reads the same as "*flow_thru = 1".
        if (*p == '=')
            ++p;
        skip_blanks(p);
        const std::string syntax = sim_format("Unexpected syntax in %s\n", r.name());
        // Checked before the value is parsed, so an unknown keyword is reported as such whatever
        // follows it. An empty keyword fails here too.
        if (!meta_param_known(param.keyword))
            return r.fail(syntax.c_str(), "unknown test parameter");
        // The one parameter whose value is a word; it goes into param.word, while the others must
        // be a single integer.
        if (param.keyword == "sdram_config") {
            const char* w = p;
            while (*p && *p != ' ' && *p != '\t')
                ++p;
            param.word.assign(w, p);
            if (param.word.empty() || !rest_blank(p))
                return r.fail(syntax.c_str(), "sdram_config needs one part name");
        } else if (!dec(p, &param.value) || !rest_blank(p)) {
            return r.fail(syntax.c_str(), "the value is not an integer");
        }
        out.params.push_back(param);
        *has_line = r.next();
    }
    // The loop also ends when next() fails, and this tells a plain end of file, which is
    // acceptable here, from a line that was too long.
    return !r.failed();
}

// The last setting wins when a keyword is repeated, and an absent one counts as 0.
int param_value(const Meta_data& d, const char* keyword)
{
    int v = 0;
    for (const Meta_param& p : d.params)
        if (p.keyword == keyword)
            v = p.value;
    return v;
}

// The journal's first line: its base, end and number of writes. A memory
// section's type line has one number only.
bool journal_header(const std::string& text)
{
    // On a line such as "10" the first number parses as hexadecimal and the second is missing, so
    // the result is false and the line is left for read_memories.
    const char* p = text.c_str();
    uint32_t base = 0, end = 0;
    int32_t writes = 0;
    return hex(p, &base) && hex(p, &end) && dec(p, &writes);
}

// Section 2, starting at the reader's current line. With a bus-master
// stream its one thread comes last: the core's journal.
bool read_journal(Reader& r, Meta_data& out, int threads, bool core_last)
{
    // The count comes straight from a parameter line, so it is checked before it controls the
    // loop.
    if (threads < 0 || threads > META_JOURNAL_SLOTS)
        return r.fail(nullptr, "sram_journal_threads is not 0..25");
    const char* p = r.text().c_str();
    if (!hex(p, &out.journal_base) || !hex(p, &out.journal_end) || !dec(p, &out.journal_writes) ||
        out.journal_writes < 0)
        return r.fail(nullptr, "expected the journal's base, end and number of writes");
    out.has_journal = true;
    // Each thread is a line with its entry count followed by that many lines of one word. Threads
    // are stored in file order, each carrying its own number.
    for (int t = 0; t < threads; ++t) {
        if (!r.need())
            return false;
        p = r.text().c_str();
        int32_t n = 0;
        if (!dec(p, &n) || n < 0 || n > MAX_COUNT)
            return r.fail(nullptr, "expected the number of a thread's journal entries");
        Meta_journal_thread jt;
        // The position serves as the number when the line does not name a thread.
        jt.thread = t;
        // "= number of journal entries for fbox=%d, ctx=%d" names the thread.
        const char* f = std::strstr(p, "fbox=");
        const char* c = std::strstr(p, "ctx=");
        if (f && c) {
            // The offsets skip "fbox=" and "ctx=", and atoi stops at the first character that is
            // not a digit, such as the comma.
            const int fbox = std::atoi(f + 5);
            const int ctx = std::atoi(c + 4);
            if (fbox < 0 || fbox > 6 || ctx < 0 || ctx > 3 || (fbox == 6 && ctx != 0))
                return r.fail(nullptr, "the journal names no thread of the chip");
            // Four contexts per fbox: fbox=2, ctx=3 gives 11. The check above lets fbox 6 have
            // context 0 only, so the highest number is 24.
            jt.thread = 4 * fbox + ctx;
        }
        // Overrides both the position and any name on the line, giving the last thread number 24.
        if (core_last && t == threads - 1)
            jt.thread = 4 * 6;
        for (int32_t i = 0; i < n; ++i) {
            if (!r.need())
                return false;
            p = r.text().c_str();
            uint32_t w = 0;
            if (!hex(p, &w) || !rest_blank(p))
                return r.fail(nullptr, "expected a journal word");
            jt.words.push_back(w);
        }
        out.journal.push_back(std::move(jt));
    }
    // Steps to the first line of the memory section, which has to exist.
    return r.need();
}

// Section 3, from the reader's current line to the "#" line (consumed).
bool read_memories(Reader& r, Meta_data& out)
{
    // An empty line does not end the section; it enters the loop and fails as a missing memory
    // type.
    while (r.text().empty() || r.text()[0] != '#') {
        const char* p = r.text().c_str();
        Meta_mem_section s;
        s.line = r.line();
        if (!dec(p, &s.type))
            return r.fail(nullptr, "expected a memory type or the \"#\" line");
        if (s.type < 0 || s.type > 14)
            return r.fail("Unexpected memory type encountered in load_meta_ustore_cmd()\n",
                          "the memory type is not 0..14");
        for (;;) {
            if (!r.need())
                return false;
            p = r.text().c_str();
            Meta_mem_line l;
            l.line = r.line();
            if (!hex(p, &l.address) || !hex(p, &l.value))
                return r.fail(nullptr, "expected an address and a value");
            // A pair of all-ones words closes the section's list and is not stored. It is tested
            // before the second line is read, so the end mark takes a single line for types 10 and
            // 11 too.
            if (l.address == 0xFFFFFFFFu && l.value == 0xFFFFFFFFu)
                break;
            if (s.type == 10 || s.type == 11) {
                if (!r.need())
                    return false;
                p = r.text().c_str();
                if (!hex(p, &l.address2) || !hex(p, &l.value2))
                    return r.fail(nullptr, "expected the FIFO entry's second word");
            }
            s.lines.push_back(l);
        }
        out.memories.push_back(std::move(s));
        // Moves past the end mark to the next type line or to the "#" line, which is still the
        // current line when this function returns.
        if (!r.need())
            return false;
    }
    return true;
}

// Section 4: until a "#" line (consumed) or a "." line (kept: the first
// entry).
bool read_histories(Reader& r, Meta_data& out)
{
    // Steps off the "#" line on which read_memories stopped.
    if (!r.need())
        return false;
    while (r.text().empty() || (r.text()[0] != '#' && r.text()[0] != '.')) {
        const char* p = r.text().c_str();
        Meta_history h;
        h.line = r.line();
        if (!dec(p, &h.type))
            return r.fail(nullptr, "expected a memory type");
        if (h.type != 0 && h.type != 1 && h.type != 12 && h.type != 13)
            return r.fail("Unexpected memory type.\n ",
                          "the write history's memory type is not 0, 1, 12 or 13");
        if (!r.need())
            return false;
        p = r.text().c_str();
        // Both limits are checked before the sign is removed, so the negation below cannot
        // overflow.
        if (!dec(p, &h.count) || h.count < -MAX_COUNT || h.count > MAX_COUNT)
            return r.fail(nullptr, "expected the number of addresses");
        // A negative count still announces that many address lines: -3 is followed by three
        // addresses, and h.count keeps its sign for the user of the data.
        const int32_t n = h.count < 0 ? -h.count : h.count;
        for (int32_t i = 0; i < n; ++i) {
            if (!r.need())
                return false;
            p = r.text().c_str();
            uint32_t a = 0;
            if (!hex(p, &a))
                return r.fail(nullptr, "expected an address");
            h.addresses.push_back(a);
        }
        out.histories.push_back(std::move(h));
        if (!r.need())
            return false;
    }
    // The loop ends only on "#" or ".", so the line is not empty. After "#" the next line is
    // fetched, while a "." line stays current because it is already the first entry.
    if (r.text()[0] == '#')
        return r.need();
    return true;
}

// An entry takes two lines: a decimal index with the first hexadecimal word, then words 1 to 5.
// The caller has checked the leading dot, which is skipped here.
bool read_ustore_entry(Reader& r, const Meta_read_options& o, Meta_entry& e)
{
    const char* p = r.text().c_str() + 1;
    int32_t index = 0;
    uint32_t w0 = 0;
    e.line = r.line();
    if (!dec(p, &index) || !hex(p, &w0))
        return r.fail(nullptr, "expected \".index word\"");
    // The caller's max_entries is the exclusive upper limit, so an accepted index is between 0 and
    // max_entries - 1.
    if (index < 0 || index >= o.max_entries)
        return r.fail(nullptr, "the entry's index lies outside the microstore");
    e.index = static_cast<uint32_t>(index);
    e.words[0] = w0;
    if (!r.need())
        return false;
    p = r.text().c_str();
    for (int k = 1; k <= 5; ++k)
        if (!hex(p, &e.words[k]))
            return r.fail(nullptr, "expected the entry's five further words");
    return true;
}

// The whole entry is on one line and carries no index of its own; its position in the file, passed
// as number, becomes the index.
bool read_amba_entry(Reader& r, Meta_entry& e, int number)
{
    const char* p = r.text().c_str() + 1;
    e.line = r.line();
    e.index = static_cast<uint32_t>(number);
    if (number >= AMBA_ENTRIES)
        return r.fail(nullptr, "more than 1025 AMBA entries");
    for (int k = 0; k < 3; ++k)
        if (!hex(p, &e.words[k]))
            return r.fail(nullptr, "expected the entry's three words");
    // The low five bits hold the type and the next four the transfer count: 0x65 gives type 5 and
    // count 3.
    const uint32_t type = e.words[0] & 0x1F;
    // These two types take exactly three words, and their count bits are not examined.
    if (type == 7 || type == 8)
        return rest_blank(p) || r.fail(nullptr, "unexpected words after the entry");
    const uint32_t count = e.words[0] >> 5 & 0xF;
    // Four bits could say up to 15; the limit of 8 keeps the data words within words[3] to
    // words[10].
    if (count > 8)
        return r.fail("Unexpected xfer cnt detected in load_amba_meta_data_cmd()\n",
                      "the transfer count is above 8");
    // Reads carry no data words; a write carries up to count of them.
    for (uint32_t k = 0; k < count && !rest_blank(p); ++k)
        if (!hex(p, &e.words[3 + k]))
            return r.fail(nullptr, "a data word is not hexadecimal");
    return rest_blank(p) || r.fail(nullptr, "more data words than the transfer count");
}

}  // namespace

// Compares exactly, so the caller must pass the keyword in lower case.
bool meta_param_known(const std::string& keyword)
{
    for (const char* k : known_params)
        if (keyword == k)
            return true;
    return false;
}

// The caller keeps ownership of f. After a failure out may hold the sections read so far, so it is
// usable only when the result is true.
bool read_meta_file(FILE* f, const char* file_name, const Meta_read_options& o, Meta_data& out)
{
    // Clears what an earlier read left behind, since the sections only append to their lists.
    out = Meta_data{};
    Reader r(f, file_name);
    bool has_line = false;
    if (!read_params(r, out, &has_line))
        return false;
    // Returns before anything past the parameters is required, so a file with parameters alone, or
    // an empty one, is accepted.
    if (o.kind == Meta_read::CONFIG)
        return true;
    // The file ended after the parameters; reading once more fails again and makes need() report
    // the early end.
    if (!has_line)
        return r.need();
    const int threads = param_value(out, "sram_journal_threads");
    // The bus-master stream's file holds the journal only when that stream
    // is the test's first (and only) one.
    const bool journal =
        o.kind == Meta_read::AMBA ? threads != 0 && journal_header(r.text()) : o.journal && threads != 0;
    if (journal && !read_journal(r, out, threads, param_value(out, "amba_stream") != 0))
        return false;
    if (!read_memories(r, out) || !read_histories(r, out))
        return false;
    // Section 5: the entries.
    const std::string inconsistent =
        sim_format("Inconsistency detected while reading file, \"%s\".\n", r.name());
    // Numbers the AMBA entries from 0; microstore entries bring their own index and leave it
    // alone.
    int amba_number = 0;
    for (;;) {
        // Refers to the reader's own buffer, so its content changes with each need(); it is taken
        // anew on every pass.
        const std::string& t = r.text();
        if (!t.empty() && t[0] == '#') {
            // The AMBA stream counts its requests on a line of its own.
            if (o.kind == Meta_read::AMBA && out.entries.empty() &&
                t.find("amba refs issued") != std::string::npos) {
                if (!r.need())
                    return false;
                // The line is skipped only while no entry has been stored. After the first entry,
                // any "#" line ends the section.
                continue;
            }
            break;
        }
        if (t.empty() || t[0] != '.')
            return r.fail(inconsistent.c_str(), "expected an entry (\".\") or the count (\"#\")");
        Meta_entry e;
        if (o.kind == Meta_read::USTORE ? !read_ustore_entry(r, o, e) : !read_amba_entry(r, e, amba_number++))
            return false;
        out.entries.push_back(e);
        if (!r.need())
            return false;
    }
    // Section 6: "#m", then m words.
    const char* p = r.text().c_str() + 1;
    // The count is decimal and stands directly behind the "#": "#2" is followed by two lines with
    // one hexadecimal word each. Whatever comes after them is not read.
    int32_t m = 0;
    if (!dec(p, &m))
        return r.fail(nullptr, "expected the number of compare words after \"#\"");
    if (m < 0 || m > MAX_COUNT)
        return r.fail(nullptr, "the number of compare words is out of range");
    for (int32_t i = 0; i < m; ++i) {
        if (!r.need())
            return false;
        p = r.text().c_str();
        uint32_t w = 0;
        if (!hex(p, &w))
            return r.fail(nullptr, "expected a compare word");
        out.compare_words.push_back(w);
    }
    return true;
}
