/*
 * Routes messages by destination id to microengine threads or host endpoints and matches replies
 * with the calls that wait for them. A send builds its header from the service; a synchronous one
 * runs the exchange through the message driver at once, another goes out through the routing
 * table, and its reply is collected later from a slot. Messages for a host endpoint come in under
 * the routing lock: a reply goes into its service's slot, a request into the endpoint's queue.
 * Where locks nest, the routing lock is taken before a service's or a queue's, and this order has
 * to stay.
 */
#include "variants/msglib.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "chip/uof_reader.h"
#include "kernel/block_pool.h"
#include "variants/harness_threads.h"
#include "variants/msg_driver.h"

namespace libd {

enum Route_kind : int { FREE = 0, THREAD = 1, HOST = 2 };

// claim_slot records the number and both ids here, and deliver_reply lets a reply in when it
// matches all three. 0xFFFF lies outside the 8-bit ids, so an unclaimed slot matches none.
struct Slot {
    uint16_t index = 0;
    uint16_t peer = 0xFFFF;
    uint16_t own = 0xFFFF;
    uint32_t buffer[MESSAGE_WORDS] = {};  // a reply is there when word 0 is not 0
};

struct LibD_Service {
    int request_size = 0;
    int reply_size = 0;
    Slot slots[SLOTS];
    int type = 1;
    // Built once by endpoint_add_service from service number, source id, size class and the
    // two-way bit; send() adds destination and slot.
    uint32_t header = 0;
    LibD_Endpoint* endpoint = nullptr;
    // The slots, and the hand-over of a reply to a waiting caller.
    std::mutex lock;
    std::condition_variable reply_arrived;
    bool waiting = false;
};

// A bounded queue of message blocks, from a pool of fixed blocks.
struct LibD_Queue {
    Block_pool pool{MESSAGE_BYTES, QUEUE_CAPACITY};
    std::mutex lock;
    int capacity = QUEUE_CAPACITY;
    uint32_t* buffer[QUEUE_CAPACITY + 1] = {};
    int write = 0;
    int read = QUEUE_CAPACITY;  // the entry before the oldest
    int count = 0;
    bool filled_signalled = false;
};

struct LibD_Endpoint {
    uint8_t id = 0;
    Uof_object* object = nullptr;
    LibD_Queue queue;
    std::unique_ptr<LibD_Service> services[256];
};

// What a caller holds: a borrowed service, the destination and mode from call_set, and the slot
// that a send stored for the later wait.
struct LibD_Call {
    LibD_Service* service = nullptr;
    uint8_t destination = 0;
    uint8_t synchronous = 0;
    uint16_t slot = 0;
};

namespace {

struct Route {
    int kind = FREE;
    int thread = -1;
    LibD_Endpoint* endpoint = nullptr;
};

// The routing table. Its lock guards writes, and also every delivery to a
// host endpoint, so that an endpoint is not destroyed under a delivery.
struct Routes {
    std::recursive_mutex lock;
    Route table[ROUTES];
};

Routes& routes()
{
    static Routes* r = new Routes;  // the driver's threads may route at exit
    return *r;
}

bool valid_id(int id)
{
    return id >= 0 && id < ROUTES;
}

uint32_t swapped_ends(uint32_t h)
{
    // The other header bits stay, so a reply made this way still names the caller's service and
    // slot.
    const uint32_t dst = h >> DEST_SHIFT & 0xFF, src = h >> SOURCE_SHIFT & 0xFF;
    return (h & ~(0xFFu << DEST_SHIFT | 0xFFu << SOURCE_SHIFT)) | src << DEST_SHIFT | dst << SOURCE_SHIFT;
}

bool slot_holds_reply(const Slot& s)
{
    // A reply that came through endpoint_receive has REPLY_BIT set, so its word 0 cannot be 0.
    return s.buffer[0] != 0;
}

// Copies the message into a pool block; 1 means the queue is full or no block was left. The size
// must come from LibD_MessageSize and not be negative, since it is turned into an unsigned count.
int queue_put(LibD_Queue& q, const uint32_t* message, int size)
{
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.count >= q.capacity)
        return 1;
    auto* block = static_cast<uint32_t*>(q.pool.alloc(MESSAGE_BYTES));
    if (!block)
        return 1;
    std::memset(block, 0, MESSAGE_BYTES);
    if (class_of(message[0]) == 3) {
        // The 12-byte head, then the payload behind it (its length checked
        // by the message's size).
        std::memcpy(block, message, 12);
        std::memcpy(block + 3, message + 3, static_cast<size_t>(size - 12));
        block[2] = 3;  // the payload's place: the block's fourth word
    } else {
        std::memcpy(block, message, static_cast<size_t>(size));
    }
    q.buffer[q.write] = block;
    q.write = (q.write + 1) % (q.capacity + 1);
    ++q.count;
    if (!q.filled_signalled)
        q.filled_signalled = true;
    return 0;
}

int deliver_reply(LibD_Service& s, const uint32_t* m)
{
    const int size = LibD_MessageSize(m);
    if (size < 0)
        return -1;
    // Slot 0 marks a message without a slot and 7 is claim_slot's answer for none free, so neither
    // can take a reply.
    const int n = slot_of(m[0]);
    if (n == 0 || n == 7)
        return -1;
    std::lock_guard<std::mutex> hold(s.lock);
    Slot& slot = s.slots[n];
    // A reply not yet taken is not overwritten. For a request from endpoint 5 to id 9 with slot 2,
    // the reply must bring slot 2, source 9 and destination 5; one that differs is turned away.
    if (slot_holds_reply(slot) || slot.index != n || slot.peer != source_of(m[0]) ||
        slot.own != destination_of(m[0]))
        return -1;
    // A variable reply's length is the message's own (checked by its size):
    // a reply of another class carries no length.
    if (LibD_SizeClass(s.reply_size) == 3 && class_of(m[0]) == 3) {
        std::memcpy(slot.buffer, m, 12);
        std::memcpy(slot.buffer + 3, m + 3, static_cast<size_t>(size - 12));
        slot.buffer[2] = 3;
    } else {
        std::memcpy(slot.buffer, m, static_cast<size_t>(size));
    }
    if (s.waiting)
        s.reply_arrived.notify_all();
    return 0;
}

// Under the service's lock.
int take_reply_locked(LibD_Service& s, int destination, int n, void* reply)
{
    // Results: 0 taken, 1 refused by the other side, 2 not there yet, -1 for a bad slot number or
    // a missing buffer. wait_reply goes on waiting on 2 alone.
    if (n <= 0 || n > 6 || (!reply && s.reply_size != 0))
        return -1;
    Slot& slot = s.slots[n];
    if (!slot_holds_reply(slot) || slot.index != n || slot.peer != destination)
        return 2;
    if (slot.buffer[0] & REFUSED_BIT) {
        slot.buffer[0] = 0;
        return 1;
    }
    if (s.reply_size != 0) {
        if (LibD_SizeClass(s.reply_size) == 3) {
            auto* r = static_cast<LibD_Var_reply*>(reply);
            r->header = slot.buffer[0];
            std::memcpy(r->payload, slot.buffer + 3, sizeof r->payload);
            if (r->var) {
                r->var->length = static_cast<uint32_t>(s.reply_size);
                r->var->address = r->payload;
            }
        } else {
            std::memcpy(reply, slot.buffer + 1, static_cast<size_t>(LibD_PayloadSize(slot.buffer)));
        }
    }
    // Word 0 back at 0 opens the slot to claim_slot and to the next reply.
    slot.buffer[0] = 0;
    return 0;
}

int wait_reply(LibD_Service& s, int destination, int n, void* reply)
{
    std::unique_lock<std::mutex> hold(s.lock);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(harness::answer_limit_ms());
    for (;;) {
        const int r = take_reply_locked(s, destination, n, reply);
        if (r != 2)
            return r;
        if (harness::stop_requested())
            return -1;
        if (std::chrono::steady_clock::now() >= end) {
            hold.unlock();
            harness::error("Message library: no reply came for service %u of endpoint %d within %u ms.\n",
                           s.header & SERVICE_MASK, source_of(s.header), harness::answer_limit_ms());
            return -1;
        }
        s.waiting = true;
        // Gives up the lock while waiting, so deliver_reply can fill the slot. The 20 ms slices
        // let a stop request or the deadline be noticed without a notification.
        s.reply_arrived.wait_for(hold, std::chrono::milliseconds(20));
        s.waiting = false;
    }
}

int serve_request(LibD_Service& s, uint32_t* m)
{
    // A one-way message is worked on in a local copy, so the caller's words stay; a two-way one is
    // rewritten in place.
    uint32_t local[MESSAGE_WORDS];
    uint32_t* r = m;
    if (!(m[0] & TWO_WAY_BIT)) {
        std::memcpy(local, m, 16);
        r = local;
    }
    if (s.type == 2)
        r[0] = swapped_ends(m[0]) | REPLY_BIT;
    // No local handler serves a request here: refused, header only.
    r[0] = (r[0] | REFUSED_BIT) & ~(3u << CLASS_SHIFT);
    if (s.type == 2)
        LibD_RouteMessage(r);
    return 0;
}

int claim_slot(LibD_Service& s, int destination)
{
    // Takes the first of slots 1-6 that holds no reply and notes who may answer into it; 7 when
    // none is left.
    std::lock_guard<std::mutex> hold(s.lock);
    for (int i = 1; i <= 6; ++i) {
        Slot& slot = s.slots[i];
        if (!slot_holds_reply(slot)) {
            slot.index = static_cast<uint16_t>(i);
            slot.peer = static_cast<uint16_t>(destination);
            slot.own = static_cast<uint16_t>(source_of(s.header));
            return i;
        }
    }
    return 7;
}

int send(LibD_Service& s, int destination, bool synchronous, uint16_t* out_slot, const void* request,
         void* reply)
{
    if (LibD_RouteKind(destination) == -1)
        return -1;
    if ((s.request_size != 0 && !request) || (s.reply_size != 0 && !reply))
        return -1;
    uint32_t m[MESSAGE_WORDS] = {};
    // The array was zeroed, so a request of 6 bytes, which is class 2, leaves the last 2 of its 8
    // payload bytes 0.
    m[0] = s.header | static_cast<uint32_t>(destination & 0xFF) << DEST_SHIFT;
    if (LibD_SizeClass(s.request_size) == 3) {
        const auto* v = static_cast<const LibD_Var*>(request);
        if (v->length > 388)
            return -1;
        // A mailbox carries three payload words: the bytes go inline.
        if (v->length != 0) {
            if (v->length > 12 || !v->address)
                return -1;
            std::memcpy(m + 1, v->address, v->length);
        }
    } else if (s.request_size) {
        std::memcpy(m + 1, request, static_cast<size_t>(s.request_size));
    }
    if (synchronous) {
        m[0] &= ~(7u << SLOT_SHIFT);
        const int thread = LibD_RouteValue(destination);
        if (thread < 0 || thread >= THREADS)
            return -1;
        // The 0 keeps the driver from routing the reply; for a two-way request m holds the reply
        // on return.
        if (msg_driver::deliver(thread, m, 0) != 0)
            return -1;
        if (s.type == 1 || (m[0] & REFUSED_BIT))
            return -1;
        if (LibD_SizeClass(s.reply_size) == 3) {
            auto* r = static_cast<LibD_Var_reply*>(reply);
            r->header = m[0];
            std::memcpy(r->payload, m + 1, sizeof r->payload);
            if (r->var) {
                r->var->length = static_cast<uint32_t>(s.reply_size);
                r->var->address = r->payload;
            }
        } else if (s.reply_size) {
            std::memcpy(reply, m + 1, static_cast<size_t>(s.reply_size));
        }
        return 0;
    }
    int n = 0;
    if (s.type == 2) {
        n = claim_slot(s, destination);
        if (n == 7)
            return -1;
    }
    // The slot travels in the header and comes back in the reply, which is how deliver_reply finds
    // the place. A one-way message carries slot 0.
    m[0] = (m[0] & ~(7u << SLOT_SHIFT)) | static_cast<uint32_t>(n) << SLOT_SHIFT;
    if (out_slot)
        *out_slot = static_cast<uint16_t>(n);
    return LibD_RouteMessage(m);
}

int endpoint_receive(LibD_Endpoint& e, uint32_t* m)
{
    if (destination_of(m[0]) != e.id)
        return -1;
    LibD_Service* s = e.services[m[0] & SERVICE_MASK].get();
    if (!s)
        return -1;
    if (m[0] & REPLY_BIT)
        return deliver_reply(*s, m);
    const int size = LibD_MessageSize(m);
    if (size < 0)
        return -1;
    return queue_put(e.queue, m, size) == 0 ? 0 : -1;
}

std::string upper(const char* text)
{
    std::string s = text ? text : "";
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---- sizes ---------------------------------------------------------------------

int LibD_MessageSize(const uint32_t* m)
{
    // Sizes include the header word. Class 3 is a 12-byte head plus the length in word 1, so
    // length 10 gives 22; the unsigned comparison turns a huge length into -1 rather than letting
    // the sum wrap.
    switch (class_of(m[0])) {
    case 0: return 4;
    case 1: return 8;
    case 2: return 12;
    default: return m[1] <= static_cast<uint32_t>(MESSAGE_BYTES - 12) ? static_cast<int>(m[1]) + 12 : -1;
    }
}

int LibD_PayloadSize(const uint32_t* m)
{
    const int size = LibD_MessageSize(m);
    // Everything after the header word, so for class 3 the other 8 bytes of the head count too:
    // length 10 gives 18. An invalid length gives 0.
    return size < 0 ? 0 : size - 4;
}

// Rounds up to whole words: 4 bytes are class 1, 5 bytes already class 2, 9 and more class 3; 0 or
// less is a bare header.
int LibD_SizeClass(int bytes)
{
    if (bytes <= 0)
        return 0;
    if (bytes <= 4)
        return 1;
    if (bytes <= 8)
        return 2;
    return 3;
}

bool thread_message_valid(const uint32_t*)
{
    // Every class fits the mailbox's four words: classes 0-2 by their
    // size, class 3 inline in words 1-3.
    return true;
}

// ---- routing ---------------------------------------------------------------------

int LibD_AssignUThreadId(int first_id, int first_thread, int count)
{
    if (first_id < 0 || first_thread < 0 || count < 0 || first_id + count >= ROUTES ||
        first_thread + count > THREADS)
        return -1;
    Routes& r = routes();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    // Ids and threads run in step: first id 10, first thread 4 and count 3 send ids 10, 11, 12 to
    // threads 4, 5, 6. A route already there is replaced.
    for (int i = 0; i < count; ++i)
        r.table[first_id + i] = Route{THREAD, first_thread + i, nullptr};
    return 0;
}

int LibD_RegisterEndpoint(LibD_Endpoint* endpoint, int id)
{
    if (!valid_id(id))
        return -1;
    Routes& r = routes();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    // The table borrows the endpoint, so the route has to go before the endpoint does;
    // LibD_DestroyEndpoint sees to that for the endpoint's own id.
    r.table[id] = Route{HOST, -1, endpoint};
    return 0;
}

int LibD_ClearRoute(int id)
{
    if (!valid_id(id))
        return -1;
    Routes& r = routes();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    r.table[id] = Route{};
    return 0;
}

int LibD_RouteValue(int id)
{
    if (!valid_id(id))
        return -1;
    Routes& r = routes();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    const Route& e = r.table[id];
    return e.kind == THREAD ? e.thread : e.kind == HOST ? ROUTES : -1;
}

LibD_Endpoint* LibD_RouteEndpoint(int id)
{
    if (!valid_id(id))
        return nullptr;
    Routes& r = routes();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    return r.table[id].kind == HOST ? r.table[id].endpoint : nullptr;
}

int LibD_RouteKind(int id)
{
    if (!valid_id(id))
        return -1;
    Routes& r = routes();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    return r.table[id].kind == FREE ? -1 : 1;
}

int LibD_RouteMessage(uint32_t* m)
{
    const int dst = destination_of(m[0]);
    if (dst == source_of(m[0]))
        return -1;
    Routes& r = routes();
    std::unique_lock<std::recursive_mutex> hold(r.lock);
    const Route e = r.table[dst];
    if (e.kind == THREAD) {
        // The route was copied, so this call's hold on the lock can end first: queue_message may
        // wait for room in the transmit queue, and the transmitter needs the routing lock in
        // LibD_RouteValue to make some.
        hold.unlock();
        if (!thread_message_valid(m))
            return -1;
        return msg_driver::queue_message(m) == 0 ? 0 : -1;
    }
    if (e.kind == HOST && LibD_MessageSize(m) >= 0) {
        endpoint_receive(*e.endpoint, m);
        return 0;
    }
    return -1;
}

int LibD_DeliverToHost(uint32_t* m)
{
    // Unlike LibD_RouteMessage, this has the request served at once instead of queued. The lock
    // has to be recursive, because serve_request routes its reply and takes it again on the same
    // thread.
    Routes& r = routes();
    std::unique_lock<std::recursive_mutex> hold(r.lock);
    const Route& e = r.table[destination_of(m[0])];
    LibD_Service* s = e.kind == HOST ? e.endpoint->services[m[0] & SERVICE_MASK].get() : nullptr;
    if (!s) {
        m[0] |= REFUSED_BIT;
        return -1;
    }
    // Served under the routing lock: the endpoint stays while it is used.
    return serve_request(*s, m);
}

// ---- endpoints and services ------------------------------------------------------------

LibD_Endpoint* LibD_CreateEndpoint(Uof_object* object, int id)
{
    if (!valid_id(id))
        return nullptr;
    auto* e = new LibD_Endpoint;
    e->id = static_cast<uint8_t>(id);
    e->object = object;
    // Registered last, when id and object are set, as deliveries can arrive from then on. The
    // caller ends the endpoint with LibD_DestroyEndpoint.
    LibD_RegisterEndpoint(e, id);
    return e;
}

void LibD_DestroyEndpoint(LibD_Endpoint* e)
{
    if (!e)
        return;
    {
        Routes& r = routes();
        std::lock_guard<std::recursive_mutex> hold(r.lock);
        // The id may have been given to another endpoint since, and that route stays. Deliveries
        // hold this lock, so once the route is gone none can reach e through it.
        if (r.table[e->id].kind == HOST && r.table[e->id].endpoint == e)
            r.table[e->id] = Route{};
    }
    {
        std::lock_guard<std::mutex> hold(e->queue.lock);
        e->queue.pool.release_all();
    }
    // The services go with it, so a LibD_Call bound to this endpoint must not be used any more.
    delete e;
}

LibD_Service* endpoint_add_service(LibD_Endpoint* e, int number, int type, int request_bytes, int reply_bytes)
{
    // A number already in use is refused: replacing the service would leave its calls with a
    // dangling pointer.
    if (!e || number < 0 || number > 255 || (type != 1 && type != 2) || e->services[number])
        return nullptr;
    auto s = std::make_unique<LibD_Service>();
    s->request_size = request_bytes;
    s->reply_size = reply_bytes;
    s->type = type;
    s->endpoint = e;
    s->header = static_cast<uint32_t>(number) | static_cast<uint32_t>(e->id) << SOURCE_SHIFT |
                static_cast<uint32_t>(LibD_SizeClass(request_bytes)) << CLASS_SHIFT |
                (type == 2 ? TWO_WAY_BIT : 0);
    e->services[number] = std::move(s);
    return e->services[number].get();
}

LibD_Call* LibD_BindService(LibD_Endpoint* e, const char* label)
{
    if (!e || !e->object)
        return nullptr;
    Uof_import_record x;
    if (uof_find_import(e->object, upper(label).c_str(), &x) != 0 || (x.kind != 1 && x.kind != 2))
        return nullptr;
    // The service stays in the endpoint after LibD_FreeCall, so binding the same label a second
    // time gives null.
    LibD_Service* s = endpoint_add_service(e, x.value & 0xFF, x.kind, x.request_bytes, x.reply_bytes);
    if (!s)
        return nullptr;
    auto* c = new LibD_Call;
    c->service = s;
    return c;
}

void LibD_FreeCall(LibD_Call* call)
{
    delete call;
}

int LibD_CallSend(LibD_Call* c, const void* request, void* reply)
{
    if (!c || !c->service)
        return -1;
    return send(*c->service, c->destination, c->synchronous != 0, &c->slot, request, reply);
}

int LibD_CallWaitReply(LibD_Call* c, void* reply)
{
    if (!c || !c->service)
        return -1;
    // Meant for a send that was not synchronous, which left its slot in the call. After a one-way
    // send that slot is 0 and the result is -1.
    return wait_reply(*c->service, c->destination, c->slot, reply);
}

void call_set(LibD_Call* c, int destination, bool synchronous)
{
    // Has to come before the first send, as a new call points at id 0. The call must not be null
    // here.
    c->destination = static_cast<uint8_t>(destination);
    c->synchronous = synchronous ? 1 : 0;
}

void call_clear_slot(LibD_Call* c)
{
    c->slot = 0;
}

int call_slot(const LibD_Call* c)
{
    return c->slot;
}

LibD_Service* call_service(LibD_Call* c)
{
    return c ? c->service : nullptr;
}

int uof_find_import(const Uof_object* object, const char* name, Uof_import_record* out)
{
    if (!object || !name || !out)
        return UOF_BAD_ARGUMENT;
    // The assembler keeps a label's case: both names are compared in
    // upper case.
    const std::string wanted = upper(name);
    for (const Uof_image& image : object->images)
        for (const Uof_page& page : image.pages)
            for (const Uof_export_entry& x : page.exports) {
                const char* n = uof_string(object->strings, x.name);
                if (!n || upper(n) != wanted)
                    continue;
                out->value = x.address;
                out->kind = x.kind;
                out->request_bytes = static_cast<uint8_t>(x.in_words * 4);
                out->reply_bytes = static_cast<uint8_t>(x.out_words * 4);
                return 0;
            }
    return UOF_FAILED;
}

int endpoint_id(const LibD_Endpoint* e)
{
    return e ? e->id : -1;
}

LibD_Service* endpoint_service(LibD_Endpoint* e, int number)
{
    return e && number >= 0 && number < 256 ? e->services[number].get() : nullptr;
}

int service_claim_slot(LibD_Service* s, int destination)
{
    return s ? claim_slot(*s, destination) : 7;
}

int service_deliver_reply(LibD_Service* s, const uint32_t* message)
{
    return s ? deliver_reply(*s, message) : -1;
}

int service_take_reply(LibD_Service* s, int destination, int slot, void* reply)
{
    if (!s)
        return -1;
    std::lock_guard<std::mutex> hold(s->lock);
    return take_reply_locked(*s, destination, slot, reply);
}

int service_send(LibD_Service* s, int destination, bool synchronous, uint16_t* slot, const void* request,
                 void* reply)
{
    return s ? send(*s, destination, synchronous, slot, request, reply) : -1;
}

int endpoint_queue_put(LibD_Endpoint* e, const uint32_t* message)
{
    // The message is read before e is tested, so it must not be null. An invalid length gives 1,
    // as a full queue does.
    const int size = LibD_MessageSize(message);
    return e && size >= 0 ? queue_put(e->queue, message, size) : 1;
}

int endpoint_queue_count(LibD_Endpoint* e)
{
    if (!e)
        return 0;
    std::lock_guard<std::mutex> hold(e->queue.lock);
    return e->queue.count;
}

void reset_routes()
{
    Routes& r = routes();
    std::lock_guard<std::recursive_mutex> hold(r.lock);
    // Endpoints are forgotten, not destroyed; whoever made them still has to end them.
    for (Route& e : r.table)
        e = Route{};
}

}  // namespace libd
