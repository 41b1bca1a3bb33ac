// Reading the assembler's listings into images, variables and debug records.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "linker/linker.h"
#include "linker/messages.h"
#include "linker/text.h"
#include "platform/textio.h"

namespace mclink {
namespace {

constexpr std::string_view blanks = " \t\n";

// Tells a number from a name in .%init values, and keeps signs and other leading characters away
// from the number parsers. An empty view gives false.
bool starts_with_digit(std::string_view s)
{
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

std::string str(std::string_view s)
{
    // Makes a null-terminated copy, which a %s argument needs and a string_view does not promise.
    // In str(x).c_str() the temporary lives until the call it is passed to has returned.
    return std::string(s);
}

// Everything a line handler needs: the run, the listing and the position
// that its messages carry.
struct Line_context {
    Linker& linker;
    List_file& list;
    const char* file() const { return list.path.c_str(); }
    int line() const { return list.line_count; }
    Link_image& image() { return list.image; }
};

// A listing's error count comes from the handler's return value, not from this report, so a
// handler has to return 1 as well.
#define LINE_ERROR(ctx, ...) report_error((ctx).file(), (ctx).line(), __VA_ARGS__)
#define LINE_WARNING(ctx, ...) report_warning((ctx).file(), (ctx).line(), __VA_ARGS__)

// Thread ids: digits 0 to 3, each once.
bool parse_thread_ids(Line_context& ctx, std::string_view ids, uint16_t& mask)
{
    // Bit n stands for thread n, so "013" gives 0b1011. An empty list passes with mask 0, which is
    // why the callers test for one first.
    mask = 0;
    for (char c : ids) {
        if (c < '0' || c > '3') {
            report_error(nullptr, 0, "Invalid thread ID %c in '%s'", c, str(ids).c_str());
            LINE_ERROR(ctx, "Missing or invalid thread IDs");
            return false;
        }
        uint16_t bit = static_cast<uint16_t>(1u << (c - '0'));
        if (mask & bit) {
            report_error(nullptr, 0, "Thread ID %d is re-assigned or duplicated", c - '0');
            LINE_ERROR(ctx, "Missing or invalid thread IDs");
            return false;
        }
        mask |= bit;
    }
    return true;
}

// A microstore address word of a directive: decimal, or any number syntax
// when numbers_allowed, and inside the microstore.
bool read_uword_address(std::string_view word, bool numbers_allowed, uint32_t& address)
{
    if (!starts_with_digit(word))
        return false;
    bool ok = numbers_allowed ? parse_number(word, address) : parse_decimal(word, address);
    // The range is checked after parsing, so 2047 passes and 2048 fails; a false result may leave
    // the out-of-range number in address.
    return ok && address < ustore_words;
}

// name, or name "+" offset, with or without blanks around the "+".
enum Item_result { item_ok, item_missing, item_bad_offset };
// Takes "buf", "buf+8" and "buf + 8"; the last two give offset 8. The name ends at a separator or
// at "+". A missing name is returned without a message, while a bad offset is reported here.
Item_result parse_var_item(Line_context& ctx, Word_reader& r, std::string& name, uint32_t& offset,
                           std::string_view separators = " \t\n")
{
    std::string_view rest = r.rest(separators);
    size_t end = rest.find_first_of(std::string(separators) + "+");
    name = str(rest.substr(0, end));
    offset = 0;
    if (name.empty())
        return item_missing;
    r.advance(name.size());
    // Looks for the "+" on a copy of the reader. When there is none, r still stands just behind
    // the name and the caller goes on from there; otherwise the copy replaces r once the offset
    // has been read.
    Word_reader look = r;
    std::string_view after = look.rest(" \t");
    if (after.empty() || after[0] != '+')
        return item_ok;
    look.advance(1);
    std::string_view word = look.next(separators);
    if (!parse_number(word, offset)) {
        LINE_ERROR(ctx, "Missing or invalid offset, '%s'", str(word).c_str());
        return item_bad_offset;
    }
    r = look;
    return item_ok;
}

// One to four triples msb:lsb:shift separated by ",".
bool parse_sub_fields(Line_context& ctx, std::string_view list, Sub_fields& fields)
{
    auto trim = [](std::string_view s) {
        size_t b = s.find_first_not_of(" \t");
        if (b == std::string_view::npos)
            return std::string_view{};
        size_t e = s.find_last_not_of(" \t");
        return s.substr(b, e - b + 1);
    };
    if (trim(list).empty()) {
        LINE_ERROR(ctx, "Sub-field definition error; invalid MSB value");
        return false;
    }
    // For "31:16:0,15:0:16" the loop cuts at the comma and files (31, 16, 0) and (15, 0, 16). A
    // trailing comma leaves an empty last triple, which fails on its MSB.
    size_t pos = 0;
    for (;;) {
        size_t comma = list.find(',', pos);
        std::string_view triple =
            list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        // Tested before parsing, so a fifth triple is refused whatever it holds, and the add()
        // below has room.
        if (fields.count == max_sub_fields) {
            LINE_ERROR(ctx, "Sub-field definition error; invalid MSB or LSB values");
            return false;
        }
        size_t colon = triple.find(':');
        uint32_t msb = 0, lsb = 0, shift = 0;
        std::string_view msb_text = trim(triple.substr(0, colon));
        if (!starts_with_digit(msb_text) || !parse_decimal(msb_text, msb)) {
            LINE_ERROR(ctx, "Sub-field definition error; invalid MSB value");
            return false;
        }
        std::string_view rest =
            colon == std::string_view::npos ? std::string_view{} : triple.substr(colon + 1);
        // find_first_not_of gives npos for blank text; min() turns that into an empty view where
        // substr would otherwise throw.
        rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t")));
        size_t lsb_end = rest.find_first_of(": \t");
        std::string_view lsb_text = rest.substr(0, lsb_end);
        if (!starts_with_digit(lsb_text) || !parse_decimal(lsb_text, lsb)) {
            LINE_ERROR(ctx, "Sub-field definition error; invalid LSB value");
            return false;
        }
        rest = lsb_end == std::string_view::npos ? std::string_view{} : rest.substr(lsb_end);
        // Blanks separate as well as the colon here, so "7:0 4" reads like "7:0:4".
        rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(": \t")));
        std::string_view shift_text = trim(rest);
        // A shift of 32 or more would be taken modulo 32 by the loader.
        if (!starts_with_digit(shift_text) || !parse_decimal(shift_text, shift) || shift > 31) {
            LINE_ERROR(ctx, "Sub-field definition error; invalid right shift value");
            return false;
        }
        // With lsb <= msb <= 31 both bit numbers lie inside a word and fit the byte casts below.
        if (lsb > msb || msb > 31) {
            LINE_ERROR(ctx, "Sub-field definition error; invalid MSB or LSB values");
            return false;
        }
        fields.add(static_cast<uint8_t>(msb), static_cast<uint8_t>(lsb), static_cast<uint8_t>(shift));
        if (comma == std::string_view::npos)
            return true;
        pos = comma + 1;
    }
}

// References: a decimal microword address followed by its sub-field list in
// angle brackets, any number of times. Each is handed to file_ref as soon
// as it is read, so that what precedes a bad reference stays recorded.
template <typename F>
bool parse_references(Line_context& ctx, std::string_view text, F file_ref)
{
    // Given "12 <7:0:0>, 40 <15:8:8>", file_ref is called with address 12 and then with 40. Text
    // of nothing but blanks and commas holds no reference and succeeds.
    size_t pos = 0;
    for (;;) {
        pos = text.find_first_not_of(" \t\n,", pos);
        if (pos == std::string_view::npos)
            return true;
        size_t lt = text.find('<', pos);
        std::string_view piece = text.substr(pos, lt == std::string_view::npos ? lt : lt - pos);
        // When the text begins with "<" the piece is empty; npos + 1 wraps to 0 and keeps it
        // empty, so the address check below rejects it.
        size_t piece_end = piece.find_last_not_of(" \t\n");
        piece = piece.substr(0, piece_end + 1);
        uint32_t address = 0;
        if (!read_uword_address(piece, false, address)) {
            LINE_ERROR(ctx, "Reference definition error; missing or invalid uword address '%s'",
                       str(piece).c_str());
            return false;
        }
        if (lt == std::string_view::npos)
            return false;  // an address without its fields
        // A list without its ">" runs to the end of the text and is then the last reference.
        size_t gt = text.find('>', lt + 1);
        std::string_view list = text.substr(lt + 1, gt == std::string_view::npos ? gt : gt - lt - 1);
        Sub_fields fields;
        if (!parse_sub_fields(ctx, list, fields))
            return false;
        if (!file_ref(address, fields))
            return false;
        if (gt == std::string_view::npos)
            return true;
        pos = gt + 1;
    }
}

// The page word of a definition; false, after saying so, when it is missing.
bool read_page_name(Line_context& ctx, Word_reader& r, std::string& page)
{
    page = str(r.next());
    if (page.empty()) {
        LINE_ERROR(ctx, "Page identifier missing");
        return false;
    }
    return true;
}

// Reads the page word and makes that page the current one.
bool select_page(Line_context& ctx, Word_reader& r)
{
    // The image's first page is created here on demand and a second name fails, so after success
    // ctx.image().page() is not null. The handlers dereference it on that ground.
    std::string page;
    return read_page_name(ctx, r, page) && ctx.image().get_page(page) >= 0;
}

// "page address" closing a definition: the page is selected only once both
// words are read, so a bad address is reported before a bad page.
bool select_page_at(Line_context& ctx, Word_reader& r, bool numbers_allowed, const char* address_error,
                    uint32_t& address)
{
    std::string page;
    if (!read_page_name(ctx, r, page))
        return false;
    if (!read_uword_address(r.next(), numbers_allowed, address)) {
        LINE_ERROR(ctx, "%s", address_error);
        return false;
    }
    return ctx.image().get_page(page) >= 0;
}

int directive_entry(Line_context& ctx, std::string_view text)
{
    Word_reader r(text);
    std::string_view page = r.next();
    if (page.empty()) {
        LINE_ERROR(ctx, "Entry point definition error; missing page identifier");
        return 1;
    }
    // Only looks the page up, so an entry line does not create one: a name that no earlier
    // definition used gives a warning, and index 0 is stored.
    int index = ctx.image().find_page(str(page));
    if (index < 0) {
        LINE_WARNING(ctx, "Invalid page identifier '%s', page 'common_code' is assumed", str(page).c_str());
        index = 0;
    }
    uint32_t address = 0;
    if (!read_uword_address(r.next(), false, address)) {
        LINE_ERROR(ctx, "Entry point definition error; missing or invalid entry point");
        return 1;
    }
    ctx.image().entry_page = static_cast<uint16_t>(index);
    ctx.image().entry_address = static_cast<uint16_t>(address);
    return 0;
}

int directive_thread_type(Line_context& ctx, std::string_view text)
{
    Word_reader r(text);
    std::string_view ids = r.next();
    if (ids.empty()) {
        LINE_ERROR(ctx, "Thread Type definition error; thread ID(s)");
        return 1;
    }
    uint16_t mask = 0;
    if (!parse_thread_ids(ctx, ids, mask))
        return 1;
    Link_image& image = ctx.image();
    if (r.next() == "service") {
        // Service bits add up over several lines: "0 service" and then "2 service" give mask 5.
        image.service_threads |= mask;
        return 0;
    }
    // Threads not named "service" are the default kind; naming one that
    // was made a service thread is only warned about.
    for (int t = 0; t < 4; ++t) {
        if ((mask >> t & 1) && (image.service_threads >> t & 1)) {
            LINE_WARNING(ctx, "Redefinition of the thread-type for thread %d", t);
            return 0;
        }
    }
    return 0;
}

int directive_image_name(Line_context& ctx, std::string_view text)
{
    Word_reader r(text);
    std::string_view name = r.next();
    if (name.empty()) {
        LINE_ERROR(ctx, "Image name definition error; missing image name");
        return 1;
    }
    // A later .image_name replaces this one. has_name keeps read_list_file from deriving a name
    // from the listing's path.
    ctx.image().name = str(name);
    ctx.image().has_name = true;
    return 0;
}

int directive_func_table(Line_context& ctx, std::string_view text)
{
    Word_reader r(text);
    std::string name = str(r.next());
    if (name.empty()) {
        LINE_ERROR(ctx, "Function Table definition error; missing or invalid table name");
        return 1;
    }
    // "rx#" is filed as "rx", the form that find_table_for compares with the head of an export's
    // name. A lone "#" is kept; an empty name would match any export.
    if (name.size() >= 2 && name.back() == '#')
        name.pop_back();
    uint32_t address = 0;
    if (!select_page_at(ctx, r, true, "Function Table definition error; missing or invalid uword address",
                        address))
        return 1;
    // The name alone decides a duplicate: the same table at another address is refused too.
    if (ctx.image().page()->add_func_table({name, static_cast<uint16_t>(address)}) == duplicate) {
        LINE_ERROR(ctx, "Duplicate Function Table definitions");
        return 1;
    }
    return 0;
}

int directive_import_var(Line_context& ctx, std::string_view text)
{
    Word_reader r(text);
    std::string name = str(r.next());
    if (name.empty()) {
        LINE_ERROR(ctx, "Import variable definition error");
        return 1;
    }
    if (!select_page(ctx, r))
        return 1;
    Link_page& p = *ctx.image().page();
    // References go into the page as they are read, so those ahead of a duplicate stay there, but
    // the result still marks the line as an error.
    bool ok = parse_references(ctx, r.remaining(), [&](uint32_t address, const Sub_fields& f) {
        if (p.add_import({name, address, f}) == duplicate) {
            LINE_ERROR(ctx, "Duplicate Import definition for micro code address %u", address);
            return false;
        }
        return true;
    });
    return ok ? 0 : 1;
}

int directive_export_func(Line_context& ctx, std::string_view text)
{
    // Expects kind, threads, label, input length, output length, page and address: "oneway 02
    // rx_poll 1 0 common_code 300" yields kind 1, thread mask 5, lengths 1 and 0, and address 300.
    Word_reader r(text);
    std::string_view kind_word = r.next();
    uint8_t kind = kind_word == "oneway" ? 1 : kind_word == "twoway" ? 2 : 0;
    if (kind == 0) {
        LINE_ERROR(ctx, "Export function definition error; missing or invalid function type");
        return 1;
    }
    std::string_view ids = r.next();
    if (ids.empty()) {
        LINE_ERROR(ctx, "Export function definition error; missing or invalid thread IDs");
        return 1;
    }
    uint16_t threads = 0;
    if (!parse_thread_ids(ctx, ids, threads))
        return 1;
    std::string label = str(r.next());
    if (label.empty()) {
        LINE_ERROR(ctx, "Export function definition error");
        return 1;
    }
    uint32_t in_length = 0, out_length = 0;
    if (!parse_number(r.next(), in_length)) {
        LINE_ERROR(ctx, "Export function definition error; input argument length missing");
        return 1;
    }
    if (!parse_number(r.next(), out_length)) {
        LINE_ERROR(ctx, "Export function definition error; output argument length missing");
        return 1;
    }
    if (in_length > 3 || out_length > 3) {
        LINE_ERROR(ctx, "Export function definition error; argument length must between 0 & 3");
        return 1;
    }
    uint32_t address = 0;
    if (!select_page_at(ctx, r, false, "Export function definition error; missing or invalid uword address",
                        address))
        return 1;
    // The braces fill Export_func by position, so this order has to follow the struct's. The casts
    // lose nothing: the address is below 2048 and the lengths are at most 3.
    Export_func f{label, static_cast<uint16_t>(address),   static_cast<uint8_t>(threads),
                  kind,  static_cast<uint16_t>(in_length), static_cast<uint16_t>(out_length)};
    if (ctx.image().page()->add_export(std::move(f)) == duplicate) {
        LINE_ERROR(ctx, "Duplicate Export Func definition");
        return 1;
    }
    return 0;
}

int directive_cpu_version(Line_context& ctx, std::string_view text)
{
    Word_reader r(text);
    uint32_t type = 0;
    if (!parse_number(r.next(), type)) {
        LINE_ERROR(ctx, "CPU type; missing or invalid CPU name");
        return 1;
    }
    Link_image& image = ctx.image();
    image.cpu_type = type;
    // Revisions are unsigned 16-bit in the object; a larger one would wrap.
    auto read_revision = [&](uint16_t& field) -> int {
        // Gives 1 for a stored revision, 0 for a word that is not a number, which leaves the field
        // as it was, and -1 after an error.
        std::string_view word = r.next();
        uint32_t v = 0;
        if (!parse_number(word, v))
            return 0;
        if (v > 0xFFFF) {
            LINE_ERROR(ctx, "CPU revision out of range, '%s'", str(word).c_str());
            return -1;
        }
        field = static_cast<uint16_t>(v);
        return 1;
    };
    int got = read_revision(image.min_revision);
    if (got < 0)
        return 1;
    // The maximum is read only after a minimum. With one revision given it keeps its value, 0xFFFF
    // unless an earlier line set it.
    if (got > 0 && read_revision(image.max_revision) < 0)
        return 1;
    return 0;
}

// A microengine's own copy of a local variable is named "engine!name".
std::string local_name(int engine, const std::string& name)
{
    // declare_memory files variables under this text, and .%uc_var and .%init look them up by it,
    // so all three have to go on sharing it. Engine 2 and "buf" give "2!buf".
    return format_text("%d!%s", engine, name.c_str());
}

bool engine_used(Line_context& ctx, int engine)
{
    // The shift binds tighter than &: mask 0x05 selects engines 0 and 2.
    return ctx.image().engine_mask >> engine & 1;
}

// An unknown word leaves region as it was, and declare_memory passes an uninitialized one, so the
// result must be tested before region is used.
bool parse_region(std::string_view word, Region& region)
{
    if (word == "sram")
        region = region_sram;
    else if (word == "sdram")
        region = region_sdram;
    else if (word == "scratch")
        region = region_scratch;
    else
        return false;
    return true;
}

// Expects name, region and size in bytes: "buf sram 16" takes 4 words, once for a global, or once
// for each microengine in the listing's mask for a local.
int declare_memory(Line_context& ctx, std::string_view text, bool global)
{
    Word_reader r(text);
    std::string name = str(r.next());
    std::string_view region_word = r.next();
    uint32_t size = 0;
    if (!parse_number(r.next(), size)) {
        LINE_ERROR(ctx, "Memory region size missing or invalid");
        return 1;
    }
    // A size of 0 declares nothing and is no error. It is tested before the region, so the region
    // word goes unchecked then.
    if (size == 0)
        return 0;
    Region region;
    if (!parse_region(region_word, region)) {
        LINE_ERROR(ctx, "Memory region invalid, '%s'", str(region_word).c_str());
        return 1;
    }
    // The limit is in whole words: 131071 bytes still count as 32767 words, 131072 are refused.
    if (size / 4 > max_variable_words) {
        LINE_ERROR(ctx, "Variable '%s' is larger than %u words", name.c_str(), max_variable_words);
        return 1;
    }
    Variables& vars = ctx.linker.variables;
    auto allocate = [&](const std::string& qualified, int scope) {
        // allocate() reports a full region itself, so only a name already taken needs a message
        // here.
        Variables::Alloc_result res = vars.allocate(qualified, scope, region, size);
        if (res == Variables::alloc_exists)
            LINE_ERROR(ctx, "Redeclaration of '%s'", qualified.c_str());
        return res == Variables::alloc_ok;
    };
    if (global)
        return allocate(name, 0) ? 0 : 1;
    // Stops at the first copy that fails; copies made for lower-numbered engines stay allocated.
    for (int n = 0; n < 6; ++n) {
        if (!engine_used(ctx, n))
            continue;
        if (!allocate(local_name(n, name), 1))
            return 1;
    }
    return 0;
}

int directive_global_mem(Line_context& ctx, std::string_view text)
{
    return declare_memory(ctx, text, true);
}

int directive_local_mem(Line_context& ctx, std::string_view text)
{
    return declare_memory(ctx, text, false);
}

Link_variable* find_global(Variables& vars, const std::string& name)
{
    // The scope test keeps a per-engine copy from passing for a global when a listing spells out a
    // name such as "2!buf".
    Link_variable* v = vars.find(name);
    return v && v->scope == 0 ? v : nullptr;
}

// Expects a variable with an optional offset, a page and references, as in "buf+8 common_code 12
// <15:0:0>". The value is computed while the line is read, so the variable must be declared on an
// earlier line or, for a global, possibly in an earlier listing.
int directive_uc_var(Line_context& ctx, std::string_view text)
{
    Word_reader r(text);
    std::string name;
    uint32_t offset = 0;
    if (parse_var_item(ctx, r, name, offset) != item_ok)
        return 1;
    if (!select_page(ctx, r))
        return 1;
    Link_page& p = *ctx.image().page();
    Variables& vars = ctx.linker.variables;
    auto file_fixup = [&](Fixup_ref f) {
        if (p.add_fixup(f) == duplicate) {
            LINE_ERROR(ctx, "Redefinition of '%s' for micro code address %u", f.plain_name.c_str(),
                       f.address);
            return false;
        }
        return true;
    };
    bool ok = parse_references(ctx, r.remaining(), [&](uint32_t address, const Sub_fields& fields) {
        // A global takes precedence over local copies of the same name. The lookup runs for each
        // reference, so a line without references looks nothing up.
        if (Link_variable* g = find_global(vars, name))
            return file_fixup({name, name, 0, Variables::reference_value(*g, offset), address, fields});
        // Files one fixup per used engine, all at the same address. Their qualified names differ
        // ("0!buf", "2!buf"), so they do not count as duplicates of each other.
        for (int n = 0; n < 6; ++n) {
            if (!engine_used(ctx, n))
                continue;
            Link_variable* v = vars.find(local_name(n, name));
            if (!v) {
                LINE_ERROR(ctx, "Undefined variable '%s' in uEngine %d", name.c_str(), n);
                return false;
            }
            if (!file_fixup({v->name, name, 1, Variables::reference_value(*v, offset), address, fields}))
                return false;
        }
        return true;
    });
    return ok ? 0 : 1;
}

int directive_init(Line_context& ctx, std::string_view text)
{
    constexpr std::string_view separators = " \t\n,";
    Word_reader r(text);
    std::string name;
    uint32_t offset = 0;
    if (parse_var_item(ctx, r, name, offset, separators) != item_ok)
        return 1;
    Variables& vars = ctx.linker.variables;
    struct Target {
        int engine;  // -1 for the global variable
        Link_variable* var;
    };
    // A global has a single target, a local one per used engine, and each value goes to all of
    // them. The pointers hold because nothing in this handler adds or removes variables.
    std::vector<Target> targets;
    if (Link_variable* g = find_global(vars, name)) {
        targets.push_back({-1, g});
    } else {
        for (int n = 0; n < 6; ++n) {
            if (!engine_used(ctx, n))
                continue;
            Link_variable* v = vars.find(local_name(n, name));
            if (!v) {
                LINE_ERROR(ctx, "Undeclared variable %s", name.c_str());
                return 1;
            }
            targets.push_back({n, v});
        }
    }
    // The byte offset becomes a word index, rounded down. With "buf+4 7, 9" the index starts at 1,
    // and words 1 and 2 become 7 and 9.
    uint32_t index = offset / 4;
    auto assign = [&](Target& t, uint32_t value) {
        if (!vars.set_word(*t.var, index, value)) {
            report_error(nullptr, 0, "Assignment is out of bound of variable %s\n", t.var->name.c_str());
            return false;
        }
        return true;
    };
    // The increment also runs on continue, so each value moves on by one word whichever way it was
    // written. Words stored ahead of an error keep their new values.
    for (;; ++index) {
        std::string_view rest = r.rest(separators);
        if (rest.empty())
            return 0;
        if (starts_with_digit(rest)) {
            std::string_view word = r.next(separators);
            uint32_t value = 0;
            if (!parse_number(word, value)) {
                LINE_ERROR(ctx, "Missing or invalid value, '%s'", str(word).c_str());
                return 1;
            }
            for (Target& t : targets)
                if (!assign(t, value))
                    return 1;
            continue;
        }
        std::string value_name;
        uint32_t value_offset = 0;
        if (parse_var_item(ctx, r, value_name, value_offset, separators) != item_ok)
            return 1;
        if (Link_variable* g = find_global(vars, value_name)) {
            // A name used as a value stores the variable's reference address, in the units of its
            // region, not its contents.
            uint32_t value = Variables::reference_value(*g, value_offset);
            for (Target& t : targets)
                if (!assign(t, value))
                    return 1;
            continue;
        }
        // Each microengine's copy points at that microengine's own variable;
        // a global target has no microengine to choose one.
        for (Target& t : targets) {
            Link_variable* v = t.engine < 0 ? nullptr : vars.find(local_name(t.engine, value_name));
            if (!v) {
                LINE_ERROR(ctx, "Undeclared variable %s", value_name.c_str());
                return 1;
            }
            if (!assign(t, Variables::reference_value(*v, value_offset)))
                return 1;
        }
    }
}

// ".N word page": one microword of the page.
int parse_uword_line(Line_context& ctx, std::string_view text)
{
    // Skips the leading "."; parse_list_directive has checked that a digit follows. ".12 E00C0004
    // common_code" stores that word at address 12.
    Word_reader r(text.substr(1));
    std::string_view address_word = r.next();
    uint32_t address = 0;
    if (!parse_decimal(address_word, address)) {
        LINE_ERROR(ctx, "Microword definition error; missing or invalid uword address");
        return 1;
    }
    // Set even when the rest of the line is refused. A .%line that follows takes it as the address
    // of its record.
    ctx.list.last_uword_address = static_cast<uint16_t>(address);
    if (address >= ustore_words) {
        LINE_ERROR(ctx, "Microword definition error; uword address %u is outside 0..%d", address,
                   ustore_words - 1);
        return 1;
    }
    uint32_t word = 0;
    if (!parse_hex_word(r.next(), word)) {
        LINE_ERROR(ctx, "Microword definition error; missing or invalid microword");
        return 1;
    }
    std::string page = str(r.next());
    if (page.empty()) {
        LINE_ERROR(ctx, "Microword definition error; missing page identifier");
        return 1;
    }
    if (ctx.image().get_page(page) < 0)
        return 1;
    // The range was tested above, so set_uword cannot refuse the address, and get_page has made
    // sure that the page exists.
    ctx.image().page()->set_uword(address, word);
    return 0;
}

// The prefix is cut off before handle is called, so a handler sees just the operands. It returns 0
// for a handled line and 1 for an error.
struct Directive {
    std::string_view prefix;
    int (*handle)(Line_context&, std::string_view);
};

// Matched in this order, each over its own length.
constexpr Directive directives[] = {
    {".entry", directive_entry},
    {".thread_type", directive_thread_type},
    {".image_name", directive_image_name},
    {".%func_table", directive_func_table},
    {".%import_var", directive_import_var},
    {".%export_func", directive_export_func},
    {".cpu_version", directive_cpu_version},
    {".%global_mem", directive_global_mem},
    {".%local_mem", directive_local_mem},
    {".%uc_var", directive_uc_var},
    {".%init", directive_init},
};

uint16_t register_class(std::string_view word, bool& known)
{
    // The position in this list is the class number stored in the debug records: "gpr_a_abs" is 2
    // and "sdram_abs" is 7. Reordering the names would change the output.
    static constexpr std::string_view classes[] = {"gpr_a_rel", "gpr_b_rel", "gpr_a_abs", "gpr_b_abs",
                                                   "sram_rel",  "sdram_rel", "sram_abs",  "sdram_abs"};
    for (uint16_t i = 0; i < 8; ++i) {
        if (classes[i] == word) {
            known = true;
            return i;
        }
    }
    // 0 is also the number of "gpr_a_rel", so the caller has to look at known.
    known = false;
    return 0;
}

}  // namespace

int parse_list_directive(Linker& linker, List_file& list, std::string_view text)
{
    Line_context ctx{linker, list};
    // A prefix matches without a blank after it, and the first match decides. At present none of
    // them begins another; a longer one added later would have to stand before the shorter one
    // that begins it.
    for (const Directive& d : directives) {
        if (text.substr(0, d.prefix.size()) == d.prefix)
            return d.handle(ctx, text.substr(d.prefix.size()));
    }
    // Other text, such as ".%line", yields 3 and is left to parse_list_definition. The cast keeps
    // isdigit defined for bytes above 127.
    if (text.size() >= 2 && text[0] == '.' && std::isdigit(static_cast<unsigned char>(text[1])))
        return parse_uword_line(ctx, text);
    return 3;
}

int parse_list_definition(List_file& list, std::string_view raw)
{
    if (!list.debug)
        return 0;
    Debug_info& dbg = *list.debug;
    const char* file = list.path.c_str();
    int line = list.line_count;
    // raw keeps its leading blanks because source text is stored with them; the record markers are
    // looked for in text, which has them removed.
    size_t first = raw.find_first_not_of(" \t");
    std::string_view text = first == std::string_view::npos ? std::string_view{} : raw.substr(first);

    if (!text.empty() && text[0] == '*') {
        // "*r1 gpr_b_rel 1F" files class 1 and value 31, since the address is read as hexadecimal.
        Word_reader r(text.substr(1));
        std::string_view name = r.next(" \t");
        if (name.empty()) {
            report_error(file, line, "Register definition error; missing name");
            return 1;
        }
        std::string_view cls = r.next(" \t");
        if (cls.empty()) {
            report_error(file, line, "Register definition error; missing type");
            return 1;
        }
        // The line is accepted but files no record.
        if (cls == "no_destination")
            return 0;
        bool known = false;
        uint16_t reg_class = register_class(cls, known);
        if (!known) {
            report_error(file, line, "Register definition error; invalid type %s", str(cls).c_str());
            return 1;
        }
        bool saturated = false;
        int32_t value = read_signed(r.remaining(), 16, saturated);
        if (saturated) {
            report_error(file, line, "Register definition error; missing address");
            return 1;
        }
        dbg.add_register(str(name), reg_class, static_cast<uint32_t>(value));
        return 0;
    }
    if (!text.empty() && text[0] == ':') {
        // A label's address is decimal, unlike a register's: ":loop 25" gives 25.
        Word_reader r(text.substr(1));
        std::string_view name = r.next(" \t");
        if (name.empty()) {
            report_error(file, line, "Label definition error; missing name");
            return 1;
        }
        bool saturated = false;
        int32_t address = read_signed(r.remaining(), 10, saturated);
        if (saturated) {
            report_error(file, line, "Label definition error; missing address");
            return 1;
        }
        dbg.add_label(str(name), static_cast<uint16_t>(address));
        return 0;
    }
    constexpr std::string_view line_prefix = ".%line";
    if (text.substr(0, line_prefix.size()) == line_prefix) {
        // Flushed before parsing, so that a bad .%line still closes the line before it; the text
        // that follows is then dropped instead of being added to that earlier line.
        dbg.flush_source_line();
        bool saturated = false;
        std::string_view rest;
        int32_t number = read_signed(text.substr(line_prefix.size()), 0, saturated, &rest);
        if (saturated) {
            report_error(file, line, "Source Line definition error; invalid line number");
            return 1;
        }
        size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            report_error(file, line, "Source Line definition error; missing filename");
            return 1;
        }
        rest.remove_prefix(start);
        // The name is the text between the first two double quotes of its
        // word, so that it may hold blanks.
        std::string_view name;
        size_t word_end = rest.find_first_of(" \t");
        size_t quote = rest.find('"');
        // A quote counts only inside the first word. In "my file.c" 1, quotes included, the quote
        // is at 0 and word_end at 3, so the name is my file.c and the 1 is left for the
        // breakpoint. An unclosed quote takes all the remaining text as the name.
        if (quote != std::string_view::npos && quote < word_end) {
            size_t close = rest.find('"', quote + 1);
            name = rest.substr(quote + 1, close == std::string_view::npos ? close : close - quote - 1);
            rest = close == std::string_view::npos ? std::string_view{} : rest.substr(close + 1);
        } else {
            name = rest.substr(0, word_end);
            rest = word_end == std::string_view::npos ? std::string_view{} : rest.substr(word_end);
        }
        bool ignored = false;
        int32_t breakpoint = read_signed(rest, 10, ignored);
        // Line number 0 leaves nothing pending, so text that follows it is dropped.
        dbg.start_source_line(number, list.last_uword_address, str(name), static_cast<int16_t>(breakpoint));
        return 0;
    }
    if (dbg.line_pending()) {
        std::string_view body = raw;
        // One leading tab goes; any further indentation of the source is kept.
        if (!body.empty() && body[0] == '\t')
            body.remove_prefix(1);
        dbg.append_text(body);
    }
    return 0;
}

int read_list_file(Linker& linker, List_file& list)
{
    FILE* f = std::fopen(list.path.c_str(), "r");
    if (!f) {
        report_error(list.path.c_str(), 0, "Error opening file for reading");
        return 1;
    }
    list.image.engine_mask = list.engine_mask;
    std::string line;
    while (platform::read_line(f, line)) {
        ++list.line_count;
        size_t start = line.find_first_not_of(" \t");
        std::string_view text =
            start == std::string::npos ? std::string_view{} : std::string_view(line).substr(start);
        // Nothing after this mark is read, though the line itself is counted.
        if (text.substr(0, 10) == "+ucode_end")
            break;
        int result = parse_list_directive(linker, list, text);
        // A result of 3 means no directive, and with debug data wanted the unstripped line is then
        // tried as a definition or source text. Errors do not stop the loop, so one run reports
        // those of the whole listing.
        if (result == 1) {
            ++list.error_count;
        } else if (result == 3 && linker.debug) {
            if (parse_list_definition(list, line) == 1)
                ++list.error_count;
        }
    }
    // Without this test a listing cut short by a read error could pass as complete.
    if (std::ferror(f)) {
        report_error(list.path.c_str(), list.line_count, "Error reading file");
        ++list.error_count;
    }
    std::fclose(f);
    // The last source line has no successor to close it, so its record is filed here.
    if (list.debug)
        list.debug->flush_source_line();

    Link_image& image = list.image;
    if (!image.has_name) {
        // Without .image_name the image is named after its file, in lower case and up to the first
        // dot: RxMain.v2.list gives "rxmain".
        std::string_view base = base_name(list.path);
        image.name = to_lower(base.substr(0, base.find('.')));
        image.has_name = !image.name.empty();
    }
    // Done after the whole listing is read, so that a table may be defined after the exports that
    // belong to it.
    if (image.page())
        image.page()->associate_func_tables();
    report_info(nullptr, 0, "\nFile: %s , Lines: %d , Image Name: %s, Errors: %d\n", list.path.c_str(),
                list.line_count, image.has_name ? image.name.c_str() : "Unspecified", list.error_count);
    return list.error_count;
}

// Stops at the first failure. The listing being read is already in linker.listings by then, and
// the run's error count rises by one however many errors that listing had.
int link_listings(Linker& linker)
{
    if (linker.listing_names.empty()) {
        report_error(nullptr, 0, "Input file not specified");
        ++linker.error_count;
        return 1;
    }
    // engine_masks runs parallel to listing_names and needs an entry for each name.
    for (size_t i = 0; i < linker.listing_names.size(); ++i) {
        auto list =
            std::make_unique<List_file>(linker.listing_names[i], linker.engine_masks[i], linker.fill_word);
        if (linker.debug)
            list->debug = std::make_unique<Debug_info>(list->path);
        linker.listings.push_back(std::move(list));
        List_file& current = *linker.listings.back();
        if (read_list_file(linker, current) > 0) {
            ++linker.error_count;
            return 1;
        }
        // j is tested before it is decremented, so the body runs from i - 1 down to 0, and not at
        // all for the first listing.
        for (size_t j = i; j-- > 0;) {
            const List_file& earlier = *linker.listings[j];
            if (current.image.has_name && earlier.image.has_name &&
                current.image.name == earlier.image.name) {
                report_error(nullptr, 0, "Duplicate image name '%s' in files %s and %s\n",
                             current.image.name.c_str(), current.path.c_str(), earlier.path.c_str());
                ++linker.error_count;
                return 1;
            }
        }
    }
    uint16_t min_revision = 0, max_revision = 0xFFFF;
    for (const auto& list : linker.listings) {
        // Builds the overlap of the images' revision ranges: 2..5 and 4..9 give 4..5, while 1..2
        // and 4..9 give 4..2, a crossed range that the test below takes as no common revision.
        min_revision = std::max(min_revision, list->image.min_revision);
        max_revision = std::min(max_revision, list->image.max_revision);
    }
    linker.min_revision = min_revision;
    linker.max_revision = max_revision;
    if (max_revision < min_revision) {
        // Without -i this ends the link, so it is an error: a caller that
        // counts errors must not take the run for a success.
        if (!linker.ignore_cpu_versions) {
            report_error(nullptr, 0, "The required CPU types/versions are incompatible.\n");
            ++linker.error_count;
            return 1;
        }
        report_warning(nullptr, 0, "The required CPU types/versions are incompatible.\n");
    }
    return 0;
}

}  // namespace mclink
