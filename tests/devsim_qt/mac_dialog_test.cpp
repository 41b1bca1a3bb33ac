// The MAC Address dialog on the offscreen platform: it opens on the source
// with the stored list of its kind, checks its three address edits in order
// when one loses the focus (not for Cancel) and on OK, refuses an empty list
// and a range in the wrong order, checks the list's entries, and hands OK's
// values to the source and its list to the settings; Cancel leaves the
// source as it was, but for the list the opening read.
#include "devsim_qt_fixture.h"

#include "gui/board/devsim/windows/mac_addr_dlg.h"
#include "gui/shell/controls/address_edit.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

using MacDialog = DevSimFixture;

CMacAddr Addr(uint8_t last)
{
    CMacAddr a;
    a.bytes[5] = last;
    return a;
}

}  // namespace

TEST_F(MacDialog, OkTakesTheModeAndSavesTheList)
{
    CMacAddrSource source(true);
    source.fixed = Addr(0x42);
    {
        CMacAddrDlg dialog(source);
        EXPECT_EQ(dialog.Heading()->text(), "Specify how you want the MAC source address to be determined:");
        EXPECT_TRUE(dialog.ModeRadio(0)->isChecked());
        EXPECT_EQ(dialog.Fixed()->text(), "000000000042");
        EXPECT_TRUE(dialog.Fixed()->isEnabled());
        EXPECT_FALSE(dialog.Minimum()->isEnabled());
        EXPECT_FALSE(dialog.List()->isEnabled());
        dialog.ModeRadio(2)->click();
        EXPECT_TRUE(dialog.List()->isEnabled());
        EXPECT_FALSE(dialog.Fixed()->isEnabled());
        dialog.accept();
        EXPECT_EQ(prompt.asked, (std::vector<std::string>{
                                    "You can't have an empty list if 'From list' option is selected."}));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        dialog.List()->AddEntry("0000000000a1");
        dialog.List()->AddEntry("0000000000a2");
        dialog.ListRandom()->click();
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(source.mode, CMacAddrSource::kList);
    ASSERT_EQ(source.list.size(), 2u);
    EXPECT_EQ(source.list[1], Addr(0xa2));
    EXPECT_FALSE(source.list_sequential);
    EXPECT_EQ(source.fixed, Addr(0x42));
    // The list lies in the settings for every source of its kind.
    CMacAddrSource other(true);
    other.LoadList();
    EXPECT_EQ(other.list.size(), 2u);
    CMacAddrSource destination(false);
    destination.LoadList();
    EXPECT_TRUE(destination.list.empty());
}

// Cancel after changing everything: only the list is the stored one.
TEST_F(MacDialog, CancelKeepsTheSourceButTheStoredList)
{
    CMacAddrSource stored(false);
    stored.SetListSize(1);
    stored.SetListEntry(0, Addr(7));
    stored.SaveList();
    CMacAddrSource source(false);
    source.SetListSize(3);
    source.mode = CMacAddrSource::kRange;
    source.range_min = Addr(1);
    {
        CMacAddrDlg dialog(source);
        EXPECT_EQ(dialog.Heading()->text(),
                  "Specify how you want the MAC destination address to be determined:");
        EXPECT_EQ(dialog.List()->Count(), 1);
        EXPECT_EQ(dialog.Minimum()->text(), "000000000001");
        dialog.ModeRadio(0)->click();
        dialog.Fixed()->setText("abc");
        dialog.reject();
    }
    EXPECT_EQ(source.mode, CMacAddrSource::kRange);
    EXPECT_EQ(source.fixed, CMacAddr());
    ASSERT_EQ(source.list.size(), 1u);
    EXPECT_EQ(source.list[0], Addr(7));
}

// The edits are checked minimum, maximum, fixed, whatever the mode; a
// valid text is normalised; a range whose minimum is above its maximum is
// refused with the minimum selected.
TEST_F(MacDialog, AddressEditsAreCheckedInOrder)
{
    CMacAddrSource source(true);
    CMacAddrDlg dialog(source);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.ModeRadio(1)->click();
    dialog.Fixed()->setText("0a:1b");
    dialog.Maximum()->setText("1234567890123");
    dialog.Minimum()->setText("A1");
    dialog.accept();
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{"MAC address must be less than or equal to 12 hex chars."}));
    EXPECT_EQ(dialog.Minimum()->text(), "0000000000a1");
    EXPECT_TRUE(WaitFor([&] { return dialog.Maximum()->hasFocus(); }));
    dialog.Maximum()->setText("5");
    dialog.accept();
    EXPECT_EQ(prompt.asked.back(), "Value contains one or more invalid hexadecimal characters.");
    dialog.Fixed()->setText("0A1B");
    prompt.asked.clear();
    dialog.accept();
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{
                  "Maximum MAC address must be greater than or equal to the minimum MAC address."}));
    EXPECT_EQ(dialog.Fixed()->text(), "000000000a1b");
    EXPECT_TRUE(WaitFor([&] { return dialog.Minimum()->hasFocus(); }));
    EXPECT_EQ(dialog.Minimum()->selectedText(), "0000000000a1");
    dialog.Maximum()->setText("ff");
    dialog.RangeRandom()->click();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(source.mode, CMacAddrSource::kRange);
    EXPECT_EQ(source.range_max, Addr(0xff));
    EXPECT_FALSE(source.range_sequential);
}

// Leaving an address edit takes the data at once, except for Cancel.
TEST_F(MacDialog, LeavingAnEditChecksItUnlessCancelTakesTheFocus)
{
    CMacAddrSource source(true);
    CMacAddrDlg dialog(source);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.Fixed()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return dialog.Fixed()->hasFocus(); }));
    dialog.Fixed()->setText("zz");
    dialog.findChild<QPushButton*>("2")->setFocus();
    QTest::qWait(30);
    EXPECT_TRUE(prompt.asked.empty());
    dialog.Fixed()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return dialog.Fixed()->hasFocus(); }));
    dialog.ModeRadio(2)->setFocus();
    EXPECT_TRUE(WaitFor([&] { return !prompt.asked.empty(); }));
    EXPECT_EQ(prompt.asked[0], "Value contains one or more invalid hexadecimal characters.");
    EXPECT_TRUE(WaitFor([&] { return dialog.Fixed()->hasFocus(); }));
}

// The list's editor takes an entry in its normalised form and opens an
// invalid one again as typed.
TEST_F(MacDialog, ListEntriesAreCheckedAsTheyAreTyped)
{
    CMacAddrSource source(true);
    CMacAddrDlg dialog(source);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.ModeRadio(2)->click();
    CMacAddrListBoxEditor* list = dialog.List();
    list->EditEntry(0, "A1");
    EXPECT_EQ(list->Texts(), (QStringList{"0000000000a1"}));
    list->EditEntry(1, "nothex");
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{"Value contains one or more invalid hexadecimal characters."}));
    EXPECT_EQ(list->Count(), 1);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QLineEdit* e : list->List()->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        return editor != nullptr;
    }));
    EXPECT_EQ(editor->text(), "nothex");
    list->EditEntry(0, "bb");
    EXPECT_EQ(list->Texts(), (QStringList{"0000000000bb"}));
}
