// The Memory Watch window over accessors that the test drives: a watch's
// words spread over as many value columns as fit (rows of their own when
// they do not), labels up or down, the names each tree takes, changed
// words in red, written words, re-typed and deleted watches, the window's
// settings, layout, chip selection and context menu.
#include "windows_support.h"

#include "gui/debug/windows/memory_watch.h"
#include "gui/shell/core/settings_store.h"
#include "gui/views/windows/run_state_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>

namespace {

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
        for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(0x10 + i);
        // A watch of a range gets one accessor per word; a single word its
        // own value.
        host.make_accessor = [this](CDataWatch& w) -> std::unique_ptr<CElementInterface> {
            const std::string& n = w.GetElementName();
            if (n != "sram" && n != "sdram" && n != "scratch" && n != "SCRATCH") return nullptr;
            const WatchRange& r = w.GetRange();
            const int count = r.array_range && r.first != r.last ? std::abs(r.last - r.first) + 1 : 0;
            auto a = std::make_unique<FakeAccessor>(n, &single, count);
            for (int i = 0; i < count; ++i) a->entries.push_back(&words[static_cast<size_t>(i)]);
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
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
        return out;
    };
    EXPECT_EQ(texts(Sram().topLevelItem(0)),
              (std::vector<std::string>{"New &Watch", "&Add Watch...", "Edit Address", "&Delete Watch", "-",
                                        "He&xadecimal Addresses", "&Hexadecimal Data", "-"}));
    host.running = true;
    EXPECT_EQ(texts(Sram().EntryItem()),
              (std::vector<std::string>{"New &Watch (grey)", "&Add Watch... (grey)", "-", "He&xadecimal Addresses",
                                        "&Hexadecimal Data", "-"}));
}

}  // namespace

VIEWS_QT_TEST_MAIN()
