/*
 * Keeps the process-wide linked list of chips, finds a chip from the first part of a dotted name,
 * and carries out the console's "chip" and "fbox" commands. chip_cmd checks a request and then
 * builds a Chip, whose constructor links it into the list and gives the run-control commands a
 * view of it. Most other functions here walk that list and pass over chips whose model is not yet
 * built where they need the model. install_chip_commands and install_chip_hooks hand these
 * functions to the console and the kernel, which call back through them. Chips can be added only
 * until the scheduler's model is initialized.
 */
#include "chip/chip.h"

#include <cinttypes>
#include <cstring>

#include "chip/base/sim_params.h"
#include "chip/chip_model.h"
#include "chip/cycle.h"
#include "chip/fbi/fbus.h"
#include "chip/fbox/fbox_display.h"
#include "chip/fbox_run_view.h"
#include "chip/pci/pci_eval.h"
#include "chip/pcit/pcit_hooks.h"
#include "chip/refs/meta_tag.h"
#include "chip/sdram/sdram_ctl.h"
#include "chip/sram/sram_ctl.h"
#include "chip/test_data.h"
#include "chip/unit_console.h"
#include "chip/uof_reader.h"
#include "console/console.h"
#include "console/run_target.h"
#include "console/script/script_builtins.h"
#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"
#include "kernel/sim/save_restore.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/ucode/ucode_reg.h"

// The constructor appends at the tail and the destructor unlinks, so walking next() gives creation
// order. Null means no chip.
Chip* chip_list_head = nullptr;

namespace {

// First components of state names that belong to the unnamed default chip.
const char* const unit_names[] = {"sdram", "sram", "flash", "mac", "art", "dc", "sc",
                                  "fbi",   "f0",   "f1",    "f2",  "f3",  "f4", "f5"};

// The run-control commands' view of a chip. Its units come with their
// models; until then a chip has no microengines and nothing to reset.
class Chip_run_view : public Run_chip {
public:
    // Runs inside the Chip constructor's body, when the fboxes member already exists. The array is
    // a fixed part of the chip, so the six addresses stay valid as long as the chip does.
    explicit Chip_run_view(Chip* chip)
        : chip_(chip), views_{Fbox_run_view(&chip->fboxes[0]), Fbox_run_view(&chip->fboxes[1]),
                              Fbox_run_view(&chip->fboxes[2]), Fbox_run_view(&chip->fboxes[3]),
                              Fbox_run_view(&chip->fboxes[4]), Fbox_run_view(&chip->fboxes[5])}
    {
    }
    const char* name() const override { return chip_->name(); }
    const char* prefix() const override { return chip_->prefix(); }
    uint32_t fbox_mask() const override { return chip_->art.fbox_mask; }
    uint32_t ctx_mask() const override { return chip_->art.ctx_mask; }
    // The microengines registered with the model, in creation order.
    std::vector<Run_fbox*> fboxes() const override
    {
        std::vector<Run_fbox*> out;
        if (!chip_->model_built())
            return out;
        out.reserve(6);
        // Taken by reference because the pointers handed out must point into views_ and not at a
        // loop copy. An engine whose chip pointer is null is left out, so the result can hold
        // fewer than six.
        for (Fbox_run_view& v : views_)
            if (v.fbox()->chip)
                out.push_back(&v);
        return out;
    }
    // Fills the three outputs only when it returns true. Before the model is built, or for a unit
    // number not listed, they keep what the caller had in them.
    bool unit(int which, std::string* prefix, bool* enable, uint32_t* debug) const override
    {
        if (!chip_->model_built())
            return false;
        switch (which) {
        case RUN_UNIT_SRAM:
            *prefix = chip_->sc.prefix;
            *enable = chip_->sc.art.enable != 0;
            *debug = chip_->sc.art.debug;
            return true;
        case RUN_UNIT_SDRAM:
            *prefix = chip_->dc.prefix;
            *enable = chip_->dc.art.enable != 0;
            *debug = chip_->dc.art.debug;
            return true;
        case RUN_UNIT_FBI:
            *prefix = chip_->fbi.prefix;
            *enable = chip_->fbi.art.enable != 0;
            *debug = chip_->fbi.art.debug;
            return true;
        default: return false;
        }
    }
    void unit_debug_dump(int which) override
    {
        switch (which) {
        case RUN_UNIT_SRAM: sram_debug_dump(chip_->sc); break;
        case RUN_UNIT_SDRAM: sdram_debug_dump(chip_->dc); break;
        case RUN_UNIT_FBI:
            // The fbus is the FBI's: its display follows.
            fbi_debug_dump(chip_->fbi);
            fbus_debug_dump(chip_->fbi.fbus);
            break;
        default: break;
        }
    }
    void reset() override { chip_->reset(); }

private:
    // Not owned. The chip's destructor deletes this view, so the pointer never outlives its chip.
    Chip* chip_;
    // Handed out as the microengines' run views, hence mutable.
    mutable Fbox_run_view views_[6];
};

}  // namespace

Chip::Chip(const char* name) : name_(name ? name : "")
{
    if (!name_.empty())
        prefix_ = name_ + ".";
    // Walks the links themselves and not the chips, so an empty list needs no special case: link
    // then still points at chip_list_head, and the store below fills it.
    Chip** link = &chip_list_head;
    while (*link)
        link = &(*link)->next_;
    *link = this;
    run_chips().push_back(new Chip_run_view(this));  // lives as long as the chip
}

Chip::~Chip()
{
    auto& views = run_chips();
    // Compares the addresses of the two texts, not their characters. The view returns its chip's
    // own prefix_ buffer, so only the view of this very chip matches. prefix_ must therefore still
    // be unchanged and alive here.
    for (auto it = views.begin(); it != views.end(); ++it)
        if ((*it)->prefix() == prefix_.c_str()) {  // the view of this chip
            // The vector holds plain pointers, so erasing the entry would not free the view. The
            // loop must end after the erase, which invalidates the iterator.
            delete *it;
            views.erase(it);
            break;
        }
    for (Chip** link = &chip_list_head; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

int chip_count()
{
    int n = 0;
    for (Chip* c = chip_list_head; c; c = c->next())
        ++n;
    return n;
}

// Takes the text before the first dot and looks for a chip of that name first, so a named chip
// wins over a unit name. With only the unnamed chip present, "sram.x" gives "sram", which is in
// unit_names and yields the unnamed chip, while "foo.x" yields null.
Chip* find_chip(const char* name)
{
    if (!name)
        return nullptr;
    const char* dot = strchr(name, '.');
    size_t len = dot ? static_cast<size_t>(dot - name) : strlen(name);
    Chip* unnamed = nullptr;
    for (Chip* c = chip_list_head; c; c = c->next()) {
        // The length test is needed because strncmp looks at len characters only: a search for
        // "chip" would otherwise accept a chip called "chip1".
        if (strlen(c->name()) == len && strncmp(c->name(), name, len) == 0)
            return c;  // the unnamed chip answers for the empty name
        if (!*c->name())
            unnamed = c;
    }
    if (!unnamed)
        return nullptr;
    for (const char* unit : unit_names)
        if (strlen(unit) == len && strncmp(unit, name, len) == 0)
            return unnamed;
    return nullptr;
}

// True only when the chip and all six of its microengines are enabled; one disabled engine is
// enough for false.
bool meta_tag_chip_enabled(const Chip& chip)
{
    if (!chip.art.enable)
        return false;
    for (const Fbox& f : chip.fboxes)
        if (!f.art.enable)
            return false;
    return true;
}

const char* meta_tag_chip_name(const Chip& chip)
{
    return chip.name();
}

Chip* meta_tag_chip_named(const char* name)
{
    return find_chip(name);
}

void fbox_forget_pending_tag(Chip& chip, const Meta_tag& t)
{
    // The range test must come first, as it guards the index into fboxes. A tag naming no engine,
    // or one not registered with a chip, is dropped silently.
    if (t.sig_fbox < 0 || t.sig_fbox > 5 || !chip.fboxes[t.sig_fbox].chip)
        return;
    fbox_forget_pending(chip.fboxes[t.sig_fbox], t);
}

// Steps through the chips' transactors: null gives the first chip's, and each result passed back
// in gives the next. The record is a member of its chip, so its address identifies the chip. The
// result is null after the last one and also for a record that belongs to no listed chip.
Amba_xactor* amba_xactor_after(const Amba_xactor* ax)
{
    Chip* c = chip_list_head;
    if (ax) {
        while (c && &c->ax != ax)
            c = c->next();
        if (c)
            c = c->next();
    }
    return c ? &c->ax : nullptr;
}

Amba_xactor* amba_xactor_named(const char* chip_name)
{
    Chip* c = find_chip(chip_name);
    return c ? &c->ax : nullptr;
}

void fbus_fold_every_pin_count()
{
    for (Chip* c = chip_list_head; c; c = c->next())
        if (c->model_built())
            fbus_fold_pin_counts(c->fbi.fbus);
}

// More lenient than find_chip: a first component that matches no named chip falls to the first
// unnamed chip without a look at unit_names. "foo.x" thus finds the unnamed chip here, but nothing
// in find_chip.
Chip* find_chip_of_state(const char* name)
{
    if (!name)
        return nullptr;
    for (Chip* c = chip_list_head; c; c = c->next())
        if (*c->name() && name_component_equals(name, c->name(), 0))
            return c;
    for (Chip* c = chip_list_head; c; c = c->next())
        if (!*c->name())
            return c;
    return nullptr;
}

// Skips n dots and compares the text up to the next dot or the end. For "A.f0.pc", word "f0" and n
// = 1, p moves to "f0.pc", the length is 2 and the result is 1. A name with too few components
// gives 0, as do null arguments and a negative n.
int name_component_equals(const char* name, const char* word, int n)
{
    if (!name || !word || n < 0)
        return 0;
    const char* p = name;
    for (int i = 0; i < n; ++i) {
        p = strchr(p, '.');
        if (!p)
            return 0;
        ++p;
    }
    const char* dot = strchr(p, '.');
    size_t len = dot ? static_cast<size_t>(dot - p) : strlen(p);
    return strlen(word) == len && strncmp(p, word, len) == 0 ? 1 : 0;
}

const char* make_state_name(const char* prefix, const char* name)
{
    static std::string buffer;
    // The sum is built in a temporary before it replaces the buffer, so prefix or name may itself
    // be an earlier result of this function. Null counts as empty text.
    buffer = std::string(prefix ? prefix : "") + (name ? name : "");
    return buffer.c_str();
}

const char* make_state_name_alt(const char* prefix, const char* name)
{
    // A buffer separate from make_state_name's, so one result of each function can be in use at
    // the same time.
    static std::string buffer;
    buffer = std::string(prefix ? prefix : "") + (name ? name : "");
    return buffer.c_str();
}

Fbox* Chip::find_fbox(const char* name) const
{
    // A null name skips the loop and ends in the warning like an unknown one.
    for (Fbox* f = fbox_list(this); f && name; f = f->next)
        if (f->name == name)
            return f;
    sim_warning("Could not find fbox, \"%s\" in Chip::find_fbox routine.\n", name ? name : "");
    return nullptr;
}

namespace {

// The word of a "/fbus=" or "/rdybus=" switch, or nothing when absent.
bool partner(Ast_node* sw, const std::string& own, std::optional<std::string>* prefix)
{
    // An absent switch is no error: prefix stays without a value, which differs from naming a
    // chip.
    if (!sw || sw->empty)
        return true;
    Ast_node* word = sw->child(0);
    std::string w = word ? ast_text(word) : "";
    // The chip's own name is tested separately because the switches are checked before the chip is
    // created, when find_chip cannot know it yet.
    if (!find_chip(w.c_str()) && w != own) {
        sim_error_at(Src_pos{sw->start, sw->end}, "Chip, \"%s\", was not previously defined.\n", w.c_str());
        return false;
    }
    *prefix = w + ".";
    return true;
}

}  // namespace

// The tree's children are the fbus switch, the ready bus switch and the name, in that order. The
// result is 1 on every path; a refusal shows only in the printed error.
int chip_cmd(Ast_node* tree)
{
    if (!tree || !sched)
        return 1;
    Ast_node* name_node = tree->child(2);
    std::string name = name_node && !name_node->empty ? ast_text(name_node) : "";
    if (sched->model_initialized) {
        sim_error("A chip cannot be instantiated after the simulation has been initialized.\n");
        return 1;
    }
    // find_chip decides what counts as taken, so more than equal names is refused. Once the
    // unnamed chip exists, a new chip called "sram" or "f0" resolves to it and is turned down.
    if (find_chip(name.c_str())) {
        sim_error("Chip, \"%s\" was already instantiated.\n", name.c_str());
        return 1;
    }
    std::optional<std::string> fbus, rdybus;
    // Both switches are checked before anything is created, so a bad partner leaves no
    // half-configured chip in the list. After an error in the first, the second is not looked at.
    if (!partner(tree->child(0), name, &fbus) || !partner(tree->child(1), name, &rdybus))
        return 1;
    Chip* chip = new Chip(name.c_str());  // chips live until the process ends
    chip->set_partner_prefixes(fbus, rdybus);
    // Comes after the partner prefixes are set, so the callback finds the chip listed and with its
    // partners in place.
    if (sched->callbacks.create_chip)
        sched->callbacks.create_chip(name.c_str());
    sim_print("QNV7700 chip, \"%s\", was instantiated.\n", name.c_str());
    return 1;
}

void install_chip_commands()
{
    // Once a chip stands, an unwritten SDRAM quadword read (a prefetch
    // running past the test's data) is a warning, not an error.
    kind_hooks.first_chip_initialised = [] {
        const Chip* c = chip_list();
        return c && c->fboxes[0].art.ustore_meta != nullptr;
    };
    set_console_handler("chip", chip_cmd);
    set_console_handler("init", init_cmd);
    set_console_handler("mem_init", mem_init_cmd);
    // Wrapped in a lambda because fbox_cmd takes a pointer to const, which makes its function type
    // differ from that of the other handlers.
    set_console_handler("fbox", [](Ast_node* tree) { return fbox_cmd(tree); });
    set_console_handler("load_uof_file", load_uof_file_cmd);
    install_test_data_commands();
    install_sram_commands();
    install_sdram_commands();
}

int fbox_cmd(const Ast_node*)
{
    for (Chip* chip = chip_list(); chip; chip = chip->next())
        for (Fbox* f = fbox_list(chip); f; f = f->next) {
            if (!f->art.enable)
                continue;
            sim_print("Fbox:  %s\n", f->name.c_str());
            print_fbox_status(*f);
            sim_print("---------------------------------------------------------------------\n");
        }
    for (Chip* chip = chip_list(); chip; chip = chip->next()) {
        // A chip with neither pending nor completed compares prints no lines here.
        if (!chip->art.outstanding_amba_compares && !chip->art.completed_amba_compares)
            continue;
        sim_print("%d amba compares pending completion in amba transactor.\n",
                  static_cast<int>(chip->art.outstanding_amba_compares));
        sim_print("%d amba compares completed in amba transactor.\n",
                  static_cast<int>(chip->art.completed_amba_compares));
    }
    // The engine status above needs no scheduler, but the counts and times below are read from it.
    if (!sched)
        return 1;
    const Chip* first = chip_list();
    // Only the first chip's core is shown; without a chip the PC prints as 0.
    const uint32_t pc = first ? first->core.c.i_pc.q : 0;
    sim_print("\n%d PCIT master ops pending completion.\n",
              static_cast<int>(sched->pcit_outstanding_master_ops));
    sim_print(" \nCorvex PC: 0x%X = %d", pc, static_cast<int>(pc));
    const uint64_t t = sched->time();
    // A clock with period 0 reports 0 cycles instead of dividing by zero. The division drops a
    // started cycle: time 1005 with period 10 gives 100.
    auto cycles = [t](uint32_t period) { return period ? static_cast<int>(t / period) : 0; };
    sim_print("\nSimulation Time:  %d (core cycles); %d (f_bus cycles) %d (pci cycles)\n\n",
              cycles(sched->core_clk_period), cycles(sched->fbus_clk_period), cycles(sched->pci_clk_period));
    sim_print("NOTE:  \"double click\" CTRL-C to halt simulation.\n\n");
    return 1;
}

int check_fbox_breakpoints(int key_on_p1)
{
    // With no live breakpoint there is nothing to find, so the walk over the engines is saved.
    if (!sched || Break_pt_ext::live_count() == 0)
        return 0;
    for (Chip* chip = chip_list(); chip; chip = chip->next()) {
        if (!chip->model_built())
            continue;
        int result = 0;
        // Engines are asked in chip order and then index order. The first that reports a stop ends
        // the pass with the value it left in result, so later engines are not asked in this pass.
        for (Fbox& f : chip->fboxes)
            if (fbox_check_breakpoint(f, key_on_p1, &result))
                return result;
    }
    return 0;
}

void print_chips_status()
{
    for (Chip* c = chip_list_head; c; c = c->next())
        c->print_status();
}

namespace {

int show_status()
{
    // The null tree is fine because fbox_cmd ignores its argument.
    return fbox_cmd(nullptr);
}

}  // namespace

void install_ref_printers()
{
    register_sdram_ref_printer();
    register_sram_ref_printer();
    register_fbi_ref_printer();
}

void install_chip_hooks()
{
    kernel_hooks.domain_step[CLK_CORE] = core_domain_step;
    kernel_hooks.domain_step[CLK_FBUS] = fbus_domain_step;
    kernel_hooks.domain_step[CLK_PCI] = pci_domain_step;
    kernel_hooks.show_status = show_status;
    kernel_hooks.print_miscompare_context = print_ucode_miscompare_context;
    // The loop makes the probe only while a breakpoint lives anywhere.
    kernel_hooks.check_breakpoints = [](int key_on_p1) { check_fbox_breakpoints(key_on_p1); };
    kernel_hooks.breakpoint_count = Break_pt_ext::live_word();
    kernel_hooks.chip_count = chip_count;
    kernel_hooks.print_chips_status = print_chips_status;
    kernel_hooks.register_sim_params = register_sim_params;
    kernel_hooks.set_sim_param_defaults = [] { set_sim_param_defaults(); };
    // The address is handed over and not the value, so the kernel sees the number as it changes.
    kernel_hooks.pci_message_number = &pci_message_number;
    run_board_reset = board_reset;
    // Looks up the first chip at each call, so the hook can be installed before any chip exists.
    // The cast makes the lambda return a pointer to const.
    board_pci_cfn_source = [] {
        Chip* first = chip_list();
        return first ? static_cast<const uint32_t*>(&first->lines.PCI_CFN) : nullptr;
    };
    install_meta_tag_hooks();
    install_ref_printers();
    script_device_hooks.chip_exists = [](const char* name) { return find_chip(name) != nullptr; };
    install_amba_xactor();
    save_restore_hooks.save_chips = Chip::save_state;
    save_restore_hooks.rest_chips = Chip::rest_state;
    install_pcit_hooks();
    install_script_device_hooks();
    // The AMBA queues come after the model's states in a save file: by
    // then the ZE Rav side's held lines can take their level from their
    // restored rings.
    static int (*rest_amba)(FILE*) = save_restore_hooks.rest_amba_queues;
    // Wraps the handler that was installed before, so whatever sets that hook must run ahead of
    // this point. rest_amba is static because a lambda without captures can use it, and because it
    // is set only once: a second call of install_chip_hooks keeps the first handler and does not
    // make the wrapper call itself.
    save_restore_hooks.rest_amba_queues = [](FILE* f) {
        // Without an earlier handler the restore counts as successful. The buses of built chips
        // are brought up to date even when the handler reports failure, and its result is passed
        // on unchanged.
        const int ok = rest_amba ? rest_amba(f) : 1;
        for (Chip* c = chip_list(); c; c = c->next())
            if (c->model_built())
                fbus_after_restore(c->fbi.fbus);
        return ok;
    };
}
