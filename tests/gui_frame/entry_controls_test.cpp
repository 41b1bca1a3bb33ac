// The number box and the IP address field on the offscreen platform: what
// the number box refuses and with which words, and how the address field
// takes typed digits, dots and Backspace.
#include "gui/shell/controls/ip_address_ctrl.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/strings.h"

#include "../gui/gui_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using EntryControls = HostFixture;

// Typing as a user does: each key goes to the field that has the focus.
void Type(const char* keys)
{
    for (const char* k = keys; *k; ++k)
        QTest::keyClick(QApplication::focusWidget(), *k);
}

TEST_F(EntryControls, NumberBoxesRefuseWithTheUsualWords)
{
    struct Case {
        const char* text;
        int64_t min, max;
        bool is_unsigned;
        const char* refusal;  // "" accepted
        int64_t value;
    };
    const Case cases[] = {
        {" 42 ", 1, 100, false, "", 42},
        {"-5", -10, 10, false, "", -5},
        {"+7", 1, 10, false, "", 7},
        {"", 1, 10, false, "Please enter an integer.", 0},
        {"4x", 1, 10, false, "Please enter an integer.", 0},
        {"0", 1, 10000, false, "Please enter an integer between 1 and 10000.", 0},
        {"10001", 1, 10000, false, "Please enter an integer between 1 and 10000.", 0},
        {"-1", 0, 10, true, "Please enter a positive integer.", 0},
        {"37", 38, 65553, true, "Please enter an integer between 38 and 65553.", 0},
        {"99999999999999999999999", 1, 10, false, "Please enter an integer between 1 and 10.", 0},
    };
    for (const Case& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(CNumberEdit::Refusal(c.text, c.min, c.max, c.is_unsigned, v), c.refusal) << c.text;
        if (!*c.refusal) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }

    // A refusal is asked through the prompt and keeps the box's value.
    CNumberEdit edit;
    edit.SetRange(1, 1000);
    edit.setText("1001");
    int size = 3;
    EXPECT_FALSE(edit.Exchange(size));
    EXPECT_EQ(size, 3);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Please enter an integer between 1 and 1000.");
    edit.setText("1000");
    EXPECT_TRUE(edit.Exchange(size));
    EXPECT_EQ(size, 1000);
}

TEST_F(EntryControls, AnAddressFieldTakesDigitsDotsAndBackspace)
{
    CIpAddressCtrl ip;
    ip.show();
    ip.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ip));
    std::vector<int> changed;
    ip.on_field_changed = [&](int field) { changed.push_back(field); };
    EXPECT_TRUE(ip.IsBlank());
    EXPECT_EQ(ip.GetAddress(), 0u);

    ip.SetFieldFocus(0);
    Type("10.0.1.250");
    EXPECT_EQ(ip.GetAddress(), 0x0A0001FAu);
    EXPECT_EQ(ip.Field(3)->text(), "250");
    EXPECT_FALSE(changed.empty());
    EXPECT_EQ(changed.back(), 3);

    // Three digits move on by themselves; a number above a byte is 255.
    ip.ClearAddress();
    ip.SetFieldFocus(0);
    Type("192168");
    EXPECT_EQ(ip.Field(0)->text(), "192");
    EXPECT_EQ(ip.Field(1)->text(), "168");
    EXPECT_EQ(QApplication::focusWidget(), ip.Field(2));
    Type("999");
    EXPECT_EQ(ip.Field(2)->text(), "255");

    // Backspace in an empty field goes back to the one before.
    ip.SetFieldFocus(3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(QApplication::focusWidget(), ip.Field(2));
    // Letters are not taken.
    QTest::keyClicks(ip.Field(3), "ab");
    EXPECT_EQ(ip.Field(3)->text(), "");

    ip.SetAddress(0xFFFFFFFF);
    EXPECT_EQ(ip.Field(0)->text(), "255");
    EXPECT_EQ(ip.GetAddress(), 0xFFFFFFFFu);
}

}  // namespace
