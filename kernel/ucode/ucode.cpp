/*
 * Keeps a microcode store: the words themselves sit in the Array base, and beside them are pages
 * that remember the expected word and its source text by address. read_ucode stages a listing and
 * then swaps its pages in; load_page or write_uword later puts words into the array and notes in
 * page_of_address_ which page they came from, and source_line and get_label follow that note back
 * to the text. Clearing, restoring and valid-bit changes are passed to an observer, loads and
 * clears to a scheduler callback. save_state and rest_body share one record order.
 */
#include "kernel/ucode/ucode.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/kinds_io.h"
#include "platform/textio.h"

using kinds_io::get_word;
using kinds_io::put_byte;
using kinds_io::put_word;

namespace {

// Listings built before this date must be re-assembled.
constexpr int OLDEST_VERSION = 19980702;  // 7/2/1998

// Both values are negative and so below OLDEST_VERSION; read_ucode must test for
// VERSION_OUT_OF_RANGE before it compares dates, or that case would get the message about
// re-compiling.
constexpr int VERSION_NOT_A_DATE = -1;
constexpr int VERSION_OUT_OF_RANGE = -2;

// "+version:  m/d/y" as yyyymmdd; VERSION_NOT_A_DATE when it is not three
// numbers, VERSION_OUT_OF_RANGE when they are no month (1-12), day (1-31)
// and year (0-9999, two digits meaning 1970-2069).
int version_date(const std::string& text)
{
    long part[3] = {};
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        // The slash must follow the number directly, while blanks may stand before each number:
        // "7/ 2/98" is read, "7 /2/98" is not a date. Text after the year is ignored.
        if (i > 0 && *p++ != '/')
            return VERSION_NOT_A_DATE;
        while (*p == ' ' || *p == '\t')
            ++p;
        char* end = nullptr;
        // strtol reports overflow through errno and leaves it alone on success, so an old ERANGE
        // has to be cleared first.
        errno = 0;
        part[i] = std::strtol(p, &end, 10);
        if (end == p)
            return VERSION_NOT_A_DATE;
        if (errno == ERANGE)
            return VERSION_OUT_OF_RANGE;
        p = end;
    }
    long m = part[0], d = part[1], y = part[2];
    if (y >= 0 && y < 100)
        y += y < 70 ? 2000 : 1900;
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 0 || y > 9999)
        return VERSION_OUT_OF_RANGE;
    // Month and day take two decimal digits each, so 7/2/1998 gives 19980702 and a plain integer
    // comparison puts dates in order.
    return static_cast<int>(y * 10000 + m * 100 + d);
}

const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The next blank-delimited word of at most max characters; false when
// there is none.
bool next_word(const char*& p, std::string* out, std::size_t max = 200)
{
    p = skip_blanks(p);
    const char* s = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (p == s || static_cast<std::size_t>(p - s) > max)
        return false;
    out->assign(s, static_cast<std::size_t>(p - s));
    return true;
}

bool is_word_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A label token at p: word characters ending in '#', optionally in double
// quotes. Its length (0 when none) and the name in *name.
std::size_t label_token(const char* p, std::string* name)
{
    // The '#' belongs to the name, the quotes only to the length: "loop#" in its quotes gives the
    // name loop# and the length 7. A missing closing quote gives 0 with *name already set, so
    // callers must go by the length.
    const bool quoted = *p == '"';
    const char* s = quoted ? p + 1 : p;
    const char* e = s;
    while (is_word_char(*e))
        ++e;
    if (e == s || *e != '#')
        return 0;
    ++e;
    name->assign(s, static_cast<std::size_t>(e - s));
    if (quoted) {
        if (*e != '"')
            return 0;
        ++e;
    }
    return static_cast<std::size_t>(e - p);
}

// Every "label#:" of a source text, in order; comments from ';' to the end
// of their line are skipped.
std::vector<std::string> labels_of_text(const char* text)
{
    std::vector<std::string> out;
    const char* p = text;
    while (*p) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        if (*p == ';') {
            while (*p && *p != '\n')
                ++p;
            continue;
        }
        std::string name;
        // The colon right after the token is what makes it a definition: loop#: is listed, a mere
        // mention of loop# is not. Scanning resumes behind the colon, so a#:b#: yields both names.
        const std::size_t n = label_token(p, &name);
        if (n && p[n] == ':') {
            out.push_back(name);
            p += n + 1;
            continue;
        }
        while (*p && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
    }
    return out;
}

// A register declaration of a listing, created once the whole listing read.
struct Reg_decl {
    std::string name;
    // First type to create; 2, 4 and 6 stand for a pair, this type and the next one up.
    int type;
    // Nonzero makes one register for each of the contexts 0 to 3, zero a single one with context
    // -1.
    int relative;
    int operand;
};

}  // namespace

Ucode::Ucode(const char* name, int size, int width, int max_pages, const Ucode_engine* engine)
    : Array(name, size, width, CONTROL_STORE, 0), engine_(engine)
{
    own_valid_rule_ = true;  // valid_bit tells the observer
    // Page numbers are kept in a byte, 255 meaning none.
    if (size <= 0 || width <= 0 || max_pages <= 0 || max_pages >= NO_PAGE || count_ == 0) {
        sim_error("Invalid parameter passed when during ucode structure, \"%s\" initialization.\n",
                  display_name());
        return;
    }
    // A page keeps 32 bits for each address and write_uword compares just the first raw word, so a
    // wider word would lose its upper part.
    if (width > 32) {
        sim_error("Ucode object currently does not support uwords widths > 32.\n");
        return;
    }
    max_pages_ = max_pages;
    page_of_address_.assign(static_cast<std::size_t>(count_), NO_PAGE);
    // A page's words and lines are sized when the page is first filled
    // (a listing load brings its pages sized, a restore sizes them): a
    // chip's stores mostly stay empty, and their pages cost nothing then.
    pages_.resize(static_cast<std::size_t>(max_pages_));
}

// Words and lines are indexed by store address, not by offset from the page's start, hence count_
// entries each. A page already sized is left alone, contents included.
void Ucode::size_page(Page& p) const
{
    if (p.page_words.empty()) {
        p.page_words.assign(static_cast<std::size_t>(count_), 0);
        p.source_lines.resize(static_cast<std::size_t>(count_));
    }
}

Ucode::~Ucode()
{
    break_points_.clear_all();
    event_break_points_.clear_all();
}

// The argument is 1 once a listing is in place and 0 when the pages are cleared, so a successful
// read_ucode sends 0 and then 1. Without a scheduler, callback or engine nothing is sent.
void Ucode::notify_load(int loaded) const
{
    if (sched && sched->callbacks.load_ucode && engine_)
        sched->callbacks.load_ucode(engine_->chip_name(), engine_->engine_number(), loaded);
}

// Returns the index of the page with that name, or takes the next free slot for it; -1 means that
// all max_pages_ slots are in use. A new page has start -1 and no words, and its vectors may stay
// empty until size_page runs.
int Ucode::find_page(const char* name)
{
    for (int i = 0; i < loaded_pages_; ++i) {
        const Page& p = pages_[static_cast<std::size_t>(i)];
        if (p.page_name && *p.page_name == name)
            return i;
    }
    if (loaded_pages_ >= max_pages_)
        return -1;
    Page& p = pages_[static_cast<std::size_t>(loaded_pages_)];
    p.page_name = std::make_unique<std::string>(name);
    p.start = -1;
    p.word_count = 0;
    return loaded_pages_++;
}

// Copies the page's whole extent into the array, gaps included: a page listed with words at 0 and
// 5 also writes the zeros it holds at 1 to 4. A page without words counts as loaded and returns 1.
int Ucode::load_page_index(int page, int report)
{
    if (page < 0 || page >= loaded_pages_)
        return 0;
    Page& p = pages_[static_cast<std::size_t>(page)];
    Data word(width_);
    for (int a = p.start; p.start >= 0 && a < p.start + p.word_count; ++a) {
        word = static_cast<int>(p.page_words[static_cast<std::size_t>(a)]);
        word.mask_to_width();
        // Array::write is called directly since the page is known here; write_uword would search
        // for it and could settle on an earlier page that holds the same word at this address.
        if (!Array::write(a, word)) {
            sim_error("load page operation into \"%s\" failed.\n", display_name());
            return 0;
        }
        page_of_address_[static_cast<std::size_t>(a)] = static_cast<uint8_t>(page);
    }
    if (report)
        sim_print("\"%s\" validated in \"%s\" ustore\n", p.page_name ? p.page_name->c_str() : "",
                  display_name());
    return 1;
}

int Ucode::load_page(const char* page_name, int report)
{
    if (!page_name)
        return 0;
    if (std::strcmp(page_name, "*") == 0) {
        for (int i = 0; i < loaded_pages_; ++i)
            load_page_index(i, report);
        return 1;
    }
    for (int i = 0; i < loaded_pages_; ++i) {
        const Page& p = pages_[static_cast<std::size_t>(i)];
        if (p.page_name && *p.page_name == page_name)
            return load_page_index(i, report);
    }
    sim_error("Specified page, \"%s\" for ustore, \"%s\" does not exist.\n", page_name, display_name());
    return 0;
}

int Ucode::write_uword(int address, const Data& value)
{
    if (address < 0 || address >= count_) {
        sim_error("Specified address for ucode array, \"%s\" exceeds its bounds.\n", display_name());
        return 0;
    }
    const uint32_t v = value.word_count() > 0 ? value.raw_words()[0] : 0;
    int found = NO_PAGE;
    for (int i = 0; i < loaded_pages_; ++i) {
        // A page matches when the address is in its extent and its expected word is the same. The
        // first such page wins, so identical words in two pages count for the lower index.
        const Page& p = pages_[static_cast<std::size_t>(i)];
        if (p.start >= 0 && address >= p.start && address < p.start + p.word_count &&
            p.page_words[static_cast<std::size_t>(address)] == v) {
            found = i;
            break;
        }
    }
    if (loaded_pages_ == 0) {
        // With no listing loaded there is nothing to compare with, so no warning is due.
        // source_line gives null for a page 0 that was never filled or has been cleared.
        found = 0;
    } else if (found == NO_PAGE) {
        sim_warning("Write of data 0x%s to %s[%d] does not match any expected values loaded via "
                    "the previously executed \"load_uc\" command.\n",
                    value.hex_text(), display_name(), address);
    }
    page_of_address_[static_cast<std::size_t>(address)] = static_cast<uint8_t>(found);
    return Array::write(address, value);
}

// Gives null when the address is out of range, its word came from no known page, or the page has
// no text there. The text belongs to the page and goes away when pages are cleared or replaced.
const char* Ucode::source_line(int address)
{
    if (address < 0 || address >= count_) {
        sim_error("Specified address for ucode array, \"%s\" exceeds its bounds.\n", display_name());
        return nullptr;
    }
    const int page = page_of_address_[static_cast<std::size_t>(address)];
    if (page == NO_PAGE || page >= max_pages_)
        return nullptr;
    const auto& lines = pages_[static_cast<std::size_t>(page)].source_lines;
    if (static_cast<std::size_t>(address) >= lines.size())  // a page never filled
        return nullptr;
    const auto& line = lines[static_cast<std::size_t>(address)];
    return line ? line->c_str() : nullptr;
}

int Ucode::valid_bit(int index, int change, int set)
{
    const int bit = Array::valid_bit(index, change, set);
    // The observer takes a first address and a count, here one word and in reset the whole store.
    // It is told after the array has handled the change, and only for an address inside the store.
    if (change && observer_ && index >= 0 && index < count_)
        observer_(observer_owner_, index, 1);
    return bit;
}

void Ucode::reset()
{
    Array::reset();
    if (observer_)
        observer_(observer_owner_, 0, count_);
}

void Ucode::clear_pages(int keep_breakpoints)
{
    // page_words and start keep their old contents: a loaded_pages_ of 0 puts the pages out of
    // reach, and find_page, read_ucode and rest_body give a page its start again before they count
    // it.
    for (Page& p : pages_) {
        p.page_name.reset();
        for (auto& l : p.source_lines)
            l.reset();
        p.word_count = 0;
    }
    list_file_.clear();
    has_list_file_ = false;
    loaded_pages_ = 0;
    std::fill(page_of_address_.begin(), page_of_address_.end(), NO_PAGE);
    labels_.clear();
    if (!keep_breakpoints) {
        break_points_.clear_all();
        event_break_points_.clear_all();
    }
    Ucode::reset();
    notify_load(0);
}

// Keeps labels_ in descending name order, with equal names in order of arrival; find_label relies
// on this.
void Ucode::insert_label(const std::string& name, int32_t address)
{
    std::size_t i = 0;
    while (i < labels_.size() && labels_[i].name >= name)
        ++i;
    labels_.insert(labels_.begin() + static_cast<std::ptrdiff_t>(i), Label{name, address});
}

// Names descend, so the first one below the wanted name ends the search: with loop# and end# in
// the list, foo# stops at end#. Of equal names the one inserted first is found.
const Ucode::Label* Ucode::find_label(const char* name) const
{
    if (!name)
        return nullptr;
    for (const Label& l : labels_) {
        const int c = std::strcmp(l.name.c_str(), name);
        if (c == 0)
            return &l;
        if (c < 0)
            break;
    }
    return nullptr;
}

// A fresh iteration or another address parses the source text of that address; later calls hand
// out the names one at a time. The results point into it->names, so they last only until the next
// parse or the end of the iteration.
const char* Ucode::get_label(int address, Label_iteration* it)
{
    if (!it)
        return nullptr;
    if (!it->active || it->address != address) {
        const char* text = address >= 0 && address < count_ ? source_line(address) : nullptr;
        it->names = text ? labels_of_text(text) : std::vector<std::string>();
        it->next = 0;
        it->address = address;
        it->active = true;
    }
    if (it->next >= it->names.size()) {
        // The end releases the parse; the next call starts over.
        it->names.clear();
        it->active = false;
        return nullptr;
    }
    return it->names[it->next++].c_str();
}

char* Ucode::label_list_text(int address, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    std::string out;
    Label_iteration it;
    while (const char* l = get_label(address, &it))
        out += (out.empty() ? " (" : ", ") + std::string(l);
    if (!out.empty())
        out += ")";
    std::snprintf(buffer, size, "%s", out.c_str());
    return buffer;
}

void Ucode::print() const
{
    sim_print("%s:  ustore of %d %d-bit words;  %d words currently valid.\n", display_name(), count_, width_,
              valid_count_);
    if (has_list_file_)
        sim_print("    Ucode loaded from:  \"%s\"; contains %d pages\n", list_file_.c_str(), loaded_pages_);
    else
        sim_print("    No ucode currently loaded.\n");
}

// ---------------------------------------------------------------- read_ucode

// The listing is read whole into a staging store first: the store, its
// labels and the register states change only once the listing proved good.
int read_ucode(Ucode* store, const char* file_name, int report, int keep_breakpoints)
{
    if (!store || store->max_pages_ == 0)
        return 0;
    const char* fname = file_name ? file_name : "";
    FILE* f = open_file(fname, "r");
    if (!f) {
        sim_error("Could not open file, \"%s\" for ucode load.\n", fname);
        return 0;
    }
    const int size = store->count_;
    std::vector<Ucode::Page> pages(static_cast<std::size_t>(store->max_pages_));
    for (Ucode::Page& p : pages) {
        p.page_words.assign(static_cast<std::size_t>(size), 0);
        p.source_lines.resize(static_cast<std::size_t>(size));
    }
    int page_count = 0;
    std::vector<Ucode::Label> labels;
    std::vector<Reg_decl> regs;
    std::string text;
    int cur_address = -1;
    int cur_page = -1;
    bool version_seen = false;
    bool any_word = false;
    int reg_type = 0;
    int reg_relative = 0;

    // For use while the file is open; a failure after the fclose further down returns 0 by itself,
    // as closing twice would be undefined.
    auto fail = [&f](bool) {
        std::fclose(f);
        return 0;
    };
    // Source text follows its word line, so what has gathered belongs to the word last read. It is
    // handed over when the next '.' line or the end of the listing comes, and cleared even if
    // there is no word to take it.
    auto attach = [&]() {
        if (!text.empty() && cur_address >= 0 && cur_address < size && cur_page >= 0)
            pages[static_cast<std::size_t>(cur_page)].source_lines[static_cast<std::size_t>(cur_address)] =
                std::make_unique<std::string>(text);
        text.clear();
    };

    std::string line;
    while (platform::read_line(f, line)) {
        // The statistics after the end mark are not source text.
        if (line.compare(0, 10, "+ucode_end") == 0)
            break;
        if (line.empty())
            continue;
        const char c = line[0];
        if (c == '.') {
            if (line.find(".cpu_version") != std::string::npos) {
                unsigned ignored = 0, lo = 0, hi = 0;
                // Accepts a stepping from lo to hi, both included: a line ending in 2 4 lets 2, 3
                // and 4 pass. A line that does not give all three numbers is not checked.
                if (std::sscanf(line.c_str(), ".cpu_version 0x%x %u %u", &ignored, &lo, &hi) == 3) {
                    auto* p = static_cast<State*>(find_name("param.major_stepping"));
                    const uint32_t stepping = p && p->word_ptr() ? *p->word_ptr() : 0;
                    // Without the parameter (no top object) there is nothing to check.
                    if (p && p->word_ptr() && (stepping < lo || stepping > hi)) {
                        sim_error("INCOMPATIBLE CHIP VERSION: The microcode file %s is only "
                                  "compatible with chip versions %d through %d. The current "
                                  "simulation setting is version %d.\n",
                                  fname, static_cast<int>(lo), static_cast<int>(hi),
                                  static_cast<int>(stepping));
                        return fail(true);
                    }
                }
            }
            attach();
            int64_t address = 0;
            uint32_t value = 0;
            std::string page_name;
            if (!parse_uword_line(line, &address, &value, &page_name))
                continue;
            int page = -1;
            for (int i = 0; i < page_count; ++i)
                if (*pages[static_cast<std::size_t>(i)].page_name == page_name)
                    page = i;
            if (page < 0) {
                if (page_count >= store->max_pages_) {
                    sim_error("read_ucode(): listing has more than the %d pages ustore, \"%s\" "
                              "can hold.\n",
                              store->max_pages_, store->display_name());
                    return fail(true);
                }
                page = page_count++;
                pages[static_cast<std::size_t>(page)].page_name = std::make_unique<std::string>(page_name);
            }
            if (address >= size) {
                sim_error("read_ucode(): address %d (0x%x) exceeds the size of the %dKword "
                          "ustore.\n",
                          static_cast<int>(address), static_cast<unsigned>(address), size / 1024);
                return fail(true);
            }
            Ucode::Page& p = pages[static_cast<std::size_t>(page)];
            p.page_words[static_cast<std::size_t>(address)] = value;
            // start and word_count track the extent from the lowest to the highest address: after
            // 10 and 12 they are 10 and 3, and a following 8 makes them 8 and 5. When start moves
            // down, the count must grow by the same distance to keep the old end.
            if (p.start == -1)
                p.start = static_cast<int32_t>(address);
            if (address < p.start) {
                p.word_count += p.start - static_cast<int32_t>(address);
                p.start = static_cast<int32_t>(address);
            }
            p.word_count = std::max<int32_t>(p.word_count, static_cast<int32_t>(address) - p.start + 1);
            cur_address = static_cast<int>(address);
            cur_page = page;
            any_word = true;
        } else if (c == '\t') {
            if (text.size() + line.size() + 1 > Ucode::SOURCE_TEXT_LIMIT - 1) {
                sim_error("memory corruption:  comment buffer in read_ucode routine must be "
                          "larger to fit string.\n");
                return fail(true);
            }
            text += line;
            text += '\n';
        } else if (c == ':') {
            const char* p = line.c_str() + 1;
            std::string name, number;
            if (!next_word(p, &name, 80) || !next_word(p, &number, 20))
                continue;
            char* end = nullptr;
            const long a = std::strtol(number.c_str(), &end, 10);
            if (*end)
                continue;
            // Same descending order as in insert_label, needed because the staged list becomes
            // labels_ as it stands and find_label stops early.
            std::size_t i = 0;
            while (i < labels.size() && labels[i].name >= name)
                ++i;
            labels.insert(labels.begin() + static_cast<std::ptrdiff_t>(i),
                          Ucode::Label{name, static_cast<int32_t>(a)});
        } else if (c == '*') {
            // A register line is a name, a class and a hexadecimal operand. The class is judged by
            // single letters at fixed positions, counted from 0.
            const char* p = line.c_str() + 1;
            std::string name, cls, number;
            if (!next_word(p, &name, 80) || !next_word(p, &cls, 40) || !next_word(p, &number, 8))
                continue;
            char* end = nullptr;
            const long operand = std::strtol(number.c_str(), &end, 16);
            if (*end)
                continue;
            auto at = [&cls](std::size_t i) { return i < cls.size() ? cls[i] : '\0'; };
            // For example, a class with p at 1, a at 4 and r at 6 gives type 0, relative; one with
            // d at 1 and no r at 6 gives type 4, not relative.
            switch (at(1)) {
            case 'd':
                reg_type = 4;
                reg_relative = at(6) == 'r';
                break;
            case 'm':
                reg_type = 2;
                reg_relative = at(5) == 'r';
                break;
            case 'p':
                reg_type = at(4) == 'a' ? 0 : 1;
                reg_relative = at(6) == 'r';
                break;
            case 'r':
                reg_type = 6;
                reg_relative = at(5) == 'r';
                break;
            case 'o': continue;
            default: sim_error("Unexpected register type detected in read_ucode routine.\n"); break;
            }
            regs.push_back(Reg_decl{name, reg_type, reg_relative, static_cast<int>(operand)});
        } else if (line.compare(0, 11, "+version:  ") == 0) {
            // The prefix is 11 characters long, so the date starts at index 11. A text that is no
            // date gives -1 and fails the comparison with OLDEST_VERSION.
            const int date = version_date(line.substr(11));
            if (date == VERSION_OUT_OF_RANGE) {
                sim_error("Ucode file, \"%s\", has a build version date out of range: \"%s\".\n", fname,
                          line.c_str() + 11);
                return fail(true);
            }
            if (date < OLDEST_VERSION) {
                sim_error("Ucode file, \"%s\", must be re-compiled to run with this version of "
                          "the transactor.\n",
                          fname);
                return fail(true);
            }
            version_seen = true;
        }
    }
    if (!version_seen) {
        sim_error("Ucode file, \"%s\", must be re-compiled to run with this version of the "
                  "transactor.\n",
                  fname);
        return fail(true);
    }
    if (!any_word) {
        sim_error("Ucode file, \"%s\" did not contain any microwords.\n", fname);
        return fail(true);
    }
    // The last word has no '.' line after it, so its text is handed over here.
    attach();
    std::fclose(f);

    // Generated tests say how much SDRAM they need.
    const auto& first_line = pages[0].source_lines[0];
    // This looks at the text of address 0 on the first page named in the listing. It runs before
    // the store is cleared, so a refusal leaves the old microcode in place.
    if (first_line &&
        first_line->find("********** RANDOM FBOX CODE GENERATOR *********") != std::string::npos) {
        const std::size_t cfg = first_line->find("\t; Memory Configuration for sdram");
        const std::size_t sz = cfg == std::string::npos ? std::string::npos : first_line->find("size:", cfg);
        if (sz != std::string::npos) {
            const long needed = std::strtol(first_line->c_str() + sz + 5, nullptr, 10);
            const int64_t have = kind_hooks.default_sdram_words ? kind_hooks.default_sdram_words() : -1;
            if (have >= 0 && have < needed) {
                sim_error("Code_gen ucode file, %s, expects a larger sdram memory than is "
                          "currently instantiated.\n",
                          fname);
                return 0;
            }
        }
    }

    // The listing is good: it replaces what the store held.
    store->clear_pages(keep_breakpoints);
    // Clearing had to come first, since it wipes the names and lines of whatever pages are there.
    // The move fills just the pages and not the array, whose words arrive through load_page or
    // write_uword.
    for (int i = 0; i < page_count; ++i)
        store->pages_[static_cast<std::size_t>(i)] = std::move(pages[static_cast<std::size_t>(i)]);
    store->loaded_pages_ = page_count;
    store->labels_ = std::move(labels);
    store->list_file_ = fname;
    store->has_list_file_ = true;
    if (store->engine_) {
        // Registers are made only for a store tied to an engine. A relative declaration of type 4
        // leads to eight create calls, types 4 and 5 for each of four contexts; an absolute one of
        // type 0 leads to a single call with context -1.
        for (const Reg_decl& r : regs) {
            const int types[2] = {r.type, r.type + 1};
            const int n = (r.type == 2 || r.type == 4 || r.type == 6) ? 2 : 1;
            for (int k = 0; k < n; ++k) {
                if (r.relative)
                    for (int ctx = 0; ctx < 4; ++ctx)
                        Ucode_reg::create(r.name.c_str(), r.operand, 1, types[k], store->engine_, ctx);
                else
                    Ucode_reg::create(r.name.c_str(), r.operand, 0, types[k], store->engine_, -1);
            }
        }
    }
    // Sent last, when pages, labels and registers are in place, so the callback finds the store
    // complete.
    store->notify_load(1);
    if (report)
        sim_print("Loaded ucode file, \"%s\", into \"%s\"\n", fname, store->display_name());
    return 1;
}

// ---------------------------------------------------------------- save and restore

int Ucode::save_state(FILE* f) const
{
    // rest_body reads the record back purely by position: array, page limit and count, listing
    // name, a page byte for each address, pages, labels, break points. A change here needs the
    // same change there.
    int ok = Array::save_state(f);
    ok &= put_word(f, max_pages_);
    ok &= put_word(f, loaded_pages_);
    ok &= fwrite_str(has_list_file_ ? list_file_.c_str() : nullptr, f);
    for (uint8_t b : page_of_address_)
        ok &= put_byte(f, b);
    for (int i = 0; i < loaded_pages_; ++i) {
        const Page& p = pages_[static_cast<std::size_t>(i)];
        ok &= fwrite_str(p.page_name ? p.page_name->c_str() : nullptr, f);
        ok &= put_word(f, p.word_count);
        ok &= put_word(f, p.start);
        for (int a = p.start; p.start >= 0 && a < p.start + p.word_count; ++a) {
            ok &= put_word(f, static_cast<int32_t>(p.page_words[static_cast<std::size_t>(a)]));
            const auto& l = p.source_lines[static_cast<std::size_t>(a)];
            ok &= fwrite_str(l ? l->c_str() : nullptr, f);
        }
    }
    ok &= put_word(f, static_cast<int32_t>(labels_.size()));
    for (const Label& l : labels_) {
        ok &= fwrite_str(l.name.c_str(), f);
        ok &= put_word(f, l.address);
    }
    ok &= break_points_.save_state(f);
    ok &= event_break_points_.save_state(f);
    return ok;
}

int Ucode::rest_state(FILE* f)
{
    // The observer is told even when the restore failed, because rest_body clears the store before
    // it reads anything.
    const int ok = rest_body(f);
    if (observer_)
        observer_(observer_owner_, 0, count_);
    return ok;
}

int Ucode::rest_body(FILE* f)
{
    clear_pages(0);
    if (!Array::rest_state(f))
        return 0;
    int32_t maxp = 0, loaded = 0;
    if (!get_word(f, &maxp) || !get_word(f, &loaded))
        return 0;
    // The loaded count is used to index pages_ below, so it must not exceed the limit this store
    // was built with.
    if (maxp != max_pages_ || loaded < 0 || loaded > max_pages_) {
        sim_error("Restore file incompatible with current build configuration.\n");
        return 0;
    }
    char* lf = nullptr;
    if (!fread_str_alloc(&lf, f))
        return 0;
    has_list_file_ = lf != nullptr;
    list_file_ = lf ? lf : "";
    std::free(lf);
    for (uint8_t& b : page_of_address_)
        if (!kinds_io::get_byte(f, &b))
            return 0;
    for (int i = 0; i < loaded; ++i) {
        Page& p = pages_[static_cast<std::size_t>(i)];
        char* name = nullptr;
        int32_t words = 0, start = 0;
        if (!fread_str_alloc(&name, f) || !get_word(f, &words) || !get_word(f, &start)) {
            std::free(name);
            return 0;
        }
        p.page_name = name ? std::make_unique<std::string>(name) : nullptr;
        std::free(name);
        // An extent outside the store cannot be this store's page.
        if (words < 0 || (words > 0 && (start < 0 || static_cast<int64_t>(start) + words > count_))) {
            sim_error("Restore file incompatible with current build configuration.\n");
            return 0;
        }
        // The check above adds in 64 bits, so a huge start cannot wrap past it. With count_ 1024,
        // start 1000 passes with 24 words and fails with 25; a page without words may have start
        // -1.
        p.word_count = words;
        p.start = start;
        size_page(p);
        for (int a = start; a < start + words; ++a) {
            int32_t w = 0;
            char* line = nullptr;
            if (!get_word(f, &w) || !fread_str_alloc(&line, f)) {
                std::free(line);
                return 0;
            }
            p.page_words[static_cast<std::size_t>(a)] = static_cast<uint32_t>(w);
            p.source_lines[static_cast<std::size_t>(a)] =
                line ? std::make_unique<std::string>(line) : nullptr;
            std::free(line);
        }
        // Raised page by page, so a restore that stops halfway counts only the pages read in full.
        loaded_pages_ = i + 1;
    }
    int32_t nlabels = 0;
    if (!get_word(f, &nlabels))
        return 0;
    for (int32_t i = 0; i < nlabels; ++i) {
        // Room for the 80 characters read_ucode allows in a label name, and the terminating null.
        char name[81];
        int32_t a = 0;
        if (!fread_str(name, f, sizeof name) || !get_word(f, &a))
            return 0;
        // Appended as read: save_state wrote the labels in the descending order find_label needs,
        // so no sorting is due.
        labels_.push_back(Label{name, a});
    }
    if (!break_points_.rest_state(f) || !event_break_points_.rest_state(f))
        return 0;
    notify_load(has_list_file_ ? 1 : 0);
    return 1;
}
