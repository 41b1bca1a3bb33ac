// The FBI's command-bus arbiter and its request latches over whole chip
// cycles, and its intake, address translation, command-type check and
// queue loads as single steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/base/unit.h"
#include "chip/fbi/fbi.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Arbiter : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        init_one_chip("c");
        c = find_chip("c");
        ASSERT_NE(c, nullptr);
        u = &c->fbi;
        // The microengines post what the test says and drive nothing.
        for (Fbox& f : c->fboxes)
            f.art.enable = 0;
        cycles(4);
        output().clear();
    }

    // A request of microengine i that the FBI takes at the next cycle.
    void post(int i, uint32_t kind) { delay_write_next_stage(c->fboxes[i].cmd_req.get(), kind); }
    // The SRAM controller's room as the arbiter sees it next cycle.
    void sram_room(uint32_t v) { delay_write_next_stage(c->sc.accept_new_refs, v); }
    void sdram_room(uint32_t v) { delay_write_next_stage(c->dc.accept_new_refs, v); }

    // One chip cycle; the microengine granted in it, or -1.
    int step()
    {
        cycles(1);
        return u->arbed_cmd_valid ? static_cast<int>(u->selected_fbox) : -1;
    }

    Chip* c = nullptr;
    Fbi_unit* u = nullptr;
};

TEST_F(Arbiter, TheSearchStartsAfterTheLastSelectedMicroengine)
{
    u->last_selected_fbox = 3;
    post(1, sram_req);
    post(4, sram_req);
    EXPECT_EQ(step(), 4);
    EXPECT_EQ(u->selected_req, static_cast<uint32_t>(sram_req));
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(step(), -1);
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Arbiter, RequestsOfOneMicroengineAreServedInPostingOrder)
{
    // Nothing is served while neither memory side takes references.
    for (uint32_t kind : {static_cast<uint32_t>(sdram_req), static_cast<uint32_t>(sram_req)}) {
        sram_room(0);
        sdram_room(0);
        post(2, kind);
        EXPECT_EQ(step(), -1);
    }
    EXPECT_EQ(u->fbox_req_ping[2], static_cast<uint32_t>(sdram_req));
    EXPECT_EQ(u->fbox_req_pong[2], static_cast<uint32_t>(sram_req));
    // The SRAM request waits behind the SDRAM one, although SRAM goes
    // first among microengines.
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(u->selected_req, static_cast<uint32_t>(sdram_req));
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(u->selected_req, static_cast<uint32_t>(sram_req));
    EXPECT_EQ(step(), -1);
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Arbiter, AThirdRequestWhileBothLatchesAreValidIsReported)
{
    sram_room(0);
    post(0, sram_req);
    step();
    sram_room(0);
    post(0, sram_req);
    step();
    sram_room(0);
    post(0, sram_req);
    step();
    EXPECT_TRUE(said("Attempted to set an already set fbox_req_ping_valid latch.\n")) << output();
    // Clearing a latch that is not valid is reported too.
    output().clear();
    u->clr_pong_vb[3] = 1;
    fbi_latch_protocol_update(c->fbi);
    EXPECT_TRUE(said("Attempted to clear an already clear fbox_req_pong_valid latch.\n"));
}

// A chained SDRAM stream holds the SDRAM side for its microengine; SRAM
// references of others still go.
TEST_F(Arbiter, AChainedStreamHoldsTheSdramSide)
{
    post(2, chained_sdram_req);
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(u->last_sdram_chained_fbox, 2u);
    post(0, sdram_req);
    post(1, sram_req);
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(step(), -1);
    EXPECT_EQ(step(), -1);
    post(2, sdram_req);
    EXPECT_EQ(step(), 2);   // ends the chain
    EXPECT_EQ(step(), -1);  // no SDRAM grant right after an SDRAM grant
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Arbiter, AFullSramSideLetsSdramGoInTheSameCycle)
{
    sram_room(0);
    post(0, sram_req);
    post(1, sdram_req);
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(step(), 0);
}

TEST_F(Arbiter, KindsThatAreNeverGranted)
{
    post(3, pci_req);
    post(4, chained_sram_req);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(step(), -1);
    EXPECT_EQ(u->fbox_req_ping_valid[3], 1u);
    EXPECT_EQ(u->fbox_req_ping_valid[4], 1u);
}

// Two microengines that keep one SRAM request each up are served in turn,
// also once every microengine has used both of its latches (the kinds stay
// in the latches after they are served).
TEST_F(Arbiter, TheStartPositionRotatesOnceAllLatchesWereUsed)
{
    for (int i = 0; i < 6; ++i)
        u->fbox_req_ping[i] = u->fbox_req_pong[i] = sram_req;
    bool pending[2] = {false, false};
    std::vector<int> grants;
    for (int cycle = 0; cycle < 20; ++cycle) {
        for (int i = 0; i < 2; ++i)
            if (!pending[i]) {
                post(i, sram_req);
                pending[i] = true;
            }
        const int g = step();
        if (g >= 0) {
            grants.push_back(g);
            pending[g] = false;
        }
    }
    int count[2] = {0, 0};
    for (int g : grants)
        ++count[g];
    EXPECT_GE(count[0], 8);
    EXPECT_GE(count[1], 8);
    for (std::size_t k = 1; k < grants.size(); ++k)
        EXPECT_NE(grants[k], grants[k - 1]) << k;
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Arbiter, TheFbiTakesNoReferencesWhenAQueueIsNearlyFull)
{
    Data entry(REF_PACKET_BITS);
    for (int i = 0; i < 5; ++i)
        u->pull_fifo->push(entry);
    // Five entries while a command is loaded: no room.
    u->cmd_type = REF_FBI;
    ref_set(u->cmd_bus, ref::Q_CMD, 7);
    fbi_cmd_intake(c->fbi);
    EXPECT_EQ(u->load_pull_queue, 1u);
    EXPECT_TRUE(u->accept_new_refs->driven_this_step());
    EXPECT_EQ(delay_next_stage(*u->accept_new_refs), 0u);
    // Five entries and nothing loaded: room (the line keeps its idle 1).
    u->load_pull_queue = 0;
    u->pull_fifo->reset();
    cycles(2);
    for (int i = 0; i < 5; ++i)
        u->pull_fifo->push(entry);
    u->cmd_type = REF_NONE;
    fbi_cmd_intake(c->fbi);
    u->accept_new_refs->sync();
    EXPECT_FALSE(u->accept_new_refs->driven_this_step());
    // An FBI request waits while the FBI has no room.
    u->pull_fifo->reset();
    delay_write_next_stage(u->accept_new_refs.get(), 0);
    post(5, fbi_req);
    EXPECT_EQ(step(), -1);
    EXPECT_EQ(step(), 5);
}

struct Queue_case {
    uint32_t type, code, sub;
    uint32_t hash, pull, push;
};

class Intake : public Arbiter, public testing::WithParamInterface<Queue_case> {};

TEST_P(Intake, SortsCommandsIntoTheirQueues)
{
    const Queue_case& q = GetParam();
    u->cmd_type = q.type;
    ref_set(u->cmd_bus, ref::Q_CMD, q.code);
    ref_set(u->cmd_bus, Ref_field{9, 4}, q.sub);
    fbi_cmd_intake(c->fbi);
    EXPECT_EQ(u->load_hash_queue, q.hash);
    EXPECT_EQ(u->load_pull_queue, q.pull);
    EXPECT_EQ(u->load_push_queue, q.push);
    EXPECT_EQ(ref_get(u->command_fifo_input_data, ref::Q_SCRATCH), q.type == REF_SCRATCH ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(FbiIntake, Intake,
                         testing::Values(Queue_case{REF_FBI, 4, 4, 1, 0, 0},      // HASH_48/HASH_64
                                         Queue_case{REF_FBI, 4, 5, 0, 1, 0},      // CSR write
                                         Queue_case{REF_FBI, 7, 0, 0, 1, 0},      // T-FIFO
                                         Queue_case{REF_FBI, 6, 0, 0, 0, 1},      // R-FIFO
                                         Queue_case{REF_FBI, 0, 4, 0, 0, 1},      // CSR read
                                         Queue_case{REF_FBI, 2, 7, 0, 0, 0},      // fast write: no queue
                                         Queue_case{REF_SCRATCH, 1, 0, 0, 1, 0},  // write
                                         Queue_case{REF_SCRATCH, 5, 0, 0, 1, 0},  // increment
                                         Queue_case{REF_SCRATCH, 6, 0, 0, 1, 0},  // bit write
                                         Queue_case{REF_SCRATCH, 0, 4, 0, 0, 1},  // read
                                         Queue_case{REF_SCRATCH, 4, 4, 0, 0, 0},
                                         Queue_case{REF_SRAM, 0, 0, 0, 0, 0}));

struct Atu_case {
    uint32_t write, sub;
    uint32_t code, scratch, count, pull;
};

class Atu : public Arbiter, public testing::WithParamInterface<Atu_case> {};

// The core's command: bit 21 valid, bit 17 write, bits 16:12 sub-code,
// bits 20:18 count, bits 11:9 microengine, bits 9:0 address, 4:0 register.
TEST_P(Atu, TranslatesTheCoresCommand)
{
    const Atu_case& a = GetParam();
    const uint32_t cmd = 1u << 21 | a.write << 17 | a.sub << 12 | 5u << 18 | 0x2A5;
    set("c.atu_cbus_to_fbi", static_cast<int32_t>(cmd));
    fbi_cmd_intake(c->fbi);
    const Data& t = u->translated_atu_command;
    EXPECT_EQ(u->load_amba_command, 1u);
    EXPECT_EQ(ref_get(t, ref::Q_CMD), a.code);
    EXPECT_EQ(ref_get(t, ref::Q_SCRATCH), a.scratch);
    EXPECT_EQ(ref_get(t, ref::Q_COUNT), a.count);
    EXPECT_EQ(u->incoming_amba_pull_command, a.pull);
    EXPECT_EQ(ref_get(t, ref::Q_ADDR), 0x2A5u);
    EXPECT_EQ(ref_get(t, ref::Q_XFER), 0x05u);
    EXPECT_EQ(ref_get(t, ref::Q_FBOX), (a.sub & 16) ? 6u : 1u);  // bits 11:9 of 0x2A5
    EXPECT_EQ(ref_get(t, Ref_field{22, 22}), 0u);
    EXPECT_EQ(errors(), 0) << output();
}

// Writes into a microengine's CSRs (0) or transfer registers (1) carry the
// burst length, as scratchpad writes do: the push machine pushes each word.
INSTANTIATE_TEST_SUITE_P(FbiAtu, Atu,
                         testing::Values(Atu_case{1, 0, 6, 0, 5, 0}, Atu_case{1, 1, 2, 0, 5, 0},
                                         Atu_case{1, 16, 4, 0, 0, 1}, Atu_case{1, 17, 1, 1, 5, 1},
                                         Atu_case{0, 0, 5, 0, 0, 1}, Atu_case{0, 1, 1, 0, 0, 1},
                                         Atu_case{0, 16, 0, 0, 0, 0}, Atu_case{0, 17, 0, 1, 0, 0}));

TEST_F(Arbiter, AnIllegalAtuEncodingIsReportedOnlyWhenLoaded)
{
    set("c.atu_cbus_to_fbi", static_cast<int32_t>(1u << 17 | 3u << 12));
    fbi_cmd_intake(c->fbi);
    EXPECT_EQ(errors(), 0);
    set("c.atu_cbus_to_fbi", static_cast<int32_t>(1u << 21 | 1u << 17 | 3u << 12));
    fbi_cmd_intake(c->fbi);
    EXPECT_TRUE(said("illegal encoding on AMBA command bus of the ATU write Command.\n"));
    set("c.atu_cbus_to_fbi", static_cast<int32_t>(1u << 21 | 9u << 12));
    fbi_cmd_intake(c->fbi);
    EXPECT_TRUE(said("illegal encoding on AMBA command bus of the ATU read Command.\n"));
    EXPECT_EQ(ref_get(u->translated_atu_command, ref::Q_CMD), 0u);
    // While an ATU write is served, a word on the line is its data in the
    // states that take one, and the core's next command otherwise.
    const struct {
        uint32_t pull_state, ref_count, loaded;
    } cases[] = {{11, 0, 0}, {14, 1, 0}, {13, 0, 1}, {14, 0, 1}, {12, 0, 1}};
    u->atu_write = 1;
    for (const auto& k : cases) {
        u->pull_state = k.pull_state;
        u->pull_ref_count = k.ref_count;
        fbi_cmd_intake(c->fbi);
        EXPECT_EQ(u->load_amba_command, k.loaded) << k.pull_state << "/" << k.ref_count;
    }
}

struct Type_case {
    uint32_t granted, type;
    const char* message;  // null: accepted
};

class Type_check : public Arbiter, public testing::WithParamInterface<Type_case> {};

TEST_P(Type_check, ComparesTheBusTypeWithTheGrant)
{
    const Type_case& t = GetParam();
    set("c.fbi.cmd_type_valid", 1);
    set("c.fbi.art.arbitor_grant_type", static_cast<int32_t>(t.granted));
    u->cmd_type = t.type;
    check_fbi_cmd_type(c->fbi);
    if (t.message)
        EXPECT_TRUE(said(t.message)) << t.granted << "/" << t.type;
    else
        EXPECT_EQ(errors(), 0) << t.granted << "/" << t.type << output();
}

INSTANTIATE_TEST_SUITE_P(
    FbiCheck, Type_check,
    testing::Values(Type_case{sram_req, 2, nullptr}, Type_case{sram_req, 0, nullptr},
                    // An SRAM CSR reference goes to the SRAM controller.
                    Type_case{sram_req, 3, nullptr},
                    Type_case{sram_req, 1, "Unexpected cmd_type driven (expected SRAM cmd)\n"},
                    Type_case{sdram_req, 1, nullptr}, Type_case{chained_sdram_req, 4, nullptr},
                    Type_case{sdram_req, 6, "Unexpected cmd_type driven (expected SDRAM cmd)\n"},
                    Type_case{fbi_req, 7, nullptr}, Type_case{fbi_req, 6, nullptr},
                    Type_case{fbi_req, 2, "Unexpected cmd_type driven (expected FBI or SCRATCH cmd)\n"},
                    Type_case{pci_req, 4, nullptr},
                    Type_case{pci_req, 1, "Unexpected cmd_type driven (expected PCI cmd)\n"},
                    Type_case{0, 5, nullptr}, Type_case{7, 5, nullptr}));

// A full queue loses a command: the report names it, the error is counted,
// and the thread's signal bookkeeping no longer waits for it.
TEST_F(Arbiter, AFullQueueReportsTheRefusedCommandAndForgetsItsSignal)
{
    Fbox& f2 = c->fboxes[2];
    for (Fbox& f : c->fboxes)
        f.art.enable = 1;
    const int older = Meta_tag::create();
    const int index = Meta_tag::create();
    Meta_tag* t = Meta_tag::get_meta_tag(index, c);
    ASSERT_NE(t, nullptr);
    Meta_tag_init a;
    a.chip = c;
    a.unit = META_UNIT_FBI;
    a.kind = 0;
    a.address = 0x12;
    a.sig_requested = 1;
    a.sig_fbox = 2;
    a.sig_ctx = 1;
    t->init(a);
    Meta_tag* o = Meta_tag::get_meta_tag(older, c);
    o->init(a);
    t->older_tag = older;
    f2.art.pending_meta_tags_1.words()[3] = static_cast<uint32_t>(index);

    Data entry(REF_PACKET_BITS);
    while (!u->push_fifo->full())
        u->push_fifo->push(entry);
    Data& cmd = u->command_fifo_input_data;
    ref_clear(cmd);
    ref_set(cmd, ref::Q_ADDR, 0x12);
    ref_set(cmd, ref::Q_CMD, 0);
    ref_set(cmd, ref::Q_FBOX, 2);
    ref_set(cmd, ref::Q_CTX, 1);
    ref_set(cmd, ref::TAG_INDEX, static_cast<uint32_t>(index));
    u->load_push_queue = 1;
    sched->error_handle_mode = 2;
    const uint32_t before = sched->error_count;
    fbi_queue_loads(c->fbi);
    sched->error_handle_mode = 0;
    sched->stop_request = 0;
    EXPECT_EQ(sched->error_count, before + 1);
    EXPECT_TRUE(said("FBI push input queue overflow.\nThe refused FBI CSR_RD command of c.f2, "
                     "context 1, address 0x12, is lost.\n"))
        << output();
    EXPECT_FALSE(meta_tag_index_valid(index, nullptr));
    EXPECT_EQ(f2.art.pending_meta_tags_1.words()[3], static_cast<uint32_t>(older));
    EXPECT_EQ(t->start_cycle, -1);
    Meta_tag::free_all();
}

}  // namespace
