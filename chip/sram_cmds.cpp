// The SRAM controller's console commands sr_issue and sram_config: what
// the unit offers the console, registered by the chip's top level.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "chip/chip_model.h"
#include "chip/refs/ref_packet.h"
#include "chip/sram/sram_ctl.h"
#include "chip/unit_console.h"
#include "console/console.h"
#include "console/script/script_expr.h"
#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"

namespace {

// The parse tree's non-empty leaves of interest, in order: numbers and
// words.
void collect(Ast_node* n, std::vector<Ast_node*>& numbers, std::vector<std::string>& words)
{
    // An empty or missing subtree adds nothing, which also lets callers pass a null tree.
    if (!n || n->empty)
        return;
    // A number node is stored whole and its children are not visited, so its digits cannot turn up
    // in words as well.
    if (n->code() == SC_NUMBER) {
        numbers.push_back(n);
        return;
    }
    // A leaf that is not a number becomes a word once the blanks on both sides are cut; a leaf
    // holding only blanks is dropped.
    if (n->child_count == 0) {
        std::string t = ast_text(n);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())))
            t.erase(0, 1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())))
            t.pop_back();
        if (!t.empty())
            words.push_back(t);
        return;
    }
    // Children are visited left to right, so both lists keep the order of the command line, which
    // the handlers use to tell the arguments apart.
    for (int i = 0; i < n->child_count; ++i)
        collect(n->child(i), numbers, words);
}

std::string lower(std::string t)
{
    // The cast to unsigned char keeps tolower defined for characters with a negative char value.
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

// Returns 1 once a reference is in the order queue and 0 after any refusal. All checks come before
// the packet is built, so a refused command leaves the queue as it was.
int sr_issue_cmd(Ast_node* tree)
{
    std::vector<Ast_node*> numbers;
    std::vector<std::string> words;
    collect(tree, numbers, words);
    // The words: the command name, the microengine and the command word.
    std::string fbox_text, cmd_text;
    for (const std::string& w : words) {
        const std::string l = lower(w);
        if (l == "sr_issue")
            continue;
        // The first word from f0 to f5 picks the microengine and the first other word is the
        // command; later words are ignored. With "f1 f2 rd", f2 is taken as the command and
        // refused further down.
        if (fbox_text.empty() && l.size() == 2 && l[0] == 'f' && l[1] >= '0' && l[1] <= '5')
            fbox_text = l;
        else if (cmd_text.empty())
            cmd_text = l;
    }
    if (numbers.size() < 3 || fbox_text.empty() || cmd_text.empty()) {
        sim_error("Incorrect number of arguments specified.\n");
        return 0;
    }
    // The numbers count by position: reference count, transfer register, then address. A fourth
    // one is evaluated but its value is dropped.
    const int count = get_num(numbers[0]);
    const int second = get_num(numbers[1]);
    const int address = get_num(numbers[2]);
    if (numbers.size() > 3)
        (void)get_num(numbers[3]);
    Sram_ctl* unit = sram_ctl_of_chip("");
    if (!unit) {
        sim_error("Unable to find default chip inst.\n");
        return 0;
    }
    Sram_ctl& u = *unit;
    if (u.order_queue->full()) {
        sim_error("%s is currently full...cmd aborted.\n", u.order_queue->name());
        return 0;
    }
    static const struct {
        const char* word;
        uint32_t code;
    } cmds[] = {
        {"rd", SRAM_READ},     {"rd_lk", SRAM_READ_LOCK}, {"wr", SRAM_WRITE}, {"wr_unlk", SRAM_WRITE_UNLOCK},
        {"unlk", SRAM_UNLOCK}, {"push", SRAM_PUSH},       {"pop", SRAM_POP},  {"bit_wr", SRAM_BIT_WR}};
    // Stays -1 when no table word matches exactly, which is how an unknown command is told from a
    // valid code.
    int code = -1;
    for (const auto& c : cmds)
        if (cmd_text == c.word)
            code = static_cast<int>(c.code);
    if (code < 0) {
        sim_error("Invalid sram cmd issued.\n");
        return 0;
    }
    if (count < 1 || count > 8) {
        sim_error("ref cnt must be >=1 and <= 8.\n");
        return 0;
    }
    // Fields wider than their place are refused rather than cut.
    if (address < 0 || address > 0x7FFFFF) {
        sim_error("SRAM address 0x%X does not fit the 23-bit address field; sram ref not "
                  "issued.\n",
                  static_cast<unsigned>(address));
        return 0;
    }
    if (second < 0 || second > 31) {
        sim_error("Transfer register %d does not fit the 5-bit transfer register field; sram ref "
                  "not issued.\n",
                  second);
        return 0;
    }
    Data p(REF_PACKET_BITS);
    ref_clear(p);
    ref_set(p, ref::ADDR_LOW, static_cast<uint32_t>(address));
    ref_set(p, ref::CMD, static_cast<uint32_t>(code));
    ref_set(p, ref::FBOX_ADDR, static_cast<uint32_t>(fbox_text[1] - '0'));
    // The field holds the count less one, so the accepted range 1 to 8 is stored as 0 to 7.
    ref_set(p, ref::XFER_CNT, static_cast<uint32_t>(count - 1));
    ref_set(p, ref::XFER_ADDR, static_cast<uint32_t>(second));
    ref_set(p, ref::TAG_INDEX, 0xFFFFFFFF);
    u.order_queue->push(p);
    u.idle_halves = 0;
    sim_print("sram ref issued.\n");
    return 1;
}

// Returns 1 even when the chip is not found; that failure shows only in the message.
int sram_config_cmd(Ast_node* tree)
{
    std::vector<Ast_node*> numbers;
    std::vector<std::string> words;
    collect(tree, numbers, words);
    // The parameters come as "/name=" followed by a hexadecimal value; a
    // last plain word names the chip.
    struct Param {
        std::string name;
        uint32_t value;
    };
    std::vector<Param> params;
    std::string chip_name;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string l = lower(words[i]);
        if (l == "sram_config")
            continue;
        // "/sram_csr=" followed by "1F" gives the name sram_csr and the value 31: the substring
        // drops the slash and the equals sign. Stepping i past the value keeps it from being read
        // as the chip name below.
        if (!l.empty() && l[0] == '/' && l.back() == '=' && i + 1 < words.size()) {
            params.push_back({l.substr(1, l.size() - 2),
                              static_cast<uint32_t>(std::strtoul(words[i + 1].c_str(), nullptr, 16))});
            ++i;
        } else if (!l.empty() && l[0] != '/') {
            // The chip name is taken from words[i] and not from the lowered copy, so its case is
            // kept. If several plain words are given, the last one wins.
            chip_name = words[i];
        }
    }
    Sram_ctl* unit = sram_ctl_of_chip(chip_name.c_str());
    if (!unit) {
        sim_error("Invalid chip name specified:  \"%s\"\n", chip_name.c_str());
        return 1;
    }
    Sram_ctl& u = *unit;
    // Parameters are applied in the order given, so a repeated name ends with its last value. Each
    // one goes both to the stored reset value and to the register access.
    for (const Param& p : params) {
        uint32_t address = 0;
        uint32_t* keep = nullptr;
        if (p.name == "sram_slowport_config") {
            address = 0x38000028;
            keep = &u.art.sram_slowport_config_reset_val;
        } else if (p.name == "sram_boot_config") {
            address = 0x38000024;
            keep = &u.art.sram_boot_config_reset_val;
        } else if (p.name == "sram_csr") {
            address = 0x38000000;
            keep = &u.art.sram_csr_reset_val;
        } else if (p.name == "sram_slow_config") {
            address = 0x38000020;
            keep = &u.art.sram_slow_config_reset_val;
        } else {
            // An unknown parameter name is passed over without a message, and the rest still
            // apply.
            continue;
        }
        *keep = p.value;
        sram_csr_amba_access(u, address, 1, p.value);
    }
    u.idle_halves = 0;
    print_sram_config(u);
    return 1;
}

}  // namespace

void install_sram_commands()
{
    set_console_handler("sr_issue", sr_issue_cmd);
    set_console_handler("sram_config", sram_config_cmd);
}
