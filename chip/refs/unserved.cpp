/*
 * Tells the user once that a unit has no model, using a flag the caller owns, then frees the
 * reference's meta tag where nothing waits on it.
 */
#include "chip/refs/unserved.h"

#include "chip/chip.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "kernel/messages.h"

void drop_unserved_reference(Chip& chip, const char* unit, bool& told, const Unserved_ref& r)
{
    if (!told) {
        told = true;
        const char* type = ref_type_name(r.type);
        const char* cmd = ref_cmd_name(r.type, r.cmd);
        sim_error("%s not modelled in this build: the %s %s reference of %sf%u, context %u, "
                  "address 0x%X, is dropped (later ones are dropped without a report).\n",
                  unit, type ? type : "unknown", cmd ? cmd : "(unknown command)", chip.prefix(),
                  r.fbox, r.ctx, r.address);
    }
    // A bad index, such as the default -1, ends here before any table lookup.
    if (!meta_tag_index_valid(r.tag, &chip))
        return;
    Meta_tag* t = Meta_tag::get_meta_tag(r.tag, &chip);
    if (t && t->sig_type == META_TAG_SIG__NONE)
        t->retire();
}
