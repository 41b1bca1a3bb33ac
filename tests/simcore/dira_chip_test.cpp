// A host that drives a real chip model through the shared library: it
// loads libsimcore.so with dlopen, builds a chip through console lines and
// then uses what the interface reaches of the chip (microengine states,
// microstore labels, the AMBA entries, meta tags, buses it adds itself).
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/dira/dira.h"

namespace {

const char* const library_path = KIT_BINARY_DIR "/simcore/libsimcore.so";
const std::string listing = std::string(KIT_SOURCE_DIR) + "/tests/kernel/data/kinds/twenty.list";

// The entries this host uses, fetched by name into members of the same name.
#define HOST_ENTRIES(X)                                                                                      \
    X(DIRA_initialize)                                                                                       \
    X(DIRA_init_gui_console) X(DIRA_gui_execute_command) X(DIRA_get_handle) X(DIRA_delete_handle)            \
        X(DIRA_get_state_value) X(DIRA_set_state_value) X(DIRA_get_array_state_value)                        \
            X(DIRA_set_array_state_value) X(DIRA_get_state_info) X(DIRA_clock_cycle) X(DIRA_get_ucode_label) \
                X(DIRA_amba_add_req) X(DIRA_amba_get_read_data) X(DIRA_amba_set_callback_delay)              \
                    X(DIRA_amba_define_callback) X(DIRA_get_meta_tag) X(DIRA_add_bus) X(DIRA_add_bus_client) \
                        X(DIRA_deposit_bus_data) X(DIRA_client_driving_bus) X(DIRA_Register_Foreign_Model)   \
                            X(DIRA_Define_Callback_Output_Message) X(DIRA_Define_Callback_Create_Chip)       \
                                X(DIRA_Define_Callback_Init_Sim) X(DIRA_Define_Callback_Sim_Reset)           \
                                    X(DIRA_Define_Callback_Restore) X(DIRA_Define_Callback_Load_Ucode)       \
                                        X(DIRA_Define_Callback_Breakpoint_Event)

struct Api {
    void* lib = nullptr;
#define HOST_ENTRY_FIELD(name) decltype(&::name) name = nullptr;
    HOST_ENTRIES(HOST_ENTRY_FIELD)
#undef HOST_ENTRY_FIELD

    bool load()
    {
        lib = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        bool all = true;
#define HOST_ENTRY_FETCH(name)                                                                               \
    name = reinterpret_cast<decltype(name)>(dlsym(lib, #name));                                              \
    all = all && name;
        HOST_ENTRIES(HOST_ENTRY_FETCH)
#undef HOST_ENTRY_FETCH
        return all;
    }
};

// What the callbacks saw, in order; they run on the simulation thread.
std::mutex events_mutex;
std::vector<std::string> events;
std::string output;

void event(const std::string& e)
{
    std::lock_guard<std::mutex> g(events_mutex);
    events.push_back(e);
}
std::vector<std::string> take_events()
{
    std::lock_guard<std::mutex> g(events_mutex);
    std::vector<std::string> out;
    out.swap(events);
    return out;
}
std::string take_output()
{
    std::lock_guard<std::mutex> g(events_mutex);
    std::string out;
    out.swap(output);
    return out;
}
bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Buses the host adds: three before the board stands (one per clock
// domain), one from the foreign model's initialisation, when it does. Each
// gets a client the foreign model drives before every time slot while
// driving is on.
struct Host_bus {
    const char* name;
    int domain;
    uint32_t value;
};
const Host_bus host_buses[] = {
    {"host.early_core", DIRA_CLK_CORE, 0x1111},
    {"host.early_fbus", DIRA_CLK_FBUS, 0x2222},
    {"host.early_pci", DIRA_CLK_PCI, 0x3333},
    {"host.late_core", DIRA_CLK_CORE, 0x4444},
};
constexpr int early_buses = 3;
constexpr int bus_count = 4;
std::string client_name(const Host_bus& b)
{
    return std::string(b.name) + "_drv";
}

struct Session;
// The session under construction or built: the foreign model's entries run
// while its constructor initialises the chip.
Session* current = nullptr;

struct Session {
    Api api;
    bool ready = false;
    std::string failure;
    std::vector<std::string> startup_events;
    std::atomic<bool> driving{false};
    DIRA_HANDLE clients[bus_count] = {-1, -1, -1, -1};

    Session()
    {
        current = this;
        if (!api.load()) {
            failure = dlerror() ? dlerror() : "an entry is missing";
            return;
        }
        if (!api.DIRA_initialize()) {
            failure = "DIRA_initialize failed";
            return;
        }
        api.DIRA_Define_Callback_Output_Message([](const char* t) {
            std::lock_guard<std::mutex> g(events_mutex);
            output += t;
        });
        api.DIRA_Define_Callback_Create_Chip(
            [](const char* chip) { event(std::string("create_chip ") + chip); });
        api.DIRA_Define_Callback_Init_Sim([] { event("init_sim"); });
        api.DIRA_Define_Callback_Sim_Reset([] { event("sim_reset"); });
        api.DIRA_Define_Callback_Restore([] { event("restore"); });
        api.DIRA_Define_Callback_Load_Ucode([](const char* chip, int fbox, int loaded) {
            event("load_ucode " + std::string(chip) + "/" + std::to_string(fbox) + "/" +
                  std::to_string(loaded));
        });
        api.DIRA_Define_Callback_Breakpoint_Event([](const char* chip, int fbox, int a, int m) {
            event("breakpoint_event " + std::string(chip) + "/" + std::to_string(fbox) + "/" +
                  std::to_string(a) + "/" + std::to_string(m));
        });
        for (int i = 0; i < early_buses; ++i)
            if (api.DIRA_add_bus(host_buses[i].name, host_buses[i].domain, 16) != 1)
                failure = std::string("cannot add ") + host_buses[i].name;
        api.DIRA_Register_Foreign_Model(
            "driver", [] { return current->initialize_model(); }, [] { return current->drive_buses(); },
            [] { return 1; }, [] { return 1; },
            [] {
                event("fm reset");
                return 1;
            });
        api.DIRA_init_gui_console();
        for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init"})
            api.DIRA_gui_execute_command(line);
        startup_events = take_events();
        // Only f0 runs (its empty store): the host writes into the other
        // microengines' stores and registers, which must not execute.
        for (const char* name :
             {"f1.art.enable", "f2.art.enable", "f3.art.enable", "f4.art.enable", "f5.art.enable"}) {
            DIRA_HANDLE h = api.DIRA_get_handle(name, -1);
            uint32_t off = 0;
            if (h < 0 || api.DIRA_set_state_value(h, &off) != 1)
                failure = std::string("cannot stop ") + name;
            api.DIRA_delete_handle(h);
        }
        take_output();
        ready = failure.empty();
    }

    // The foreign model's initialisation: the board stands, the model is
    // not yet marked initialised, so clients may be added.
    int initialize_model()
    {
        event("fm initialize");
        const Host_bus& late = host_buses[early_buses];
        if (api.DIRA_add_bus(late.name, late.domain, 16) != 1)
            return 0;
        for (const Host_bus& b : host_buses)
            if (api.DIRA_add_bus_client(b.name, client_name(b).c_str()) != 1)
                return 0;
        return 1;
    }

    int drive_buses()
    {
        if (!driving.load())
            return 1;
        for (int i = 0; i < bus_count; ++i) {
            if (clients[i] < 0)
                clients[i] = api.DIRA_get_handle(client_name(host_buses[i]).c_str(), -1);
            uint32_t v = host_buses[i].value;
            api.DIRA_set_state_value(clients[i], &v);
        }
        return 1;
    }

    // Runs one console line and gives what it printed.
    std::string run(const std::string& line)
    {
        take_output();
        api.DIRA_gui_execute_command(line.c_str());
        return take_output();
    }
};

Session& session()
{
    static Session s;
    return s;
}

#define SESSION_OR_FAIL()                                                                                    \
    Session& s = session();                                                                                  \
    ASSERT_TRUE(s.ready) << s.failure;                                                                       \
    Api& api = s.api

TEST(SimcoreChip, CreationAndInitReachTheHostInOrder)
{
    SESSION_OR_FAIL();
    EXPECT_EQ(s.startup_events, (std::vector<std::string>{"create_chip ", "fm initialize", "init_sim"}));
    EXPECT_GT(api.DIRA_get_handle("f0.ctl.pc_ctx_0", -1), -1);
}

// Each microengine state written through a handle reads back as written.
TEST(SimcoreChip, MicroengineStatesThroughHandles)
{
    SESSION_OR_FAIL();
    struct Case {
        const char* name;
        int element;
        uint32_t value;
        int width;
        int array_size;
    };
    const Case cases[] = {
        {"f0.dp.gpr_a", 5, 0xCAFEF00Du, 32, 64},           {"f5.dp.gpr_b", 63, 0x00000001u, 32, 64},
        {"f3.dp.sram_write_xfer", 7, 0x89ABCDEFu, 32, 32}, {"f2.ctl.pc_ctx_2", -1, 0x155u, 11, -1},
        {"f4.ctl.ustore", 3, 0x12345u, 32, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DIRA_HANDLE h = api.DIRA_get_handle(c.name, c.element);
        ASSERT_GE(h, 0);
        char name[200] = {};
        int width = 0, size = 0;
        ASSERT_EQ(api.DIRA_get_state_info(h, name, sizeof name, &width, &size), 1);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(size, c.array_size);
        uint32_t in = c.value, out = 0;
        ASSERT_EQ(api.DIRA_set_state_value(h, &in), 1);
        ASSERT_EQ(api.DIRA_get_state_value(h, &out), 1);
        EXPECT_EQ(out, c.value);
        api.DIRA_delete_handle(h);
    }
    // The whole register file through one handle, element by element.
    DIRA_HANDLE file = api.DIRA_get_handle("f1.dp.gpr_a", -1);
    ASSERT_GE(file, 0);
    uint32_t w = 0x600Du, back = 0;
    ASSERT_EQ(api.DIRA_set_array_state_value(file, 40, &w), 1);
    ASSERT_EQ(api.DIRA_get_array_state_value(file, 40, &back), 1);
    EXPECT_EQ(back, w);
    api.DIRA_delete_handle(file);
}

TEST(SimcoreChip, HandlesOfMicroengineStatesThatDoNotExist)
{
    SESSION_OR_FAIL();
    struct Case {
        const char* name;
        int element;
    };
    for (const Case& c : {Case{"f0.dp.gpr_a", 64}, Case{"f0.ctl.pc_ctx_0", 0}, Case{"f6.ctl.pc_ctx_0", -1},
                          Case{"chip9.f0.ctl.pc_ctx_0", -1}})
        EXPECT_EQ(api.DIRA_get_handle(c.name, c.element), -1) << c.name << "[" << c.element << "]";
}

// A listing loaded into a microstore: the host hears of it and reads the
// labels by microengine name and address.
TEST(SimcoreChip, MicrostoreLabelsAfterALoad)
{
    SESSION_OR_FAIL();
    take_events();
    std::string out = s.run("load_uc f1.ctl.ustore " + listing + " *");
    ASSERT_TRUE(has(out, "into \"f1.ctl.ustore\"")) << out;
    // The empty store's pages go before the listing's come.
    EXPECT_EQ(take_events(), (std::vector<std::string>{"load_ucode /1/0", "load_ucode /1/1"}));

    struct Case {
        const char* fbox;
        int address;
        int result;
        const char* label;
    };
    const Case cases[] = {
        {"f1", 0, 1, "start#"}, {"f1", 12, 1, "loop#"}, {"f1", 19, 1, "done#"},   {"f1", 5, 1, ""},
        {"f0", 12, 1, ""},      {"f1", -1, 0, nullptr}, {"f1", 1024, 0, nullptr},
    };
    for (const Case& c : cases) {
        char text[64] = "unchanged";
        EXPECT_EQ(api.DIRA_get_ucode_label(c.fbox, c.address, text, sizeof text), c.result)
            << c.fbox << " " << c.address;
        if (c.label) {
            EXPECT_STREQ(text, c.label) << c.fbox << " " << c.address;
        }
    }
    // A microengine that no chip has: each chip searched says so.
    take_output();
    char text[64] = "";
    EXPECT_EQ(api.DIRA_get_ucode_label("f7", 0, text, sizeof text), 0);
    EXPECT_TRUE(has(take_output(), "Could not find fbox, \"f7\" in Chip::find_fbox routine.\n"));
    EXPECT_EQ(api.DIRA_get_ucode_label(nullptr, 0, text, sizeof text), 0);

    // The loaded words are the store's state.
    DIRA_HANDLE word = api.DIRA_get_handle("f1.ctl.ustore", 12);
    uint32_t w = 0;
    ASSERT_EQ(api.DIRA_get_state_value(word, &w), 1);
    EXPECT_EQ(w, 0xF000000Cu);
    api.DIRA_delete_handle(word);
}

// The AMBA entries reach the chip's bus master: a write and a read of the
// interrupt controller's GPIO enable register come back through the read
// entry, the UART's transmit interrupt reaches the host's callback once,
// an unknown chip is refused, and bad request fields are refused before
// anything is queued.
std::atomic<int> amba_callbacks{0};
std::atomic<uint32_t> amba_irq{0};

TEST(SimcoreChip, AmbaEntriesReachTheChipsBusMaster)
{
    SESSION_OR_FAIL();
    const uint32_t enable[8] = {0x3F};
    const uint32_t none[8] = {};
    take_output();
    ASSERT_EQ(api.DIRA_amba_add_req("", 1, 0x90001800u, 4, 1, 0, enable, 0), 1);    // GPIO enable
    ASSERT_EQ(api.DIRA_amba_add_req("sram", 0, 0x90001800u, 4, 1, 2, none, 0), 1);  // unit name: chip ""
    s.run("go 40");
    uint32_t word = 0;
    EXPECT_EQ(api.DIRA_amba_get_read_data("", &word), 1) << take_output();
    EXPECT_EQ(word, 0xFu);  // the register reads its pin bits
    EXPECT_EQ(api.DIRA_amba_get_read_data("", &word), 0);

    amba_callbacks = 0;
    static int user_value = 5;
    ASSERT_EQ(api.DIRA_amba_define_callback(
                  "",
                  [](void* user, uint32_t, uint32_t irq) {
                      if (user == &user_value)
                          ++amba_callbacks;
                      amba_irq = irq;
                  },
                  &user_value),
              1);
    ASSERT_EQ(api.DIRA_amba_set_callback_delay("", 0), 1);
    const uint32_t tx_interrupt[8] = {0x100};  // UART control: transmit interrupt on
    ASSERT_EQ(api.DIRA_amba_add_req("", 1, 0x90003800u, 4, 1, 0, tx_interrupt, 0), 1);
    s.run("go 40");
    EXPECT_EQ(amba_callbacks.load(), 1);
    EXPECT_EQ(amba_irq.load(), 1u);
    const uint32_t off[8] = {0};
    ASSERT_EQ(api.DIRA_amba_add_req("", 1, 0x90003800u, 4, 1, 0, off, 0), 1);
    s.run("go 40");
    EXPECT_EQ(amba_callbacks.load(), 1);  // fired once, not re-armed
    api.DIRA_amba_define_callback("", nullptr, nullptr);

    take_output();
    const char* const unknown = "Invalid chip name: \"chip9\".\n";
    EXPECT_EQ(api.DIRA_amba_add_req("chip9", 1, 0x80000010u, 4, 1, 0, none, 0), 0);
    EXPECT_TRUE(has(take_output(), unknown));
    EXPECT_EQ(api.DIRA_amba_get_read_data("chip9", &word), 0);
    EXPECT_TRUE(has(take_output(), unknown));
    EXPECT_EQ(api.DIRA_amba_set_callback_delay("chip9", 0), 0);
    EXPECT_TRUE(has(take_output(), unknown));
    EXPECT_EQ(api.DIRA_amba_define_callback("chip9", nullptr, nullptr), 0);
    EXPECT_TRUE(has(take_output(), unknown));

    struct Bad {
        int write, size, burst;
        const char* message;
    };
    const Bad bad[] = {
        {2, 4, 1, "WRITE parameter in \"DIRA_amba_add_req\" function call must be 0 or 1.\n"},
        {0, 3, 1, "SIZE parameter in \"DIRA_amba_add_req\" function call must be 1, 2, or 4.\n"},
        {0, 4, 9, "BURST_SIZE parameter in \"amba_add_req\" function call must be between 1 and 8.\n"},
    };
    DIRA_HANDLE queued = api.DIRA_get_handle("ax.num_inp_q_entries", -1);
    ASSERT_GE(queued, 0);
    for (const Bad& b : bad) {
        take_output();
        EXPECT_EQ(api.DIRA_amba_add_req("", b.write, 0, b.size, b.burst, 0, none, 0), 0);
        std::string out = take_output();
        EXPECT_TRUE(has(out, b.message)) << out;
        uint32_t n = 99;
        EXPECT_EQ(api.DIRA_get_state_value(queued, &n), 1);
        EXPECT_EQ(n, 0u);
    }
    api.DIRA_delete_handle(queued);
    // The refusals leave the simulation able to run.
    int64_t at = api.DIRA_clock_cycle(DIRA_CLK_CORE);
    s.run("go 10");
    EXPECT_EQ(api.DIRA_clock_cycle(DIRA_CLK_CORE), at + 10);
}

TEST(SimcoreChip, NoMetaTagIsLive)
{
    SESSION_OR_FAIL();
    for (uint32_t tag : {0u, 1u, 0xFFFFFFFFu}) {
        uint32_t packet[4] = {0, 0, tag << 4, tag >> 28};  // bits 99..68
        uint32_t record[20];
        for (uint32_t& r : record)
            r = 0xA5A5A5A5u;
        EXPECT_EQ(api.DIRA_get_meta_tag(packet, record), 0) << tag;
        for (uint32_t r : record)
            EXPECT_EQ(r, 0xA5A5A5A5u);
    }
}

// Buses added by the host, before the board stood and after, carry what
// their clients drive once the domains step, and fall back to undriven.
TEST(SimcoreChip, HostBusesAreEvaluatedInEveryDomain)
{
    SESSION_OR_FAIL();
    DIRA_HANDLE buses[bus_count];
    for (int i = 0; i < bus_count; ++i) {
        buses[i] = api.DIRA_get_handle(host_buses[i].name, -1);
        ASSERT_GE(buses[i], 0) << host_buses[i].name;
    }
    s.driving = true;
    s.run("go 40");
    s.driving = false;
    for (int i = 0; i < bus_count; ++i) {
        SCOPED_TRACE(host_buses[i].name);
        uint32_t v = 0;
        EXPECT_EQ(api.DIRA_get_state_value(buses[i], &v), 1);
        EXPECT_EQ(v, host_buses[i].value);
        int count = -5;
        char names[200] = {};
        EXPECT_EQ(api.DIRA_client_driving_bus(buses[i], &count, names, sizeof names),
                  api.DIRA_get_handle(client_name(host_buses[i]).c_str(), -1));
        EXPECT_EQ(count, 1);
        EXPECT_EQ(names, client_name(host_buses[i]));
    }
    // Nobody drives: the next evaluations leave the buses undriven; a
    // deposit then holds only until the next evaluation.
    for (int round = 0; round < 2; ++round) {
        s.run("go 40");
        for (int i = 0; i < bus_count; ++i) {
            SCOPED_TRACE(std::string(host_buses[i].name) + " round " + std::to_string(round));
            uint32_t v = 0;
            EXPECT_EQ(api.DIRA_get_state_value(buses[i], &v), -1);
            int count = -5;
            char names[200] = {};
            EXPECT_EQ(api.DIRA_client_driving_bus(buses[i], &count, names, sizeof names), -1);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(api.DIRA_deposit_bus_data(buses[i], 0x5A), 1);
            EXPECT_EQ(api.DIRA_get_state_value(buses[i], &v), 1);
            EXPECT_EQ(v, 0x5Au);
        }
    }
    s.run("go 40");
    for (int i = 0; i < bus_count; ++i) {
        uint32_t v = 0;
        EXPECT_EQ(api.DIRA_get_state_value(buses[i], &v), -1) << host_buses[i].name;
    }
}

// While one thread runs the simulation, another writes microengine
// registers and reads them back with the running program counter.
TEST(SimcoreChip, SecondThreadUsesMicroengineStatesDuringARun)
{
    SESSION_OR_FAIL();
    DIRA_HANDLE cycle = api.DIRA_get_handle("sim.core_clk_cycle", -1);
    DIRA_HANDLE gpr = api.DIRA_get_handle("f5.dp.gpr_b", -1);
    DIRA_HANDLE store = api.DIRA_get_handle("f4.ctl.ustore", -1);
    DIRA_HANDLE pc = api.DIRA_get_handle("f0.ctl.pc_ctx_0", -1);
    ASSERT_GE(cycle, 0);
    ASSERT_GE(gpr, 0);
    ASSERT_GE(store, 0);
    ASSERT_GE(pc, 0);
    uint32_t start = 0;
    ASSERT_EQ(api.DIRA_get_state_value(cycle, &start), 1);

    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::atomic<int> failed_reads{0};
    std::atomic<uint32_t> iterations{0};
    uint32_t written = 0;
    std::vector<uint32_t> cycles;
    std::thread host([&] {
        while (!done.load()) {
            ++written;
            const int element = static_cast<int>(written % 64);
            uint32_t back = 0;
            api.DIRA_set_array_state_value(store, 100 + element, &written);
            if (api.DIRA_get_array_state_value(store, 100 + element, &back) != 1 || back != written)
                ++mismatches;
            uint32_t v = 0;
            if (api.DIRA_get_state_value(pc, &v) != 1 || v > 0x7FF)
                ++failed_reads;
            if (api.DIRA_get_state_value(cycle, &v) == 1)
                cycles.push_back(v);
            api.DIRA_set_array_state_value(gpr, element, &written);
            ++iterations;
        }
    });
    // Runs until the host thread has had its turns during the runs.
    uint32_t runs = 0;
    while (runs < 200 && (runs < 3 || iterations.load() < 100)) {
        s.run("go 1000");
        ++runs;
    }
    done = true;
    host.join();
    ASSERT_GT(written, 0u);

    uint32_t end = 0;
    ASSERT_EQ(api.DIRA_get_state_value(cycle, &end), 1);
    EXPECT_EQ(end, start + 1000 * runs);
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failed_reads.load(), 0);
    for (size_t i = 1; i < cycles.size(); ++i)
        ASSERT_LE(cycles[i - 1], cycles[i]) << "cycle went backwards at read " << i;
    uint32_t last = 0;
    ASSERT_EQ(api.DIRA_get_array_state_value(gpr, static_cast<int>(written % 64), &last), 1);
    EXPECT_EQ(last, written);
    for (DIRA_HANDLE h : {cycle, gpr, store, pc})
        api.DIRA_delete_handle(h);
}

// Save, then restore (good and missing file): the host hears the end of
// each restore; a restore gives back the microengine states saved.
TEST(SimcoreChip, RestoreReachesTheHost)
{
    SESSION_OR_FAIL();
    char dir[] = "/tmp/dira_chip_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/state.sav";
    s.run("load_uc f2.ctl.ustore " + listing + " *");
    DIRA_HANDLE h = api.DIRA_get_handle("f2.dp.gpr_a", 9);
    uint32_t v = 0x1234u;
    ASSERT_EQ(api.DIRA_set_state_value(h, &v), 1);
    std::string out = s.run("save " + file);
    ASSERT_EQ(access(file.c_str(), R_OK), 0) << out;
    v = 0x9999u;
    ASSERT_EQ(api.DIRA_set_state_value(h, &v), 1);
    take_events();
    s.run("restore " + file);
    // The stores are reloaded on the way; the end of the restore comes last.
    std::vector<std::string> e = take_events();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), "restore");
    EXPECT_EQ(std::count(e.begin(), e.end(), "restore"), 1);
    EXPECT_EQ(std::count(e.begin(), e.end(), "load_ucode /2/1"), 1);
    ASSERT_EQ(api.DIRA_get_state_value(h, &v), 1);
    EXPECT_EQ(v, 0x1234u);
    out = s.run("restore " + std::string(dir) + "/missing.sav");
    EXPECT_EQ(take_events(), std::vector<std::string>{"restore"}) << out;
    api.DIRA_delete_handle(h);
    std::remove(file.c_str());
    rmdir(dir);
}

// Reset: the listing's pages go (the host hears it), then the reset
// itself, then the foreign models'.
TEST(SimcoreChip, ResetReachesTheHostInOrder)
{
    SESSION_OR_FAIL();
    s.run("load_uc f3.ctl.ustore " + listing + " *");
    take_events();
    s.run("sim_reset");
    std::vector<std::string> e = take_events();
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[e.size() - 2], "sim_reset");
    EXPECT_EQ(e.back(), "fm reset");
    EXPECT_EQ(api.DIRA_clock_cycle(DIRA_CLK_CORE), 0);
}

}  // namespace
