// The message library without a chip: message sizes, the routing table,
// transaction slots and replies, a host endpoint's bounded queue, and the
// labels the services bind through the loaded object's exports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "chip/uof_reader.h"
#include "tests/chip/uof_builder.h"
#include "tests/kernel/dira_fixture.h"
#include "variants/msglib.h"

namespace {

using namespace libd;

class Msglib : public DiraTest {
protected:
    void SetUp() override
    {
        DiraTest::SetUp();
        reset_routes();
    }
    void TearDown() override
    {
        reset_routes();
        DiraTest::TearDown();
    }
    static uint32_t header(int service, int dst, int src, int slot, int size_class, int kind)
    {
        return static_cast<uint32_t>(service) | static_cast<uint32_t>(dst) << DEST_SHIFT |
               static_cast<uint32_t>(src) << SOURCE_SHIFT | static_cast<uint32_t>(slot) << SLOT_SHIFT |
               static_cast<uint32_t>(size_class) << CLASS_SHIFT | static_cast<uint32_t>(kind) << 30;
    }
};

TEST_F(Msglib, Sizes)
{
    struct Case {
        int size_class;
        uint32_t word1;
        int size, payload;
    } cases[] = {{0, 0, 4, 0},       {1, 0, 8, 4},    {2, 0, 12, 8},
                 {3, 388, 400, 396}, {3, 389, -1, 0}, {3, 0, 12, 8}};
    for (const Case& c : cases) {
        const uint32_t m[2] = {header(0, 0, 0, 0, c.size_class, 0), c.word1};
        EXPECT_EQ(LibD_MessageSize(m), c.size) << c.size_class << ' ' << c.word1;
        EXPECT_EQ(LibD_PayloadSize(m), c.payload) << c.size_class << ' ' << c.word1;
    }
    const int classes[][2] = {{0, 0}, {1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {388, 3}};
    for (const auto& c : classes)
        EXPECT_EQ(LibD_SizeClass(c[0]), c[1]) << c[0];
}

TEST_F(Msglib, RoutingTable)
{
    EXPECT_EQ(LibD_AssignUThreadId(0, 0, 24), 0);
    EXPECT_EQ(LibD_AssignUThreadId(0, 1, 24), -1);
    EXPECT_EQ(LibD_AssignUThreadId(250, 0, 6), -1);
    EXPECT_EQ(LibD_RouteValue(23), 23);
    EXPECT_EQ(LibD_RouteKind(23), 1);
    EXPECT_EQ(LibD_RouteKind(24), -1);
    EXPECT_EQ(LibD_RouteValue(24), -1);
    LibD_Endpoint* e = LibD_CreateEndpoint(nullptr, 81);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(LibD_RouteKind(81), 1);
    EXPECT_EQ(LibD_RouteEndpoint(81), e);
    EXPECT_EQ(LibD_ClearRoute(23), 0);
    EXPECT_EQ(LibD_RouteKind(23), -1);
    // A message whose destination is its source goes nowhere; nor does one
    // to a free entry, or to a thread while no message driver runs.
    uint32_t m[MESSAGE_WORDS] = {header(1, 81, 81, 0, 0, 0)};
    EXPECT_EQ(LibD_RouteMessage(m), -1);
    m[0] = header(1, 90, 81, 0, 0, 0);
    EXPECT_EQ(LibD_RouteMessage(m), -1);
    m[0] = header(1, 5, 81, 0, 0, 0);
    EXPECT_EQ(LibD_RouteMessage(m), -1);
    LibD_DestroyEndpoint(e);
    EXPECT_EQ(LibD_RouteKind(81), -1);
}

// Seven two-way requests before any reply all take slot 1 (claiming marks
// nothing); the reply goes there once, a second one for it is refused, and
// a refused reply frees the slot with 1.
TEST_F(Msglib, TransactionSlots)
{
    LibD_Endpoint* e = LibD_CreateEndpoint(nullptr, 81);
    LibD_Service* s = endpoint_add_service(e, 1, 2, 8, 4);
    ASSERT_NE(s, nullptr);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(service_claim_slot(s, 5), 1);
    uint32_t reply[MESSAGE_WORDS] = {header(1, 81, 5, 1, 1, 3), 0xABCD};
    EXPECT_EQ(service_deliver_reply(s, reply), 0);
    EXPECT_EQ(service_deliver_reply(s, reply), -1);  // the slot holds one
    EXPECT_EQ(service_claim_slot(s, 5), 2);
    uint32_t got[4] = {};
    EXPECT_EQ(service_take_reply(s, 6, 1, got), 2);  // another peer's slot
    EXPECT_EQ(service_take_reply(s, 5, 1, got), 0);
    EXPECT_EQ(got[0], 0xABCDu);
    EXPECT_EQ(service_take_reply(s, 5, 1, got), 2);  // taken
    EXPECT_EQ(service_take_reply(s, 5, 0, got), -1);
    EXPECT_EQ(service_take_reply(s, 5, 7, got), -1);

    EXPECT_EQ(service_claim_slot(s, 5), 1);
    reply[0] |= REFUSED_BIT;
    EXPECT_EQ(service_deliver_reply(s, reply), 0);
    EXPECT_EQ(service_take_reply(s, 5, 1, got), 1);
    EXPECT_EQ(service_take_reply(s, 5, 1, got), 2);
    // A reply for a slot never claimed by that peer, or of slot 7.
    reply[0] = header(1, 81, 9, 3, 1, 3);
    EXPECT_EQ(service_deliver_reply(s, reply), -1);
    reply[0] = header(1, 81, 5, 7, 1, 3);
    EXPECT_EQ(service_deliver_reply(s, reply), -1);
    LibD_DestroyEndpoint(e);
}

// A reply routed to the host endpoint reaches its service's slot.
TEST_F(Msglib, RoutedReplyReachesTheSlot)
{
    LibD_Endpoint* e = LibD_CreateEndpoint(nullptr, 81);
    LibD_Service* s = endpoint_add_service(e, 3, 2, 4, 8);
    ASSERT_EQ(service_claim_slot(s, 0), 1);
    uint32_t m[MESSAGE_WORDS] = {header(3, 81, 0, 1, 2, 3), 11, 22};
    EXPECT_EQ(LibD_RouteMessage(m), 0);
    uint32_t got[2] = {};
    EXPECT_EQ(service_take_reply(s, 0, 1, got), 0);
    EXPECT_EQ(got[0], 11u);
    EXPECT_EQ(got[1], 22u);
    // A request for a host service is refused: none is served here.
    uint32_t r[MESSAGE_WORDS] = {header(3, 81, 0, 2, 1, 2), 5};
    EXPECT_EQ(LibD_DeliverToHost(r), 0);
    EXPECT_TRUE(r[0] & REFUSED_BIT);
    EXPECT_EQ(libd::destination_of(r[0]), 0);  // the ends swapped
    EXPECT_EQ(libd::kind_of(r[0]), REPLY);
    uint32_t none[MESSAGE_WORDS] = {header(9, 81, 0, 0, 0, 2)};
    EXPECT_EQ(LibD_DeliverToHost(none), -1);
    EXPECT_TRUE(none[0] & REFUSED_BIT);
    LibD_DestroyEndpoint(e);
}

// A class-3 request carries at most 12 bytes inline (a mailbox's three
// payload words); a longer one is refused.
TEST_F(Msglib, VariableRequestsTravelInline)
{
    LibD_AssignUThreadId(0, 0, 24);
    LibD_Endpoint* e = LibD_CreateEndpoint(nullptr, 81);
    LibD_Service* s = endpoint_add_service(e, 4, 2, 12, 0);
    const uint32_t words[4] = {1, 2, 3, 4};
    uint32_t scratch[MESSAGE_WORDS] = {};
    LibD_Var v{13, words};
    EXPECT_EQ(service_send(s, 0, false, nullptr, &v, scratch), -1);
    v.length = 389;
    EXPECT_EQ(service_send(s, 0, false, nullptr, &v, scratch), -1);
    v.length = 12;
    // Valid, but no message driver takes it here.
    EXPECT_EQ(service_send(s, 0, false, nullptr, &v, scratch), -1);
    EXPECT_EQ(service_send(s, 30, false, nullptr, &v, scratch), -1);  // no route
    LibD_DestroyEndpoint(e);
}

TEST_F(Msglib, QueueHoldsFourHundred)
{
    LibD_Endpoint* e = LibD_CreateEndpoint(nullptr, 81);
    const uint32_t m[MESSAGE_WORDS] = {header(1, 81, 5, 0, 1, 0), 7};
    for (int k = 0; k < QUEUE_CAPACITY; ++k)
        ASSERT_EQ(endpoint_queue_put(e, m), 0) << k;
    EXPECT_EQ(endpoint_queue_put(e, m), 1);
    EXPECT_EQ(endpoint_queue_count(e), QUEUE_CAPACITY);
    LibD_DestroyEndpoint(e);
}

// Labels are found among the exports of the object's images, in upper
// case on both sides, with their place in the function table, kind and
// request and reply sizes.
TEST_F(Msglib, ImportsOfTheObject)
{
    uoftest::Object o;
    uoftest::Image i;
    i.name = "svc";
    i.engine_word = 1;
    i.low = {0, 0, 0, 0};
    i.exports = {{"memsv_bzero#", 1, 0xF, 2, 2, 0}, {"memsv_ping#", 2, 0xF, 1, 1, 1}};
    o.images.push_back(i);
    std::vector<uint8_t> bytes = uoftest::frame(uoftest::build_chunk(o));
    Uof_object* object = nullptr;
    ASSERT_EQ(uof_load_object_from_image(&object, bytes.data(), bytes.size(), 1), UOF_OK);
    Uof_import_record r;
    ASSERT_EQ(uof_find_import(object, "MEMSV_BZERO#", &r), 0);
    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.request_bytes, 8);
    EXPECT_EQ(r.reply_bytes, 0);
    EXPECT_EQ(uof_find_import(object, "memsv_gather#", &r), UOF_FAILED);
    EXPECT_EQ(uof_find_import(object, nullptr, &r), UOF_BAD_ARGUMENT);

    LibD_Endpoint* e = LibD_CreateEndpoint(object, 81);
    LibD_Call* c = LibD_BindService(e, "memsv_bzero#");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(LibD_BindService(e, "memsv_bzero#"), nullptr);  // bound already
    EXPECT_EQ(LibD_BindService(e, "memsv_gather#"), nullptr);
    LibD_Service* s = endpoint_service(e, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(call_service(c), s);
    EXPECT_EQ(LibD_BindService(nullptr, "memsv_ping#"), nullptr);
    LibD_FreeCall(c);
    LibD_DestroyEndpoint(e);
    uof_free_object(object);
}

}  // namespace
