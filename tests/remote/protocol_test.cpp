// The wire: XDR bytes of the protocol's types against bytes built by hand,
// the bounds a decoder enforces, and the names the libraries export.
#include <rpc/rpc.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "remote/protocol/bounded_args.h"
#include "remote/protocol/rpc_server.h"
#include "remote/protocol/rs_types.h"

namespace {

// Two lower-case digits for each byte, so the result compares directly with the hand-written
// strings; t holds the two digits and the terminating NUL.
std::string hex(const std::vector<unsigned char>& b)
{
    std::string s;
    char t[3];
    for (unsigned char c : b) {
        std::snprintf(t, sizeof t, "%02x", c);
        s += t;
    }
    return s;
}

// Runs an XDR function in encode mode over a 4096-byte buffer, which bounds the records a test can
// pass. The stream position afterwards is the number of bytes written, and the buffer is cut to
// it. A failed encoding is recorded as a test failure, but the bytes written so far are still
// returned.
template <class T>
std::vector<unsigned char> encode(bool_t (*fn)(XDR*, T*), T* value)
{
    std::vector<unsigned char> buf(4096);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buf.data()), static_cast<u_int>(buf.size()), XDR_ENCODE);
    EXPECT_TRUE(fn(&x, value));
    buf.resize(xdr_getpos(&x));
    xdr_destroy(&x);
    return buf;
}

// Turns pairs of hex digits into bytes and decodes them; an odd last digit would be dropped. The
// caller passes a zeroed record, since XDR decoders allocate where they find a null pointer, and
// releases it with xdr_free even after a failure, because a decoder may have allocated before it
// stopped.
template <class T>
bool decode(bool_t (*fn)(XDR*, T*), const std::string& hex_bytes, T* out)
{
    std::vector<unsigned char> buf;
    for (size_t i = 0; i + 1 < hex_bytes.size(); i += 2)
        buf.push_back(static_cast<unsigned char>(std::stoul(hex_bytes.substr(i, 2), nullptr, 16)));
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(buf.data()), static_cast<u_int>(buf.size()), XDR_DECODE);
    bool ok = fn(&x, out);
    xdr_destroy(&x);
    return ok;
}

TEST(RemoteProtocol, EncodesAsBuiltByHand)
{
    // A string travels as its length, then its characters. "sim.time" has eight, so no padding
    // follows, and the index -1 is ffffffff in two's complement.
    rs_name_handle nh{const_cast<char*>("sim.time"), -1};
    EXPECT_EQ(hex(encode(xdr_rs_name_handle, &nh)), "00000008"
                                                    "73696d2e74696d65"
                                                    "ffffffff");

    // Padding to four bytes.
    rs_string s{const_cast<char*>("go 5")};
    EXPECT_EQ(hex(encode(xdr_rs_string, &s)), "00000004"
                                              "676f2035");
    // Five characters round up to eight bytes: three zero bytes follow "chip0".
    rs_string s5{const_cast<char*>("chip0")};
    EXPECT_EQ(hex(encode(xdr_rs_string, &s5)), "00000005"
                                               "6368697030"
                                               "000000");

    u_int words[2] = {0x12345678u, 0x9abcdef0u};
    // An array is its count followed by that many words, each in big-endian order whatever the
    // host's own order is.
    rs_set_value_args sv{7, {2, words}};
    EXPECT_EQ(hex(encode(xdr_rs_set_value_args, &sv)), "00000007"
                                                       "00000002"
                                                       "12345678"
                                                       "9abcdef0");

    // The count decides what is sent: with 1, the second element of words must not appear.
    rs_array_value_args av{3, 0xffffffffu, {1, words}};
    EXPECT_EQ(hex(encode(xdr_rs_array_value_args, &av)), "00000003"
                                                         "ffffffff"
                                                         "00000001"
                                                         "12345678");

    // The one-character string takes two words, the length 1 and 63 with three zero bytes; the
    // three integers then start on a word boundary.
    rs_breakpoint bp{const_cast<char*>("c"), 2, 0x40, 0xf};
    EXPECT_EQ(hex(encode(xdr_rs_breakpoint, &bp)), "00000001"
                                                   "63000000"
                                                   "00000002"
                                                   "00000040"
                                                   "0000000f");

    rs_state_transition st{5, 0, 0x80000000u};
    EXPECT_EQ(hex(encode(xdr_rs_state_transition, &st)), "00000005"
                                                         "00000000"
                                                         "80000000");

    rs_load_ucode lu{const_cast<char*>(""), 1, const_cast<char*>("")};
    EXPECT_EQ(hex(encode(xdr_rs_load_ucode, &lu)), "00000000"
                                                   "00000001"
                                                   "00000000");
}

TEST(RemoteProtocol, ReferenceStatusAndStatisticFieldOrder)
{
    rs_ref_status r{};
    r.name = const_cast<char*>("x");
    // Each integer field gets its position on the wire as its value: 1 to 11 here, 12 for
    // issue_cycle, then 13 to 18. Two swapped fields thus show up as two swapped numbers, which
    // equal values would hide.
    int* f[] = {&r.unit,   &r.command, &r.signal_kind, &r.value0,       &r.value1, &r.value2,
                &r.engine, &r.context, &r.length,      &r.last_address, &r.flag};
    for (int i = 0; i < 11; ++i)
        *f[i] = i + 1;
    r.issue_cycle = 12;
    int* g[] = {&r.event, &r.history0, &r.history1, &r.history2, &r.history3, &r.history4};
    for (int i = 0; i < 6; ++i)
        *g[i] = 13 + i;
    // The name comes first, as length 1 and "x" padded to a word; the loop then appends the 18
    // numbers as eight hex digits each.
    std::string want = "00000001"
                       "78000000";
    for (int i = 1; i <= 18; ++i) {
        char w[9];
        std::snprintf(w, sizeof w, "%08x", i);
        want += w;
    }
    EXPECT_EQ(hex(encode(xdr_rs_ref_status, &r)), want);

    // Nine integers, then two strings and a last integer. The "t" is seen as its length 1 and the
    // word 74000000.
    rs_stat_characteristic c{1, 2, 3, 4, 5, 6, 7, 8, 9, const_cast<char*>("t"), const_cast<char*>(""), 1};
    EXPECT_EQ(hex(encode(xdr_rs_stat_characteristic, &c)),
              "00000001000000020000000300000004000000050000000600000007000000080000000900000001"
              "740000000000000000000001");
}

// A record at any byte boundary decodes (a peer's record of an odd length
// leaves the next one unaligned in the server's buffer): the decoders read
// no word in place (the sanitizers see an unaligned read).
TEST(RemoteProtocol, RecordsDecodeAtAnyByteBoundary)
{
    rs_ref_status r{};
    r.name = const_cast<char*>("name");
    // The integer right after the name and the last one of the record; both coming back right
    // shows that the decoder kept its place from start to end.
    r.unit = 1, r.history4 = 18;
    const std::vector<unsigned char> wire = encode(xdr_rs_ref_status, &r);
    for (size_t offset = 0; offset < 4; ++offset) {
        // Filler bytes move the record's start: offsets 1 to 3 put its words off the four-byte
        // boundary, and 0 is the aligned case for comparison.
        std::vector<unsigned char> buf(offset, 0);
        buf.insert(buf.end(), wire.begin(), wire.end());
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(buf.data() + offset), u_int(wire.size()), XDR_DECODE);
        rs_ref_status back{};
        ASSERT_TRUE(xdr_rs_ref_status(&x, &back)) << offset;
        EXPECT_STREQ(back.name, "name");
        EXPECT_EQ(back.unit, 1);
        EXPECT_EQ(back.history4, 18);
        // Runs the same XDR function in free mode, which releases the name that decoding
        // allocated.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_ref_status), reinterpret_cast<char*>(&back));
        xdr_destroy(&x);
    }
}

TEST(RemoteProtocol, DecoderEnforcesBounds)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    };
    // 0x40 is 64, and 128 hex digits make 64 bytes, so this name sits exactly on the bound.
    std::string name64 = "00000040" + std::string(128, '6');
    // 65 characters and three bytes of padding: the record is well formed, so the length alone can
    // have it refused.
    std::string name65 = "00000041" + std::string(130, '6') + "000000";
    // Eight hex digits a word, so the count of 64 is followed by exactly 64 words, and below 65 by
    // 65.
    std::string words64 = "00000040" + std::string(64 * 8, '0');
    std::string words65 = "00000041" + std::string(65 * 8, '0');
    // The last case announces 8 characters, well within the bound, and carries none: there the end
    // of the data has to stop the decoder.
    const Case name_cases[] = {
        {"64-character name", name64 + "00000001", true},
        {"65-character name", name65 + "00000001", false},
        {"length past the end", "0000ffff61616161", false},
        {"truncated", "00000008", false},
    };
    for (const Case& c : name_cases) {
        // Zeroed for each case, so that after a refusal xdr_free meets a null pointer or one the
        // decoder set, not a stray value.
        rs_name_handle nh{};
        EXPECT_EQ(decode(xdr_rs_name_handle, c.bytes, &nh), c.ok) << c.what;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_name_handle), reinterpret_cast<char*>(&nh));
    }
    // The last count is far above the bound and has a single word behind it, so a decoder that
    // trusted it would ask for gigabytes.
    const Case value_cases[] = {
        {"64 words", words64, true},
        {"65 words", words65, false},
        {"count far past the end", "ffffffff00000000", false},
    };
    for (const Case& c : value_cases) {
        rs_state_value v{};
        EXPECT_EQ(decode(xdr_rs_state_value, c.bytes, &v), c.ok) << c.what;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_state_value), reinterpret_cast<char*>(&v));
    }
}

// Builds an address from its numeric text. AI_NUMERICHOST keeps the resolver from looking up
// names, so the tests need no name service here. Text that is not a numeric address gives back the
// default-constructed value. Just the first result is copied, before the list is freed.
remote::Host_address address(const char* text)
{
    remote::Host_address a;
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* r = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &r) == 0) {
        std::memcpy(&a.addr, r->ai_addr, r->ai_addrlen);
        a.len = r->ai_addrlen;
        freeaddrinfo(r);
    }
    return a;
}

TEST(RemoteProtocol, PeersAreTheSameHostOnlyByAddress)
{
    // An IPv4 address mapped into IPv6 equals the plain one, and loopback addresses count as one
    // host even across the two families. The 192.0.2.x and 2001:db8:: addresses are reserved for
    // documentation, so they stand for foreign hosts.
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "192.0.2.2", false},
        {"::ffff:192.0.2.1", "192.0.2.1", true},
        {"127.0.0.1", "127.0.1.1", true},
        {"::1", "127.0.0.1", true},
        {"127.0.0.1", "192.0.2.1", false},
        {"2001:db8::1", "2001:db8::1", true},
        {"2001:db8::1", "2001:db8::2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remote::same_host(address(c.a), address(c.b)), c.same) << c.a << " " << c.b;
    // An address that was not filled in matches no host, not even the local one.
    EXPECT_FALSE(remote::same_host(remote::Host_address{}, address("127.0.0.1")));
    // Here a name is resolved: the system has to map localhost to the loopback address for this to
    // hold.
    EXPECT_TRUE(remote::name_is_host("localhost", address("127.0.0.1")));
    EXPECT_FALSE(remote::name_is_host("localhost", address("192.0.2.1")));
    EXPECT_FALSE(remote::name_is_host("", address("127.0.0.1")));

    std::vector<std::string> out;
    std::string error;
    // A list mixes both families, and the order of its entries is kept.
    EXPECT_TRUE(remote::parse_listen("127.0.0.1,0.0.0.0,::1", &out, &error));
    EXPECT_EQ(out, (std::vector<std::string>{"127.0.0.1", "0.0.0.0", "::1"}));
    // Host names are refused as well as lists with an empty entry. "1.2.3" is a short form that
    // inet_aton would take, so parsing has to insist on all four parts.
    for (const char* bad : {"", "localhost", "127.0.0.1,", "1.2.3"}) {
        std::vector<std::string> none;
        EXPECT_FALSE(remote::parse_listen(bad, &none, &error)) << bad;
    }
}

// Lists the dynamic symbols that a library defines, by running nm on it. If nm cannot be run or
// prints nothing, the set is empty, so the comparison with the expected names fails instead of
// passing unnoticed.
std::set<std::string> exported(const std::string& library)
{
    std::set<std::string> names;
    std::string cmd = "nm -D --defined-only " + library;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string l = line;
        // Cuts the newline. On a line of nothing else find_last_not_of gives npos, and npos + 1
        // wraps to 0, so the whole line is erased.
        l.erase(l.find_last_not_of("\n") + 1);
        // nm prints address, type and name; the name is what follows the last space.
        size_t sp = l.rfind(' ');
        names.insert(sp == std::string::npos ? l : l.substr(sp + 1));
    }
    pclose(p);
    return names;
}

TEST(RemoteProtocol, LibrariesExportExactlyTheirInterface)
{
    // Compared as whole sets, so a missing name fails and so does an extra one: a helper that
    // becomes visible by accident is caught, and a new entry point has to be added here. The order
    // of the names plays no part.
    const std::set<std::string> simlink = {"Open_Connection",
                                           "Close_Connection",
                                           "CreateDiraCallBackServer",
                                           "RS_DIRA_initialize",
                                           "RS_DIRA_start_console",
                                           "RS_DIRA_Define_Callback_Set_Prompt",
                                           "RS_DIRA_Define_Callback_Output_Message",
                                           "RS_DIRA_Define_Callback_Get_Console_Input",
                                           "RS_DIRA_get_handle",
                                           "RS_DIRA_delete_handle",
                                           "RS_DIRA_get_state_value",
                                           "RS_DIRA_start_of_cycle",
                                           "RS_DIRA_clock_cycle",
                                           "RS_DIRA_Define_Callback_Create_Chip",
                                           "RS_DIRA_Define_Callback_Load_Ucode",
                                           "RS_DIRA_Define_Callback_Breakpoint",
                                           "RS_DIRA_Define_Callback_Breakpoint_Event",
                                           "RS_DIRA_Define_Callback_State_Transition",
                                           "RS_DIRA_Define_Cancel_Callback_State_Transition",
                                           "RS_DIRA_Cancel_State_Transition_Callback",
                                           "RS_DIRA_get_state_info",
                                           "RS_DIRA_get_array_state_value",
                                           "RS_DIRA_set_state_value",
                                           "RS_DIRA_set_array_state_value",
                                           "RS_DIRA_ExecuteCommandStr",
                                           "RS_DIRA_find_wildcard_state_name",
                                           "RS_DIRA_Define_Callback_Init_Sim",
                                           "RS_DIRA_Define_Callback_Sim_Reset",
                                           "RS_DIRA_Define_Callback_Restore",
                                           "RS_DIRA_get_stat_characteristic",
                                           "RS_DIRA_get_stat_bucket_data",
                                           "RS_DIRA_stop_execution",
                                           "RS_DIRA_get_fifo_state_value",
                                           "RS_DIRA_set_fifo_state_value",
                                           "RS_DIRA_get_fifo_handle",
                                           "RS_DIRA_Define_CallbackRef_Status",
                                           "RS_DIRA_Define_Automatic_Sim_Halt",
                                           "RS_DIRA_clock_cycle_with_remainder",
                                           "RS_DIRA_Define_Callback_Default_Go_Clock_Domain",
                                           "RS_DIRA_stop_execution_at_clk",
                                           "RS_DIRA_init_gui_console",
                                           "RS_DIRA_gui_execute_command"};
    EXPECT_EQ(exported(KIT_BINARY_DIR "/remote/libsimlink.so"), simlink);
    const std::set<std::string> proxymodel = {"GetForeignModelFunctions", "SetRemoteNodeName"};
    EXPECT_EQ(exported(KIT_BINARY_DIR "/remote/libproxymodel.so"), proxymodel);
}

// A request whose argument stops decoding half-way: what the decoder had
// allocated by then is freed (every such request leaked it, so a client
// sending garbage grew the server without end), the handler does not run
// and the decode error is the answer. The transport is a stand-in that
// hands serve_call's decoder an empty stream.
int g_live_allocations = 0;
// Counts the answers sent; what they say is not examined.
int g_replies = 0;

// Plays an argument decoder that allocates and then meets the end of its data. In free mode it
// releases the slot and clears it, so a second free finds nothing to do and the count cannot drop
// twice for one allocation.
bool_t allocate_then_fail(XDR* x, void* p)
{
    auto** slot = static_cast<int**>(p);
    if (x->x_op == XDR_DECODE) {
        *slot = new int(1);
        ++g_live_allocations;
        return FALSE;
    }
    if (x->x_op == XDR_FREE && *slot) {
        delete *slot;
        *slot = nullptr;
        --g_live_allocations;
    }
    return TRUE;
}
// Calls the function with a stream of which just the operation is set. That is enough for
// allocate_then_fail, which looks at nothing else; a decoder that read data would go through null
// operations here. The pointer is cast back to the function's real type before the call.
bool_t run_with(xdrproc_t proc, void* arg, xdr_op op)
{
    XDR x{};
    x.x_op = op;
    return reinterpret_cast<bool_t (*)(XDR*, void*)>(proc)(&x, arg);
}
// Takes the place of the transport's step that decodes arguments; the one below takes that of its
// freeing step. Both pass on the caller's own function and argument, so the same slot is seen in
// both passes.
bool_t stand_in_getargs(SVCXPRT*, xdrproc_t proc, void* arg)
{
    return run_with(proc, arg, XDR_DECODE);
}
bool_t stand_in_freeargs(SVCXPRT*, xdrproc_t proc, void* arg)
{
    return run_with(proc, arg, XDR_FREE);
}
bool_t stand_in_reply(SVCXPRT*, rpc_msg*)
{
    ++g_replies;
    return TRUE;
}

TEST(RemoteProtocol, AnArgumentThatStopsDecodingHalfWayIsFreed)
{
    using Ops = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT{}.xp_ops)>>;
    // The entries go by position: decoding arguments is third, replying fourth and freeing
    // arguments fifth. The null ones, for receiving, status and destruction, must not be reached
    // by this call.
    static const Ops ops = {nullptr, nullptr, stand_in_getargs, stand_in_reply, stand_in_freeargs, nullptr};
    SVCXPRT xprt{};
    xprt.xp_ops = &ops;
    // Null at first, as the decoder's slot must be when nothing has been allocated.
    int* arg = nullptr;
    bool handled = false;
    EXPECT_FALSE(remote::serve_call(&xprt, reinterpret_cast<xdrproc_t>(allocate_then_fail), &arg, sizeof arg,
                                    remote::xdr_none, nullptr, [&] { return handled = true; }));
    EXPECT_FALSE(handled);
    // Decoding raised the count to 1; it is back at 0 only if serve_call ran the free pass after
    // the failure.
    EXPECT_EQ(g_live_allocations, 0);
    EXPECT_EQ(g_replies, 1);
}

// The servers' decoders of the records whose words have no bound on the
// wire: a count that no record can carry is refused before anything is
// allocated; one that a record can carry is read.
TEST(RemoteProtocol, WordCountsPastARecordAreRefusedBeforeAllocating)
{
    // 3 matches the words present. 0x10000000 words would take 1 GiB, and for 0xFFFFFFFF the size
    // in bytes does not fit 32 bits: four times it wraps to 0xFFFFFFFC.
    const struct {
        uint32_t count;
        bool taken;
    } cases[] = {{3, true}, {0x10000000u, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        // handle, index, count, three words
        uint32_t wire[] = {htonl(7), htonl(2), htonl(c.count), htonl(1), htonl(2), htonl(3)};
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(wire), sizeof wire, XDR_DECODE);
        rs_array_value_args args{};
        EXPECT_EQ(remote::xdr_array_value_args_in(&x, &args), c.taken) << c.count;
        // The pointer tells whether room was made: it has to stay null when the count is refused.
        EXPECT_EQ(args.words.words_val != nullptr, c.taken) << c.count;
        if (c.taken) {
            // The last of the three words, back in host order.
            EXPECT_EQ(args.words.words_val[2], 3u);
        }
        xdr_free(reinterpret_cast<xdrproc_t>(remote::xdr_array_value_args_in),
                 reinterpret_cast<char*>(&args));
        xdr_destroy(&x);
    }
}

// A text is as long as a record at most: a longer one is refused, and
// since its count is checked before its room is allocated, a count of 4 GiB
// in a request of twelve bytes no longer has a server allocate that much.
TEST(RemoteProtocol, TextsPastARecordAreRefused)
{
    // Ties the two limits together at compile time: changing one without the other stops the build
    // here.
    static_assert(RS_TEXT_MAX == remote::max_record_bytes);
    for (uint32_t length : {uint32_t(RS_TEXT_MAX), RS_TEXT_MAX + 1u}) {
        // One word for the length, then the text rounded up to whole words: a length of 5 would
        // need 1 + 8 / 4 = 3. The text is really there for both lengths, so the longer one can be
        // refused for its length alone, not for missing data.
        std::vector<uint32_t> wire(1 + (length + 3) / 4, htonl(0x61616161));
        wire[0] = htonl(length);
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(wire.data()), u_int(4 * wire.size()), XDR_DECODE);
        rs_string s{};
        EXPECT_EQ(xdr_rs_string(&x, &s), length <= RS_TEXT_MAX) << length;
        // A refused text may leave the pointer null, so its length is looked at just when there is
        // one.
        if (s.text) {
            EXPECT_EQ(std::strlen(s.text), length);
        }
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_rs_string), reinterpret_cast<char*>(&s));
        xdr_destroy(&x);
    }
}

}  // namespace
