// The SDRAM console commands: sdram_config, sd_issue, bank_analysis and
// sdram_min_timing.
#include <cctype>
#include <string>
#include <vector>

#include "chip/chip_model.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "chip/unit_console.h"
#include "console/console.h"
#include "console/script/script_expr.h"
#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"

namespace {

// The non-blank leaf texts and number nodes of a command, in order.
void operands(Ast_node* n, std::vector<std::string>& words, std::vector<Ast_node*>& numbers,
              bool keep_numbers = true)
{
    if (!n || n->empty)
        return;
    // Number nodes are kept whole for get_num to evaluate later. With keep_numbers false they fall
    // through and their leaves are gathered as text like the rest.
    if (keep_numbers && n->code() == SC_NUMBER) {
        numbers.push_back(n);
        return;
    }
    if (n->child_count == 0) {
        std::string t = ast_text(n);
        size_t a = 0, b = t.size();
        while (a < b && std::isspace(static_cast<unsigned char>(t[a])))
            ++a;
        while (b > a && std::isspace(static_cast<unsigned char>(t[b - 1])))
            --b;
        if (b > a)
            words.push_back(t.substr(a, b - a));
        return;
    }
    for (int i = 0; i < n->child_count; ++i)
        operands(n->child(i), words, numbers, keep_numbers);
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Makes its checks before it wakes the controller or touches the queue, so a refused command
// returns 0 and changes nothing there. On success one packet goes onto order_queue and the result
// is 1.
int sd_issue_cmd(Ast_node* tree)
{
    std::vector<std::string> words;
    std::vector<Ast_node*> numbers;
    // Words and numbers land in separate lists, so a position counts only within its own kind: the
    // words are the fbox and the command, the numbers are the reference count, the transfer
    // register and the address.
    for (int i = 0; tree && i < tree->child_count; ++i)
        operands(tree->child(i), words, numbers);
    // The command word itself may come first.
    if (!words.empty() && lower(words.front()) == "sd_issue")
        words.erase(words.begin());
    if (words.size() < 2 || numbers.size() < 3) {
        sim_error("Incorrect number of arguments specified.\n");
        return 0;
    }
    // The second character supplies the number, so "f3" gives '3' - '0' = 3. A word of another
    // length gives -1, which goes into the packet as 0.
    const int fbox = words[0].size() == 2 ? words[0][1] - '0' : -1;
    const int count = get_num(numbers[0]);
    const int second = get_num(numbers[1]);
    const int address = get_num(numbers[2]);
    Sdram_ctl* unit = sdram_ctl_of_chip("");
    if (!unit) {
        sim_error("Unable to find default chip inst.\n");
        return 0;
    }
    Sdram_ctl& u = *unit;
    if (u.order_queue->full()) {
        sim_error("%s is currently full...cmd aborted.\n", u.order_queue->name());
        return 0;
    }
    const std::string cmd_word = lower(words[1]);
    int cmd = -1;
    if (cmd_word == "rd")
        cmd = 0;
    else if (cmd_word == "wr")
        cmd = 1;
    else if (cmd_word == "rd_tfifo")
        cmd = 2;
    else if (cmd_word == "wr_rfifo")
        cmd = 3;
    if (cmd < 0) {
        sim_error("Invalid sdram cmd issued.\n");
        return 0;
    }
    // XFER_CNT stores the count less one, so 1 to 8 becomes 0 to 7.
    if (count < 1 || count > 8) {
        sim_error("ref cnt must be >=1 and <= 8.\n");
        return 0;
    }
    // Every field where the packet layout has it; a value wider than its
    // field is refused rather than cut.
    if (second < 0 || second > 31) {
        sim_error("sd_issue: transfer register %d does not fit its 5-bit field (0 to 31).\n", second);
        return 0;
    }
    if (address < 0 || address > 0x1FFFFFF) {
        sim_error("sd_issue: address 0x%X does not fit the 25-bit quadword address.\n",
                  static_cast<unsigned>(address));
        return 0;
    }
    Data p(REF_PACKET_BITS);
    set_sdram_ref_addr(p, static_cast<uint32_t>(address));
    ref_set(p, ref::CMD, static_cast<uint32_t>(cmd));
    ref_set(p, ref::FBOX_ADDR, static_cast<uint32_t>(fbox < 0 ? 0 : fbox));
    ref_set(p, ref::XFER_CNT, static_cast<uint32_t>(count - 1));
    ref_set(p, ref::XFER_ADDR, static_cast<uint32_t>(second));
    // All eight bytes, as the microengines issue it: a zero mask would turn
    // a write into a read-modify-write that writes nothing.
    if (cmd < 2)
        ref_set(p, ref::BYTE_MASK, 0xFF);
    // No meta tag: index 0 could name a live tag of a real reference.
    ref_set(p, ref::TAG_INDEX, 0xFFFFFFFFu);
    // A resting controller does not look at its queues.
    sdram_wake(u);
    u.order_queue->push(p);
    sim_print("SDRAM ref issued.\n");
    return 1;
}

// Parses all the words first, then finds the chip, then applies the parameters, so a wrong chip
// name changes no register. With no parameters it still wakes the controller and prints the
// configuration. It returns 1 even when the chip is not found.
int sdram_config_cmd(Ast_node* tree)
{
    std::vector<std::string> words;
    std::vector<Ast_node*> numbers;
    for (int i = 0; tree && i < tree->child_count; ++i)
        operands(tree->child(i), words, numbers, false);
    // Parameters start with "/"; a last plain word names the chip.
    std::vector<std::pair<std::string, uint32_t>> params;
    std::string chip_name;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string w = lower(words[i]);
        if (w == "sdram_config")
            continue;
        // For "/sdram_csr=1f" eq is 10, so the name is the nine characters from index 1 and the
        // value is "1f".
        const size_t eq = w.find('=');
        if (!w.empty() && w[0] == '/' && eq != std::string::npos) {
            std::string value = w.substr(eq + 1);
            // With nothing after the "=", the value is the next word; advancing i keeps that word
            // from being taken for the chip name.
            if (value.empty() && i + 1 < words.size())
                value = words[++i];
            // Values are read as hexadecimal, with or without 0x; text with no leading hex number
            // gives 0.
            params.emplace_back(w.substr(1, eq - 1),
                                static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16)));
        } else {
            chip_name = words[i];
        }
    }
    Sdram_ctl* unit = sdram_ctl_of_chip(chip_name.c_str());
    if (!unit) {
        sim_error("Invalid chip name specified:  \"%s\"\n", chip_name.c_str());
        return 1;
    }
    Sdram_ctl& u = *unit;
    sdram_wake(u);
    // Applied in the order typed, so a repeated register ends with its last value. A name outside
    // these four is passed over without a message.
    for (const auto& [name, v] : params) {
        if (name == "sdram_csr") {
            u.csr._R_sdram_ctl = v & 0xFFFF;
            sdram_write_csr(u, v, 15);
        } else if (name == "sdram_memctl0") {
            u.art.code_gen_memctl0_val = v;
            u.csr._R_sdram_memctl0 = v;
            sdram_write_memctl0(u, v, 15);
        } else if (name == "sdram_memctl1") {
            u.art.code_gen_memctl1_val = v;
            u.csr._R_sdram_memctl1 = v;
            sdram_write_memctl1(u, v, 15);
        } else if (name == "sdram_meminit") {
            // No write function follows here, unlike for the other three registers: the value is
            // just stored.
            u.art.code_gen_meminit_val = v;
            u.csr._R_sdram_meminit = v;
        }
    }
    print_sdram_config(u);
    return 1;
}

// A controller whose analysis is already enabled has it printed; for the others init is tried, and
// the message appears only if it succeeds. One call can do both on different chips.
int bank_analysis_cmd(Ast_node*)
{
    for (Sdram_ctl* u = sdram_ctl_after(nullptr); u; u = sdram_ctl_after(u)) {
        Eval_mem& m = u->eval_mem;
        if (m.enabled) {
            m.print();
        } else if (m.init(22, 0)) {
            sim_print("SDRAM bank analysis for chip \"%s\" is enabled.\n", meta_tag_chip_name(*u->chip));
        }
    }
    return 1;
}

int sdram_min_timing_cmd(Ast_node*)
{
    for (Sdram_ctl* u = sdram_ctl_after(nullptr); u; u = sdram_ctl_after(u)) {
        int32_t t_rp = 0, t_rcd = 0, t_rrd = 0, t_rmin = 0;
        // A false result skips the chip, heading included, so no rows of zeros are printed for it.
        if (!sdram_pin_device_minimums(*u->chip, &t_rp, &t_rcd, &t_rrd, &t_rmin))
            continue;
        sim_print("SDRAM memory transactor minimum timing occurrances:\n");
        sim_print("\tT_rp:    %d occurrances\n", t_rp);
        sim_print("\tT_rcd:   %d occurrances\n", t_rcd);
        sim_print("\tT_rrd:   %d occurrances\n", t_rrd);
        sim_print("\tT_rmin:  %d occurrances\n", t_rmin);
    }
    return 1;
}

}  // namespace

// The handlers are local to this file, so the console can reach them only after this has
// registered them by name.
void install_sdram_commands()
{
    set_console_handler("sd_issue", sd_issue_cmd);
    set_console_handler("sdram_config", sdram_config_cmd);
    set_console_handler("bank_analysis", bank_analysis_cmd);
    set_console_handler("sdram_min_timing", sdram_min_timing_cmd);
}
