// The small controls: the bitmap display (a bitmap we write read back by
// QImage, a damaged one refused, the picture's place), the hex edit
// control driven by keys and the clipboard, and the colour button (its
// pixels, its palette, and the palette kept in the settings).
#include "editor_support.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/editor/color_table.h"
#include "gui/shell/editor/windows/color_btn.h"
#include "gui/shell/editor/windows/dib_static.h"
#include "gui/shell/editor/windows/hex_edit.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>

namespace {

class Controls : public EditorFixture {};

// A 3 x 2 picture of four colours at 8 bits per pixel, and one of 24.
CDib PalettePicture()
{
    CDib dib;
    std::vector<uint8_t> rows = {2, 3, 0, 0,   // bottom row
                                 0, 1, 2, 0};  // top row
    EXPECT_TRUE(dib.Create(3, 2, 8, {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00808080}, rows));
    return dib;
}

TEST_F(Controls, BitmapWrittenByUsIsReadByQImage)
{
    CDib pal = PalettePicture();
    ASSERT_GT(pal.Write(dir + "pal.bmp"), 0u);
    QImage image(QString::fromStdString(dir + "pal.bmp"));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 2);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(2, 0), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(128, 128, 128));

    CDib rgb;
    std::vector<uint8_t> rows(8 * 2);  // 2 x 2 pixels, rows padded to 8 bytes
    const uint8_t px[4][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                rows[static_cast<size_t>(r * 8 + x * 3 + c)] = px[r * 2 + x][c];
    ASSERT_TRUE(rgb.Create(2, 2, 24, {}, rows));
    ASSERT_GT(rgb.Write(dir + "rgb.bmp"), 0u);
    QImage image24(QString::fromStdString(dir + "rgb.bmp"));
    ASSERT_FALSE(image24.isNull());
    // Blue, green, red bytes; the bottom row first.
    EXPECT_EQ(image24.pixelColor(0, 1), QColor(30, 20, 10));
    EXPECT_EQ(image24.pixelColor(1, 0), QColor(120, 110, 100));
    // And what QImage writes, the display reads.
    ASSERT_TRUE(image.save(QString::fromStdString(dir + "qt.bmp"), "BMP"));
    CDIBStatic view;
    ASSERT_TRUE(view.LoadDibFile(dir + "qt.bmp"));
    EXPECT_EQ(view.Image().convertToFormat(QImage::Format_RGB32),
              image.convertToFormat(QImage::Format_RGB32));
}

TEST_F(Controls, DamagedBitmapIsRefusedAndTheBoxCrossed)
{
    std::vector<uint8_t> bytes = PalettePicture().WriteBytes();
    bytes[10] = 0xF0;  // the rows would begin past the end
    WriteFile(dir + "bad.bmp", std::string(bytes.begin(), bytes.end()));
    CDIBStatic view;
    view.resize(40, 30);
    EXPECT_FALSE(view.LoadDibFile(dir + "bad.bmp"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0],
              "The bitmap file '" + dir +
                  "bad.bmp' is damaged: the offset of its pixel rows lies outside the file or "
                  "inside its headers.");
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 0));  // a diagonal
    EXPECT_EQ(shot.pixelColor(20, 5), QColor(255, 255, 255));
    WriteFile(dir + "text.bmp", "not a picture at all");
    EXPECT_FALSE(view.LoadDibFile(dir + "text.bmp"));
    EXPECT_EQ(errors.reports[1],
              "Incorrect file type or format.\nCannot read the file - " + dir + "text.bmp");
}

TEST_F(Controls, PictureIsCentredAndScaled)
{
    CDIBStatic view;
    view.resize(102, 52);  // an area of 100 x 50 inside the border
    CDib wide;
    std::vector<uint8_t> rows(200 * 50, 1);  // 200 x 50 at 8 bits: rows are whole words
    ASSERT_TRUE(wide.Create(200, 50, 8, {0x00000000, 0x000000FF}, rows));
    ASSERT_GT(wide.Write(dir + "wide.bmp"), 0u);
    ASSERT_TRUE(view.LoadDibFile(dir + "wide.bmp"));
    CDibRect r = view.TargetRect();
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 25);
    QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 25), QColor(0, 0, 255));      // the picture
    EXPECT_EQ(shot.pixelColor(50, 5), QColor(255, 255, 255));   // a band above
    EXPECT_EQ(shot.pixelColor(50, 46), QColor(255, 255, 255));  // and below
}

TEST_F(Controls, HexEditKeysAndClipboard)
{
    CHexEdit edit;
    edit.SetOptions(false, true, true, false);
    edit.SetBytesPerLine(8);
    edit.SetData({0x00, 0x00, 0x41, 0x42});
    edit.resize(300, 100);
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, "4f");
    QTest::keyClicks(&edit, "F");  // upper case is not a digit here
    QTest::keyClicks(&edit, "a");
    EXPECT_EQ(edit.Model().GetData(), (std::vector<uint8_t>{0x4F, 0xA0, 0x41, 0x42}));
    // Tab to the characters, and type there.
    QTest::keyClick(&edit, Qt::Key_Tab);
    QTest::keyClicks(&edit, "z");
    EXPECT_EQ(edit.Model().GetData()[1], 'z');
    // Delete and Backspace delete.
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.Model().GetData(), (std::vector<uint8_t>{0x4F, 'z', 0x42}));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.Model().GetData(), (std::vector<uint8_t>{0x4F, 0x42}));
    // Shift+Right selects; Ctrl+C gives the bytes and the text.
    QTest::keyClick(&edit, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->data(CHexEdit::kBinaryFormat), QByteArray("\x4F\x42", 2));
    EXPECT_EQ(clip->text().toStdString(), "OB");
    // Pasted back in front: the raw form is taken.
    QTest::keyClick(&edit, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Model().GetData(), (std::vector<uint8_t>{0x4F, 0x42, 0x4F, 0x42}));
    // A plain text adds its characters, and no NUL after them.
    QApplication::clipboard()->setText("hi");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.Model().GetData(), (std::vector<uint8_t>{'h', 'i', 0x4F, 0x42, 0x4F, 0x42}));
    // Insert adds a zero byte; the buffer comes back through GetData.
    QTest::keyClick(&edit, Qt::Key_Insert);
    uint8_t out[16];
    ASSERT_EQ(edit.GetData(out, sizeof out), 7u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'h');
}

TEST_F(Controls, HexEditPaintsItsRows)
{
    CHexEdit edit;
    edit.SetOptions(true, true, true, false);
    std::vector<uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    edit.SetData(bytes);
    edit.resize(400, 12 * edit.RowHeight());
    QImage shot = edit.viewport()->grab().toImage();
    // Text in the three rows, nothing below them.
    auto ink = [&](int row) {
        int n = 0;
        for (int y = row * edit.RowHeight(); y < (row + 1) * edit.RowHeight(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += shot.pixelColor(x, y).lightness() < 128;
        return n;
    };
    EXPECT_GT(ink(0), 0);
    EXPECT_GT(ink(2), 0);
    EXPECT_EQ(ink(3), 0);
    EXPECT_EQ(edit.Model().AddressText(2), "0010");
}

class ColourButton : public Controls {
protected:
    void SetUp() override
    {
        Controls::SetUp();
        SharedColorTable().Reset();
    }
};

TEST_F(ColourButton, DrawnAsTheSystemDrawsIt)
{
    CColorBtn button;
    button.resize(60, 24);
    button.SetColor(MakeColourRef(255, 0, 0));
    const int R = 60, B = 24, mid = B / 2;
    QImage shot = button.grab().toImage();
    const QColor black(0, 0, 0), white(255, 255, 255), grey(128, 128, 128), red(255, 0, 0);
    EXPECT_EQ(shot.pixelColor(R - 1, 10), black);  // the raised edge
    EXPECT_EQ(shot.pixelColor(R - 2, 10), grey);
    EXPECT_EQ(shot.pixelColor(1, 10), white);
    EXPECT_EQ(shot.pixelColor(R - 10, 10), white);  // the separator
    EXPECT_EQ(shot.pixelColor(R - 11, 10), grey);
    EXPECT_EQ(shot.pixelColor(R - 11, 3), button.palette().color(QPalette::Button));
    for (int x = R - 8; x <= R - 4; ++x)
        EXPECT_EQ(shot.pixelColor(x, mid - 1), black) << x;  // the arrow
    for (int x = R - 7; x <= R - 5; ++x)
        EXPECT_EQ(shot.pixelColor(x, mid), black) << x;
    EXPECT_EQ(shot.pixelColor(R - 6, mid + 1), black);
    EXPECT_EQ(shot.pixelColor(R - 9, mid - 1), button.palette().color(QPalette::Button));
    EXPECT_EQ(shot.pixelColor(5, 10), black);  // the swatch's outline
    EXPECT_EQ(shot.pixelColor(R - 16, 10), black);
    EXPECT_EQ(shot.pixelColor(20, 4), black);
    EXPECT_EQ(shot.pixelColor(20, B - 5), black);
    EXPECT_EQ(shot.pixelColor(20, 10), red);
    EXPECT_EQ(shot.pixelColor(R - 15, 10), button.palette().color(QPalette::Button));

    // Disabled: no swatch, an engraved arrow.
    button.setEnabled(false);
    shot = button.grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, 10), button.palette().color(QPalette::Button));
    EXPECT_EQ(shot.pixelColor(R - 5, mid - 1), grey);
    EXPECT_EQ(shot.pixelColor(R - 4, mid - 1), white);
    EXPECT_EQ(shot.pixelColor(R - 5, mid), white);
    EXPECT_EQ(shot.pixelColor(R - 6, mid + 1), white);
}

TEST_F(ColourButton, PaletteChoosesAndRanks)
{
    CColorBtn button;
    CColorBtnDlg dlg(&button);
    EXPECT_EQ(dlg.objectName().toStdString(), "5100");
    EXPECT_EQ(dlg.Cell(0)->objectName().toStdString(), "5101");
    EXPECT_EQ(dlg.Cell(19)->objectName().toStdString(), "5120");
    EXPECT_EQ(dlg.OtherButton()->objectName().toStdString(), "5121");
    QImage cell = dlg.Cell(13)->grab().toImage();
    EXPECT_EQ(cell.pixelColor(5, 5), QColor(255, 0, 0));
    dlg.ChooseCell(13);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Chosen(), 13);
    EXPECT_EQ(SharedColorTable().Rank(13), 1);

    // "Other...": cancelled, the palette stays; a new colour replaces the
    // one used longest ago (colour 10 by default).
    CColorBtnDlg other(&button);
    other.ChooseOther();
    EXPECT_EQ(colours.initial.size(), 1u);
    EXPECT_NE(other.result(), QDialog::Accepted);
    colours.colours = {MakeColourRef(1, 2, 3)};
    other.ChooseOther();
    EXPECT_EQ(other.result(), QDialog::Accepted);
    EXPECT_EQ(other.Chosen(), 10);
    EXPECT_EQ(SharedColorTable().Color(10), MakeColourRef(1, 2, 3));
}

TEST_F(ColourButton, PlacementKeepsThePaletteOnTheScreen)
{
    QRect screen(0, 0, 800, 600);
    QSize size(100, 140);
    EXPECT_EQ(CColorBtnDlg::Placement(QRect(50, 100, 60, 24), size, screen), QPoint(50, 124));
    EXPECT_EQ(CColorBtnDlg::Placement(QRect(50, 500, 60, 24), size, screen), QPoint(50, 360));  // above
    EXPECT_EQ(CColorBtnDlg::Placement(QRect(750, 100, 40, 24), size, screen),
              QPoint(700, 124));  // moved left
}

TEST_F(ColourButton, PaletteIsKeptInTheSettings)
{
    std::string path = dir + "settings.ini";
    {
        CSettingsStore store(path);
        CColorBtn button;
        CColorBtnDlg dlg(&button);
        dlg.ChooseCell(7);
        ASSERT_TRUE(CColorBtn::SaveColorTable(store));
    }
    CColorBtn::ResetColorTable();
    EXPECT_EQ(SharedColorTable().Rank(7), 15);
    CSettingsStore store(path);
    ASSERT_TRUE(store.Load());
    ASSERT_TRUE(CColorBtn::LoadColorTable(store));
    EXPECT_EQ(SharedColorTable().Rank(7), 1);
    EXPECT_EQ(SharedColorTable().Rank(0), 2);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
