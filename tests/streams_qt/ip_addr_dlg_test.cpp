// The IP address dialog on the offscreen platform: the side's list comes
// from the settings and goes back to them, OK refuses an empty list and a
// maximum below the minimum with their words, and Cancel leaves the rule
// with the side's list.
#include "stream_window_support.h"

#include "gui/shell/controls/ip_address_ctrl.h"
#include "gui/shell/controls/list_box_editor.h"
#include "gui/streams/windows/ip_addr_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

namespace {

using IpAddrDialog = StreamWindows;

// The settings' list of one side, as a fresh rule reads it.
std::vector<uint32_t> StoredList(bool source)
{
    // Reads through a separate rule object, so the result is what the settings hold and not what a
    // rule under test still has in memory.
    CIpAddrGenerator rule(source);
    rule.LoadAddressList();
    return rule.list;
}

// Seeds the settings through a throwaway rule. The tests call it before they build the dialog,
// because the dialog takes the side's stored list when it is constructed.
void StoreList(bool source, std::vector<uint32_t> list)
{
    CIpAddrGenerator rule(source);
    rule.list = std::move(list);
    rule.SaveAddressList();
}

CListBoxEditor* ListOf(const CIpAddrDlg& dialog)
{
    return Child<CListBoxEditor>(&dialog, 14027);
}

TEST_F(IpAddrDialog, TheListComesFromTheSettingsAndGoesBack)
{
    // Each address is a 32-bit number with the first part in the top byte, so 0x0A000005 is listed
    // as 10.0.0.5.
    StoreList(true, {0x0A000001, 0x0A000002, 0x0A000003, 0x0A000004, 0x0A000005});
    CIpAddrGenerator rule(true);
    CIpAddrDlg dialog(rule);
    EXPECT_EQ(Child<QLabel>(&dialog, 1982)->text(),
              "Specify how you want the IP source address to be determined:");
    ASSERT_EQ(ListOf(dialog)->Count(), 5);
    EXPECT_EQ(ListOf(dialog)->Text(4), "10.0.0.5");
    EXPECT_TRUE(Child<QAbstractButton>(&dialog, 1947)->isChecked());
    // The list can be edited only while its own mode is chosen. Clicking 1950 enables it, and the
    // address field 1951 of another mode stays disabled.
    EXPECT_FALSE(ListOf(dialog)->isEnabled());
    Click(&dialog, 1950);
    EXPECT_TRUE(ListOf(dialog)->isEnabled());
    EXPECT_FALSE(Child<CIpAddressCtrl>(&dialog, 1951)->isEnabled());

    // Two entries left, one added twice, taken at random.
    for (int i = 0; i < 3; ++i)
        ListOf(dialog)->DeleteEntry(2);
    Child<CIpAddressCtrl>(&dialog, 14014)->SetAddress(0xC0A80001);
    Click(&dialog, 1954);
    Click(&dialog, 1954);
    Click(&dialog, 14010);
    // Button 1 is OK and button 2, used in a later test, is Cancel. The rule's mode, order and
    // list are checked after OK has closed the dialog.
    Click(&dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(rule.mode, CIpAddrGenerator::kList);
    EXPECT_FALSE(rule.list_in_order);
    const std::vector<uint32_t> expected{0x0A000001, 0x0A000002, 0xC0A80001, 0xC0A80001};
    EXPECT_EQ(rule.list, expected);
    // Saved over the five: only these are left.
    EXPECT_EQ(StoredList(true), expected);
    // The other side's list is its own.
    EXPECT_TRUE(StoredList(false).empty());
}

TEST_F(IpAddrDialog, OkRefusesAnEmptyListAndAReversedRange)
{
    StoreList(false, {});
    CIpAddrGenerator rule(false);
    // Puts the rule in fixed mode, so the check after both refusals can show that a refused OK has
    // not changed the mode.
    rule.SetFixedAddress(0x01020304);
    CIpAddrDlg dialog(rule);
    dialog.show();
    dialog.activateWindow();
    // The focus check further down needs an active window, as QApplication::focusWidget() is null
    // without one. The test stops here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(Child<QLabel>(&dialog, 1982)->text(),
              "Specify how you want the IP destination address to be determined:");
    Click(&dialog, 1950);
    Click(&dialog, 1);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "You can't have an empty list if 'From list' option is selected.");
    EXPECT_TRUE(dialog.isVisible());

    // The list is still empty from here on, yet OK no longer complains about it: just the chosen
    // mode is checked.
    Click(&dialog, 1949);
    Child<CIpAddressCtrl>(&dialog, 1952)->SetAddress(0x0A000002);
    Child<CIpAddressCtrl>(&dialog, 1953)->SetAddress(0x0A000001);
    Click(&dialog, 1);
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[1], "Maximum IP address must be greater than or equal to the minimum IP address.");
    EXPECT_TRUE(dialog.isVisible());
    // After the refusal the focus is in the first part of the minimum address, ready for
    // correction.
    EXPECT_EQ(QApplication::focusWidget(), Child<CIpAddressCtrl>(&dialog, 1952)->Field(0));
    EXPECT_EQ(rule.mode, CIpAddrGenerator::kFixed);

    // Equal ends pass; the range counts up unless Random is chosen.
    Child<CIpAddressCtrl>(&dialog, 1953)->SetAddress(0x0A000002);
    Click(&dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(rule.mode, CIpAddrGenerator::kRange);
    rule.ResetSequence();
    EXPECT_EQ(rule.GetNextAddress(), 0x0A000002u);
    EXPECT_EQ(rule.GetNextAddress(), 0x0A000002u);
    bool up = false;
    uint32_t low = 0, high = 0;
    rule.GetRange(up, low, high);
    EXPECT_TRUE(up);
}

TEST_F(IpAddrDialog, CancelLeavesTheRuleWithTheSidesList)
{
    StoreList(true, {0x0A000009});
    CIpAddrGenerator rule(true);
    // This list is set in memory and never saved, so it differs from the stored one and shows
    // which of the two survives.
    rule.list = {1, 2, 3};
    rule.SetFixedAddress(0x0A000001);
    {
        // The inner scope destroys the dialog before the rule is checked, so its destructor has
        // run too.
        CIpAddrDlg dialog(rule);
        Click(&dialog, 1949);
        Click(&dialog, 2);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Opening the dialog replaced {1, 2, 3} with the stored list, and Cancel does not bring the
    // old one back. The click on 1949 is dropped, so the mode stays fixed.
    EXPECT_EQ(rule.list, (std::vector<uint32_t>{0x0A000009}));
    EXPECT_EQ(rule.mode, CIpAddrGenerator::kFixed);
    EXPECT_EQ(rule.fixed_address, 0x0A000001u);
    EXPECT_EQ(StoredList(true), (std::vector<uint32_t>{0x0A000009}));
}

TEST_F(IpAddrDialog, ATypedEntryMustBeAnAddress)
{
    StoreList(true, {});
    CIpAddrGenerator rule(true);
    CIpAddrDlg dialog(rule);
    Click(&dialog, 1950);
    ListOf(dialog)->EditEntry(0, "10.1.2.3");
    // Three parts are no address, so no second entry appears and the count stays 1.
    ListOf(dialog)->EditEntry(1, "10.1.2");
    ASSERT_EQ(ListOf(dialog)->Count(), 1);
    ListOf(dialog)->EditEntry(0, " 10.1.2.04 ");
    EXPECT_EQ(ListOf(dialog)->Text(0), "10.1.2.4");
    Click(&dialog, 1);
    EXPECT_EQ(rule.list, (std::vector<uint32_t>{0x0A010204}));
}

}  // namespace
