// The message library of the harness (host side): messages of at most 400
// bytes between host endpoints and microengine threads, routed by an 8-bit
// endpoint id; host endpoints with services bound to the microcode's entry
// labels; and the client call that sends a request to a service and takes
// its reply in one of three ways. Messages for a microengine thread go to
// the message driver (SRAM mailboxes).
//
// Failures are return codes: -1 for refused sends, routes and deliveries;
// 1 for a refused reply or a full queue; 2 for a reply not yet there; null
// for failed bindings and creations.
#pragma once

#include <cstdint>

struct Uof_object;

namespace libd {

constexpr int MESSAGE_BYTES = 400;
constexpr int MESSAGE_WORDS = MESSAGE_BYTES / 4;
constexpr int ROUTES = 256;
constexpr int THREADS = 24;
constexpr int SLOTS = 7;  // slot 0 is never used
constexpr int QUEUE_CAPACITY = 400;

// Header word.
constexpr uint32_t SERVICE_MASK = 0xFF;
constexpr int DEST_SHIFT = 8;
constexpr int SOURCE_SHIFT = 16;
constexpr int SLOT_SHIFT = 24;
constexpr uint32_t REFUSED_BIT = 1u << 27;
constexpr int CLASS_SHIFT = 28;
constexpr uint32_t REPLY_BIT = 1u << 30;    // acknowledgement or reply
constexpr uint32_t TWO_WAY_BIT = 1u << 31;  // two-way request or reply

inline int destination_of(uint32_t h)
{
    return static_cast<int>(h >> DEST_SHIFT & 0xFF);
}
inline int source_of(uint32_t h)
{
    return static_cast<int>(h >> SOURCE_SHIFT & 0xFF);
}
inline int slot_of(uint32_t h)
{
    return static_cast<int>(h >> SLOT_SHIFT & 7);
}
inline int class_of(uint32_t h)
{
    return static_cast<int>(h >> CLASS_SHIFT & 3);
}
// The message kinds (bits 31-30).
enum Kind : int { ONE_WAY_REQUEST = 0, ACKNOWLEDGEMENT = 1, TWO_WAY_REQUEST = 2, REPLY = 3 };
inline int kind_of(uint32_t h)
{
    return static_cast<int>(h >> 30);
}

// A variable-size (class 3) payload as a request record gives it.
struct LibD_Var {
    uint32_t length = 0;
    const void* address = nullptr;
};
// A class-3 reply record: the returned header, the payload's length and
// place, and room for the three payload words a mailbox carries.
struct LibD_Var_reply {
    uint32_t header = 0;
    LibD_Var* var = nullptr;
    uint32_t payload[3] = {};
};

// Bytes of the message (4, 8, 12, or 12 plus the payload length), -1 when
// that exceeds 400. The message must hold at least two words.
int LibD_MessageSize(const uint32_t* message);
int LibD_PayloadSize(const uint32_t* message);
int LibD_SizeClass(int bytes);
// Whether a message may go to a microengine thread: it travels in the four
// words of a mailbox, so a class-3 payload is carried inline in words 1-3.
bool thread_message_valid(const uint32_t* message);

struct LibD_Endpoint;
struct LibD_Service;
struct LibD_Call;

// ---- routing ----------------------------------------------------------------
int LibD_AssignUThreadId(int first_id, int first_thread, int count);
int LibD_RegisterEndpoint(LibD_Endpoint* endpoint, int id);
int LibD_ClearRoute(int id);
// The thread number, or -1 for a free entry (an endpoint answers 256).
int LibD_RouteValue(int id);
LibD_Endpoint* LibD_RouteEndpoint(int id);
// -1 for a free entry, 1 for a thread or an endpoint.
int LibD_RouteKind(int id);
// 0 when delivered, -1 otherwise. The message is at least four words, and
// MESSAGE_WORDS for one to a host endpoint.
int LibD_RouteMessage(uint32_t* message);
// A request that came from a microengine thread, to the host service its
// destination names: served (refused: no service here has a local
// handler) and the reply routed; -1 with bit 27 set when there is none.
int LibD_DeliverToHost(uint32_t* message);

// ---- endpoints and services ------------------------------------------------------
LibD_Endpoint* LibD_CreateEndpoint(Uof_object* object, int id);
void LibD_DestroyEndpoint(LibD_Endpoint* endpoint);
// A call of the service bound to the label (an entry of the microcode);
// null when the endpoint is null or the binding fails.
LibD_Call* LibD_BindService(LibD_Endpoint* endpoint, const char* label);
void LibD_FreeCall(LibD_Call* call);
// The request and reply records: payload words, or for a class-3 request
// a LibD_Var and for a class-3 reply a LibD_Var_reply.
int LibD_CallSend(LibD_Call* call, const void* request, void* reply);
int LibD_CallWaitReply(LibD_Call* call, void* reply);

// What a client sets on its call.
void call_set(LibD_Call* call, int destination, bool synchronous);
void call_clear_slot(LibD_Call* call);
int call_slot(const LibD_Call* call);
LibD_Service* call_service(LibD_Call* call);

// Looks a microcode entry label up in the loaded object (names compared in
// upper case): its value (the entry's place in its function table), kind
// (1 one-way, 2 two-way) and request and reply sizes in bytes. 0, 0x8200
// when not found, 0x8204 for a missing argument.
struct Uof_import_record {
    uint16_t value = 0;
    uint8_t kind = 0;
    uint8_t request_bytes = 0;
    uint8_t reply_bytes = 0;
};
int uof_find_import(const Uof_object* object, const char* name, Uof_import_record* out);

// Endpoint and service inspection (tests).
int endpoint_id(const LibD_Endpoint* endpoint);
LibD_Service* endpoint_service(LibD_Endpoint* endpoint, int number);
// A service made without microcode: number, type (1, 2) and sizes.
LibD_Service* endpoint_add_service(LibD_Endpoint* endpoint, int number, int type, int request_bytes,
                                   int reply_bytes);
int service_claim_slot(LibD_Service* service, int destination);
int service_deliver_reply(LibD_Service* service, const uint32_t* message);
int service_take_reply(LibD_Service* service, int destination, int slot, void* reply);
int service_send(LibD_Service* service, int destination, bool synchronous, uint16_t* slot,
                 const void* request, void* reply);
// Put one block into an endpoint's queue (without waiting): 0, or 1 when
// full.
int endpoint_queue_put(LibD_Endpoint* endpoint, const uint32_t* message);
int endpoint_queue_count(LibD_Endpoint* endpoint);

// Empties the routing table (tests).
void reset_routes();

}  // namespace libd
