// Messages as the message driver reads them out of a thread's mailbox:
// four words of any content, handed to the message library the ways the
// driver's receive threads hand them (routed, served as a request for a
// host service, delivered as a reply into a waiting transaction slot),
// with the replies then taken. Nothing may crash or overrun, and a slot's
// reply, once taken, is gone.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "variants/msglib.h"

using namespace libd;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("msglib");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    reset_routes();
    LibD_AssignUThreadId(0, 0, THREADS);
    LibD_Endpoint* e = LibD_CreateEndpoint(nullptr, 81);
    // A two-way service with a word of reply, a one-way one, and one whose
    // reply is of variable size.
    LibD_Service* services[3] = {endpoint_add_service(e, 1, 2, 8, 4), endpoint_add_service(e, 2, 1, 4, 0),
                                 endpoint_add_service(e, 3, 2, 12, 12)};
    for (LibD_Service* s : services)
        for (int peer = 0; peer < 3; ++peer)
            service_claim_slot(s, peer);
    for (size_t at = 0; at + 17 <= size; at += 17) {
        uint32_t m[MESSAGE_WORDS] = {};
        for (int k = 0; k < 4; ++k)
            std::memcpy(&m[k], data + at + 1 + 4 * k, 4);
        LibD_Service* s = services[data[at] % 3];
        switch (data[at] >> 4 & 3) {
        case 0: LibD_RouteMessage(m); break;
        case 1: LibD_DeliverToHost(m); break;
        case 2: service_deliver_reply(s, m); break;
        default: {
            LibD_Var v;
            LibD_Var_reply vr;
            vr.var = &v;
            uint32_t reply[MESSAGE_WORDS] = {};
            void* record = s == services[2] ? static_cast<void*>(&vr) : static_cast<void*>(reply);
            const int slot = slot_of(m[0]), peer = source_of(m[0]);
            const int r = service_take_reply(s, peer, slot, record);
            if ((r == 0 || r == 1) && service_take_reply(s, peer, slot, record) != 2)
                fuzz::fail("a taken reply of slot %d is still there", slot);
            break;
        }
        }
        LibD_MessageSize(m);
    }
    LibD_DestroyEndpoint(e);
    reset_routes();
    return 0;
}
