// The Memory Watch window over accessors that the test drives: a watch's
// words spread over as many value columns as fit (rows of their own when
// they do not), labels up or down, the names each tree takes, changed
// words in red, written words, re-typed and deleted watches, the window's
// settings, layout, chip selection and context menu.
#include "windows_support.h"

#include "gui/debug/windows/memory_watch.h"
#include "gui/shell/core/settings_store.h"
#include "gui/views/windows/run_state_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

constexpr int kUnknownCommand = 32000;

class MemoryWatchWindow : public HostFixture {
protected:
    FakeHost host;
    CDataWatchList sdram, sram, scratch;
    CMemoryWatchList list{sdram, sram, scratch};
    std::array<uint32_t, 16> words{};
    uint32_t single = 7;
    std::unique_ptr<CMemoryWatchCtrlBar> bar;

    void SetUp() override
    {
        HostFixture::SetUp();
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint32_t>(0x10 + i);
        // A watch of a range gets one accessor per word; a single word its
        // own value.
        host.make_accessor = [this](CDataWatch& w) -> std::unique_ptr<CElementInterface> {
            const std::string& n = w.GetElementName();
            if (n != "sram" && n != "sdram" && n != "scratch" && n != "SCRATCH")
                return nullptr;
            const WatchRange& r = w.GetRange();
            const int count = r.array_range && r.first != r.last ? std::abs(r.last - r.first) + 1 : 0;
            auto a = std::make_unique<FakeAccessor>(n, &single, count);
            for (int i = 0; i < count; ++i)
                a->entries.push_back(&words[static_cast<size_t>(i)]);
            return a;
        };
        host.hex = true;
        bar = std::make_unique<CMemoryWatchCtrlBar>(host, list);
        bar->resize(700, 400);
        bar->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        bar.reset();
        HostFixture::TearDown();
    }
    CMemoryWatchTree& Sram() { return *bar->Tree(dlgrules::kSram); }
    // The tree's viewport wide enough for n value columns exactly.
    void FitColumns(CMemoryWatchTree& tree, int n)
    {
        const int name = tree.columnWidth(0), value = tree.columnWidth(1);
        const int frame = tree.width() - tree.viewport()->width();
        tree.resize(name + n * value + frame + value / 2, tree.height());
        QCoreApplication::processEvents();
        ASSERT_EQ(tree.ValueColumns(), n);
    }
    CDataWatch* Watch(int kind, const char* text)
    {
        list.Append(kind, std::make_unique<CDataWatch>(text));
        return list.List(kind).back().get();
    }
    // The bar's window active and the tree focused, as a click would leave
    // them.
    bool Focus(QWidget* w)
    {
        bar->activateWindow();
        if (!QTest::qWaitForWindowActive(bar.get(), 10000))
            return false;
        w->setFocus();
        QCoreApplication::processEvents();
        return w->hasFocus();
    }
    QLineEdit* OpenEditor(CMemoryWatchTree& tree)
    {
        QCoreApplication::processEvents();
        return tree.viewport()->findChild<QLineEdit*>();
    }
    static bool Red(QTreeWidgetItem* item, int column)
    {
        return item->foreground(column).color() == QColor(255, 0, 0);
    }
};

TEST_F(MemoryWatchWindow, TenWordsInFourColumnsThenInOneRow)
{
    FitColumns(Sram(), 4);
    ASSERT_TRUE(bar->AddWatch(dlgrules::kSram, Watch(dlgrules::kSram, "sram[0x100:0x109]")));
    QTreeWidgetItem* top = Sram().topLevelItem(0);
    ASSERT_EQ(top->childCount(), 3);
    EXPECT_EQ(top->text(0), "sram[256:265]");
    EXPECT_EQ(top->child(0)->text(0), "sram[256:259]");
    EXPECT_EQ(top->child(1)->text(0), "sram[260:263]");
    EXPECT_EQ(top->child(2)->text(0), "sram[264:265]");
    EXPECT_EQ(top->child(1)->text(1), "0x00000014");
    EXPECT_EQ(top->child(2)->text(2), "0x00000019");
    EXPECT_EQ(top->child(2)->text(3), "");  // past the last word
    EXPECT_EQ(top->text(1), "");
    // Wide enough for ten: the rows go and the top row shows every word.
    FitColumns(Sram(), 11);
    EXPECT_EQ(top->childCount(), 0);
    EXPECT_EQ(top->text(1), "0x00000010");
    EXPECT_EQ(top->text(10), "0x00000019");
    EXPECT_EQ(top->text(11), "");
}

TEST_F(MemoryWatchWindow, DescendingRangeAndHexadecimalAddressesInEveryTree)
{
    FitColumns(Sram(), 4);
    ASSERT_TRUE(bar->AddWatch(dlgrules::kSram, Watch(dlgrules::kSram, "sram[0x10:0x8]")));
    ASSERT_TRUE(bar->AddWatch(dlgrules::kSdram, Watch(dlgrules::kSdram, "sdram[2:3]")));
    QTreeWidgetItem* top = Sram().topLevelItem(0);
    ASSERT_EQ(top->childCount(), 3);
    EXPECT_EQ(top->child(0)->text(0), "sram[16:13]");
    EXPECT_EQ(top->child(1)->text(0), "sram[12:9]");
    EXPECT_EQ(top->child(2)->text(0), "sram[8]");
    // The menu of one tree relabels all three.
    Sram().SetRightClicked(top);
    std::unique_ptr<QMenu> menu(Sram().MakeContextMenu());
    QAction* hex = menu->findChild<QAction*>("33003");
    ASSERT_TRUE(hex);
    EXPECT_FALSE(hex->isChecked());
    hex->trigger();
    EXPECT_EQ(top->child(0)->text(0), "sram[0x10:0xd]");
    EXPECT_EQ(top->child(2)->text(0), "sram[0x8]");
    EXPECT_EQ(bar->Tree(dlgrules::kSdram)->topLevelItem(0)->text(0), "sdram[0x2:0x3]");
}

TEST_F(MemoryWatchWindow, TypedWatchesMustNameTheTreesMemory)
{
    CMemoryWatchTree& scratchpad = *bar->Tree(dlgrules::kScratchpad);
    scratchpad.EndLabelEdit(scratchpad.EntryItem(), 0, "scratchpad0[1]");
    EXPECT_EQ(scratchpad.topLevelItemCount(), 1);
    EXPECT_TRUE(scratch.empty());
    scratchpad.EndLabelEdit(scratchpad.EntryItem(), 0, " SCRATCH[5] ");
    ASSERT_EQ(scratchpad.topLevelItemCount(), 2);
    ASSERT_EQ(scratch.size(), 1u);
    QTreeWidgetItem* top = scratchpad.topLevelItem(0);
    EXPECT_EQ(top->text(0), "SCRATCH[5]");
    EXPECT_EQ(top->childCount(), 0);  // one word: its value beside it
    EXPECT_EQ(top->text(1), "0x00000007");
    EXPECT_EQ(scratchpad.EntryItem(), scratchpad.topLevelItem(1));
    // The SRAM tree takes no SDRAM watch.
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sdram[1]");
    EXPECT_EQ(Sram().topLevelItemCount(), 1);
    EXPECT_TRUE(sram.empty() && sdram.empty());
    // The entry item cannot be deleted; its label can always be edited.
    Sram().setCurrentItem(Sram().EntryItem());
    EXPECT_FALSE(Sram().CanDeleteSelected());
    EXPECT_TRUE(Sram().CanEditSelectedName());
}

TEST_F(MemoryWatchWindow, ChangedWordsAreRedAndWrittenWordsRefresh)
{
    FitColumns(Sram(), 4);
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sram[0:3]");
    QTreeWidgetItem* top = Sram().topLevelItem(0);
    ASSERT_EQ(top->childCount(), 0);
    EXPECT_FALSE(Red(top, 1));  // the first read marks nothing
    words[2] = 99;
    bar->RefreshWatches();
    EXPECT_TRUE(Red(top, 3));
    EXPECT_FALSE(Red(top, 1));
    EXPECT_EQ(top->text(3), "0x00000063");
    bar->RefreshWatches();
    EXPECT_FALSE(Red(top, 3));
    // A written word posts the refresh that then shows it red.
    Sram().EndLabelEdit(top, 2, " 0X2A ");
    EXPECT_EQ(words[1], 0x2Au);
    EXPECT_EQ(host.refreshes_posted, 1);
    bar->RefreshWatches();
    EXPECT_TRUE(Red(top, 2));
    EXPECT_EQ(top->text(2), "0x0000002a");
    // A refused text changes nothing.
    Sram().EndLabelEdit(top, 2, "zz");
    EXPECT_EQ(host.refreshes_posted, 1);
}

TEST_F(MemoryWatchWindow, RetypedAndDeletedWatches)
{
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sram[4]");
    QTreeWidgetItem* top = Sram().topLevelItem(0);
    CDataWatch* first = sram.at(0).get();
    Sram().EditItemName(top);
    Sram().CancelEdit();
    Sram().EndLabelEdit(top, 0, "sram[4]");  // unchanged: nothing happens
    ASSERT_EQ(sram.size(), 1u);
    EXPECT_EQ(sram[0].get(), first);
    Sram().EndLabelEdit(top, 0, "sram[6]");
    ASSERT_EQ(sram.size(), 1u);  // the old watch went, the row stayed
    EXPECT_EQ(sram[0]->GetText(), "sram[6]");
    EXPECT_EQ(Sram().topLevelItem(0), top);
    Sram().setCurrentItem(top);
    EXPECT_TRUE(Sram().CanDeleteSelected());
    Sram().DeleteSelectedWatch();
    EXPECT_TRUE(sram.empty());
    EXPECT_EQ(Sram().topLevelItemCount(), 1);
}

TEST_F(MemoryWatchWindow, AnInvalidExpressionGetsItsRow)
{
    ASSERT_TRUE(bar->AddWatch(dlgrules::kSram, Watch(dlgrules::kSram, "sram[1:")));
    EXPECT_EQ(Sram().topLevelItem(0)->text(1), "ERROR: Invalid syntax");
    bar->RefreshWatches();
    EXPECT_FALSE(Red(Sram().topLevelItem(0), 1));
    // A watch the debugger cannot resolve gets none.
    EXPECT_FALSE(bar->AddWatch(dlgrules::kSram, Watch(dlgrules::kSram, "nowhere[1]")));
    EXPECT_EQ(Sram().topLevelItemCount(), 2);
}

TEST_F(MemoryWatchWindow, OnlyExactlyOneShowsATreeAndTheShownShareTheArea)
{
    CSettingsStore store("/nonexistent/settings");
    store.SetString("MemoryWatchOptions", "ShowSram", "2");
    store.SetString("MemoryWatchOptions", "DisplayHexAddresses", "1");
    bar->LoadSettings(store);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->IsShown(dlgrules::kSram));
    EXPECT_FALSE(bar->ShowBox(dlgrules::kSram)->isChecked());
    EXPECT_TRUE(Sram().HexAddresses());
    CRunStatePanel& panel = *bar->Panel();
    const int h = panel.height() - panel.RowHeight();
    CMemoryWatchTree* a = bar->Tree(dlgrules::kSdram);
    CMemoryWatchTree* c = bar->Tree(dlgrules::kScratchpad);
    EXPECT_FALSE(Sram().isVisible());
    EXPECT_EQ(a->geometry().top(), panel.RowHeight());
    EXPECT_EQ(a->height(), (h - 5) / 2);
    EXPECT_EQ(c->geometry().top(), panel.RowHeight() + (h - 5) / 2 + 5);
    EXPECT_EQ(c->height(), (h - 5) / 2);
    EXPECT_EQ(a->width(), panel.width());
    // The controls in a row, 5 pixels apart.
    EXPECT_EQ(bar->RefreshButton()->x(), bar->ChipBox()->width() + 5);
    bar->ShowBox(dlgrules::kSram)->click();
    EXPECT_TRUE(bar->IsShown(dlgrules::kSram));
    EXPECT_EQ(a->height(), (h - 5) / 3);
    bar->SaveSettings(store);
    EXPECT_EQ(store.GetString("MemoryWatchOptions", "ShowSram"), "1");
    EXPECT_EQ(store.GetString("MemoryWatchOptions", "DisplayHexAddresses"), "1");
}

TEST_F(MemoryWatchWindow, AChosenChipShowsItsOwnWatches)
{
    CChip one(nullptr), two(nullptr);
    one.SetName("one");
    two.SetName("two");
    Watch(dlgrules::kSram, "sram[1]")->SetChipScope(&one);
    Watch(dlgrules::kSram, "sram[2]")->SetChipScope(&two);
    Watch(dlgrules::kSdram, "sdram[3]")->SetChipScope(&two);
    std::vector<CChip*> chosen;
    bar->on_chip_chosen = [&](CChip* chip) {
        chosen.push_back(chip);
        bar->SelectChipFromPeer(chip);
    };
    bar->SetProject({&one, &two});
    bar->OnDebugStart();
    EXPECT_EQ(bar->ChipBox()->count(), 2);
    EXPECT_EQ(bar->SelectedChip(), &one);
    ASSERT_EQ(Sram().topLevelItemCount(), 2);
    EXPECT_EQ(Sram().topLevelItem(0)->text(0), "sram[1]");
    bar->ChipBox()->setCurrentIndex(1);
    emit bar->ChipBox()->activated(1);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(bar->SelectedChip(), &two);
    EXPECT_EQ(Sram().topLevelItem(0)->text(0), "sram[2]");
    EXPECT_EQ(bar->Tree(dlgrules::kSdram)->topLevelItemCount(), 2);
    // A session's end empties the trees; the next start shows the chip's
    // watches again, once each.
    bar->ClearTrees();
    EXPECT_EQ(Sram().topLevelItemCount(), 1);
    bar->OnDebugStart();
    EXPECT_EQ(bar->ChipBox()->count(), 2);
    EXPECT_EQ(bar->ChipBox()->currentIndex(), 1);
    EXPECT_EQ(Sram().topLevelItemCount(), 2);
    bar->ClearChip();
    EXPECT_EQ(Sram().topLevelItemCount(), 1);
    EXPECT_EQ(sram.size(), 2u);  // the list keeps them
}

TEST_F(MemoryWatchWindow, ContextMenuItemsFollowTheRow)
{
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sram[1]");
    auto texts = [this](QTreeWidgetItem* item) {
        Sram().SetRightClicked(item);
        std::unique_ptr<QMenu> menu(Sram().MakeContextMenu());
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? "-"
                                           : a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
        return out;
    };
    EXPECT_EQ(texts(Sram().topLevelItem(0)),
              (std::vector<std::string>{"New &Watch", "&Add Watch...", "Edit Address", "&Delete Watch", "-",
                                        "He&xadecimal Addresses", "&Hexadecimal Data", "-"}));
    host.running = true;
    EXPECT_EQ(texts(Sram().EntryItem()),
              (std::vector<std::string>{"New &Watch (grey)", "&Add Watch... (grey)", "-",
                                        "He&xadecimal Addresses", "&Hexadecimal Data", "-"}));
}

// The tree commands reach the focused tree, else the SDRAM tree; they act
// on the row last right-clicked, and a row deleted since is none.
TEST_F(MemoryWatchWindow, TreeCommandsReachTheFocusedTreeElseTheSdramTree)
{
    CMemoryWatchTree& sdram_tree = *bar->Tree(dlgrules::kSdram);
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sram[1]");
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sram[2]");
    ASSERT_EQ(sram.size(), 2u);

    EXPECT_TRUE(bar->OnCommand(CMemoryWatchTree::kNewWatch));  // nothing focused
    EXPECT_TRUE(sdram_tree.IsEditingLabel());
    EXPECT_FALSE(Sram().IsEditingLabel());
    sdram_tree.CancelEdit();
    ASSERT_TRUE(Focus(&Sram()));
    EXPECT_TRUE(bar->OnCommand(CMemoryWatchTree::kNewWatch));
    EXPECT_TRUE(Sram().IsEditingLabel());
    EXPECT_EQ(Sram().currentItem(), Sram().EntryItem());
    EXPECT_FALSE(sdram_tree.IsEditingLabel());
    Sram().CancelEdit();

    QTreeWidgetItem* second = Sram().topLevelItem(1);
    Sram().SetRightClicked(second);
    ASSERT_TRUE(Focus(&Sram()));
    EXPECT_TRUE(bar->OnCommand(CMemoryWatchTree::kEditAddress));
    EXPECT_TRUE(Sram().IsEditingLabel());
    EXPECT_EQ(Sram().currentItem(), second);
    Sram().CancelEdit();
    ASSERT_TRUE(Focus(&Sram()));
    EXPECT_TRUE(bar->OnCommand(CMemoryWatchTree::kDeleteWatch));
    ASSERT_EQ(sram.size(), 1u);
    EXPECT_EQ(sram[0]->GetText(), "sram[1]");
    EXPECT_EQ(Sram().RightClicked(), nullptr);
    EXPECT_TRUE(bar->OnCommand(CMemoryWatchTree::kDeleteWatch));  // the row is gone: nothing more goes
    EXPECT_EQ(sram.size(), 1u);
    EXPECT_EQ(Sram().topLevelItemCount(), 2);
    EXPECT_TRUE(bar->OnCommand(CMemoryWatchTree::kEditValue));  // taken, and does nothing
    EXPECT_FALSE(Sram().IsEditingLabel());
    EXPECT_FALSE(bar->OnCommand(kUnknownCommand));

    // The window's own: Refresh and the addresses' radix.
    EXPECT_TRUE(bar->OnCommand(CMemoryWatchCtrlBar::kRefresh));
    EXPECT_TRUE(bar->OnCommand(CMemoryWatchTree::kHexAddresses));
    EXPECT_TRUE(Sram().HexAddresses() && sdram_tree.HexAddresses());
}

// The commands' states follow the right-clicked row and the debugger, as
// the context menu shows them.
TEST_F(MemoryWatchWindow, TreeCommandStatesFollowTheRowAndTheDebugger)
{
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sram[1]");
    ASSERT_TRUE(Focus(&Sram()));
    struct Case {
        QTreeWidgetItem* row;
        bool running;
        bool new_watch, edit_address, delete_watch;
    };
    QTreeWidgetItem* watch = Sram().topLevelItem(0);
    const Case cases[] = {
        {watch, false, true, true, true},
        {watch, true, false, false, true},
        {Sram().EntryItem(), false, true, false, false},
        {nullptr, false, true, false, false},
    };
    for (const Case& c : cases) {
        Sram().SetRightClicked(c.row);
        host.running = c.running;
        const std::pair<int, bool> expected[] = {{CMemoryWatchTree::kNewWatch, c.new_watch},
                                                 {CMemoryWatchTree::kEditAddress, c.edit_address},
                                                 {CMemoryWatchTree::kDeleteWatch, c.delete_watch},
                                                 {CMemoryWatchTree::kEditValue, false}};
        for (auto [id, enabled] : expected) {
            CCmdUI ui;
            ui.id = id;
            ASSERT_TRUE(bar->OnUpdate(ui)) << id;
            EXPECT_EQ(ui.enabled, enabled) << id << " running " << c.running;
        }
    }
    CCmdUI hex;
    hex.id = CMemoryWatchTree::kHexAddresses;
    bar->SetHexAddresses(true);
    ASSERT_TRUE(bar->OnUpdate(hex));
    EXPECT_TRUE(hex.enabled && hex.checked);
    CCmdUI other;
    other.id = kUnknownCommand;
    EXPECT_FALSE(bar->OnUpdate(other));
}

// The frame's Delete is the window's only while the focused tree edits a
// label, and then deletes in the edit; the Delete key in a tree that edits
// nothing deletes the selected watch, and neither key reaches a frame
// shortcut while the tree takes it.
TEST_F(MemoryWatchWindow, DeleteIsTheTreesWhileItHasTheFocus)
{
    int shortcut_fired = 0;
    QAction frame_delete("Delete", bar.get());
    frame_delete.setShortcut(QKeySequence(Qt::Key_Delete));
    QAction frame_save("Save", bar.get());
    frame_save.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    for (QAction* a : {&frame_delete, &frame_save}) {
        a->setShortcutContext(Qt::ApplicationShortcut);
        bar->addAction(a);
        QObject::connect(a, &QAction::triggered, [&] { ++shortcut_fired; });
    }
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sram[1]");
    Sram().EndLabelEdit(Sram().EntryItem(), 0, "sram[2]");
    CCmdUI ui;
    ui.id = 57632;
    EXPECT_FALSE(bar->UpdateDeleteCommand(ui));  // no tree has the focus
    EXPECT_FALSE(bar->OnDeleteCommand());
    ASSERT_TRUE(Focus(&Sram()));
    Sram().setCurrentItem(Sram().topLevelItem(0));
    EXPECT_FALSE(bar->UpdateDeleteCommand(ui));  // focused, not editing

    QTest::keyClick(&Sram(), Qt::Key_Delete);
    EXPECT_EQ(shortcut_fired, 0);
    ASSERT_EQ(sram.size(), 1u);
    EXPECT_EQ(sram[0]->GetText(), "sram[2]");

    Sram().EditItemName(Sram().topLevelItem(0));
    QLineEdit* edit = OpenEditor(Sram());
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(Sram().IsEditingLabel());
    edit->setFocus();
    edit->setText("sram[7]");
    edit->setCursorPosition(0);
    ui.enabled = false;
    ASSERT_TRUE(bar->UpdateDeleteCommand(ui));
    EXPECT_TRUE(ui.enabled);
    EXPECT_TRUE(bar->OnDeleteCommand());
    EXPECT_EQ(edit->text(), "ram[7]");
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(shortcut_fired, 0);
    EXPECT_EQ(edit->text(), "am[7]");
    EXPECT_EQ(sram.size(), 1u);  // the edit took the key, not the tree
    Sram().CancelEdit();
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->UpdateDeleteCommand(ui));
}

}  // namespace

VIEWS_QT_TEST_MAIN()
