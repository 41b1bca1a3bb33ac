/*
 * Loads microcode listings into a microstore and checks what can be read back: words, pages,
 * source text, labels and register names. A load first builds page images, and words become valid
 * only when load_page copies a page in; most tests follow that order. A rig supplies the engine,
 * the store and a log of load callbacks, and captured messages serve as evidence for warnings and
 * refusals. Refused listings must leave an already loaded store untouched, and a save and restore
 * must bring back the same contents.
 */
#include "kernel/ucode/ucode.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fake_engine.h"
#include "kinds_capture.h"

namespace {

std::string data_file(const char* name)
{
    return std::string(KIT_TEST_DATA) + "/kinds/" + name;
}

// A listing written on the fly from its lines, for the refusal cases.
struct Listing {
    explicit Listing(const std::string& body)
    {
        path = std::string(KIT_BINARY_DIR) + "/kinds_" + std::to_string(++serial) + ".list";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and complete before a test opens it.
        std::ofstream(path) << body;
    }
    ~Listing() { std::remove(path.c_str()); }
    std::string path;
    // Numbers the files so that listings in one process don't share a name.
    static inline int serial = 0;
};

// A load is reported twice, with loaded 0 and then 1, so a full one reads "chipA/2/0;chipA/2/1;".
// Joining the calls in one string checks their order as well as their number.
struct Load_log {
    static inline std::string calls;
    static void on_load(const char* chip, int fbox, int loaded)
    {
        calls += std::string(chip) + "/" + std::to_string(fbox) + "/" + std::to_string(loaded) + ";";
    }
};

// Members are built in the order declared, whatever the initializer list says: the capture first,
// then the engine, then the store that takes the engine's address. Destruction runs the other way,
// so the store never outlives its engine. The store has room for 8 pages.
struct Ustore_rig {
    explicit Ustore_rig(const char* prefix, int size = 2048)
        : engine(prefix), store((std::string(prefix) + "ctl.ustore").c_str(), size, 32, 8, &engine)
    {
        // The log is shared by all rigs, so constructing one discards whatever was logged before.
        Load_log::calls.clear();
        cap.sched().callbacks.load_ucode = &Load_log::on_load;
    }
    Kinds_capture cap;
    Fake_engine engine;
    Ucode store;
};

TEST(Ucode, TwentyWordListingLoadsPagesAndReadsBack)
{
    Ustore_rig r("u1.f2.");
    const std::string path = data_file("twenty.list");
    ASSERT_EQ(read_ucode(&r.store, path.c_str(), 1, 0), 1);
    EXPECT_EQ(Load_log::calls, "chipA/2/0;chipA/2/1;");
    EXPECT_TRUE(r.cap.saw("Loaded ucode file, \"" + path + "\", into \"u1.f2.ctl.ustore\"\n"));
    ASSERT_EQ(r.store.loaded_pages(), 2);
    EXPECT_EQ(r.store.page(0).word_count, 10);
    EXPECT_EQ(r.store.page(1).start, 10);
    EXPECT_EQ(r.store.page(1).word_count, 10);
    EXPECT_EQ(r.store.valid_count(), 0);  // page images only, until load_page

    // Empties the captured text, so that the exact comparison below sees nothing but the messages
    // of load_page.
    r.cap.take();
    ASSERT_EQ(r.store.load_page("*", 1), 1);
    EXPECT_EQ(r.cap.take(), "\"p0\" validated in \"u1.f2.ctl.ustore\" ustore\n"
                            "\"p1\" validated in \"u1.f2.ctl.ustore\" ustore\n");
    // An examine-like walk of the store: word, page and source text.
    for (int a = 0; a < 20; ++a) {
        int status = 0;
        EXPECT_EQ(r.store.read_lw(a, &status), 0xF0000000u + static_cast<unsigned>(a));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(r.store.page_of_address(a), a < 10 ? 0 : 1);
        ASSERT_NE(r.store.source_line(a), nullptr) << a;
    }
    EXPECT_STREQ(r.store.source_line(15), "\t\tnop\t; word 15\n");
    // Source text for a word includes the label line above it. The "label#:" inside the trailing
    // comment must not count as a label.
    EXPECT_STREQ(r.store.source_line(12), "\tloop#:\n\t\talu[count, count, +, 1]\t; next: not a label#:\n");
    // The statistics after the end mark are no word's source.
    EXPECT_STREQ(r.store.source_line(19), "\tdone#: \"quoted#\": ctx_arb[voluntary]\n");
    // Address 20 is inside the store but has no source, which gives null. Address 2048 is one past
    // the end and also gives null, with a bounds message.
    EXPECT_EQ(r.store.source_line(20), nullptr);
    EXPECT_EQ(r.store.source_line(2048), nullptr);
    EXPECT_TRUE(r.cap.saw("Specified address for ucode array, \"u1.f2.ctl.ustore\" exceeds its "
                          "bounds.\n"));

    // Labels in descending order; the search stops at the first smaller.
    ASSERT_EQ(r.store.labels().size(), 3u);
    EXPECT_EQ(r.store.labels()[0].name, "start#");
    EXPECT_EQ(r.store.labels()[2].name, "done#");
    ASSERT_NE(r.store.find_label("loop#"), nullptr);
    EXPECT_EQ(r.store.find_label("loop#")->address, 12);
    // The labels run start#, loop#, done#. "zzz" sorts before all of them in this descending
    // order, so the search can give up at the first entry.
    EXPECT_EQ(r.store.find_label("zzz"), nullptr);
    char buf[80];
    // quoted# is not among the three table entries, so this text can't be drawn from the label
    // table alone. An address without labels gives an empty string, not null.
    EXPECT_STREQ(r.store.label_list_text(19, buf, sizeof buf), " (done#, quoted#)");
    EXPECT_STREQ(r.store.label_list_text(12, buf, sizeof buf), " (loop#)");
    EXPECT_STREQ(r.store.label_list_text(5, buf, sizeof buf), "");

    // Register declarations: a relative A register per thread, an absolute
    // B register, an SRAM transfer register both ways.
    for (const char* n : {"u1.f2.reg.count_0", "u1.f2.reg.count_3", "u1.f2.reg.flag", "u1.f2.reg.xbuf_rd",
                          "u1.f2.reg.xbuf_wr"})
        EXPECT_NE(find_name(n), nullptr) << n;
    // A relative register exists only under its per-context names; the bare name is not
    // registered.
    EXPECT_EQ(find_name("u1.f2.reg.count"), nullptr);
    EXPECT_EQ(find_name("u1.f2.reg.nothing"), nullptr);

    r.store.print();
    EXPECT_TRUE(r.cap.saw("u1.f2.ctl.ustore:  ustore of 2048 32-bit words;  20 words currently "
                          "valid.\n    Ucode loaded from:  \"" +
                          path + "\"; contains 2 pages\n"));
}

// The microstore tells its observer of every valid-bit change; the inline
// entry forms must not go round it.
TEST(Ucode, InlineValidChangeTellsTheObserver)
{
    Ustore_rig rig("uinl.");
    // A lambda without captures can reach this string only because it is static. Being static it
    // also keeps its contents between runs, hence the clear.
    static std::string told;
    told.clear();
    rig.store.set_write_observer(
        [](void*, int first, int count) {
            told += std::to_string(first) + "+" + std::to_string(count) + ";";
        },
        nullptr);
    rig.store.set_entry_valid(5, true);
    EXPECT_TRUE(rig.store.entry_valid(5));
    rig.store.set_entry_valid(5, false);
    // Setting and clearing the bit are each reported as first address plus count, so one entry at
    // address 5 gives "5+1;" twice.
    EXPECT_EQ(told, "5+1;5+1;");
    EXPECT_FALSE(rig.store.valid_bit(5, 0, 0));
}

TEST(Ucode, RefusedListingsLeaveTheStoreAsItWas)
{
    // A header that passes the version check, so that the cases using it fail on their body and
    // not on the date.
    const std::string head = "+version:  12/21/2000\n.cpu_version 0xffffffff 1 3\n";
    // Several cases sit just past a limit: address 2048 in a store numbered 0 to 2047, nine pages
    // where 8 fit, and a single source line of 150001 tabs.
    struct Case {
        const char* what;
        std::string body;
        std::string message;
    } cases[] = {
        {"old build", "+version:  6/30/1998\n.0 00000001 p\n", "must be re-compiled"},
        {"no version", ".0 00000001 p\n", "must be re-compiled"},
        // Dates out of range are refused (the date's arithmetic would overflow).
        {"year out of range", "+version:  1/1/300000\n.0 00000001 p\n",
         "has a build version date out of range: \"1/1/300000\".\n"},
        {"huge year", "+version:  1/1/99999999999999999999999\n.0 00000001 p\n",
         "has a build version date out of range"},
        {"month out of range", "+version:  13/1/2001\n.0 00000001 p\n",
         "has a build version date out of range"},
        {"negative day", "+version:  1/-2/2001\n.0 00000001 p\n", "has a build version date out of range"},
        {"no words", head + "\tjust text\n", "did not contain any microwords"},
        {"address = size", head + ".0 00000001 p\n.2048 00000002 p\n",
         "read_ucode(): address 2048 (0x800) exceeds the size of the 2Kword ustore.\n"},
        {"too many pages", head + ".0 1 a\n.1 1 b\n.2 1 c\n.3 1 d\n.4 1 e\n.5 1 f\n.6 1 g\n.7 1 h\n.8 1 i\n",
         "listing has more than the 8 pages"},
        {"source text too long", head + ".0 00000001 p\n" + std::string(150001, '\t') + "\n",
         "comment buffer in read_ucode routine must be larger"},
    };
    for (const Case& c : cases) {
        Ustore_rig r("u2.f0.");
        ASSERT_EQ(read_ucode(&r.store, data_file("twenty.list").c_str(), 0, 0), 1);
        // Validates p1 only, which makes 10 words valid, and puts a breakpoint at 12 inside that
        // page. The checks after the refused load look for exactly this state.
        r.store.load_page("p1", 0);
        r.store.event_break_points().set(&r.store, 12, 1);
        // Drops the two entries of the good load, so that the log shows only what the refused one
        // does.
        Load_log::calls.clear();
        Listing bad(c.body);
        EXPECT_EQ(read_ucode(&r.store, bad.path.c_str(), 0, 0), 0) << c.what;
        EXPECT_TRUE(r.cap.saw(c.message)) << c.what << "\n" << r.cap.take();
        // Not even the first callback, with loaded 0, may be sent: a listing has to be refused
        // before the load is announced.
        EXPECT_EQ(Load_log::calls, "") << c.what;
        EXPECT_EQ(r.store.loaded_pages(), 2) << c.what;
        EXPECT_EQ(r.store.valid_count(), 10) << c.what;
        EXPECT_NE(r.store.event_break_points().find(12), nullptr) << c.what;
        EXPECT_STREQ(r.store.source_line(15), "\t\tnop\t; word 15\n") << c.what;
    }
    Ustore_rig r("u2.f1.");
    EXPECT_EQ(read_ucode(&r.store, "no/such/file.list", 0, 0), 0);
    EXPECT_TRUE(r.cap.saw("Could not open file, \"no/such/file.list\" for ucode load.\n"));
}

TEST(Ucode, ChipVersionWindow)
{
    Ustore_rig r("u3.f0.");
    uint32_t stepping = 5;
    // The loader finds the chip version through this state's name, and the state refers to the
    // local variable. Assigning the variable is therefore enough to change the version for the
    // next load.
    State param("param.major_stepping", MODEL_ARTIFACT, 32, &stepping);
    stepping = 5;
    EXPECT_EQ(read_ucode(&r.store, data_file("twenty.list").c_str(), 0, 0), 0);
    EXPECT_TRUE(r.cap.saw("INCOMPATIBLE CHIP VERSION: The microcode file " + data_file("twenty.list") +
                          " is only compatible with chip versions 1 through 3. The current "
                          "simulation setting is version 5.\n"));
    // Version 2 lies inside the listing's window of 1 through 3, so the same file that was refused
    // at 5 now loads.
    stepping = 2;
    EXPECT_EQ(read_ucode(&r.store, data_file("twenty.list").c_str(), 0, 0), 1);
}

TEST(Ucode, RunTimeWritesAndPages)
{
    Ustore_rig r("u4.f0.");
    // Without a listing every write counts as page 0.
    EXPECT_EQ(r.store.write_uword(3, Data(32, 9)), 1);
    EXPECT_EQ(r.store.page_of_address(3), 0);
    ASSERT_EQ(read_ucode(&r.store, data_file("twenty.list").c_str(), 0, 0), 1);
    r.store.load_page("*", 0);
    // This equals the word the listing has at address 15, so the write is matched to page 1 and
    // raises no complaint.
    EXPECT_EQ(r.store.write_uword(15, Data(32, static_cast<int>(0xF000000F))), 1);
    EXPECT_EQ(r.store.page_of_address(15), 1);
    // A word that matches no loaded page is still written and returns 1, but with a warning. Its
    // source text is dropped, since the listing no longer describes what is stored.
    EXPECT_EQ(r.store.write_uword(15, Data(32, 1)), 1);
    EXPECT_TRUE(r.cap.saw("Write of data 0x00000001 (1) to u4.f0.ctl.ustore[15] does not match any "
                          "expected values loaded via the previously executed \"load_uc\" "
                          "command.\n"));
    EXPECT_EQ(r.store.source_line(15), nullptr);
    EXPECT_EQ(r.store.write_uword(2048, Data(32, 1)), 0);
    EXPECT_EQ(r.store.load_page("nope", 0), 0);
    EXPECT_TRUE(r.cap.saw("Specified page, \"nope\" for ustore, \"u4.f0.ctl.ustore\" does not "
                          "exist.\n"));
    EXPECT_EQ(r.store.find_page("p1"), 1);
    // An unknown page name yields 2, the index after p0 and p1, and not an error value.
    EXPECT_EQ(r.store.find_page("new"), 2);
}

TEST(Ucode, ResetAndSaveRestore)
{
    Ustore_rig r("u5.f0.");
    ASSERT_EQ(read_ucode(&r.store, data_file("twenty.list").c_str(), 0, 0), 1);
    r.store.load_page("*", 0);
    // One breakpoint goes in each list with a different mask, so that a restore mixing up the two
    // lists would be noticed.
    r.store.break_points().set(nullptr, 4, 3);
    r.store.event_break_points().set(&r.store, 17, 5);
    Temp_file t;
    ASSERT_EQ(r.store.save_state(t.get()), 1);
    // The store is emptied before the restore, so whatever is found afterwards must have come from
    // the save file.
    r.store.reset(false);  // the global reset
    EXPECT_EQ(r.store.loaded_pages(), 0);
    EXPECT_EQ(r.store.valid_count(), 0);
    EXPECT_EQ(r.store.event_break_points().count(), 0);
    Load_log::calls.clear();
    t.rewind();
    ASSERT_EQ(r.store.rest_state(t.get()), 1);
    // Restoring announces itself to the host with the same pair of callbacks as loading a listing.
    EXPECT_EQ(Load_log::calls, "chipA/2/0;chipA/2/1;");
    EXPECT_EQ(r.store.loaded_pages(), 2);
    EXPECT_STREQ(r.store.source_line(15), "\t\tnop\t; word 15\n");
    EXPECT_EQ(r.store.labels().size(), 3u);
    ASSERT_NE(r.store.event_break_points().find(17), nullptr);
    EXPECT_EQ(r.store.event_break_points().find(17)->thread_mask, 5);
    EXPECT_EQ(r.store.event_break_points().find(17)->store, &r.store);
    EXPECT_EQ(r.store.break_points().find(4)->thread_mask, 3);
    int status = 0;
    EXPECT_EQ(r.store.read_lw(19, &status), 0xF0000013u);
}

TEST(Ucode, BadGeometryIsRefused)
{
    Kinds_capture cap;
    // A constructor can't return a failure, so bad geometry is reported by message and the object
    // still exists. Later calls have to cope with it: read_ucode returns 0 for the store without
    // pages.
    Ucode wide("u6.wide", 16, 40, 4, nullptr);
    EXPECT_TRUE(cap.saw("Ucode object currently does not support uwords widths > 32.\n"));
    Ucode nopages("u6.np", 16, 32, 0, nullptr);
    EXPECT_TRUE(cap.saw("Invalid parameter passed when during ucode structure, \"u6.np\" "
                        "initialization.\n"));
    EXPECT_EQ(read_ucode(&nopages, data_file("twenty.list").c_str(), 0, 0), 0);
}

}  // namespace
