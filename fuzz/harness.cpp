#include "fuzz/harness.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "chip/chip_model.h"
#include "chip/startup.h"
#include "console/console.h"
#include "console/console_cmds.h"
#include "console/err_ctx.h"
#include "kernel/dira/dira.h"
#include "kernel/log_file.h"
#include "kernel/names.h"
#include "kernel/sim/save_restore.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/state/state.h"
#include "linker/mclink.h"

namespace fuzz {
namespace {
std::atomic<int64_t> g_deadline{0};  // 0: no budget running
}  // namespace
}  // namespace fuzz

// An input may call the script language's system(): while one runs, the
// harness runs no shell for it (the call fails as a missing shell would).
// libFuzzer's own jobs (-fork, -merge) go through it too.
extern "C" int system(const char* command)
{
    if (fuzz::g_deadline.load() != 0)
        return -1;
    using System = int (*)(const char*);
    static System real = reinterpret_cast<System>(dlsym(RTLD_NEXT, "system"));
    return real ? real(command) : -1;
}

namespace fuzz {

namespace {

std::string g_scratch;
std::string g_seed_dir;
std::string g_output;
std::string g_assembler_messages;
std::string g_linker_messages;

void remove_scratch()
{
    if (g_scratch.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}

void clear_console_state();

void capture(const char* text)
{
    // Only the last part matters to the checks; a long run must not grow it
    // without end.
    if (g_output.size() > (1u << 20))
        g_output.erase(0, g_output.size() / 2);
    g_output += text;
}

void keep_assembler_message(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    if (g_assembler_messages.size() > (1u << 16))
        return;
    if (file)
        g_assembler_messages += std::string(file) + "(" + std::to_string(line) + "): ";
    g_assembler_messages += severity == MCASM_MSG_ERROR     ? "error: "
                            : severity == MCASM_MSG_WARNING ? "warning: "
                                                            : "";
    g_assembler_messages += text ? text : "";
}

void keep_linker_message(const char* file, int line, MCLINK_MSG_SEVERITY severity, const char* text)
{
    if (g_linker_messages.size() > (1u << 16))
        return;
    if (file)
        g_linker_messages += std::string(file) + "(" + std::to_string(line) + "): ";
    g_linker_messages += severity == MCLINK_MSG_ERROR     ? "error: "
                         : severity == MCLINK_MSG_WARNING ? "warning: "
                                                          : "";
    g_linker_messages += text ? text : "";
    g_linker_messages += '\n';
}

// ---- the watchdog ----

using Clock = std::chrono::steady_clock;
std::atomic<int64_t> g_stopped_at{0};
std::atomic<bool> g_watchdog_started{false};
// Long enough for any model run to notice the stop at its next time slot,
// even under the sanitizers.
constexpr int64_t stop_grace_ms = 10000;
int64_t run_budget_ms = 250;
constexpr int64_t long_budget_ms = 3000;

int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void watchdog()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int64_t deadline = g_deadline.load();
        if (!deadline)
            continue;
        int64_t now = now_ms();
        if (now <= deadline)
            continue;
        Schedule* s = __atomic_load_n(&sched, __ATOMIC_ACQUIRE);
        int64_t stopped = g_stopped_at.load();
        if (!stopped) {
            // A model run is stopped at the short budget; anything else
            // (a script loop, nested command files) gets the long one, so
            // that deep recursion still meets the stack's end.
            bool running = s && s->run_active.load();
            if (!running && now <= deadline - run_budget_ms + long_budget_ms)
                continue;
            g_stopped_at = stopped = now;
        }
        if (now > stopped + stop_grace_ms)
            fail("the input went on for %lld ms after a double Ctrl-C",
                 static_cast<long long>(now - stopped));
        // What the console's Ctrl-C handler records for a double press,
        // again for every command that starts after the first stop.
        if (s) {
            if (s->stop_request_count.load() < 2)
                s->stop_request_count.fetch_add(2);
            s->stop_request.store(1);
        }
        // A console without a simulator (a board session's) has a stop of
        // its own.
        request_console_stop();
    }
}

}  // namespace

void init_process(const char* harness)
{
    if (!g_scratch.empty())
        return;
    // Every input becomes files that are written, renamed and synced (the
    // settings store syncs each save): in memory, where there is room for
    // what an input may write, an input spends its time in the code, not
    // waiting for a disk.
    const char* tmp = std::getenv("TMPDIR");
    std::string parent = tmp && *tmp ? tmp : "/tmp";
    struct statvfs shm {};
    if (statvfs("/dev/shm", &shm) == 0 && access("/dev/shm", W_OK | X_OK) == 0 &&
        static_cast<uint64_t>(shm.f_bavail) * shm.f_frsize >= (uint64_t{1} << 30))
        parent = "/dev/shm";
    std::string pattern = parent + "/kit_" + harness + "_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        fail("cannot make a scratch folder from %s", pattern.c_str());
    g_scratch = std::string(name.data()) + "/";
    if (chdir(g_scratch.c_str()) != 0)
        fail("cannot enter %s", g_scratch.c_str());
    std::atexit(remove_scratch);
    if (const char* seeds = std::getenv("KIT_FUZZ_SEED_DIR"))
        g_seed_dir = seeds;
    if (!std::getenv("KIT_FUZZ_VERBOSE")) {
        // The console prints every response; the inputs would spend their
        // time there.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            std::fflush(stdout);
            dup2(null, 1);
            close(null);
        }
    }
}

void offer_seed(const std::string& name, const std::string& bytes)
{
    if (!g_seed_dir.empty())
        write_file(g_seed_dir + "/" + name, bytes);
}

void write_file(const std::string& name, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        fail("cannot write %s", name.c_str());
    if (size && std::fwrite(data, 1, size, f) != size)
        fail("cannot write %s", name.c_str());
    std::fclose(f);
}

void write_file(const std::string& name, const std::string& text)
{
    write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string read_file(const std::string& name)
{
    std::string bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f)
        return bytes;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    std::fclose(f);
    return bytes;
}

bool file_exists(const std::string& name)
{
    return access(name.c_str(), F_OK) == 0;
}

void remove_file(const std::string& name)
{
    std::remove(name.c_str());
}

void fail(const char* format, ...)
{
    std::fflush(stdout);
    std::fputs("\n==== fuzz harness: a property that must hold does not:\n", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n", stderr);
    std::abort();
}

bool one_in(const uint8_t* data, size_t size, unsigned n)
{
    if (n <= 1)
        return true;
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h % n == 0;
}

bool sampled(const uint8_t* data, size_t size, unsigned n)
{
    static const bool replay = std::getenv("KIT_FUZZ_REPLAY") != nullptr;
    return replay || one_in(data, size, n);
}

// ---- the simulator ----

void start_simulator()
{
    if (sched)
        return;
    if (!DIRA_initialize())
        fail("the simulator did not start");
    // The built-in assembler, plugged in as the chipsim program does.
    Mcasm_msg_callback previous = mcasm_register_msg_callback(mcasm_console_msg_callback);
    init_uword_grammar();
    mcasm_register_msg_callback(previous);
    console_mcasm_runner = mcasm_run_argv;
    sched->callbacks.output_message = capture;
    clear_session();
}

int run(const std::string& line)
{
    return execute_cmd_line(line.c_str());
}

uint32_t errors()
{
    return sched ? sched->error_count : 0;
}

std::string& output()
{
    return g_output;
}

void build_chip()
{
    build_chip({"chip", "mem_init sram 4k", "mem_init sdram 64k", "init"});
}

void build_chip(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        uint32_t before = errors();
        run(line);
        if (errors() != before)
            fail("building the chip failed at \"%s\":\n%s", line.c_str(), g_output.c_str());
    }
}

void clear_session()
{
    close_all_log_files();
    if (sched->model_initialized)
        run("sim_reset");
    destroy_chip_model();
    // What sim_reset could not take: user states made before any init.
    State::reset_all_state(0);
    sched->reset();
    clear_console_state();
    g_output.clear();
}

std::string save_bytes(const std::string& file)
{
    remove_file(file);
    if (!save_all_state(file.c_str()))
        return "";
    return read_file(file);
}

void check_same_as_reference(const std::string& reference, const char* after)
{
    // A refused input is an error the model counts; the reference was
    // taken with none.
    sched->error_count = 0;
    std::string now = save_bytes("check.sav");
    if (now.empty())
        fail("the model cannot be saved %s:\n%s", after, g_output.c_str());
    if (now != reference) {
        size_t at = 0;
        while (at < now.size() && at < reference.size() && now[at] == reference[at])
            ++at;
        fail("the model differs from its reference %s (save files %zu and %zu bytes, first difference "
             "at byte %zu)",
             after, now.size(), reference.size(), at);
    }
}

namespace {

struct Name_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The one copy of a name that every snapshot points at.
const std::string* held_name(const char* name)
{
    static std::unordered_set<std::string, Name_hash, std::equal_to<>> names;
    auto it = names.find(std::string_view(name));
    if (it == names.end())
        it = names.emplace(name).first;
    return &*it;
}

}  // namespace

Model_snapshot snapshot(bool with_memories)
{
    // Thousands of names: room for as many as last time, so that the names
    // are not moved again and again as the list grows.
    static std::vector<const std::string*> last_names;
    Model_snapshot shot;
    shot.reserve(last_names.size());
    std::vector<uint32_t> words;
    for (Name* n = name_list(); n; n = n->next()) {
        uint64_t h = 1469598103934665603ull;
        // Eight bytes a step: each step is a one-to-one map of the hash for
        // given bytes, so a change anywhere still changes the result, at an
        // eighth of the steps (control stores are thousands of words).
        auto mix = [&h](const void* bytes, size_t count) {
            const auto* p = static_cast<const unsigned char*>(bytes);
            size_t i = 0;
            for (; i + 8 <= count; i += 8) {
                uint64_t chunk;
                std::memcpy(&chunk, p + i, sizeof chunk);
                h = (h ^ chunk) * 1099511628211ull;
            }
            for (; i < count; ++i)
                h = (h ^ p[i]) * 1099511628211ull;
        };
        // The list changes little between snapshots: the name held at the
        // same place last time, when its text is the same, saves the look-up.
        const char* text = n->name();
        const size_t at = shot.size();
        const std::string* name = at < last_names.size() && std::strcmp(last_names[at]->c_str(), text) == 0
                                      ? last_names[at]
                                      : held_name(text);
        static const std::string* const error_count = held_name("sim.error_count");
        State* s = dynamic_cast<State*>(n);
        // The count of reported errors goes up with every refusal: it
        // tells about the input, not the model.
        if (s && name != error_count) {
            int32_t shape[3] = {s->type(), s->width(), s->flags()};
            mix(shape, sizeof shape);
            switch (s->type()) {
            case REGISTER:
            case SIGNAL:
            case MODEL_ARTIFACT:
            case WIDE_SIGNAL:
            case MEMORY: {
                // A memory's own record: only its pages in use, and their
                // tags.
                Array* memory = with_memories ? dynamic_cast<Array*>(s->object()) : nullptr;
                char* record = nullptr;
                size_t length = 0;
                FILE* f = memory ? open_memstream(&record, &length) : nullptr;
                if (f) {
                    memory->save_state(f);
                    std::fclose(f);
                    mix(record, length);
                }
                std::free(record);
                break;
            }
            case LONGWORD_ARRAY:
            case ARRAY:
            case CONTROL_STORE:
            case FIFO:
            case CAM: {
                // Words of every element.
                words.assign(static_cast<size_t>(std::max(1, s->word_count())), 0);
                int count = s->is_arrayed() ? s->array_size() : 1;
                for (int i = 0; i < count; ++i) {
                    int status = 0;
                    std::fill(words.begin(), words.end(), 0);
                    if (s->read(words.data(), i, &status) == 1)
                        mix(words.data(), words.size() * sizeof(uint32_t));
                    mix(&status, sizeof status);
                }
                break;
            }
            default: break;
            }
        }
        shot.emplace_back(name, h);
    }
    last_names.clear();
    for (const auto& entry : shot)
        last_names.push_back(entry.first);
    return shot;
}

std::string difference(const Model_snapshot& before, const Model_snapshot& after)
{
    std::string text;
    int shown = 0;
    size_t i = 0, j = 0;
    auto note = [&](const char* what, const std::string& name) {
        if (++shown <= 12)
            text += std::string("  ") + what + " " + name + "\n";
    };
    while (i < before.size() || j < after.size()) {
        if (j == after.size() || (i < before.size() && *before[i].first < *after[j].first)) {
            note("gone:   ", *before[i++].first);
        } else if (i == before.size() || *after[j].first < *before[i].first) {
            note("new:    ", *after[j++].first);
        } else {
            if (before[i].second != after[j].second)
                note("changed:", *before[i].first);
            ++i;
            ++j;
        }
    }
    if (shown > 12)
        text += "  ... and " + std::to_string(shown - 12) + " more\n";
    return text;
}

void check_unchanged(const Model_snapshot& before, const char* what, const char* except)
{
    check_unchanged(before, snapshot(true), what, except);
}

void check_unchanged(const Model_snapshot& before, Model_snapshot now, const char* what, const char* except)
{
    if (except) {
        for (auto& [name, hash] : now)
            if (*name == except)
                for (const auto& b : before)
                    if (*b.first == except)
                        hash = b.second;
    }
    if (now != before)
        fail("%s, and still changed the model:\n%s", what, difference(before, now).c_str());
}

namespace {

// What clear_session resets beside the chip.
void clear_console_state()
{
    close_all_log_files();
    reset_cond_state();
    sched->search_path_clear();
    sched->search_path_append(".");
    ctrl_c_forget();
    sched->halt = 0;
    sched->stop_request = 0;
    sched->stop_request_count = 0;
    sched->exit_request = false;
    sched->error_count = 0;
}

}  // namespace

Session::Session(void (*after_build)())
    : Session({"chip", "mem_init sram 4k", "mem_init sdram 64k", "init"}, after_build)
{
}

Session::Session(std::vector<std::string> build_lines, void (*after_build)())
    : build_lines_(std::move(build_lines)), after_build_(after_build)
{
    clear_session();
    build_chip(build_lines_);
    if (after_build_)
        after_build_();
    sched->error_count = 0;
    reference_ = snapshot(false);
}

void Session::reset()
{
    if (sched->model_initialized) {
        run("sim_reset");
        clear_console_state();
        if (after_build_)
            after_build_();
        sched->error_count = 0;
        if (snapshot(false) == reference_)
            return;
    }
    clear_session();
    build_chip(build_lines_);
    if (after_build_)
        after_build_();
    sched->error_count = 0;
    Model_snapshot now = snapshot(false);
    if (now != reference_)
        fail("a new session after the input differs from the first one built:\n%s",
             difference(reference_, now).c_str());
}

// ---- runaway runs ----

Time_budget::Time_budget()
{
    int milliseconds = 250;
    if (!g_watchdog_started.exchange(true))
        std::thread(watchdog).detach();
    g_stopped_at = 0;
    static const char* wanted = std::getenv("KIT_FUZZ_BUDGET_MS");
    if (wanted && std::atoi(wanted) > 0)
        milliseconds = std::atoi(wanted);
    run_budget_ms = milliseconds;
    g_deadline = now_ms() + milliseconds;
}

Time_budget::~Time_budget()
{
    g_deadline = 0;
    g_stopped_at = 0;
}

bool Time_budget::expired() const
{
    return g_stopped_at.load() != 0;
}

// ---- assembler and linker ----

int assemble(const std::vector<std::string>& args)
{
    g_assembler_messages.clear();
    std::vector<const char*> argv{"mcasm"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    Mcasm_msg_callback previous = mcasm_register_msg_callback(keep_assembler_message);
    int result = mcasm_main(static_cast<int>(argv.size()), argv.data());
    mcasm_register_msg_callback(previous);
    return result;
}

std::string& assembler_messages()
{
    return g_assembler_messages;
}

int link(const std::vector<std::string>& args)
{
    g_linker_messages.clear();
    std::vector<const char*> argv{"mclink"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    Mclink_msg_callback previous = mclink_register_msg_callback(keep_linker_message);
    int result = mclink_main(static_cast<int>(argv.size()), argv.data());
    mclink_register_msg_callback(previous);
    return result;
}

std::string& linker_messages()
{
    return g_linker_messages;
}

}  // namespace fuzz

namespace fuzz {

namespace {

// Directives the assembler passes through as written: the linker is the
// first to check what they say, so its refusal of one is the source's
// fault, not the listing's.
bool passed_through_directive(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos)
        return false;
    for (const char* d : {".thread_type", ".entry", ".page", ".ucode_size", ".image_name"})
        if (line.compare(at, std::strlen(d), d) == 0)
            return true;
    return false;
}

// True when every located linker error sits on such a directive line.
bool only_directive_errors(const std::string& listing)
{
    std::vector<std::string> lines;
    {
        std::string text = read_file(listing), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        lines.push_back(line);
    }
    const std::string prefix = listing + "(";
    bool located = false;
    size_t at = 0;
    while ((at = linker_messages().find(prefix, at)) != std::string::npos) {
        size_t close = linker_messages().find("): error", at);
        if (close == std::string::npos)
            break;
        int n = std::atoi(linker_messages().c_str() + at + prefix.size());
        if (n < 1 || n > static_cast<int>(lines.size()) || !passed_through_directive(lines[n - 1]))
            return false;
        located = true;
        at = close;
    }
    return located;
}

}  // namespace

void check_listing_rereads(const std::string& listing)
{
    if (link({"-u", "0", "-o", "reread.uof", listing}) != 0 && !only_directive_errors(listing))
        fail("the linker refuses the listing the assembler wrote:\n%s", linker_messages().c_str());
    if (sched && sched->model_initialized) {
        output().clear();
        uint32_t before = errors();
        run("load_uc f0.ctl.ustore " + listing);
        // A listing for other chip revisions, or one without a microword,
        // is the source's choice.
        bool source_choice =
            errors() == before + 1 && (output().find("INCOMPATIBLE CHIP VERSION") != std::string::npos ||
                                       output().find("did not contain any microwords") != std::string::npos);
        if (errors() != before && !source_choice)
            fail("the simulator refuses the listing the assembler wrote:\n%s", output().c_str());
    }
}

}  // namespace fuzz

namespace fuzz {

void feed_console_lines(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Time_budget budget;
    DIRA_init_gui_console();
    size_t at = 0;
    while (at <= text.size() && !budget.expired()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        DIRA_gui_execute_command(text.substr(at, end - at).c_str());
        at = end + 1;
    }
}

}  // namespace fuzz
