// The hex edit control's model: the rows it shows, its key table, typing,
// the two clipboard forms, and insertion and deletion (Delete and
// Backspace delete).
#include "gui/shell/editor/hex_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using K = CHexEditModel;

// Each byte holds its own offset, so an expected value can be read straight off a position: byte
// 19 is 0x13. The fill is an 8-bit counter, so beyond 256 bytes the values would start again at 0.
std::vector<uint8_t> Bytes(size_t n)
{
    std::vector<uint8_t> b(n);
    std::iota(b.begin(), b.end(), uint8_t{0});
    return b;
}

TEST(HexEditRows, ShortBufferWithNarrowAddresses)
{
    CHexEditModel m;
    // By the checks below, the first flag shows the addresses, the third the characters, and the
    // fourth widens an address from four digits to eight.
    m.SetOptions({true, true, true, false});
    m.SetData(Bytes(20));
    m.SetPage(10 * 14, 14);  // room for ten rows
    // Rows are counted from the data when it is shorter than the page: 20 bytes at eight a row
    // need three rows, though 140 / 14 leaves room for ten.
    ASSERT_EQ(m.VisibleRows(), 3);
    EXPECT_EQ(m.AddressText(0), "0000");
    EXPECT_EQ(m.AddressText(1), "0008");
    EXPECT_EQ(m.AddressText(2), "0010");
    EXPECT_EQ(m.HexText(0), "00 01 02 03 04 05 06 07 ");
    EXPECT_EQ(m.HexText(2), "10 11 12 13             ");  // padded with blanks
    EXPECT_EQ(m.CharText(2), "....");
    EXPECT_EQ(m.AddressColumns(), 5);
    // The characters start after the address columns and eight bytes of three columns each: 5 + 8
    // * 3 = 29.
    EXPECT_EQ(m.CharColumn(), 5 + 24);

    m.SetOptions({true, true, true, true});
    EXPECT_EQ(m.AddressText(2), "00000010");
    m.SetOptions({false, true, false, true});
    EXPECT_EQ(m.AddressColumns(), 0);
    EXPECT_EQ(m.TotalColumns(), 24);
    uint8_t out[4];
    // The return value is the full length of the data, not the number of bytes copied: 20 comes
    // back although the buffer holds four.
    EXPECT_EQ(m.GetData(out, sizeof out), 20u);
    EXPECT_EQ(out[3], 3);
}

TEST(HexEditRows, HitTestByColumns)
{
    CHexEditModel m;
    m.SetOptions({true, true, true, false});
    m.SetData(Bytes(20));
    m.SetPage(140, 14);
    size_t byte;
    K::Area area;
    // HitTest takes the column first, then the row. A hit on an address reports the first byte of
    // that row, here 1 * 8.
    ASSERT_TRUE(m.HitTest(2, 1, byte, area));  // the address of row 1
    EXPECT_EQ(byte, 8u);
    EXPECT_EQ(area, K::kAddress);
    ASSERT_TRUE(m.HitTest(5 + 3 * 2 + 1, 0, byte, area));  // byte 2's low digit
    EXPECT_EQ(byte, 2u);
    EXPECT_EQ(area, K::kLow);
    // Row 2 starts at byte 16, so the fourth character is byte 19, the last one there is.
    ASSERT_TRUE(m.HitTest(m.CharColumn() + 3, 2, byte, area));
    EXPECT_EQ(byte, 19u);
    EXPECT_EQ(area, K::kChars);
    // Column 5 of the characters in row 2 would be byte 21 of 20. The next check fails on the row
    // instead, since 20 bytes fill only rows 0 to 2.
    EXPECT_FALSE(m.HitTest(m.CharColumn() + 5, 2, byte, area));  // past the data
    EXPECT_FALSE(m.HitTest(2, 3, byte, area));
}

// One row of the key table: keys from a start, and where they leave the
// caret, the selection and the bytes.
struct KeyCase {
    const char* what;
    size_t start;
    // Only kHigh, kLow and kChars work as a start: the loop below turns other areas into a click
    // on the high digit.
    K::Area start_area;
    std::vector<std::tuple<K::Key, bool, bool>> keys;  // key, shift, ctrl
    size_t current;
    K::Area area;
    // The end is one past the last selected byte, so 2 and 5 mean bytes 2, 3 and 4. Equal values
    // only state that nothing is selected; the bounds are then not compared.
    size_t sel_start, sel_end;  // equal: no selection
    size_t length;
};

TEST(HexEditKeys, KeyTable)
{
    // The cases share 20 bytes in rows of eight, so the last row holds only bytes 16 to 19. A
    // selection includes the bytes at both of its ends: Shift+Down from 2 to 10 covers nine bytes,
    // hence Insert gives 20 + 9 = 29, and two Shift+Rights from 2 cover three, hence Delete leaves
    // 17.
    const KeyCase cases[] = {
        {"right steps by nibble", 0, K::kHigh, {{K::kRight, false, false}}, 0, K::kLow, 0, 0, 20},
        {"right to the next byte", 0, K::kLow, {{K::kRight, false, false}}, 1, K::kHigh, 0, 0, 20},
        {"left from a high nibble", 3, K::kHigh, {{K::kLeft, false, false}}, 2, K::kLow, 0, 0, 20},
        {"left at the start stays", 0, K::kHigh, {{K::kLeft, false, false}}, 0, K::kHigh, 0, 0, 20},
        {"right at the end stays", 19, K::kLow, {{K::kRight, false, false}}, 19, K::kLow, 0, 0, 20},
        {"character column by byte", 4, K::kChars, {{K::kRight, false, false}}, 5, K::kChars, 0, 0, 20},
        {"down a row", 2, K::kHigh, {{K::kDown, false, false}}, 10, K::kHigh, 0, 0, 20},
        {"down past the data stays", 14, K::kHigh, {{K::kDown, false, false}}, 14, K::kHigh, 0, 0, 20},
        {"up a row", 10, K::kChars, {{K::kUp, false, false}}, 2, K::kChars, 0, 0, 20},
        {"home of the row", 13, K::kHigh, {{K::kHome, false, false}}, 8, K::kHigh, 0, 0, 20},
        {"end of the row", 9, K::kHigh, {{K::kEnd, false, false}}, 15, K::kHigh, 0, 0, 20},
        {"end of a short row", 17, K::kHigh, {{K::kEnd, false, false}}, 19, K::kHigh, 0, 0, 20},
        {"ctrl+end", 1, K::kHigh, {{K::kEnd, false, true}}, 19, K::kHigh, 0, 0, 20},
        {"ctrl+home", 17, K::kHigh, {{K::kHome, false, true}}, 0, K::kHigh, 0, 0, 20},
        {"tab to the characters", 5, K::kLow, {{K::kTab, false, false}}, 5, K::kChars, 0, 0, 20},
        {"tab back to the digits", 5, K::kChars, {{K::kTab, false, false}}, 5, K::kHigh, 0, 0, 20},
        {"shift selects",
         2,
         K::kChars,
         {{K::kRight, true, false}, {K::kRight, true, false}},
         4,
         K::kChars,
         2,
         5,
         20},
        {"shift on a nibble selects its byte", 7, K::kHigh, {{K::kRight, true, false}}, 7, K::kLow, 7, 8, 20},
        {"a plain key unselects",
         2,
         K::kChars,
         {{K::kRight, true, false}, {K::kLeft, false, false}},
         2,
         K::kChars,
         0,
         0,
         20},
        {"page down to the last row", 1, K::kHigh, {{K::kPageDown, false, false}}, 17, K::kHigh, 0, 0, 20},
        {"page up back", 17, K::kHigh, {{K::kPageUp, false, false}}, 1, K::kHigh, 0, 0, 20},
        {"insert one zero byte", 4, K::kHigh, {{K::kInsert, false, false}}, 4, K::kHigh, 0, 0, 21},
        {"insert as many as selected",
         2,
         K::kChars,
         {{K::kDown, true, false}, {K::kInsert, false, false}},
         10,
         K::kChars,
         0,
         0,
         29},
        {"delete deletes the byte", 4, K::kHigh, {{K::kDelete, false, false}}, 4, K::kHigh, 0, 0, 19},
        {"delete deletes the selection",
         2,
         K::kChars,
         {{K::kRight, true, false}, {K::kRight, true, false}, {K::kDelete, false, false}},
         2,
         K::kChars,
         0,
         0,
         17},
        {"backspace deletes the byte before",
         4,
         K::kLow,
         {{K::kBackspace, false, false}},
         3,
         K::kHigh,
         0,
         0,
         19},
        {"backspace at the start", 0, K::kHigh, {{K::kBackspace, false, false}}, 0, K::kHigh, 0, 0, 20},
        {"backspace deletes the selection",
         6,
         K::kChars,
         {{K::kLeft, true, false}, {K::kBackspace, false, false}},
         5,
         K::kChars,
         0,
         0,
         18},
    };
    for (const KeyCase& c : cases) {
        // A fresh model for each case, so that no caret, selection or edit carries over to the
        // next one.
        CHexEditModel m;
        m.SetData(Bytes(20));
        // The page holds the three rows of data, so the row clicked below equals the row of the
        // data, with no scrolling to allow for.
        m.SetPage(3 * 14, 14);
        // Placed by a click on its byte, in its column.
        int column = c.start_area == K::kChars ? m.CharColumn() + static_cast<int>(c.start % 8)
                                               : m.HexColumn() + 3 * static_cast<int>(c.start % 8) +
                                                     (c.start_area == K::kLow ? 1 : 0);
        // Start 17, for example, is clicked in row 17 / 8 = 2 at place 17 % 8 = 1. The last
        // argument is false so that the click sets the caret without extending a selection. A
        // failure here ends the whole test, and the remaining cases do not run.
        ASSERT_TRUE(m.Click(column, static_cast<int>(c.start / 8), false)) << c.what;
        for (const auto& [key, shift, ctrl] : c.keys)
            m.OnKey(key, shift, ctrl);
        EXPECT_EQ(m.Current(), c.current) << c.what;
        EXPECT_EQ(m.GetArea(), c.area) << c.what;
        EXPECT_EQ(m.GetData().size(), c.length) << c.what;
        size_t s, e;
        m.Selection(s, e);
        EXPECT_EQ(m.HasSelection(), c.sel_start != c.sel_end) << c.what;
        // The bounds are checked only where a selection is expected, because the zeros in the
        // other cases are placeholders.
        if (c.sel_start != c.sel_end) {
            EXPECT_EQ(s, c.sel_start) << c.what;
            EXPECT_EQ(e, c.sel_end) << c.what;
        }
    }
}

TEST(HexEditKeys, DeletingTakesTheRightBytes)
{
    CHexEditModel m;
    m.SetData({0xA0, 0xA1, 0xA2, 0xA3});
    m.SetPage(100, 14);
    m.Click(m.HexColumn() + 3 * 2, 0, false);  // byte 2
    // Backspace removes 0xA1 and the caret moves back with the data, from byte 2 to byte 1, so it
    // still stands on 0xA2. The Delete that follows depends on this: it takes 0xA2 and not 0xA3.
    m.OnKey(K::kBackspace, false, false);
    EXPECT_EQ(m.GetData(), (std::vector<uint8_t>{0xA0, 0xA2, 0xA3}));
    m.OnKey(K::kDelete, false, false);
    EXPECT_EQ(m.GetData(), (std::vector<uint8_t>{0xA0, 0xA3}));
    m.SelectAll();
    // The caret is hidden while a selection exists.
    EXPECT_FALSE(m.CaretShown());
    m.DeleteSelection();
    EXPECT_TRUE(m.GetData().empty());
    m.OnKey(K::kDelete, false, false);  // nothing left: nothing happens
    m.OnKey(K::kBackspace, false, false);
    EXPECT_TRUE(m.GetData().empty());
}

TEST(HexEditTyping, NibblesAndCharacters)
{
    CHexEditModel m;
    m.SetData({0x00, 0x00, 0x00});
    m.SetPage(100, 14);
    // The first digit fills the high nibble and moves the caret to the low one; the second fills
    // that and moves on to the next byte. So '4' and 'f' make 0x4F and leave the caret on the high
    // nibble of byte 1.
    m.OnChar('4');
    m.OnChar('f');
    EXPECT_EQ(m.GetData()[0], 0x4F);
    EXPECT_EQ(m.Current(), 1u);
    EXPECT_EQ(m.GetArea(), K::kHigh);
    m.OnChar('F');  // upper-case digits are not taken
    m.OnChar('g');
    EXPECT_EQ(m.GetData()[1], 0x00);
    // A refused character must not move the caret either, or the next accepted one would land in
    // the wrong place.
    EXPECT_EQ(m.Current(), 1u);
    m.OnKey(K::kTab, false, false);
    // In the character column one key sets the whole byte and steps a byte forward.
    m.OnChar('Z');
    EXPECT_EQ(m.GetData()[1], 'Z');
    EXPECT_EQ(m.Current(), 2u);
    m.Click(1, 0, false);  // the address column takes no characters
    m.OnChar('7');
    EXPECT_EQ(m.GetData(), (std::vector<uint8_t>{0x4F, 'Z', 0x00}));
}

TEST(HexEditClipboard, CopyGivesBytesAndText)
{
    CHexEditModel m;
    m.SetData({0x41, 0x00, 0x42, 0x43});
    m.SetPage(100, 14);
    // From the character column: non-printable bytes as dots.
    m.Click(m.CharColumn(), 0, false);
    // The click anchors the selection at byte 0, and two steps right extend it through byte 2,
    // leaving 0x43 outside.
    m.OnKey(K::kRight, true, false);
    m.OnKey(K::kRight, true, false);
    K::ClipForms forms = m.Copy();
    EXPECT_EQ(forms.binary, (std::vector<uint8_t>{0x41, 0x00, 0x42}));
    EXPECT_EQ(forms.text, "A.B");
    // From the hexadecimal column: two digits and a blank a byte.
    m.Click(m.HexColumn(), 0, false);
    // The true argument extends the selection from the earlier click: six columns on is byte 2, so
    // three bytes are selected.
    m.Click(m.HexColumn() + 6, 0, true);
    forms = m.Copy();
    EXPECT_EQ(forms.text, "41 00 42 ");
    EXPECT_EQ(forms.binary.size(), 3u);
    // Cut leaves the byte after the selection.
    forms = m.Cut();
    EXPECT_EQ(m.GetData(), std::vector<uint8_t>{0x43});
    EXPECT_EQ(forms.binary, (std::vector<uint8_t>{0x41, 0x00, 0x42}));
}

TEST(HexEditClipboard, PasteInsertsTheBytes)
{
    CHexEditModel m;
    m.SetData({0x10, 0x20});
    m.SetPage(100, 14);
    K::ClipForms forms;
    forms.binary = {0xAA, 0xBB};
    // When both forms are present the binary one wins, so this text must not show up in the data.
    forms.text = "ignored";
    m.Paste(forms, true);  // before the current byte
    EXPECT_EQ(m.GetData(), (std::vector<uint8_t>{0xAA, 0xBB, 0x10, 0x20}));
    // The caret keeps its offset and now stands on the first pasted byte.
    EXPECT_EQ(m.Current(), 0u);

    // A text is taken byte for byte, its terminating NUL dropped.
    m.SetData({0x10, 0x20});
    m.OnKey(K::kRight, false, false);  // the low nibble: after the byte
    K::ClipForms text;
    // The explicit length keeps the NUL in the string; built from the literal alone, it would stop
    // at "AB" and the dropping would go untested. The binary form stays empty so that the text is
    // used.
    text.text = std::string("AB\0", 3);
    m.Paste(text, false);
    EXPECT_EQ(m.GetData(), (std::vector<uint8_t>{0x10, 'A', 'B', 0x20}));

    // Over a selection, the selection goes.
    m.Click(m.HexColumn(), 0, false);
    // Bytes 0 and 1, which are 0x10 and 'A', are selected. Three characters replace them, so the
    // length grows from four to five.
    m.Click(m.HexColumn() + 3, 0, true);
    text.text = "xyz";
    m.Paste(text, false);
    EXPECT_EQ(m.GetData(), (std::vector<uint8_t>{'x', 'y', 'z', 'B', 0x20}));
}

TEST(HexEditMouse, DragSelectsBothEnds)
{
    CHexEditModel m;
    m.SetData(Bytes(24));
    m.SetPage(2 * 14, 14);  // two rows shown
    ASSERT_TRUE(m.Click(m.HexColumn() + 3 * 5, 0, false));
    // The byte first clicked stays selected when the drag runs backwards: from 5 to 2 gives bytes
    // 2 to 5, with the end at 6.
    m.Drag(m.HexColumn() + 3 * 2, 0);  // backwards
    size_t s, e;
    m.Selection(s, e);
    EXPECT_EQ(s, 2u);
    EXPECT_EQ(e, 6u);
    m.Drag(m.HexColumn(), 5);  // below the page: scrolls a row
    // Row 5 is well below the two rows shown, yet one call scrolls by a single row of eight bytes.
    EXPECT_EQ(m.TopOffset(), 8u);
    m.Selection(s, e);
    // The anchor is still byte 5. With the drag now beyond it, it has become the start of the
    // selection instead of its last byte.
    EXPECT_EQ(s, 5u);
    int column, row, width;
    // The caret still has a position on the page although the selection keeps it from being shown,
    // so the two calls answer different questions.
    EXPECT_TRUE(m.CaretPosition(column, row, width));
    EXPECT_FALSE(m.CaretShown());
}

}  // namespace
