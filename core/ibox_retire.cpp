// The retirement record. An instruction that issues while an older access
// is outstanding stands in the execute stage behind it; the hardware
// writes its results at write-back, which it reaches only once the older
// access is done, and an abort of that access kills it. Its results are
// computed at issue like any other's, then taken back out of the state
// and kept here until the older access completes.
#include "core/ibox_retire.h"

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"

namespace {

uint32_t Core_signals::* const spsr_mode_of[5] = {
    &Core_signals::e_spsr_mode_fiq, &Core_signals::e_spsr_mode_irq,
    &Core_signals::e_spsr_mode_svc, &Core_signals::e_spsr_mode_abt,
    &Core_signals::e_spsr_mode_und};
uint32_t Core_signals::* const spsr_cc_of[5] = {
    &Core_signals::e_spsr_cc_fiq, &Core_signals::e_spsr_cc_irq, &Core_signals::e_spsr_cc_svc,
    &Core_signals::e_spsr_cc_abt, &Core_signals::e_spsr_cc_und};
uint32_t Core_signals::* const cc_of[4] = {&Core_signals::e_cc_n, &Core_signals::e_cc_z,
                                          &Core_signals::e_cc_c, &Core_signals::e_cc_v};

void save(const Core_signals& c, Ibox_retire_state& s)
{
    for (int i = 0; i < 30; ++i) {
        s.r[i] = c.r[i];
        s.written[i] = c.rWritten[i];
    }
    s.cpsr_mode = c.e_cpsr_mode;
    s.exc_mode = c.e_exc_mode;
    for (int i = 0; i < 4; ++i)
        s.cc[i] = c.*cc_of[i];
    for (int i = 0; i < 5; ++i) {
        s.spsr_mode[i] = c.*spsr_mode_of[i];
        s.spsr_cc[i] = c.*spsr_cc_of[i];
    }
}

// Writes into c what `to` holds in the entries the instruction wrote and
// the status words where it differs from `from`. (Only the instruction
// behind can change the status meanwhile: nothing issues behind a load of
// the PC, the one load that writes it.)
void apply(Core_model& m, uint32_t entries, const Ibox_retire_state& from,
           const Ibox_retire_state& to)
{
    Core_signals& c = m.c;
    for (int i = 0; i < 30; ++i)
        if ((entries >> i) & 1) {
            c.r[i] = to.r[i];
            c.rWritten[i] = to.written[i];
        }
    if (to.cpsr_mode != from.cpsr_mode)
        c.e_cpsr_mode = to.cpsr_mode;
    if (to.exc_mode != from.exc_mode)
        c.e_exc_mode = to.exc_mode;
    for (int i = 0; i < 4; ++i)
        if (to.cc[i] != from.cc[i])
            c.*cc_of[i] = to.cc[i];
    for (int i = 0; i < 5; ++i) {
        if (to.spsr_mode[i] != from.spsr_mode[i])
            c.*spsr_mode_of[i] = to.spsr_mode[i];
        if (to.spsr_cc[i] != from.spsr_cc[i])
            c.*spsr_cc_of[i] = to.spsr_cc[i];
    }
    ebox_status_read(m);
}

}  // namespace

int ibox_retire_open(Core_model& m)
{
    Ibox_retire_record& k = m.retire;
    if (!dside_outstanding(m))
        return 0;
    if (k.open)
        core_model_bugchk(m, "IBOX - an instruction issued behind one whose results are held");
    save(m.c, k.before);
    k.open = k.taking = 1;
    k.written = 0;
    return 1;
}

void ibox_retire_hold(Core_model& m)
{
    Ibox_retire_record& k = m.retire;
    k.taking = 0;
    save(m.c, k.after);
    apply(m, k.written, k.after, k.before);
}

void ibox_retire_commit(Core_model& m)
{
    Ibox_retire_record& k = m.retire;
    if (!k.open)
        return;
    k.open = 0;
    apply(m, k.written, k.before, k.after);
}

void ibox_retire_kill(Core_model& m)
{
    m.retire.open = m.retire.taking = 0;
}

void ibox_retire_note_write(Core_model& m, unsigned index)
{
    if (m.retire.taking)
        m.retire.written |= 1u << index;
}
