// The table of idle shortcuts (kernel/sim/shortcuts.h) checked whole: each
// workload runs with every shortcut on (the reference), with every one off
// and with each one off alone, and must give the same state in every
// cycle, the same save files and traces and the same console output.
//
// Two runs per setting: in children of this process, hashing the whole
// chip's state after every cycle; and chipsim itself, run with
// SIM_SHORTCUTS_OFF as a developer runs it, where nothing reads the state
// between the saves (a shortcut that brings its states up to date only
// when they are read is then left to do so until the save).
#include <gtest/gtest.h>

#include <stdio_ext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "chip/chip.h"
#include "chip/fbox/fbox.h"
#include "chip_model_fixture.h"
#include "kernel/log_file.h"
#include "kernel/names.h"
#include "kernel/sim/save_restore.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/array.h"
#include "kernel/state/data.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/statistics.h"
#include "percycle_workloads.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

using chip_test::Chip_model_test;
using percycle::Workload;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// The state after a cycle, hashed: the top object's record and the value
// of every permanent state (a line and a bus: what it shows this cycle; a
// FIFO: its entries in order; a statistic: its samples, extremes, total,
// last sample and bucket) but the memories' and control stores' contents.
// The save files of the runs compare those, the lines' rings, the buckets
// and the chips' own records whole.
class State_hasher {
public:
    State_hasher()
    {
        // The few records taken from save code are written word by word:
        // into a large buffer of a stream of our own, handed over at once.
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* p, std::size_t n) -> ssize_t {
            uint32_t* out = static_cast<State_hasher*>(self)->buf_.grab(n);
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<unsigned char>(p[i]);
            return static_cast<ssize_t>(n);
        };
        f_ = fopencookie(this, "w", io);
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
        __fsetlocking(f_, FSETLOCKING_BYCALLER);  // one thread
    }
    ~State_hasher() { std::fclose(f_); }
    State_hasher(const State_hasher&) = delete;
    State_hasher& operator=(const State_hasher&) = delete;

    uint64_t hash()
    {
        refresh();
        gather_all();
        return hash_words(buf_.data(), buf_.size());
    }

    // Each state's hash on its own, by name (to name what differs).
    std::map<std::string, uint64_t> by_state()
    {
        refresh();
        sync();
        std::map<std::string, uint64_t> out;
        buf_.clear();
        top_record();
        out["(top object)"] = hash_words(buf_.data(), buf_.size());
        for (const State* s : all_) {
            buf_.clear();
            gather(s);
            out[s->name()] = hash_words(buf_.data(), buf_.size());
        }
        return out;
    }

private:
    static uint64_t hash_words(const uint32_t* w, std::size_t n)
    {
        // Four lanes, so that the multiplications do not wait on each other.
        uint64_t lane[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                            0x27D4EB2F165667C5ull};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
                lane[k] = (lane[k] ^ w[i + k]) * 0x100000001B3ull;
        for (; i < n; ++i)
            lane[0] = (lane[0] ^ w[i]) * 0x100000001B3ull;
        return lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3) ^ n;
    }
    // A lazily kept group is brought up to date once, through any of its
    // states, as any reader does first.
    void sync()
    {
        for (const State* s : hooked_)
            s->sync_read();
    }
    void top_record()
    {
        save_top_record(f_);
        std::fflush(f_);
    }
    void gather_all()
    {
        sync();
        // The one-word states in name order, read in the order of their
        // words in memory.
        buf_.clear();
        uint32_t* slots = buf_.grab(word_slots_);
        for (const auto& [w, slot] : words_)
            slots[slot] = *w;
        top_record();
        for (const State* s : objects_)
            gather(s);
    }
    void gather(const State* s)
    {
        Words& b = buf_;
        switch (s->type()) {
        case REGISTER:
        case SIGNAL:
        case MODEL_ARTIFACT: b.push_back(s->word_ptr() ? *s->word_ptr() : 0xDEADu); break;
        case STATISTIC: {
            const Statistic* t = s->object_as<Statistic>();
            for (int32_t v :
                 {t->samples(), t->min(), t->max(), t->total(), t->last_bucket(), t->last_sample()})
                b.push_back(static_cast<uint32_t>(v));
            break;
        }
        case LONGWORD_ARRAY: {
            const Lw_array* a = s->object_as<Lw_array>();
            b.append(a->words(), static_cast<std::size_t>(a->count()));
            break;
        }
        case ARRAY:
        case CAM: {
            // The valid entries (a save writes them with their count).
            Array* a = s->object_as<Array>();
            const int per = a->words_per_entry();
            b.push_back(static_cast<uint32_t>(a->valid_count()));
            for (int i = 0; a->valid_count() > 0 && i < a->size(); ++i) {
                if (!a->Array::valid_bit(i, 0, 0))
                    continue;
                b.push_back(static_cast<uint32_t>(i));
                b.append(a->Array::word_ptr(i), static_cast<std::size_t>(per));
            }
            break;
        }
        case WIDE_SIGNAL: {
            const Data* d = static_cast<const Data*>(s->object_ptr());
            if (d)
                b.append(d->raw_words(), static_cast<std::size_t>(d->word_count()));
            break;
        }
        case DELAY_ELEMENT:
        case BUS: {
            uint32_t w[8] = {};
            bool valid = false;
            const int words = std::min(s->word_count(), 8);
            if (s->object() && s->object()->read_value(w, &valid))
                b.append(w, static_cast<std::size_t>(words));
            b.push_back(valid);
            break;
        }
        case FIFO: {
            State_object* o = s->object();
            const int n = o->fill_level();
            b.push_back(static_cast<uint32_t>(n));
            for (int p = 0; p < n; ++p)
                if (const uint32_t* w = o->element_words(o->entry_slot(p)))
                    b.append(w, static_cast<std::size_t>(s->word_count()));
            break;
        }
        default:
            save_state_record(s, f_);
            std::fflush(f_);
            break;
        }
    }
    // The permanent states a save writes, found again when states came or
    // went.
    void refresh()
    {
        if (name_count() == names_)
            return;
        names_ = name_count();
        all_.clear();
        words_.clear();
        objects_.clear();
        hooked_.clear();
        std::vector<const State_hook*> hooks;
        for (Name* n = name_list(); n; n = n->next()) {
            const State* s = dynamic_cast<const State*>(n);
            if (!s || !s->is_permanent() || s->excluded() || s->type() == MEMORY ||
                s->type() == CONTROL_STORE)
                continue;
            all_.push_back(s);
            const State_hook* k = s->hook();
            if (k && std::find_if(hooks.begin(), hooks.end(), [k](const State_hook* o) {
                         return o->sync == k->sync && o->owner == k->owner;
                     }) == hooks.end()) {
                hooks.push_back(k);
                hooked_.push_back(s);
            }
            const bool one_word = s->type() == REGISTER || s->type() == SIGNAL || s->type() == MODEL_ARTIFACT;
            if (one_word && s->word_ptr())
                words_.emplace_back(s->word_ptr(), words_.size());
            else
                objects_.push_back(s);
        }
        word_slots_ = words_.size();
        std::sort(words_.begin(), words_.end());
    }

    // A buffer of words that grows and is never given back.
    class Words {
    public:
        void clear() { n_ = 0; }
        uint32_t* grab(std::size_t k)
        {
            if (n_ + k > v_.size())
                v_.resize(std::max(2 * v_.size(), n_ + k));
            uint32_t* p = v_.data() + n_;
            n_ += k;
            return p;
        }
        void push_back(uint32_t w) { *grab(1) = w; }
        void append(const uint32_t* w, std::size_t k) { std::memcpy(grab(k), w, k * sizeof *w); }
        const uint32_t* data() const { return v_.data(); }
        std::size_t size() const { return n_; }

    private:
        std::vector<uint32_t> v_;
        std::size_t n_ = 0;
    };

    FILE* f_ = nullptr;
    Words buf_;  // this cycle's words
    std::size_t names_ = ~std::size_t{0};
    std::vector<const State*> all_;
    std::vector<std::pair<const uint32_t*, std::size_t>> words_;  // a one-word state's word and slot
    std::size_t word_slots_ = 0;
    std::vector<const State*> objects_;
    std::vector<const State*> hooked_;  // one state of each lazily kept group
};

// A setting of the table: every shortcut as its default and then the
// named ones off ("all": every one).
struct Setting {
    std::string name;  // "" for the reference: every shortcut on
    std::string off;   // what SIM_SHORTCUTS_OFF says
};

std::vector<Setting> settings()
{
    std::vector<Setting> out{{"", ""}, {"all off", "all"}};
    for (std::size_t i = 0; i < shortcut_count(); ++i) {
        const Shortcut_row& r = shortcut_rows()[i];
        out.push_back({std::string(r.name) + " off", r.name});
    }
    return out;
}

// What one run left: the state hash after each cycle, the files it wrote
// (less the date word of a save) and its console output.
struct Run_record {
    std::vector<uint64_t> hashes;
    std::map<std::string, std::string> files;
    std::string console;
};

std::map<std::string, std::string> written_files(const fs::path& d)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(d)) {
        const std::string n = e.path().filename().string();
        if (e.path().extension() == ".sav")
            files[n] = program_run::read_file(e.path()).substr(4);
        else if (e.path().extension() == ".bt")
            files[n] = program_run::read_file(e.path());
    }
    return files;
}

class Shortcut_table : public Chip_model_test, public testing::WithParamInterface<Workload> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = percycle::make_test_folder("kit_shortcuts");
        percycle::build_programs(dir_);
        // An expectation for engine 2 that its fourth word's ALU output
        // never meets: each time that word goes through p3 with the
        // expectations on, a miscompare is reported.
        std::ofstream(dir_ / "alu.meta") << "0\t(sram initialization)\n"
                                            "FFFFFFFF FFFFFFFF\t(end initialization data for sram)\n"
                                            "#\t(end array initialization)\n"
                                            "#\t(end memory write history)\n"
                                            ".3 00000004\t\tcmp_alu_out\n"
                                            "00000000 00000000 DEADBEEF 00000000 00000000\n"
                                            "#0   (number of words in meta data array)\n";
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string folder_name(const Setting& s)
    {
        std::string n = s.name.empty() ? "reference" : s.name;
        for (char& c : n)
            if (c == ' ')
                c = '_';
        return n;
    }
    fs::path folder(const Workload& w, const std::string& kind, const Setting& s)
    {
        const fs::path d = dir_ / w.name / kind / folder_name(s);
        fs::create_directories(d);
        if (*w.uof)
            fs::copy_file(dir_ / w.uof, d / w.uof, fs::copy_options::overwrite_existing);
        for (const char* f : {"hashes.txt", "states.txt", "console.txt"})
            fs::remove(d / f);
        return d;
    }

    // Runs the workload under each setting of the list, one cycle at a
    // time, in children of one child of this process: that child runs the
    // commands before the first that runs the chip or writes a file (the
    // chip's set-up) once, and each setting's child goes on from there, so
    // every run starts from the same state, as every chipsim does. With
    // stop_after, each stops after that many cycles and lists its states'
    // hashes.
    void run_here(const Workload& w, const std::vector<Setting>& list, std::size_t stop_after = 0)
    {
        std::vector<fs::path> folders;
        for (const Setting& s : list)
            folders.push_back(folder(w, "here", s));
        std::istringstream in(w.commands);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line) && line != "exit";)
            lines.push_back(line);
        std::size_t shared = 0;
        while (shared < lines.size() && !runs_or_writes(lines[shared]))
            ++shared;
        const pid_t pid = fork();
        if (pid == 0) {
            fs::current_path(dir_);
            for (std::size_t i = 0; i < shared; ++i)
                run(lines[i].c_str());
            int failed = 0;
            for (std::size_t k = 0; k < list.size(); ++k) {
                const pid_t child = fork();
                if (child == 0)
                    _exit(run_child(lines, shared, list[k], folders[k], stop_after));
                failed |= !ended_well(child);
            }
            _exit(failed);
        }
        ASSERT_TRUE(ended_well(pid)) << w.name << ": a run did not end";
    }

    static bool runs_or_writes(const std::string& line)
    {
        for (const char* c : {"go ", "save ", "restore ", "trace ", "log ", "sim_reset"})
            if (line.rfind(c, 0) == 0)
                return true;
        return false;
    }

    static bool ended_well(pid_t pid)
    {
        int status = -1;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A setting's run from the shared set-up on: its records go to files
    // of its folder. 0 when done.
    static int run_child(const std::vector<std::string>& lines, std::size_t from, const Setting& s,
                         const fs::path& d, std::size_t stop_after)
    {
        set_shortcut_defaults();
        turn_shortcuts_off(s.off);
        fs::current_path(d);
        std::ofstream hashes(d / "hashes.txt");
        State_hasher hasher;
        std::size_t cycle = 0;
        for (std::size_t k = from; k < lines.size(); ++k) {
            const std::string& line = lines[k];
            if (between_cycles(line))
                continue;
            if (line.rfind("go ", 0) != 0) {
                run(line.c_str());
                continue;
            }
            for (int i = std::stoi(line.substr(3)); i > 0; --i) {
                cycles(1);
                if (++cycle == stop_after) {
                    std::ofstream states(d / "states.txt");
                    for (const auto& [name, h] : hasher.by_state())
                        states << std::hex << h << ' ' << name << '\n';
                    return states.good() ? 0 : 1;
                }
                // The bound words as their reader finds them, before the
                // hasher brings lazy states up to date.
                uint64_t bound = 0;
                for (const uint32_t* w : bound_words())
                    bound = bound * 0x100000001B3ull + *w;
                hashes << std::hex << (hasher.hash() ^ bound) << '\n';
            }
        }
        // As chipsim's exit does: the traces are written out and closed.
        close_all_log_files();
        std::ofstream(d / "console.txt") << chip_test::output();
        hashes.close();
        return hashes.good() ? 0 : 1;
    }

    // What no command does, between two cycles: "#flip <shortcut>" turns a
    // shortcut on or off (as a developer's debugger may), "#bind <state>"
    // has the run read the state's word by pointer after every cycle from
    // now on, as another unit's line bound to it does. Only in the runs
    // here.
    static std::vector<const uint32_t*>& bound_words()
    {
        static std::vector<const uint32_t*> words;
        return words;
    }
    static bool between_cycles(const std::string& line)
    {
        if (line.rfind("#flip ", 0) == 0) {
            const Shortcut_row* r = find_shortcut(line.substr(6));
            EXPECT_NE(r, nullptr) << line;
            if (r)
                *r->flag = !*r->flag;
            return true;
        }
        if (line.rfind("#bind ", 0) == 0) {
            State_mux m;
            EXPECT_EQ(m.init(line.substr(6).c_str()), 1) << line;
            if (m.state()) {
                m.state()->sync_bound();
                bound_words().push_back(m.state()->word_ptr());
            }
            return true;
        }
        return false;
    }

    // What run_here left in the setting's folder.
    Run_record record_here(const Workload& w, const Setting& s,
                           std::map<std::string, uint64_t>* detail = nullptr)
    {
        const fs::path d = dir_ / w.name / "here" / folder_name(s);
        Run_record rec;
        std::ifstream hashes(d / "hashes.txt");
        for (uint64_t h; hashes >> std::hex >> h;)
            rec.hashes.push_back(h);
        std::ifstream states(d / "states.txt");
        std::string name;
        for (uint64_t h; detail && states >> std::hex >> h && std::getline(states >> std::ws, name);)
            (*detail)[name] = h;
        rec.files = written_files(d);
        rec.console = percycle::without_paths(program_run::read_file(d / "console.txt"));
        return rec;
    }

    // chipsim with SIM_SHORTCUTS_OFF, the workload's commands as its file.
    Run_record run_chipsim(const Workload& w, const Setting& s)
    {
        const fs::path d = folder(w, "chipsim", s);
        std::ofstream(d / "run.cmd") << w.commands;
        if (s.off.empty())
            unsetenv("SIM_SHORTCUTS_OFF");
        else
            setenv("SIM_SHORTCUTS_OFF", s.off.c_str(), 1);
        const program_run::Run_result r =
            program_run::run(d, std::string(KIT_BINARY_DIR) + "/chip/chipsim", {"-i", "run.cmd"});
        unsetenv("SIM_SHORTCUTS_OFF");
        Run_record rec;
        rec.files = written_files(d);
        rec.console = percycle::without_paths(r.out);
        return rec;
    }

    // The states whose values differ after the cycle.
    std::string differing_states(const Workload& w, const Setting& s, std::size_t cycle)
    {
        const Setting reference = settings()[0];
        run_here(w, {reference, s}, cycle);
        std::map<std::string, uint64_t> a, b;
        record_here(w, reference, &a);
        record_here(w, s, &b);
        std::string out;
        for (const auto& [name, h] : a)
            if (b.count(name) && b[name] != h)
                out += " " + name;
        return out.empty() ? " (none found again)" : out;
    }

    static void expect_same_output(const Run_record& want, const Run_record& got, const std::string& what)
    {
        EXPECT_EQ(got.console, want.console) << what << ": the console output differs";
        for (const auto& [file, bytes] : want.files) {
            auto it = got.files.find(file);
            if (it == got.files.end())
                ADD_FAILURE() << what << ": " << file << " was not written";
            else
                EXPECT_TRUE(it->second == bytes) << what << ": " << file << " differs";
        }
        EXPECT_EQ(got.files.size(), want.files.size()) << what;
    }

    static inline fs::path dir_;
};

TEST_P(Shortcut_table, EverySettingGivesTheSameStateEveryCycle)
{
    const Workload& w = GetParam();
    const std::vector<Setting> all = settings();
    run_here(w, all);
    const Run_record want = record_here(w, all[0]);
    ASSERT_FALSE(want.hashes.empty());
    for (std::size_t k = 1; k < all.size(); ++k) {
        const Setting& s = all[k];
        const Run_record got = record_here(w, s);
        ASSERT_EQ(got.hashes.size(), want.hashes.size()) << s.name;
        for (std::size_t c = 0; c < want.hashes.size(); ++c) {
            if (got.hashes[c] != want.hashes[c]) {
                ADD_FAILURE() << w.name << ", " << s.name << ": the state differs after cycle " << c + 1
                              << " in" << differing_states(w, s, c + 1);
                break;
            }
        }
        expect_same_output(want, got, std::string(w.name) + ", " + s.name);
    }
}

// chipsim runs the golden workloads, the SDRAM controller held in reset
// and the engines' rests (whose walkers a save or a statistic's read then
// advances by many cycles at once); the other workloads' files are compared by the runs
// above.
class Shortcut_table_chipsim : public Shortcut_table {};

TEST_P(Shortcut_table_chipsim, ChipsimGivesTheSameFilesUnderEverySetting)
{
    const Workload& w = GetParam();
    const std::vector<Setting> all = settings();
    const Run_record want = run_chipsim(w, all[0]);
    ASSERT_FALSE(want.files.empty()) << want.console;
    for (std::size_t k = 1; k < all.size(); ++k)
        expect_same_output(want, run_chipsim(w, all[k]), std::string(w.name) + ", " + all[k].name);
}

// Workloads beyond the golden ones: the memory controllers busy, and the
// PCI unit holding the SDRAM controller in reset, switched off again,
// serving register reads and moving DMA.
std::vector<Workload> workloads()
{
    using percycle::chip_setup;
    using percycle::start_engines;
    std::vector<Workload> out = percycle::golden_workloads();
    const std::string pci = "dep/s sim.error_handle_mode = 0\ndep/s PCI_CFN = 3\n"
                            "dep/s k.B_RESET_L = 1\ndep/s pci.art.enable = 1\n";
    out.push_back({"sdram_in_pci_reset", "",
                   chip_setup() + pci +
                       "go 200\nsave a.sav\ngo 600\nsave b.sav\nrestore a.sav\ngo 600\nsave c.sav\n"
                       "exit\n"});
    out.push_back({"refs", "refs.uof",
                   chip_setup() + "dep/s sim.error_handle_mode = 0\nload_uof_file refs.uof\n" +
                       start_engines({0, 1, 2, 3, 4, 5}) + "go 500\nsave w.sav\nexit\n"});
    out.push_back({"sram", "sram.uof",
                   chip_setup() + "load_uof_file sram.uof\n" + start_engines({0, 1, 2, 3, 4, 5}) +
                       "go 500\nsave w.sav\nexit\n"});
    // Every thread waits on its SRAM, scratchpad and SDRAM references in
    // turn; a save and restore in the middle of the traffic.
    out.push_back({"mem", "mem.uof",
                   chip_setup() + "load_uof_file mem.uof\n" + start_engines({0, 1, 2, 3, 4, 5}) +
                       "go 300\nsave a.sav\ngo 300\nsave b.sav\nrestore a.sav\ngo 200\nsave c.sav\nexit\n"});
    // The SDRAM controller rests between engine 0's references while the
    // other engines' SRAM references pass on the command bus; the rest's
    // view of the bus is switched between cycles, a save is restored.
    out.push_back({"mixed", "mixed.uof",
                   chip_setup() + "load_uof_file mixed.uof\n" + start_engines({0, 1, 2, 3, 4, 5}) +
                       "go 400\nsave a.sav\n#flip sdram_rest_foreign_refs\ngo 60\n"
                       "#flip sdram_rest_foreign_refs\ngo 200\nsave b.sav\nrestore a.sav\ngo 200\n"
                       "save c.sav\nexit\n"});
    // The PCI unit holds the other units' reset lines (the chip's reset
    // level moving under it), then is switched off: the lines carry the
    // chip's level again.
    out.push_back({"pci_then_without", "",
                   chip_setup() + pci +
                       "go 300\ndep/s art.fake_reset = 1\ngo 20\ndep/s art.fake_reset = 0\ngo 20\n"
                       "save a.sav\ndep/s pci.art.enable = 0\ngo 300\nsave b.sav\nexit\n"});
    // Each setting the chip cycle takes as known while it runs plain is
    // moved away and back between cycles by name, one at a time, with
    // engines at work; a restore brings back a save made while one was
    // moved (the restore alone must end the plain cycles).
    out.push_back({"cycle_plan", "refs.uof",
                   chip_setup() + "dep/s sim.error_handle_mode = 0\nload_uof_file refs.uof\n" +
                       start_engines({0, 1, 2, 3, 4, 5}) +
                       "go 100\ndep/s art.zbox_enable = 0\ngo 30\ndep/s art.zbox_enable = 1\ngo 30\n"
                       "dep/s art.trickbox_enable = 1\ngo 20\ndep/s art.trickbox_enable = 0\ngo 20\n"
                       "dep/s art.amba_dira_enable = 0\ngo 20\ndep/s art.amba_dira_enable = 1\ngo 20\n"
                       "dep/s art.kbox_enable = 1\ngo 10\ndep/s art.kbox_enable = 0\ngo 20\n"
                       "dep/s art.amba_meta_valid = 1\ngo 10\ndep/s art.amba_meta_valid = 0\ngo 20\n"
                       "dep/s pci.art.enable = 1\ngo 20\ndep/s pci.art.enable = 0\ngo 20\n"
                       "dep/s dc.art.enable = 0\ngo 20\ndep/s dc.art.enable = 1\ngo 20\n"
                       "dep/s fbi.art.enable = 0\ngo 20\ndep/s fbi.art.enable = 1\ngo 20\n"
                       "dep/s art.pci_enable = 1\ngo 20\ndep/s art.pci_enable = 0\ngo 20\n"
                       "dep/s art.zbox_enable = 0\ngo 20\nsave a.sav\ndep/s art.zbox_enable = 1\ngo 40\n"
                       "restore a.sav\ngo 40\nsave b.sav\ndep/s art.zbox_enable = 1\ngo 40\nsave c.sav\n"
                       "exit\n"});
    // Six engines at work, their halves' rarely changing settings moved
    // away and back between cycles: an engine switched off and on, a
    // display, expectations an engine misses (each miss reported), the
    // lazy signals, the rests and the summary itself switched off and on, a restore
    // of a save made with a display on, and one of the lazy signals bound.
    out.push_back({"entry_summary", "loop.uof",
                   chip_setup() + "dep/s sim.error_handle_mode = 0\nload_uof_file loop.uof\n" +
                       start_engines({0, 1, 2, 3, 4, 5}) +
                       "load_meta f2.art.ustore_meta alu.meta\ndep/s f2.art.ustore_meta_valid = 0\n"
                       "dep/s f1.art.ctx_mask = 15\ndep/s f4.art.ctx_mask = 15\n"
                       "go 60\ndep/s f0.art.enable = 0\ngo 20\ndep/s f0.art.enable = 1\ngo 20\n"
                       "dep/s f1.art.debug = 2\ngo 3\ndep/s f1.art.debug = 0\ngo 20\n"
                       "dep/s f2.art.ustore_meta_valid = 1\ngo 30\ndep/s f2.art.ustore_meta_valid = 0\ngo 20\n"
                       "#flip fbox_lazy_signals\ngo 20\n#flip fbox_lazy_signals\ngo 20\n"
                       "#flip fbox_entry_summary\ngo 20\n#flip fbox_entry_summary\ngo 20\n"
                       "#flip fbox_walk_rest\ngo 10\n#flip fbox_walk_rest\n#flip fbox_idle_rest\ngo 10\n"
                       "#flip fbox_idle_rest\ngo 10\n"
                       "dep/s f4.art.debug = 2\ngo 2\nsave a.sav\ndep/s f4.art.debug = 0\ngo 20\n"
                       "restore a.sav\ngo 3\ndep/s f4.art.debug = 0\ngo 20\n"
                       "#bind f3.dp.alu_b_in\ngo 40\nsave b.sav\nexit\n"});
    // Six engines at work after the PCI unit's reset register let the chip
    // go; the register then puts the engines into reset and lets them go
    // again, moving their reset lines under the halves' summary.
    {
        std::string started = start_engines({0, 1, 2, 3, 4, 5});
        for (int f = 0; f < 6; ++f)
            started += "dep/s f" + std::to_string(f) + ".ctl.ctx_enables_csr = 15\ndep/s f" +
                       std::to_string(f) + ".ctl.thread_trigger_mask_0 = 1\n";
        out.push_back({"entry_summary_reset", "loop.uof",
                       chip_setup() + pci + "go 400\namba_add_req(\"\", 1, 0x4200007C, 4, 1, 0, 0);\ngo 100\n" +
                           "load_uof_file loop.uof\n" + started +
                           "go 100\namba_add_req(\"\", 1, 0x4200007C, 4, 1, 0, 0x3F);\ngo 40\n"
                           "amba_add_req(\"\", 1, 0x4200007C, 4, 1, 0, 0);\ngo 60\nsave r.sav\nexit\n"});
    }
    // The engines just after init walk their empty stores (past the wrap
    // of the addresses), at rest: saved and restored in the rest, a
    // deposit and the reset level wake them, and a program loaded and
    // started ends the rest for good.
    out.push_back({"walk_rest", "sram.uof",
                   chip_setup() +
                       "go 1100\nsave a.sav\ngo 60\ndep/s f2.ctl.pc_ctx_1 = 5\ngo 40\n"
                       "dep/s art.fake_reset = 1\ngo 10\ndep/s art.fake_reset = 0\ngo 40\nsave b.sav\n"
                       "restore a.sav\ngo 80\nsave c.sav\nload_uof_file sram.uof\n" +
                       start_engines({0, 1, 2}) + "go 200\nsave d.sav\nexit\n"});
    // Engines at rest with no context ready (after the PCI unit's reset,
    // then without the unit), whose statistics are read first: they count
    // the cycles passed by before they show them.
    out.push_back({"rest_stats", "",
                   chip_setup() + pci +
                       "go 300\ndep/s art.fake_reset = 1\ngo 20\ndep/s art.fake_reset = 0\ngo 20\n"
                       "dep/s pci.art.enable = 0\ngo 300\n"
                       "examine f0.stat.thread0_pc_during_idle_cycles\nexamine f0.stat.compute_cycles\n"
                       "go 100\nsave s.sav\nexit\n"});
    // Two engines whose contexts all ended rest idle: their statistics read
    // and a save made in the rest, a context woken by a deposit, the rest
    // restored, the reset level moved under it, and the walk past the
    // wrap of the addresses onto the program's words and back to rest.
    out.push_back({"idle_rest", "ends.uof",
                   chip_setup() + "load_uof_file ends.uof\n" + start_engines({0, 1}) +
                       "dep/s f2.art.enable = 0\ndep/s f3.art.enable = 0\ndep/s f4.art.enable = 0\n"
                       "dep/s f5.art.enable = 0\ngo 300\nsave a.sav\n"
                       "examine f1.stat.thread0_pc_during_idle_cycles\nexamine f1.stat.compute_cycles\n"
                       "go 100\ndep/s f1.ctl.thread_trigger_mask_0 = 1\ngo 200\nsave b.sav\n"
                       "restore a.sav\ngo 150\ndep/s art.fake_reset = 1\ngo 10\n"
                       "dep/s art.fake_reset = 0\ngo 200\nsave c.sav\ngo 1200\nsave d.sav\nexit\n"});
    // The core running out of the boot flash, its caches off, the engines
    // off: a loop that stores its count to SDRAM and loads it back, so the
    // bus interface serves fetches, buffered stores and reads in turn; a
    // deposit moves the address under way, and a restore goes back into
    // the loop.
    {
        const char* words[] = {"0xE3A00000", "0xE3A03103", "0xE2800001", "0xE5830000",
                               "0xE5934000", "0xEAFFFFFB", "0xE1A00000", "0xE1A00000"};
        std::string core = chip_setup() + "dep/s sim.error_handle_mode = 0\n";
        for (int a = 0; a < 8; ++a)
            core += "dep/s flash[" + std::to_string(a) + "] = " + words[a] + "\n";
        core += "dep/s art.amba_dira_enable = 0\ndep/s art.kbox_enable = 1\n";
        for (int f = 0; f < 6; ++f)
            core += "dep/s f" + std::to_string(f) + ".art.enable = 0\n";
        core += "dep/s k.c_reset = 1\ngo 6\ndep/s k.c_reset = 0\ngo 500\nsave a.sav\n"
                "dep/s c.r[3] = 0xC0000040\ngo 200\nsave b.sav\nrestore a.sav\ngo 200\nsave c.sav\n"
                "examine c.r[0]\nexamine c.r[4]\nexit\n";
        out.push_back({"core_bus", "", core});
    }
    // The arbiter's inputs moved by name between cycles while the engines
    // swap contexts: a pending set without the context's own signal (the
    // next edge gives it back), the round robin's slave (the next edge
    // copies it on) and its register, a wake-up mask, the enables, a
    // consumed signal, a delayed and a raised signal, and the arbiter's own
    // answers overwritten; a restore goes back to before them.
    out.push_back(
        {"arbiter_inputs", "loop.uof",
         chip_setup() + "dep/s sim.error_handle_mode = 0\nload_uof_file loop.uof\n" +
             start_engines({0, 1, 2, 3, 4, 5}) +
             "go 120\nsave a.sav\ndep/s f0.ctl.enabled_signals_2 = 0\ngo 1\n"
             "dep/s f0.ctl.enabled_signals_1 = 0\ngo 12\n"
             "dep/s f1.ctl.ctx_arb_cntl_slave = 6\ngo 1\ndep/s f1.ctl.ctx_arb_cntl_slave = 1\ngo 12\n"
             "dep/s f1.ctl.ctx_arb_cntl_csr = 3\ngo 12\n"
             "dep/s f2.ctl.thread_trigger_mask_1 = 0\ngo 12\n"
             "dep/s f2.ctl.thread_trigger_mask_1 = 1\ngo 12\n"
             "dep/s f3.ctl.ctx_enables_csr = 5\ngo 30\ndep/s f3.ctl.ctx_enables_csr = 15\ngo 12\n"
             "dep/s f4.ctl.clr_sig_mask_1 = 1\ngo 1\ndep/s f4.ctl.new_ctx = 2\ngo 12\n"
             "dep/s f5.ctl.thread0_ready = 0\ngo 1\ndep/s f5.ctl.thread1_ready = 0\ngo 12\n"
             "dep/s f0.ctl.set_sig_mask_dly_3 = 2\ngo 1\ndep/s f1.ctl.set_sig_mask_0 = 2\ngo 12\n"
             "save b.sav\nrestore a.sav\ngo 60\nsave c.sav\nexit\n"});
    // The idle FBI's cycle counter and scratchpad port moved by deposits
    // while it rests (the counter to just below the low word's carry, the
    // pull address the port follows, the CSR read port onto the counter),
    // read by name, and a save made in the rest restored.
    out.push_back(
        {"fbi_counter", "",
         chip_setup() +
             "go 300\ndep/s fbi.cycle_count_lsw = 0xFFFFFFF0\ngo 60\nsave a.sav\n"
             "dep/s fbi.pull_addr = 0x155\ngo 25\ndep/s fbi.push_addr = 4\ngo 40\n"
             "examine fbi.cycle_count_msw\nexamine fbi.scratch_addr\n"
             "dep/s fbi.cycle_count_incr_result = 5\ngo 30\nrestore a.sav\ngo 80\nsave b.sav\nexit\n"});
    std::string regs;
    for (int i = 0; i < 20; ++i)
        regs += "amba_add_req(\"\", 0, 0x42000008, 4, 1, 0);\n";
    out.push_back({"pci_regs", "", chip_setup() + pci + "go 300\n" + regs + "go 500\nsave w.sav\nexit\n"});
    // The AMBA transactor writes and reads the peripheral unit's GPIO
    // registers while the memory controllers rest: the core's bus words
    // move under them (the address, the write flag, the data bus the
    // peripheral unit drives for a read) and come back to where they were.
    std::string periph;
    for (int i = 0; i < 6; ++i)
        periph += "amba_add_req(\"\", 1, 0x90001800, 4, 1, 0, " + std::to_string(i) +
                  ");\ngo 7\namba_add_req(\"\", 0, 0x90001800, 4, 1, 0);\n"
                  "amba_add_req(\"\", 0, 0x90001C00, 4, 1, 0);\ngo 23\n";
    out.push_back(
        {"amba_periph", "", chip_setup() + pci + "go 300\n" + periph + "go 100\nsave w.sav\nexit\n"});
    // One engine's SRAM references far apart: between them the SDRAM
    // controller rests uncalled and its pin checker only counts, and each
    // reference the engine drives onto the command bus ends that under
    // them; then the bus is written by name, and a restore goes back into
    // the rest.
    out.push_back({"sdram_uncalled", "sparse.uof",
                   chip_setup() + "load_uof_file sparse.uof\n" + start_engines({0}) +
                       "dep/s f1.art.enable = 0\ndep/s f2.art.enable = 0\ndep/s f3.art.enable = 0\n"
                       "dep/s f4.art.enable = 0\ndep/s f5.art.enable = 0\ngo 900\nsave a.sav\n"
                       "dep/s cmd_bus = 0x5\ngo 100\nrestore a.sav\ngo 300\nsave b.sav\nexit\n"});
    // The idle transactor at rest with the PCI unit off: its phase and
    // idle count looked at after a stretch nobody read them, the count
    // deposited and a request queued by a host (no state written) whose
    // blank cycles count on from it, a callback countdown deposited, a
    // restore into the rest and the simulator's reset.
    out.push_back({"amba_rest", "",
                   chip_setup() +
                       "go 101\nexamine ax.num_idle_cycles\nexamine ax.bus_clk\ngo 40\nsave a.sav\n"
                       "dep/s ax.num_idle_cycles = 7\ngo 33\n"
                       "amba_add_req(\"\", 1, 0x90001800, 4, 1, 12, 3);\ngo 41\n"
                       "amba_add_req(\"\", 0, 0x90001800, 4, 1, 0);\ngo 31\n"
                       "examine ax.last_read_data\ndep/s ax.int_status = 3\ngo 21\nsave b.sav\n"
                       "restore a.sav\ngo 51\nsave c.sav\nsim_reset\ngo 25\nsave d.sav\nexit\n"});
    // The SRAM controller at rest and not called: a deposited pipe word
    // that its bandwidth sample reads, a statistic read, the AMBA
    // transactor moving the core's bus under it (a write and a read of a
    // GPIO register), a save and a restore between such cycles.
    out.push_back({"sram_uncalled", "",
                   chip_setup() +
                       "go 300\ndep/s sc.cmd_pipe = 0x1000000\ngo 61\nexamine sc.stat.bandwidth\ngo 40\n"
                       "amba_add_req(\"\", 1, 0x90001800, 4, 1, 0, 3);\ngo 7\n"
                       "amba_add_req(\"\", 0, 0x90001800, 4, 1, 0);\ngo 60\nsave a.sav\ngo 101\n"
                       "examine sc.stat.state_machine_dist\nrestore a.sav\ngo 200\nsave w.sav\nexit\n"});
    // A descriptor at 0x100 of zero bytes without chain end whose next
    // descriptor is itself; the reset register lets SDRAM go.
    out.push_back({"pci_dma", "",
                   chip_setup() + pci +
                       "dep/s sdram[0x20] = 0\ndep/s sdram[0x21]<63:32> = 0x100\ngo 400\n"
                       "amba_add_req(\"\", 1, 0x4200007C, 4, 1, 0, 0x3F);\ngo 100\n"
                       "amba_add_req(\"\", 1, 0x4200008C, 4, 1, 0, 0x100);\n"
                       "amba_add_req(\"\", 1, 0x42000090, 4, 1, 0, 0x8D);\ngo 600\nsave w.sav\nexit\n"});
    // A DMA chain that moves data through the transactor's slave: forty
    // bytes from SDRAM to PCI (neither side aligned), forty-four back from
    // PCI into SDRAM, twenty-four from PCI into SDRAM unaligned. Change
    // tracking is switched off for a while before (the full evaluation's
    // own skips settle on the idle unit) and again under way; a save is
    // made, a register of the data path and the channel's delay register
    // are deposited, and the save is restored and run again.
    {
        std::string dma = chip_setup() + pci + "pcit_init(2);\ndep/s pcit.enable = 1\n";
        const uint32_t words[][2] = {{0x40, 0x40000028}, {0x41, 0x80000011}, {0x42, 0x4002}, {0x43, 0x200},
                                     {0x80, 0x2C},       {0x81, 0x80000010}, {0x82, 0x5000}, {0x83, 0x300},
                                     {0xC0, 0x80000018}, {0xC1, 0x80000011}, {0xC2, 0x6003}, {0xC3, 0}};
        auto word = [](uint32_t n, uint32_t v) {
            char line[80];
            std::snprintf(line, sizeof line, "dep/s sdram[0x%X]<%d:%d> = 0x%X\n", n / 2, n % 2 ? 63 : 31,
                          n % 2 ? 32 : 0, v);
            return std::string(line);
        };
        for (const auto& w : words)
            dma += word(w[0], w[1]);
        for (uint32_t n = 0; n < 24; ++n)  // SDRAM bytes 0x4000.. count up from 0x41
            dma += word(0x1000 + n, 0x41424344u + n * 0x04040404u);
        dma += "go 400\namba_add_req(\"\", 1, 0x4200007C, 4, 1, 0, 0x3F);\ngo 100\n"
               "amba_add_req(\"\", 1, 0x4200013C, 4, 1, 0, 1);\ngo 50\n"
               "pcit_add_req(1, 11, 0x80000004, 0, 1, 0, 6);\ngo 400\n"
               "pcit_set_slave_addr(1, 0x80000000, 0x1000);\n#flip pci_change_tracking\ngo 60\n"
               "#flip pci_change_tracking\namba_add_req(\"\", 1, 0x4200008C, 4, 1, 0, 0x100);\n"
               "amba_add_req(\"\", 1, 0x42000090, 4, 1, 0, 0x20001);\ngo 120\nsave a.sav\n"
               "dep/s pci.p.dma__DI_PCI_DATA_OUT_HOLD_R = 0x5A5A5A\ngo 30\n"
               "#flip pci_change_tracking\ngo 70\ndep/s pci.p.dma__dmac0__DC_CHAN_DLY_R = 2\ngo 40\n"
               "#flip pci_change_tracking\ngo 200\nrestore a.sav\ngo 400\nsave w.sav\nexit\n";
        out.push_back({"pci_dma_data", "", dma});
    }
    return out;
}

std::vector<Workload> chipsim_workloads()
{
    std::vector<Workload> out = percycle::golden_workloads();
    for (const Workload& w : workloads())
        if (std::string(w.name) == "sdram_in_pci_reset" || std::string(w.name) == "walk_rest" ||
            std::string(w.name) == "rest_stats" || std::string(w.name) == "idle_rest" ||
            std::string(w.name) == "cycle_plan" || std::string(w.name) == "fbi_counter" ||
            std::string(w.name) == "amba_rest" || std::string(w.name) == "sram_uncalled")
            out.push_back(w);
    return out;
}

std::string workload_name(const testing::TestParamInfo<Workload>& i)
{
    return i.param.name;
}

INSTANTIATE_TEST_SUITE_P(Workloads, Shortcut_table, testing::ValuesIn(workloads()), workload_name);
INSTANTIATE_TEST_SUITE_P(Workloads, Shortcut_table_chipsim, testing::ValuesIn(chipsim_workloads()),
                         workload_name);

// Save, run, restore, run ends in the same state with the SDRAM controller
// held in reset by the PCI unit.
TEST_F(Chip_model_test, RestoreAndRunAgainUnderPciResetGivesTheSameSave)
{
    const std::string d = testing::TempDir();
    init_one_chip();
    for (const char* line : {"dep/s PCI_CFN = 3", "dep/s k.B_RESET_L = 1", "dep/s pci.art.enable = 1"})
        run(line);
    cycles(500);
    run(("save " + d + "pr_a.sav").c_str());
    cycles(1500);
    run(("save " + d + "pr_b.sav").c_str());
    run(("restore " + d + "pr_a.sav").c_str());
    cycles(1500);
    run(("save " + d + "pr_c.sav").c_str());
    const std::string b = program_run::read_file(d + "pr_b.sav"), c = program_run::read_file(d + "pr_c.sav");
    ASSERT_GT(b.size(), 4u);
    EXPECT_TRUE(b.substr(4) == c.substr(4));
    EXPECT_EQ(errors(), 0) << chip_test::output();
}

// A name SIM_SHORTCUTS_OFF does not know is reported at start-up; the run
// goes on with every shortcut it does know.
TEST(Shortcut_rows, ChipsimReportsAnUnknownName)
{
    const fs::path d = fs::path(testing::TempDir()) / "unknown_shortcut";
    fs::create_directories(d);
    std::ofstream(d / "run.cmd") << "exit\n";
    setenv("SIM_SHORTCUTS_OFF", "sdram_idle_skip,no_such_shortcut", 1);
    const program_run::Run_result r =
        program_run::run(d, std::string(KIT_BINARY_DIR) + "/chip/chipsim", {"-i", "run.cmd"});
    unsetenv("SIM_SHORTCUTS_OFF");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("%W-WARNING:  SIM_SHORTCUTS_OFF: no shortcut is named \"no_such_shortcut\""),
              std::string::npos)
        << r.out;
}

TEST(Shortcut_rows, NamesAreUniqueAndFound)
{
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < shortcut_count(); ++i) {
        const Shortcut_row& r = shortcut_rows()[i];
        EXPECT_EQ(++seen[r.name], 1) << r.name;
        EXPECT_EQ(find_shortcut(r.name), &r);
        EXPECT_TRUE(r.skips && *r.skips) << r.name;
        EXPECT_EQ(*r.flag, r.on_by_default) << r.name;
    }
    EXPECT_EQ(find_shortcut("no_such_shortcut"), nullptr);
}

TEST_F(Chip_model_test, AShortcutListTurnsOffWhatItNamesAndReportsWhatIsUnknown)
{
    EXPECT_EQ(turn_shortcuts_off("sdram_idle_skip, bus_hold\tnot_one"), 1);
    EXPECT_TRUE(said("SIM_SHORTCUTS_OFF: no shortcut is named \"not_one\" (the names are all, "
                     "delay_rest_driven, "))
        << chip_test::output();
    EXPECT_FALSE(sdram_idle_skip);
    EXPECT_FALSE(bus_hold);
    EXPECT_TRUE(fbi_idle_skip);
    set_shortcut_defaults();
    EXPECT_TRUE(sdram_idle_skip && bus_hold);
    EXPECT_EQ(turn_shortcuts_off("all"), 0);
    for (std::size_t i = 0; i < shortcut_count(); ++i)
        EXPECT_FALSE(*shortcut_rows()[i].flag) << shortcut_rows()[i].name;
    set_all_shortcuts(true);
    EXPECT_TRUE(sdram_idle_skip && fbi_idle_skip);
    set_shortcut_defaults();
}

// A read of each of the first engines advances what it passed by at rest.
void look_at_engines(int engines)
{
    for (int f = 0; f < engines; ++f)
        execute_cmd_line(("examine f" + std::to_string(f) + ".art.p1_uaddr").c_str());
}

// With a rest's row off, the rests end at the first cycle and no cycle is
// passed by after; the row is on again at the end.
void expect_no_rest_with_row_off(bool& row, int engines)
{
    row = false;
    sched->go(10, CLK_CORE);
    look_at_engines(engines);
    const uint64_t before = fbox_rest_cycles_passed;
    sched->go(300, CLK_CORE);
    look_at_engines(engines);
    row = true;
    EXPECT_EQ(fbox_rest_cycles_passed - before, 0u);
}

}  // namespace

// The engines after init rest while they walk their empty stores (the
// table's runs above would pass as well if they never did), and not with
// the rest switched off.
TEST_F(Chip_model_test, EnginesAfterInitRestWhileTheyWalkTheirStores)
{
    init_one_chip();
    const uint64_t before = fbox_rest_cycles_passed;
    cycles(300);
    look_at_engines(6);
    EXPECT_GT(fbox_rest_cycles_passed - before, 6u * 250u);
    expect_no_rest_with_row_off(fbox_walk_rest, 6);
    EXPECT_EQ(errors(), 0) << chip_test::output();
}

// The chip passes by its resting engines' halves as one, once they all
// rest; with the row off each engine looks at its own rest again, and the
// engines still rest.
TEST_F(Chip_model_test, ChipPassesByItsRestingEnginesAsOne)
{
    init_one_chip();
    cycles(10);
    look_at_engines(6);
    uint64_t before = fbox_rest_group_cycles;
    cycles(300);
    look_at_engines(1);
    EXPECT_GT(fbox_rest_group_cycles - before, 250u);
    fbox_all_rest = false;
    cycles(10);
    look_at_engines(6);
    before = fbox_rest_group_cycles;
    const uint64_t passed = fbox_rest_cycles_passed;
    cycles(300);
    look_at_engines(6);
    fbox_all_rest = true;
    EXPECT_EQ(fbox_rest_group_cycles - before, 0u);
    EXPECT_GT(fbox_rest_cycles_passed - passed, 6u * 250u);
    EXPECT_EQ(errors(), 0) << chip_test::output();
}

// The engines whose contexts all ended rest idle (the table's runs above
// would pass as well if they never did), and not with the rest switched
// off; a context woken by a deposit runs again.
TEST_F(Chip_model_test, EnginesWhoseContextsEndedRestIdle)
{
    const std::string d = percycle::make_test_folder("kit_idle_rest").string();
    percycle::build_programs(d);
    init_one_chip();
    run(("load_uof_file " + d + "/ends.uof").c_str());
    std::istringstream start(percycle::start_engines({0, 1}));
    for (std::string line; std::getline(start, line);)
        run(line.c_str());
    for (int f = 2; f < 6; ++f)
        run(("dep/s f" + std::to_string(f) + ".art.enable = 0").c_str());
    const uint64_t before = fbox_rest_cycles_passed;
    cycles(400);
    look_at_engines(2);
    EXPECT_GT(fbox_rest_cycles_passed - before, 2u * 200u);
    run("dep/s f1.ctl.thread_trigger_mask_0 = 1");
    cycles(100);
    run("examine f1.dp.gpr_a[0]");
    EXPECT_TRUE(said("00000002 (2)")) << chip_test::output();
    expect_no_rest_with_row_off(fbox_idle_rest, 2);
    EXPECT_EQ(errors(), 0) << chip_test::output();
}

// Six engines running loop.uof take their halves' summary (the table's runs
// above would pass as well if they never did); the lazy signals' switch,
// which it takes as on, is read by every list, so that with it off the
// engines write their signals in every cycle again; a display keeps the
// summary from being taken.
TEST_F(Chip_model_test, EnginesTakeTheirHalvesSummaryWithTheLazySignalsOnAndNoDisplay)
{
    const std::string d = percycle::make_test_folder("kit_entry_summary").string();
    percycle::build_programs(d);
    init_one_chip();
    run(("load_uof_file " + d + "/loop.uof").c_str());
    std::istringstream start(percycle::start_engines({0, 1, 2, 3, 4, 5}));
    for (std::string line; std::getline(start, line);)
        run(line.c_str());
    Chip* chip = find_chip("");
    ASSERT_NE(chip, nullptr);
    cycles(50);
    EXPECT_EQ(chip->fbox_rest.plain_writes, state_write_generation);
    // The summary stands, but the lists read the switch: full halves,
    // their signals written, none left to the hook.
    fbox_lazy_signals = false;
    cycles(1);
    for (Fbox* f = fbox_list(chip); f; f = f->next)
        EXPECT_FALSE(f->signals_pending) << f->name;
    EXPECT_EQ(chip->fbox_rest.plain_writes, state_write_generation);
    fbox_lazy_signals = true;
    cycles(1);
    for (Fbox* f = fbox_list(chip); f; f = f->next)
        EXPECT_TRUE(f->signals_pending) << f->name;
    // A display moves the write count, and the summary is not taken while
    // it is on; every cycle shows it.
    run("dep/s f5.art.ctx_mask = 15");
    run("dep/s f5.art.debug = 2");
    chip_test::output().clear();
    cycles(4);
    EXPECT_NE(chip->fbox_rest.plain_writes, state_write_generation);
    std::size_t shown = 0;
    for (std::size_t at = chip_test::output().find("execution summary"); at != std::string::npos;
         at = chip_test::output().find("execution summary", at + 1))
        ++shown;
    EXPECT_EQ(shown, 4u) << chip_test::output();
    run("dep/s f5.art.debug = 0");
    cycles(2);
    EXPECT_EQ(chip->fbox_rest.plain_writes, state_write_generation);
    EXPECT_EQ(errors(), 0) << chip_test::output();
}

// The idle transactor rests from its first idle bus cycle after init (the
// table's runs above would pass as well if it never did), and what it then
// shows is what full cycles give: one idle bus cycle every second core
// cycle, the phase of the last. A request a host queues ends the rest
// though no state was written; with the row off no rest begins (one under
// way ends at the next state write).
TEST_F(Chip_model_test, IdleTransactorRestsAndCountsWhatItPassedBy)
{
    init_one_chip();
    Amba_xactor& ax = chip_list()->ax;
    cycles(10);
    amba_rest_fold(ax);
    const uint32_t idle = ax.num_idle_cycles, clk = ax.bus_clk;
    cycles(301);
    EXPECT_EQ(ax.rest.cycles, 301u);
    amba_rest_fold(ax);
    EXPECT_EQ(ax.num_idle_cycles - idle, clk ? 150u : 151u);
    EXPECT_EQ(ax.bus_clk, clk ^ 1u);

    // A write of 5 to the GPIO data register, then its read.
    uint32_t r[2][AMBA_REQ_WORDS] = {};
    for (int k = 0; k < 2; ++k) {
        r[k][AMBA_WRITE] = k == 0 ? 1u : 0u;
        r[k][AMBA_ADDRESS] = 0x90001800u;
        r[k][AMBA_SIZE] = 4;
        r[k][AMBA_BURST] = 1;
        r[k][AMBA_DATA] = 5;
    }
    uint64_t before = ax.rest.cycles;
    ASSERT_EQ(amba_add_req(ax, 1, r[0], 0), 1);
    cycles(20);
    ASSERT_EQ(amba_add_req(ax, 1, r[1], 0), 1);
    cycles(20);
    uint32_t data = 0;
    EXPECT_EQ(amba_get_read_data(ax, &data), 1);
    EXPECT_EQ(data, 5u);
    EXPECT_EQ(ax.queue.count(), 0);
    EXPECT_LT(ax.rest.cycles - before, 40u - 8u);  // the beats ran in full
    EXPECT_NE(ax.rest.by, nullptr);                // and the rest began again
    before = ax.rest.cycles;
    cycles(20);
    EXPECT_EQ(ax.rest.cycles - before, 20u);

    amba_rest = false;
    run("dep/s ax.debug = 0");
    cycles(101);
    amba_rest_fold(ax);
    const uint32_t off_idle = ax.num_idle_cycles;
    cycles(100);
    amba_rest = true;
    EXPECT_EQ(ax.rest.cycles, 0u);
    EXPECT_EQ(ax.rest.by, nullptr);
    EXPECT_EQ(ax.num_idle_cycles - off_idle, 50u);
    EXPECT_EQ(errors(), 0) << chip_test::output();
}
