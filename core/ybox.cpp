// The instruction fetch box: one word per fetch through the bus
// interface's instruction master.
#include "core/core_boxes.h"
#include "core/core_model.h"

const char* ybox_version()
{
    return "ybox 1.0";
}

void ybox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    if (c.c_reset) {
        c.j_ild_req = 0;
        c.j_doing_fill = 0;
        c.i_ib_v = 0;
        return;
    }
    if (!c.j_doing_fill && !c.i_ib_v && c.i_pc_v.q) {
        c.j_ild_addr = c.i_ic_pc.q;
        c.j_ild_size = 0;
        c.j_ild_req = 1;
        c.j_doing_fill = 1;
    }
}

// Every evaluation after the bus interface's: the request drops once the
// bus has taken its address, and the word is taken as the bus interface
// latches it.
void ybox_settle(Core_model& m)
{
    Core_signals& c = m.c;
    if (c.j_ild_req && c.b_addr_ild_rd)
        c.j_ild_req = 0;
    c.j_ivalid = c.b_ivalid.q && c.j_doing_fill && !c.j_ild_req;
    if (c.j_ivalid && c.rclkB_data_read_enable) {
        c.i_ib = c.b_data_in.q;
        c.i_ib_v = 1;
        // A bus error on the fetch stands in for the word.
        c.j_imm_err = c.b_iabort;
        c.j_doing_fill = 0;
    }
}
