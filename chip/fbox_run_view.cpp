#include "chip/fbox_run_view.h"

#include <cstring>

#include "chip/fbox/fbox.h"
#include "chip/fbox/fbox_display.h"
#include "kernel/sim/schedule.h"
#include "kernel/ucode/ucode.h"

namespace {

const uint32_t* word_of(const State_mux& m)
{
    return static_cast<const uint32_t*>(m.object_ptr());
}

// The three probes of pipeline stage P1 or P3.
void stage_probes(const Fbox& f, bool p1, const uint32_t** aborted, const uint32_t** ctx,
                  const uint32_t** uaddr)
{
    *aborted = word_of(p1 ? f.mux.p1_abort : f.mux.p3_abort);
    *ctx = word_of(p1 ? f.mux.p1_ctx : f.mux.p3_ctx);
    *uaddr = word_of(p1 ? f.mux.p1_uaddr : f.mux.p3_uaddr);
}

}  // namespace

const char* Fbox_run_view::name() const
{
    return f_->name.c_str();
}
const char* Fbox_run_view::prefix() const
{
    return f_->prefix.c_str();
}
int Fbox_run_view::number() const
{
    return f_->number;
}
bool Fbox_run_view::enabled() const
{
    return f_->art.enable != 0;
}
uint32_t Fbox_run_view::debug() const
{
    return f_->art.debug;
}

bool Fbox_run_view::debug_stage(int stage) const
{
    switch (stage) {
    case 0: return f_->art.debug_p0 != 0;
    case 1: return f_->art.debug_p1 != 0;
    case 2: return f_->art.debug_p2 != 0;
    case 3: return f_->art.debug_p3 != 0;
    case 4: return f_->art.debug_p4 != 0;
    default: return false;
    }
}

uint32_t Fbox_run_view::ctx_mask() const
{
    return f_->art.ctx_mask;
}

int Fbox_run_view::watch_stage(bool p1)
{
    stage_probes(*f_, p1, &abort_, &ctx_, &uaddr_);
    // Every probe is bound to the C model's own state: none comes from a
    // verilog model.
    return 0;
}

void Fbox_run_view::stage(bool* aborted, int* ctx, int* uaddr) const
{
    if (!abort_ || !ctx_ || !uaddr_) {  // not watched, or an unbound probe
        *aborted = true;
        *ctx = -1;
        *uaddr = -1;
        return;
    }
    fbox_rest_catch_up(*f_);  // the probes are read by pointer
    *aborted = *abort_ != 0;
    *ctx = static_cast<int>(*ctx_);
    *uaddr = static_cast<int>(*uaddr_);
}

bool Fbox_run_view::has_store() const
{
    return f_->ctl.ustore != nullptr;
}

const char* Fbox_run_view::store_name() const
{
    const char* n = has_store() ? f_->ctl.ustore->name() : nullptr;
    return n ? n : "";
}

int Fbox_run_view::store_size() const
{
    return has_store() ? f_->ctl.ustore->size() : 0;
}

int Fbox_run_view::find_label(const char* label) const
{
    if (!has_store() || !label)
        return -1;
    const Ucode* store = f_->ctl.ustore.get();
    const Ucode::Label* l = store->find_label(label);
    // Listings of older assemblers name their labels without the '#' that
    // the commands write.
    std::size_t n = std::strlen(label);
    if (!l && n > 1 && label[n - 1] == '#')
        l = store->find_label(std::string(label, n - 1).c_str());
    return l ? l->address : -1;
}

std::string Fbox_run_view::label_list_text(int uaddr) const
{
    if (!has_store())
        return "";
    char buffer[512];
    return f_->ctl.ustore->label_list_text(uaddr, buffer, sizeof buffer);
}

void Fbox_run_view::goto_set(int uaddr, uint32_t mask)
{
    // No owning store: goto's own entries are not the host's business.
    if (has_store())
        f_->ctl.ustore->break_points().set(nullptr, uaddr, static_cast<int>(mask & 0xF));
}

bool Fbox_run_view::goto_holds(int uaddr) const
{
    return has_store() && f_->ctl.ustore->break_points().find(uaddr) != nullptr;
}

void Fbox_run_view::goto_clear_all()
{
    if (has_store())
        f_->ctl.ustore->break_points().clear_all();
}

void Fbox_run_view::ubreak_set(int uaddr, uint32_t mask)
{
    if (!has_store())
        return;
    Ucode* store = f_->ctl.ustore.get();
    Break_pt_ext& list = store->event_break_points();
    if (mask == 0) {
        // The command tells the host of this removal itself; a detached
        // entry keeps the host from hearing it twice.
        if (Break_pt* bp = list.find(uaddr))
            bp->store = nullptr;
    }
    list.set(store, uaddr, static_cast<int>(mask & 0xF));
}

std::vector<std::pair<int, uint32_t>> Fbox_run_view::ubreaks() const
{
    std::vector<std::pair<int, uint32_t>> out;
    if (!has_store())
        return out;
    for (Break_pt* bp = f_->ctl.ustore->event_break_points().first(); bp; bp = bp->next)
        out.emplace_back(bp->address, static_cast<uint32_t>(bp->thread_mask));
    return out;
}

void Fbox_run_view::debug_dump()
{
    fbox_debug_dump(*f_);
}

bool fbox_check_breakpoint(Fbox& f, int key_on_p1, int* result)
{
    Ucode* store = f.ctl.ustore.get();
    // The common case, no user breakpoint, costs these two tests.
    if (!store || !store->event_break_points().first())
        return false;
    // A microengine that is not simulated executes nothing.
    if (!f.art.enable)
        return false;
    const uint32_t *aborted, *ctx, *uaddr;
    stage_probes(f, key_on_p1 != 0, &aborted, &ctx, &uaddr);
    if (!aborted || !ctx || !uaddr || *aborted != 0 || *ctx > 3)
        return false;
    const Break_pt* bp = store->event_break_points().find(static_cast<int>(*uaddr));
    if (!bp || !((bp->thread_mask >> *ctx) & 1))
        return false;
    // One stop per core cycle: no need for the label text otherwise.
    *result = 0;
    if (sched->core_clk_cycle == sched->last_bpt_core_clk_cycle)
        return true;
    char labels[512];
    store->label_list_text(static_cast<int>(*uaddr), labels, sizeof labels);
    *result = sched->breakpoint_hit(f.wires.chip_name, f.wires.chip_prefix, f.name.c_str(), f.number,
                                    static_cast<int>(*uaddr), labels, static_cast<int>(*ctx));
    return true;
}
