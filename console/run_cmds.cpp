// Run-control commands: go (cycles of a clock domain, or microinstructions
// of one thread), go_clk_domain, goto, ubreak, sim, sim_reset, debug, exit,
// return, and the halt report after every command.
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/console_cmds.h"
#include "console/run_target.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

std::vector<Run_chip*>& run_chips()
{
    static std::vector<Run_chip*>* chips = new std::vector<Run_chip*>;
    return *chips;
}

void (*run_board_reset)() = nullptr;

namespace {

Src_pos pos_of(const Ast_node* n)
{
    return n ? Src_pos{n->start, n->end} : Src_pos{};
}

bool present(const Ast_node* n)
{
    return n && !n->empty;
}

bool is_token(const Ast_node* n, const char* name)
{
    return present(n) && n->token && n->token->name == name;
}

bool contains_nocase(const std::string& text, const char* part)
{
    std::string t;
    for (char c : text)
        t += char(std::tolower(static_cast<unsigned char>(c)));
    return t.find(part) != std::string::npos;
}

// Saves sim.silent and sets it for one command; puts it back at the end.
class Silent_scope {
public:
    explicit Silent_scope(bool on) : on_(on && sched)
    {
        if (on_) {
            saved_ = sched->silent;
            sched->silent = 1;
        }
    }
    ~Silent_scope() { restore(); }
    void restore()
    {
        if (on_)
            sched->silent = saved_;
        on_ = false;
    }

private:
    bool on_;
    uint32_t saved_ = 0;
};

// The signed decimal number at the start of text (a sign, then digits;
// what follows them, such as an address's '#', is ignored). False when
// there are no digits or the number does not fit in 64 bits.
bool text_to_int64(const std::string& text, int64_t* out)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    uint64_t v = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        unsigned d = unsigned(text[i] - '0');
        if (v > (limit - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = negative ? int64_t(0 - v) : int64_t(v);
    return true;
}

// The int of a number node, or false when the text does not fit in 32
// bits (the command then refuses it rather than run with another value).
bool node_to_int(Ast_node* n, int* out)
{
    int64_t v = 0;
    if (!text_to_int64(ast_text(n), &v) || v < INT_MIN || v > INT_MAX)
        return false;
    *out = int(v);
    return true;
}

// A number as messages show it: its value when it fits, else its digits.
std::string shown_number(const std::string& text, int64_t v, bool fits)
{
    if (fits)
        return std::to_string(v);
    size_t end = text.find_first_not_of("+-0123456789");
    return text.substr(0, end);
}

const char* stage_name(bool p1)
{
    return p1 ? "P1" : "P3";
}

bool key_on_p1()
{
    return sched && sched->goto_and_ubreak_key_on_p1 != 0;
}

uint32_t* param_word(const char* name)
{
    State* s = dynamic_cast<State*>(find_name(name));
    return s && (s->type() == MODEL_ARTIFACT || s->type() == REGISTER || s->type() == SIGNAL) ? s->word_ptr()
                                                                                              : nullptr;
}

// Commands that move time refuse to before init: the refusal is said at
// once and leaves no stop code behind, which a command file would keep to
// its end and which would turn every later go into nothing.
bool refused_before_init()
{
    if (sched->model_initialized)
        return false;
    sim_print("Model not initialized for simulation.\n");
    return true;
}

void all_debug_dumps()
{
    for (Run_chip* c : run_chips()) {
        for (Run_fbox* f : c->fboxes())
            if (f->enabled() && f->debug())
                f->debug_dump();
        for (int u : {RUN_UNIT_SRAM, RUN_UNIT_SDRAM, RUN_UNIT_FBI}) {
            std::string prefix;
            bool enable = false;
            uint32_t debug = 0;
            if (c->unit(u, &prefix, &enable, &debug) && enable && debug)
                c->unit_debug_dump(u);
        }
    }
}

int go_thread(Ast_node* tree)
{
    Ast_node* fbox_node = tree->child(2);
    Ast_node* thread_node = tree->child(3);
    Ast_node* count_node = tree->child(4);
    std::string wanted = std::string(ast_text(fbox_node)) + ".";
    Run_fbox* fbox = nullptr;
    Run_chip* chip = nullptr;
    for (Run_chip* c : run_chips()) {
        for (Run_fbox* f : c->fboxes())
            if (wanted == f->prefix()) {
                fbox = f;
                chip = c;
                break;
            }
        if (fbox)
            break;
    }
    if (!fbox) {
        sim_error_at(pos_of(fbox_node), "Fbox name, \"%s\", not found.\n", wanted.c_str());
        return CMD_DONE;
    }
    int thread = ast_text(thread_node)[0] - '0';
    Silent_scope silent(present(tree->child(1)));
    int steps = 1;
    if (is_token(count_node, "inum") && !node_to_int(count_node, &steps)) {
        sim_error_at(pos_of(count_node), "Number of thread steps, %s, does not fit in 32 bits.\n",
                     ast_text(count_node));
    } else if (steps < 0) {
        sim_error_at(pos_of(thread_node), "Number of thread steps cannot be a negative value.\n");
    } else {
        bool p1 = key_on_p1();
        fbox->watch_stage(p1);
        while (steps > 0) {
            if (!sched || sched->halt != 0)
                break;
            sched->go(1, CLK_CORE);
            bool aborted = true;
            int ctx = -1, uaddr = 0;
            fbox->stage(&aborted, &ctx, &uaddr);
            if (!aborted && ctx == thread && --steps == 0)
                sim_print("Stopped at %s uword addr, %d%s, of %s%s in context %d.\n", stage_name(p1), uaddr,
                          fbox->label_list_text(uaddr).c_str(), chip->prefix(), fbox->name(), thread);
        }
    }
    if (present(tree->child(1))) {
        silent.restore();
        all_debug_dumps();
    }
    return CMD_DONE;
}

}  // namespace

int go_cmd(Ast_node* tree)
{
    if (!tree || !sched)
        return CMD_DONE;
    if (refused_before_init())
        return CMD_DONE;
    if (present(tree->child(2)) && tree->child_count >= 4)
        return go_thread(tree);
    int domain = sched->default_go_clk_domain;
    if (present(tree->child(0))) {
        std::string opt = ast_text(tree->child(0));
        domain = contains_nocase(opt, "/fbu") ? CLK_FBUS : contains_nocase(opt, "/p") ? CLK_PCI : CLK_CORE;
    }
    int count = 1;
    for (int i = 2; i < tree->child_count; ++i)
        if (is_token(tree->child(i), "inum") && !node_to_int(tree->child(i), &count)) {
            sim_error_at(pos_of(tree->child(i)), "Cycle count, %s, does not fit in 32 bits.\n",
                         ast_text(tree->child(i)));
            return CMD_DONE;
        }
    Silent_scope silent(present(tree->child(1)));
    sched->go(count, domain);
    return CMD_DONE;
}

int go_clk_domain_cmd(Ast_node* tree)
{
    if (!sched)
        return CMD_DONE;
    if (tree && present(tree->child(0))) {
        std::string opt = ast_text(tree->child(0));
        int d = contains_nocase(opt, "fbu") ? CLK_FBUS : contains_nocase(opt, "p") ? CLK_PCI : CLK_CORE;
        sched->default_go_clk_domain = d;
        if (sched->callbacks.default_go_clock_domain)
            sched->callbacks.default_go_clock_domain(d);
    }
    static const char* names[] = {"FBOX\n", "FBUS\n", "PCI\n"};
    int d = sched->default_go_clk_domain;
    sim_print("Current default clock domain for \"go\" command:  %s", names[d >= 0 && d < 3 ? d : 0]);
    return CMD_DONE;
}

int goto_cmd(Ast_node* tree)
{
    if (!tree || !sched)
        return CMD_DONE;
    if (refused_before_init())
        return CMD_DONE;
    Silent_scope silent(present(tree->child(0)));
    struct Target {
        Ast_node* node;
        bool label;
    };
    std::vector<Target> targets;
    Ast_node* cycle = nullptr;
    int max_cycles = -1;
    for (int i = 1; i < tree->child_count; ++i) {
        Ast_node* c = tree->child(i);
        if (!present(c))
            continue;
        if (is_token(c, "label_tok"))
            targets.push_back({c, true});
        else if (is_token(c, "inum")) {
            if (targets.empty()) {
                cycle = c;
            } else if (!node_to_int(c, &max_cycles)) {
                sim_error_at(pos_of(c), "Maximum cycle count, %s, does not fit in 32 bits.\n", ast_text(c));
                return CMD_DONE;
            }
        } else
            targets.push_back({c, false});
    }
    auto finish = [&]() {
        for (Run_chip* c : run_chips())
            for (Run_fbox* f : c->fboxes())
                if (f->has_store())
                    f->goto_clear_all();
        return CMD_DONE;
    };
    if (cycle) {
        // Time is 64-bit: any cycle whose time fits is a target; a negative
        // one lies in the past.
        int64_t n = 0;
        const int64_t period = sched->core_clk_period;
        if (!text_to_int64(ast_text(cycle), &n) ||
            (period != 0 && (n > INT64_MAX / period || n < INT64_MIN / period))) {
            sim_error_at(pos_of(cycle), "Core cycle, %s, lies beyond the range of simulated time.\n",
                         ast_text(cycle));
            return finish();
        }
        sched->sim(n * period, 0);
        return finish();
    }
    uint32_t fbox_masks = 0, ctx_masks = 0;
    for (Run_chip* c : run_chips()) {
        fbox_masks |= c->fbox_mask();
        for (Run_fbox* f : c->fboxes())
            ctx_masks |= c->ctx_mask() | f->ctx_mask();
    }
    if (fbox_masks == 0) {
        sim_error("No fboxes have been selected for application of \"goto\"; see \"help goto\".\n");
        return finish();
    }
    if (ctx_masks == 0) {
        sim_error("No fbox contexts have been selected for application of \"goto\"; see \"help goto\".\n");
        return finish();
    }
    auto selected = [](Run_chip* c, Run_fbox* f) { return (c->fbox_mask() >> f->number()) & 1; };
    std::string label;
    for (const Target& t : targets) {
        std::string text = ast_text(t.node);
        if (t.label) {
            bool found = false;
            for (Run_chip* c : run_chips())
                for (Run_fbox* f : c->fboxes()) {
                    if (!selected(c, f) || !f->has_store())
                        continue;
                    int a = f->find_label(text.c_str());
                    if (a < 0)
                        continue;
                    f->goto_set(a, c->ctx_mask() | f->ctx_mask());
                    found = true;
                }
            if (!found) {
                sim_error_at(pos_of(t.node), "Label, \"%s\", was not found in any enabled ustores.\n",
                             text.c_str());
                return finish();
            }
            label = text;
        } else {
            int64_t addr = -1;
            const bool fits = text_to_int64(text, &addr) && addr >= INT_MIN && addr <= INT_MAX;
            for (Run_chip* c : run_chips())
                for (Run_fbox* f : c->fboxes()) {
                    if (!selected(c, f))
                        continue;
                    if (!fits || !f->has_store() || addr < 0 || addr >= f->store_size()) {
                        sim_error_at(pos_of(t.node),
                                     "Specified uword address %s is not within legal bounds for "
                                     "Microengine %d.\n",
                                     shown_number(text, addr, fits).c_str(), f->number());
                        return finish();
                    }
                    f->goto_set(int(addr), c->ctx_mask() | f->ctx_mask());
                }
        }
    }
    bool p1 = key_on_p1();
    for (Run_chip* c : run_chips())
        for (Run_fbox* f : c->fboxes()) {
            int v = f->watch_stage(p1);
            if (v != 0 && v != 3) {
                sim_error("Insufficient verilog state related to transactor state to issue a verilog "
                          "driven goto command keying off %s state.\n",
                          stage_name(p1));
                return finish();
            }
        }
    int cycles = 0;
    bool matched = false;
    while (sched->halt == 0 && !matched && (max_cycles == -1 || cycles < max_cycles)) {
        sched->go(1, CLK_CORE);
        ++cycles;
        for (Run_chip* c : run_chips()) {
            for (Run_fbox* f : c->fboxes()) {
                bool aborted = true;
                int ctx = -1, uaddr = 0;
                f->stage(&aborted, &ctx, &uaddr);
                uint32_t mask = c->ctx_mask() | f->ctx_mask();
                if (aborted || !selected(c, f) || ctx < 0 || ctx > 31 || !((mask >> ctx) & 1) ||
                    !f->goto_holds(uaddr))
                    continue;
                matched = true;
                std::string labels = f->label_list_text(uaddr);
                if (max_cycles == -1)
                    sim_print("Stopped at %s uword addr, %d%s, of %s%s in context %d.\n", stage_name(p1),
                              uaddr, labels.c_str(), c->prefix(), f->name(), ctx);
                else
                    sim_print("Stopped at %s uword addr, %d%s, of %s%s in context %d (ran %d cycles)\n",
                              stage_name(p1), uaddr, labels.c_str(), c->prefix(), f->name(), ctx, cycles);
                break;
            }
            if (matched)
                break;
        }
    }
    if (max_cycles != -1 && cycles == max_cycles && !matched && sched->halt == 0) {
        if (!label.empty())
            sim_error("'goto' command stopped at specified max-cycle value of '%d' going to label '%s'\n",
                      max_cycles, label.c_str());
        else
            sim_error("'goto' command stopped at specified max-cycle value of '%d'\n", max_cycles);
    }
    return finish();
}

int ubreak_cmd(Ast_node* tree)
{
    if (!tree)
        return CMD_DONE;
    Ast_node* name_node = tree->child(0);
    std::string pattern = present(name_node) ? ast_text(name_node) : "*";
    Name_pattern pat(pattern.c_str());
    if (!pat.first()) {
        sim_error_at(pos_of(name_node ? name_node : tree), "\"%s\" not found.\n", pattern.c_str());
        return CMD_DONE;
    }
    std::vector<std::pair<Ast_node*, Ast_node*>> pairs;
    for (int i = 1; i + 1 < tree->child_count; i += 2)
        if (present(tree->child(i)))
            pairs.push_back({tree->child(i), tree->child(i + 1)});
    if (!pairs.empty()) {
        for (Name* n = pat.first(); n; n = pat.next(n)) {
            State* s = dynamic_cast<State*>(n);
            if (!s || s->type() != CONTROL_STORE)
                continue;
            Run_chip* chip = nullptr;
            Run_fbox* fbox = nullptr;
            for (Run_chip* c : run_chips())
                for (Run_fbox* f : c->fboxes())
                    if (f->has_store() && !std::strcmp(f->store_name(), n->name())) {
                        chip = c;
                        fbox = f;
                    }
            if (!fbox || !fbox->enabled())
                continue;
            for (auto& [target, mask_node] : pairs) {
                bool label = is_token(target, "label_tok");
                std::string text = ast_text(target);
                int mask = 0;
                const bool mask_fits = ast_to_int(mask_node, &mask);
                const bool mask_ok = mask_fits && mask >= 0 && mask <= 15;
                int addr = -1;
                if (!label) {
                    int64_t a = -1;
                    const bool fits = text_to_int64(text, &a) && a >= INT_MIN && a <= INT_MAX;
                    if (!fits || a < 0 || a >= fbox->store_size()) {
                        sim_error_at(pos_of(target), "Specified micro-address, %s, is out of range.\n",
                                     shown_number(text, a, fits).c_str());
                        continue;
                    }
                    addr = int(a);
                }
                if (!mask_ok) {
                    const std::string shown = mask_fits ? std::to_string(mask) : ast_text(mask_node);
                    sim_error_at(pos_of(mask_node),
                                 "%s is an invalid thread_mask value...must be 0xF <= thread_mask <= 0.\n",
                                 shown.c_str());
                    continue;
                }
                if (label) {
                    addr = fbox->find_label(text.c_str());
                    if (addr < 0) {
                        sim_error_at(pos_of(target), "Label, \"%s\", not found in %s\n", text.c_str(),
                                     n->name());
                        continue;
                    }
                }
                fbox->ubreak_set(addr, uint32_t(mask));
                if (sched && sched->callbacks.breakpoint_event)
                    sched->callbacks.breakpoint_event(chip->name(), fbox->number(), addr, mask);
            }
        }
    }
    for (Run_chip* c : run_chips())
        for (Run_fbox* f : c->fboxes()) {
            if (!f->has_store() || !f->enabled())
                continue;
            auto list = f->ubreaks();
            if (list.empty()) {
                sim_print("No breakpoints currently enabled for %s.ctl.ustore\n", f->name());
                continue;
            }
            for (auto& [addr, mask] : list)
                sim_print("Breakpoint at PC:  %d%s of %s.ctl.ustore for threads:  %s%s%s%s\n", addr,
                          f->label_list_text(addr).c_str(), f->name(), mask & 1 ? "0 " : "",
                          mask & 2 ? "1 " : "", mask & 4 ? "2 " : "", mask & 8 ? "3 " : "");
        }
    return CMD_DONE;
}

int sim_time_cmd(Ast_node* tree)
{
    if (!tree || !sched)
        return CMD_DONE;
    if (refused_before_init())
        return CMD_DONE;
    int n = 0;
    if (!ast_to_int(tree->child(0), &n)) {
        sim_error_at(pos_of(tree->child(0)), "Invalid time value, \"%s\".\n", ast_text(tree->child(0)));
        return CMD_DONE;
    }
    if (n < 0)
        sim_error("Specified simulation time is in the past.\n");
    else
        sched->sim(uint64_t(n), 1);
    sim_print("cur_time = %u\n", sched->time_word);
    return CMD_DONE;
}

int sim_reset_cmd(Ast_node* tree)
{
    if (!sched)
        return CMD_DONE;
    if (!sched->model_initialized) {
        if (tree)
            sim_error_at(pos_of(tree), "Simulation must be initialized before being reset.\n");
        else
            sim_error("Simulation must be initialized before being reset.\n");
        sched->set_halt(HALT_NOT_INITIALIZED);
        return CMD_DONE;
    }
    bool preserve = tree && present(tree->child(0));
    int32_t uc_ver = sched->uc_ver_num;
    const char* kept[] = {"param.fast_flash_mac_access", "param.major_stepping", "param.minor_stepping"};
    uint32_t values[3] = {};
    for (int i = 0; i < 3; ++i)
        if (uint32_t* w = param_word(kept[i]))
            values[i] = *w;
    auto put_back = [&](int from) {
        for (int i = from; i < 3; ++i)
            if (uint32_t* w = param_word(kept[i]))
                *w = values[i];
    };
    State::reset_all_state(preserve ? 1 : 0);
    if (preserve)
        sched->uc_ver_num = uc_ver;
    put_back(0);
    if (run_board_reset)
        run_board_reset();
    for (Run_chip* c : run_chips())
        c->reset();
    sched->reset();
    // The top object's reset clears the version number; /preserve keeps it.
    if (preserve)
        sched->uc_ver_num = uc_ver;
    put_back(1);
    if (sched->callbacks.sim_reset)
        sched->callbacks.sim_reset();
    sched->call_foreign_model_reset();
    return CMD_DONE;
}

int debug_cmd(Ast_node* tree)
{
    bool status = tree && present(tree->child(0));
    if (!status) {
        all_debug_dumps();
        return CMD_DONE;
    }
    for (Run_chip* c : run_chips()) {
        for (Run_fbox* f : c->fboxes()) {
            if (!f->enabled()) {
                sim_print("%s is not currently enabled for simulation\n", f->name());
                continue;
            }
            sim_print("%sart.debug:     %s  (FBOX info)\n", f->prefix(), f->debug() ? "enabled" : "disabled");
            if (f->debug())
                for (int p = 0; p < 5; ++p)
                    sim_print("%sart.debug_p%d:  %s  (FBOX pipe %d info)\n", f->prefix(), p,
                              f->debug_stage(p) ? "enabled" : "disabled", p);
        }
        static const char* what[] = {"SRAM controller info", "SDRAM controller info"};
        for (int u : {RUN_UNIT_SRAM, RUN_UNIT_SDRAM}) {
            std::string prefix;
            bool enable = false;
            uint32_t debug = 0;
            if (c->unit(u, &prefix, &enable, &debug))
                sim_print("%sart.debug:  %s  (%s)\n", prefix.c_str(), debug ? "enabled" : "disabled",
                          what[u]);
        }
        sim_print("\n");
    }
    return CMD_DONE;
}

int exit_cmd(Ast_node*)
{
    if (sched && sched->gui_mode) {
        sim_print("The \"exit\" command is disabled when running under the Forgedesk.\n");
        return CMD_DONE;
    }
    return CMD_EXIT;
}

int return_cmd(Ast_node*)
{
    return CMD_RETURN;
}

void report_stop_reason()
{
    if (!sched)
        return;
    struct Reason {
        const char* text;
        bool clear;
    };
    static const Reason reasons[] = {
        {nullptr, false},
        {"Model prematurely stopped by user action.\n", false},
        {nullptr, true},
        {"Simulation prematurely stopped due to error condition.\n", true},
        {".ind file execution prematurely stopped due to error condition.\n", true},
        {"Simulation and .ind file execution prematurely stopped due to error condition.\n", true},
        {"Simulation stopped due to error condition in foreign model.\n", true},
        {"Model not initialized for simulation.\n", true},
        {"Model stopped due to internal program error.\n", false},
        {"Model exiting due to error.\n", false},
        {"Execution aborted by CTRL-C action.\n", true},
    };
    uint32_t code = sched->halt;
    if (code == 0 || code > 10)
        return;
    if (reasons[code].text)
        sim_print("%s", reasons[code].text);
    if (reasons[code].clear)
        sched->halt = 0;
}
