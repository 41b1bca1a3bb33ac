// The Data Watch window over accessors that the test drives: watches typed
// into the entry item, renamed and deleted, values that turn red when they
// change and keep their mark across a radix switch, edited values, breaks
// on change over a watch's entries, the context menu, and the project's
// watches shown at a session's start.
#include "windows_support.h"

#include "gui/debug/windows/data_watch.h"

#include <QMenu>
#include <QPushButton>

namespace {

class DataWatchWindow : public ListingFixture {
protected:
    std::map<std::string, uint32_t> values{{"count", 5}, {"sram", 0}};
    std::array<uint32_t, 4> entries{1, 2, 3, 4};
    std::vector<std::string> breaks;
    std::vector<FakeAccessor*> made;
    std::unique_ptr<CDataWatchCtrlBar> bar;

    void SetUp() override
    {
        ListingFixture::SetUp();
        host.make_accessor = [this](CDataWatch& w) -> std::unique_ptr<CElementInterface> {
            auto it = values.find(w.GetElementName());
            if (it == values.end())
                return nullptr;
            auto a =
                std::make_unique<FakeAccessor>(w.GetElementName(), &it->second, it->first == "sram" ? 4 : 0);
            for (uint32_t& e : entries)
                a->entries.push_back(&e);
            a->breaks = &breaks;
            made.push_back(a.get());
            return a;
        };
        bar = std::make_unique<CDataWatchCtrlBar>(host);
        bar->resize(600, 300);
        bar->show();
    }
    void TearDown() override
    {
        bar.reset();
        ListingFixture::TearDown();
    }
    CDataWatchTree& Tree() { return *bar->Tree(); }
    QTreeWidgetItem* Top(int i) { return Tree().topLevelItem(i); }
    static bool Red(QTreeWidgetItem* item) { return item->foreground(1).color() == QColor(255, 0, 0); }
};

TEST_F(DataWatchWindow, AWatchTypedIntoTheEntryItemGoesAboveIt)
{
    ASSERT_EQ(Tree().topLevelItemCount(), 1);
    EXPECT_EQ(Tree().columnWidth(1), 200);
    Tree().EndLabelEdit(Tree().EntryItem(), 0, "  count ");
    ASSERT_EQ(Tree().topLevelItemCount(), 2);
    EXPECT_EQ(Top(0)->text(0), "count");
    EXPECT_EQ(Top(0)->text(1), "0x00000005");
    EXPECT_EQ(Top(0)->text(2), "{GPR} Thread0 (0)");
    EXPECT_EQ(Tree().EntryItem(), Top(1));
    EXPECT_TRUE(Top(1)->text(0).isEmpty());
    ASSERT_EQ(host.watches.size(), 1u);
    EXPECT_EQ(host.watches[0]->GetText(), "count");

    // Text the debugger makes no accessor for is refused.
    Tree().EndLabelEdit(Tree().EntryItem(), 0, "nothing");
    EXPECT_EQ(Tree().topLevelItemCount(), 2);
    EXPECT_EQ(host.watches.size(), 1u);
    // The same name again rebuilds nothing; another name makes a new watch.
    CWatchItemData* before = CWatchTree::DataOf(Top(0));
    Tree().setCurrentItem(Top(0));
    Tree().EditSelectedName();
    Tree().CancelEdit();
    Tree().EndLabelEdit(Top(0), 0, "count");
    EXPECT_EQ(CWatchTree::DataOf(Top(0)), before);
    Tree().EndLabelEdit(Top(0), 0, "sram[0:3]");
    EXPECT_EQ(Top(0)->text(0), "sram[0:3]");
    ASSERT_EQ(host.watches.size(), 1u);
    EXPECT_EQ(host.watches[0]->GetText(), "sram[0:3]");
    // Deleting the watch takes it out of the project's list.
    Tree().setCurrentItem(Top(0));
    ASSERT_TRUE(bar->CanDelete());
    bar->DeleteSelected();
    EXPECT_TRUE(host.watches.empty());
    EXPECT_EQ(Tree().topLevelItemCount(), 1);
}

TEST_F(DataWatchWindow, AChangedValueTurnsRedAndKeepsItsMarkInTheOtherRadix)
{
    Tree().EndLabelEdit(Tree().EntryItem(), 0, "count");
    EXPECT_FALSE(Red(Top(0)));
    bar->RefreshButton()->click();
    EXPECT_FALSE(Red(Top(0)));
    values["count"] = 6;
    bar->RefreshButton()->click();
    EXPECT_TRUE(Red(Top(0)));
    EXPECT_EQ(Top(0)->text(1), "0x00000006");
    // The radix switch shows the other form and leaves the mark.
    host.hex = false;
    bar->RefreshValues();
    EXPECT_EQ(Top(0)->text(1), "6");
    EXPECT_TRUE(Red(Top(0)));
    bar->RefreshButton()->click();
    EXPECT_FALSE(Red(Top(0)));
    // A syntax error shows as one.
    values["a"] = 0;
    Tree().EndLabelEdit(Tree().EntryItem(), 0, "a[1:");
    EXPECT_EQ(Top(1)->text(1), "ERROR: Invalid syntax");
}

TEST_F(DataWatchWindow, AnEditedValueIsLowerCasedAndARefusedOneChangesNothing)
{
    Tree().EndLabelEdit(Tree().EntryItem(), 0, "count");
    Tree().setCurrentItem(Top(0));
    ASSERT_TRUE(bar->CanEditValue());
    Tree().EndLabelEdit(Top(0), 1, "0X1F");
    EXPECT_EQ(made[0]->texts, std::vector<std::string>{"0x1f"});
    EXPECT_EQ(Top(0)->text(1), "0x0000001f");
    EXPECT_EQ(host.refreshes_posted, 1);
    Tree().EndLabelEdit(Top(0), 1, "zz");
    EXPECT_EQ(Top(0)->text(1), "0x0000001f");
    EXPECT_EQ(host.refreshes_posted, 1);
}

TEST_F(DataWatchWindow, ABreakOnAWatchWithEntriesIsABreakOnEachEntry)
{
    Tree().EndLabelEdit(Tree().EntryItem(), 0, "sram[0:3]");
    QTreeWidgetItem* top = Top(0);
    ASSERT_EQ(top->childCount(), 4);
    EXPECT_EQ(top->child(2)->text(0), "sram[2]");
    EXPECT_EQ(top->child(2)->text(1), "0x00000003");
    Tree().setCurrentItem(top);
    ASSERT_TRUE(bar->CanSetBreak());
    bar->SetBreakOnChange(true);
    EXPECT_EQ(Tree().Image(top), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Tree().Image(top->child(i)), 1) << i;
    EXPECT_EQ(breaks, (std::vector<std::string>{"sram[0] on", "sram[1] on", "sram[2] on", "sram[3] on"}));
    EXPECT_FALSE(bar->CanSetBreak());
    EXPECT_TRUE(host.watches[0]->GetSubElementFlag(3));
    // One entry's break removed: the watch shows the image for some.
    Tree().setCurrentItem(top->child(1));
    ASSERT_TRUE(bar->CanRemoveBreak());
    bar->RemoveBreakOnChange();
    EXPECT_EQ(Tree().Image(top->child(1)), 0);
    EXPECT_EQ(Tree().Image(top), 2);
    EXPECT_FALSE(host.watches[0]->GetSubElementFlag(1));
    // An entry that changes turns red.
    entries[3] = 40;
    bar->RefreshButton()->click();
    EXPECT_TRUE(Red(top->child(3)));
    EXPECT_FALSE(Red(top->child(0)));
    // The window's items go at the session's end, cancelling their breaks;
    // the watch stays in the project with its flags.
    breaks.clear();
    bar->RemoveAllWatches();
    EXPECT_EQ(breaks, (std::vector<std::string>{"sram[0] off", "sram[2] off", "sram[3] off"}));
    EXPECT_EQ(host.watches.size(), 1u);
    EXPECT_TRUE(host.watches[0]->GetSubElementFlag(0));
}

TEST_F(DataWatchWindow, TheContextMenuFollowsTheItemUnderTheClick)
{
    auto texts = [](QMenu* m) {
        std::vector<std::string> out;
        for (QAction* a : m->actions())
            out.push_back(a->isSeparator() ? "-"
                                           : a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
        return out;
    };
    std::unique_ptr<QMenu> menu(Tree().MakeContextMenu(nullptr));
    EXPECT_EQ(texts(menu.get()),
              (std::vector<std::string>{"New &Watch", "&Add Watch...", "-", "&Hexadecimal Data", "-"}));
    Tree().EndLabelEdit(Tree().EntryItem(), 0, "count");
    host.running = true;
    menu.reset(Tree().MakeContextMenu(Top(0)));
    EXPECT_EQ(texts(menu.get()),
              (std::vector<std::string>{"New &Watch (grey)", "&Add Watch... (grey)", "Edit &Value (grey)",
                                        "Edit &Name (grey)", "&Delete Watch", "&Set Break On Change", "-",
                                        "&Hexadecimal Data", "-"}));
    EXPECT_TRUE(menu->actions()[7]->isChecked());
    menu->actions()[5]->trigger();
    EXPECT_EQ(Tree().Image(Top(0)), 1);
    EXPECT_TRUE(host.watches[0]->GetBreakOnChange());
    menu.reset(Tree().MakeContextMenu(Top(0)));
    EXPECT_EQ(menu->actions()[5]->text(), "&Remove Break On Change");
}

TEST_F(DataWatchWindow, TheProjectsWatchesAtASessionsStart)
{
    CThread& thread = chip.GetThread(0, 2);
    auto scoped = std::make_unique<CDataWatch>("count");
    scoped->SetThreadScope(&thread);
    host.watches.push_back(std::move(scoped));
    host.watches.push_back(std::make_unique<CDataWatch>("sram[0:3]"));
    host.watches.push_back(std::make_unique<CDataWatch>("unknown"));
    bar->ShowDataWatches();
    // The unknown name gets no accessor and is not shown.
    ASSERT_EQ(Tree().topLevelItemCount(), 3);
    EXPECT_EQ(Top(0)->text(0), "count");
    EXPECT_EQ(Top(1)->text(0), "sram[0:3]");
    EXPECT_EQ(host.watches.size(), 3u);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
