// The chips' record of the save file and the AMBA queue section: what they
// hold, that a file of another chip configuration or a damaged one is
// refused with the model left as it was, and the chips' status print.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chip/amba/amba_xactor.h"
#include "chip_model_fixture.h"
#include "kernel/sim/save_restore.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

std::string read_file(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string le(uint32_t w)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(w >> (8 * i));
    return s;
}

uint32_t word_at(const std::string& bytes, size_t at)
{
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i)
        w = w << 8 | static_cast<unsigned char>(bytes[at + i]);
    return w;
}

void put_word_at(std::string& bytes, size_t at, uint32_t w)
{
    bytes.replace(at, 4, le(w));
}

std::string text(const std::string& t)
{
    return le(static_cast<uint32_t>(t.size())) + t;
}

// Offsets in a chip's section list, from its SDRAM queue code: the queue
// code, the SDRAM (flag and ten words), SRAM (three words), flash and MAC
// (flag and eight words each) pin checkers, the bank analysis flag, the
// trick box line (its length, 0 here), the AMBA meta cursor.
// The SDRAM checker: 604 bytes; the SRAM checker: 5 words and 15 records
// of 5; a slow-port checker: 12 words and 500 records of 5 (its history
// length is word 6).
constexpr size_t SDRAM_PINS = 4, SRAM_PINS = SDRAM_PINS + 604, FLASH_PINS = SRAM_PINS + 320,
                 MAC_PINS = FLASH_PINS + 10048, BANK_ANALYSIS = MAC_PINS + 10048,
                 TRICK_LINE = BANK_ANALYSIS + 4, AMBA_CURSOR = TRICK_LINE + 4;

class Chip_save_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        for (const char* c : {"cx", "cy"}) {
            run((std::string("chip ") + c).c_str());
            run((std::string("mem_init ") + c + ".sram 4k").c_str());
            run((std::string("mem_init ") + c + ".sdram 1M").c_str());
        }
        run("init");
        cx_ = find_chip("cx");
        cy_ = find_chip("cy");
        ASSERT_TRUE(cx_ && cy_);
        file_ = testing::TempDir() + "chip_save_test.sav";
        other_ = testing::TempDir() + "chip_save_test_edited.sav";
    }
    void TearDown() override
    {
        std::remove(file_.c_str());
        std::remove(other_.c_str());
        Chip_model_test::TearDown();
    }

    // The saved bytes and where each chip's sections start.
    std::string save(size_t* cx_sections, size_t* cy_sections = nullptr)
    {
        EXPECT_EQ(save_all_state(file_.c_str()), 1);
        const std::string bytes = read_file(file_);
        const std::string head = le(2) + text("cx") + text("cx.");
        const size_t at = bytes.find(head);
        EXPECT_NE(at, std::string::npos);
        *cx_sections = at + head.size();
        if (cy_sections) {
            const size_t y = bytes.find(text("cy") + text("cy."), *cx_sections);
            EXPECT_NE(y, std::string::npos);
            *cy_sections = y + 2 * 4 + 2 + 3;
        }
        return bytes;
    }

    // Restores the edited bytes: 1 when taken.
    int restore(const std::string& bytes)
    {
        write_file(other_, bytes);
        return restore_all_state(other_.c_str());
    }

    Chip* cx_ = nullptr;
    Chip* cy_ = nullptr;
    std::string file_, other_;
};

TEST_F(Chip_save_test, CurrentSdramQueueByCode)
{
    // After reset every controller works from its order queue: code 2.
    size_t x = 0, y = 0;
    std::string bytes = save(&x, &y);
    EXPECT_EQ(word_at(bytes, x), 2u);
    EXPECT_EQ(word_at(bytes, y), 2u);

    Sdram_ctl& dc = cx_->dc;
    const std::vector<std::pair<uint32_t, Fifo*>> queues = {{1, dc.priority_queue.get()},
                                                            {2, dc.order_queue.get()},
                                                            {3, dc.even_bank_queue.get()},
                                                            {4, dc.odd_bank_queue.get()},
                                                            {5, dc.pci_reference.get()}};
    for (const auto& [code, queue] : queues) {
        dc.current = queue;
        bytes = save(&x);
        EXPECT_EQ(word_at(bytes, x), code);
        dc.current = dc.order_queue.get() == queue ? dc.pci_reference.get() : dc.order_queue.get();
        EXPECT_EQ(restore_all_state(file_.c_str()), 1);
        EXPECT_EQ(dc.current, queue) << code;
    }
    EXPECT_EQ(errors(), 0) << output();
}

// An unknown code is reported; the current queue stays and the restore
// goes on.
TEST_F(Chip_save_test, UnknownQueueCodeKeepsTheCurrentQueue)
{
    size_t x = 0;
    std::string bytes = save(&x);
    put_word_at(bytes, x, 7);
    cx_->dc.current = cx_->dc.priority_queue.get();
    EXPECT_EQ(restore(bytes), 1);
    EXPECT_TRUE(said("error detected in Chip::rest_state routine.\n")) << output();
    EXPECT_EQ(cx_->dc.current, cx_->dc.priority_queue.get());
    // A controller with no current queue is reported when saved.
    output().clear();
    cx_->dc.current = nullptr;
    bytes = save(&x);
    EXPECT_TRUE(said("error detected in Chip::save_state routine.\n")) << output();
    EXPECT_EQ(word_at(bytes, x), 0u);
}

// A file of another configuration, or with a damaged section, is refused
// and the model is as it was.
TEST_F(Chip_save_test, RefusedFilesChangeNothing)
{
    size_t x = 0;
    const std::string good = save(&x);
    const size_t count_at = x - (4 + 4 + 2 + 4 + 3);
    const struct {
        const char* name;
        size_t at;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"one chip more", count_at, le(3), "Restore file incompatible with current simulation build.\n"},
        {"one chip less", count_at, le(1), "Restore file incompatible with current simulation build.\n"},
        {"another name", count_at + 8, "cz", "Restore file incompatible with current simulation build.\n"},
        {"another prefix", count_at + 14, "cq.",
         "Restore file incompatible with current simulation build.\n"},
        {"SDRAM checker flag", x + SDRAM_PINS, le(2),
         "Restore file is damaged:  SDRAM pin checker record.\n"},
        {"flash checker history length", x + FLASH_PINS + 24, le(0x40000000),
         "Restore file is damaged:  slow-port pin checker record.\n"},
        {"MAC checker history length", x + MAC_PINS + 24, le(0xFFFFFFFF),
         "Restore file is damaged:  slow-port pin checker record.\n"},
        {"SRAM checker history length", x + SRAM_PINS + 16, le(16),
         "Restore file is damaged:  SRAM pin checker record.\n"},
        {"bank analysis flag", x + BANK_ANALYSIS, le(2),
         "Restore file is damaged:  SDRAM bank analysis record.\n"},
        {"bank analysis count", x + BANK_ANALYSIS, le(1) + le(26),
         "Restore file is damaged:  SDRAM bank analysis record.\n"},
        {"trick line too long", x + TRICK_LINE, le(1023),
         "Restore file is damaged:  trick box message line.\n"},
        {"trick line negative", x + TRICK_LINE, le(0x80000000),
         "Restore file is damaged:  trick box message line.\n"},
        {"AMBA cursor negative", x + AMBA_CURSOR, le(0xFFFFFFFF),
         "Restore file is damaged:  AMBA meta cursor out of range.\n"},
        {"AMBA cursor past the entries", x + AMBA_CURSOR, le(AMBA_META_ENTRIES + 1),
         "Restore file is damaged:  AMBA meta cursor out of range.\n"},
    };
    cx_->dc.current = cx_->dc.even_bank_queue.get();
    cx_->art.amba_meta_cursor = 9;
    set("cx.art.temp", 77);
    for (const auto& c : cases) {
        std::string bytes = good;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        output().clear();
        EXPECT_EQ(restore(bytes), 0) << c.name;
        EXPECT_TRUE(said(c.message)) << c.name << "\n" << output();
        EXPECT_EQ(std::string(cx_->name()), "cx");
        EXPECT_EQ(chip_count(), 2);
        EXPECT_EQ(cx_->dc.current, cx_->dc.even_bank_queue.get()) << c.name;
        EXPECT_EQ(value("cx.art.temp"), 77u) << c.name;
        EXPECT_EQ(cx_->art.amba_meta_cursor, 9) << c.name;
    }
    // The unedited file is taken.
    EXPECT_EQ(restore(good), 1);
    EXPECT_EQ(cx_->dc.current, cx_->dc.order_queue.get());
    EXPECT_EQ(value("cx.art.temp"), 0u);
}

// The pin checkers' timing comes back with the file.
TEST_F(Chip_save_test, PinCheckersComeBack)
{
    cycles(1);  // the checkers take their timing
    ASSERT_EQ(cx_->art.sdram_timing_initialized, 1u);
    size_t x = 0;
    const std::string bytes = save(&x);
    EXPECT_EQ(word_at(bytes, x + SDRAM_PINS), 1u);
    EXPECT_EQ(word_at(bytes, x + SDRAM_PINS + 7 * 4), 10000u);  // T_rmax
    EXPECT_EQ(word_at(bytes, x + SRAM_PINS), 1u);               // flow-through
    EXPECT_EQ(word_at(bytes, x + FLASH_PINS + 12), 35u);        // flash cycle time
    cx_->sdram_timing->reset();
    cx_->flash_timing->flash_device = false;
    EXPECT_EQ(restore_all_state(file_.c_str()), 1);
    EXPECT_EQ(cx_->art.sdram_timing_initialized, 1u);
    EXPECT_EQ(cx_->sdram_timing->t_rmax(), 10000);
    EXPECT_TRUE(cx_->flash_timing->flash_device);
    EXPECT_TRUE(cx_->flash_timing->has_timing());
}

// Where the AMBA compares stand comes back with the file, the last value
// (every request taken) included.
TEST_F(Chip_save_test, AmbaMetaCursorComesBack)
{
    for (int32_t cursor : {3, AMBA_META_ENTRIES}) {
        cx_->art.amba_meta_cursor = cursor;
        cy_->art.amba_meta_cursor = 1;
        size_t x = 0;
        const std::string bytes = save(&x);
        EXPECT_EQ(word_at(bytes, x + AMBA_CURSOR), static_cast<uint32_t>(cursor));
        cx_->art.amba_meta_cursor = cy_->art.amba_meta_cursor = 0;
        EXPECT_EQ(restore_all_state(file_.c_str()), 1);
        EXPECT_EQ(cx_->art.amba_meta_cursor, cursor);
        EXPECT_EQ(cy_->art.amba_meta_cursor, 1);
    }
}

// The trick box's unfinished line is part of the chip's record.
TEST_F(Chip_save_test, TrickBoxLineSurvivesARestore)
{
    auto write_text = [&](const std::string& s) {
        std::vector<std::array<uint32_t, AMBA_REQ_WORDS>> rs;
        for (unsigned char ch : s) {
            std::array<uint32_t, AMBA_REQ_WORDS> r{};
            r[AMBA_WRITE] = 1;
            r[AMBA_ADDRESS] = 0xA0000000;
            r[AMBA_SIZE] = 1;
            r[AMBA_BURST] = 1;
            r[AMBA_DATA] = ch;
            rs.push_back(r);
        }
        ASSERT_EQ(amba_add_req(cx_->ax, static_cast<int>(rs.size()), rs[0].data(), 0), 1);
        cycles(2 * static_cast<int>(rs.size()) + 8);
    };
    set("cx.art.trickbox_enable", 1);
    set("cy.art.amba_dira_enable", 0);  // the chips share the core's bus
    write_text("ab");
    size_t x = 0;
    const std::string bytes = save(&x);
    EXPECT_EQ(bytes.substr(x + TRICK_LINE, 6), le(2) + "ab");
    write_text("cd\n");
    EXPECT_TRUE(said("==> Core Msg: \"abcd\"\n")) << output();
    EXPECT_EQ(restore_all_state(file_.c_str()), 1);
    write_text("ef\n");
    EXPECT_TRUE(said("==> Core Msg: \"abef\"\n")) << output();
}

// The AMBA queues follow the named states; a count that the file cannot
// hold, or a record the queue would refuse, is refused.
TEST_F(Chip_save_test, AmbaQueueSection)
{
    set("cx.art.amba_dira_enable", 0);  // the requests stay queued
    std::array<uint32_t, AMBA_REQ_WORDS> r{};
    r[AMBA_WRITE] = 1;
    r[AMBA_ADDRESS] = 0xDEADBEE0;
    r[AMBA_SIZE] = 2;
    r[AMBA_BURST] = 3;
    r[AMBA_DATA] = 0x1234;
    r[AMBA_NPBC] = 6;
    ASSERT_EQ(amba_add_req(cx_->ax, 1, r.data(), 0), 1);
    ASSERT_EQ(amba_add_req(cx_->ax, 1, r.data(), 0), 1);
    size_t x = 0;
    const std::string good = save(&x);
    std::string record;
    for (uint32_t w : r)
        record += le(w);
    const size_t rec = good.find(record);
    ASSERT_NE(rec, std::string::npos);
    EXPECT_EQ(word_at(good, rec - 4), 2u);  // the count of cx's queue
    EXPECT_EQ(good.substr(rec + 52, 52), record);
    EXPECT_EQ(word_at(good, rec + 104), 0u);  // cy's queue is empty

    cx_->ax.queue.clear();
    const struct {
        const char* name;
        size_t at;
        uint32_t word;
        const char* message;
    } cases[] = {
        {"huge count", rec - 4, 0x7FFFFFFF, "Restore file is damaged:  AMBA request queue count.\n"},
        {"negative count", rec - 4, 0xFFFFFFFF, "Restore file is damaged:  AMBA request queue count.\n"},
        {"count past the end", rec - 4, 5, "Restore file is damaged:  AMBA request queue count.\n"},
        {"size 3", rec + 8, 3, "Restore file is damaged:  AMBA request record.\n"},
        {"burst 12", rec + 12, 12, "Restore file is damaged:  AMBA request record.\n"},
        {"write 3", rec, 3, "Restore file is damaged:  AMBA request record.\n"},
        {"marker with an address", rec + 52, AMBA_END_MARKER,
         "Restore file is damaged:  AMBA request record.\n"},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        put_word_at(bytes, c.at, c.word);
        output().clear();
        EXPECT_EQ(restore(bytes), 0) << c.name;
        EXPECT_TRUE(said(c.message)) << c.name << "\n" << output();
        EXPECT_EQ(cx_->ax.queue.count(), 0) << c.name;
    }
    EXPECT_EQ(restore(good), 1);
    EXPECT_EQ(cx_->ax.queue.count(), 2);
    EXPECT_EQ(value("cx.ax.num_inp_q_entries"), 2u);
}

// The status print: memories, queue depths, configuration, microstores.
TEST_F(Chip_save_test, StatusPrint)
{
    output().clear();
    cx_->print_status();
    const std::string& out = output();
    const char* const lines[] = {
        "=============================================================\nchip:  \"cx\"\n",
        "cx.sram:  memory array of 1024 32-bit words (4 KB)",
        "cx.flash:  memory array of 524288 32-bit words (2 MB)",
        "SRAM priority queue depth:    8\nSRAM read queue depth:        16\n"
        "SRAM order queue depth:       16\nSRAM read lock queue depth:   24\n\n",
        "SRAM controller configuration:",
        "cx.sdram:  memory array of 131072 64-bit words (1 MB)",
        "SDRAM priority queue depth:   16\nSDRAM odd bank queue depth:   16\n"
        "SDRAM even bank queue depth:  16\nSDRAM order queue depth:      16\n",
        "SDRAM controller configuration:",
        "\nNumber of fboxes:  6\ncx.f0.ctl.ustore:  ustore of",
        "cx.f5.ctl.ustore:  ustore of",
    };
    size_t at = 0;
    for (const char* l : lines) {
        const size_t p = out.find(l, at);
        EXPECT_NE(p, std::string::npos) << l << "\n" << out;
        if (p != std::string::npos)
            at = p;
    }
    EXPECT_EQ(out.substr(out.size() - 62), "=============================================================\n");
}

// Chips before "init": one without flash prints no flash line, one without
// SRAM says so.
TEST_F(Chip_model_test, StatusOfChipsWithoutMemories)
{
    run("chip p");
    run("chip q");
    run("mem_init p.sram 4k");
    run("mem_init p.sdram 1M");
    output().clear();
    find_chip("p")->print_status();
    EXPECT_FALSE(said("flash")) << output();
    EXPECT_FALSE(said("No SRAM currently defined.")) << output();
    EXPECT_TRUE(said("Number of fboxes:  0\n")) << output();
    output().clear();
    find_chip("q")->print_status();
    EXPECT_TRUE(said("No SRAM currently defined.\n")) << output();
    EXPECT_TRUE(said("No SDRAM currently defined.\n")) << output();
}

}  // namespace

// A register named by a listing's load (a view of the engine's register
// file) goes with its chip: a chip built again in the same process saves
// and restores without the old view, and a view restored from a file goes
// with the chip it was restored into.
TEST_F(Chip_save_test, RegisterViewsGoWithTheirChip)
{
    Fbox& f0 = cx_->fboxes[0];
    ASSERT_NE(Ucode_reg::create("count", 5, 1, Ucode_reg::GPR_A, &f0, 2), nullptr);
    ASSERT_NE(find_name("cx.f0.reg.count_2"), nullptr);
    size_t x = 0;
    save(&x);
    destroy_chip_model();
    EXPECT_EQ(find_name("cx.f0.reg.count_2"), nullptr);

    SetUp();
    EXPECT_EQ(find_name("cx.f0.reg.count_2"), nullptr);
    const std::string again = testing::TempDir() + "chip_save_test_again.sav";
    EXPECT_EQ(save_all_state(again.c_str()), 1);
    std::remove(again.c_str());
    // The first file's view comes back bound to the new chip's file.
    ASSERT_EQ(restore_all_state(file_.c_str()), 1);
    auto* view = dynamic_cast<State*>(find_name("cx.f0.reg.count_2"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->object_as<Ucode_reg>()->reg_file(), cx_->fboxes[0].dp.gpr_a.get());
    destroy_chip_model();
    EXPECT_EQ(find_name("cx.f0.reg.count_2"), nullptr);
}
