// editor_screenshots OUT: renders the editors' windows and dialogs to PNG
// files in OUT for review, on Qt's offscreen platform with the DejaVu
// fonts: an editor view of an example source with its colours and margin
// arrows, the Find and Replace and Find In Files dialogs, the file view of
// the example project, the manuals view and its reader box, the file
// properties and filter name boxes, the bitmap display, the hex edit
// control and the colour button with its palette.
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/color_btn.h"
#include "gui/shell/editor/windows/dib_static.h"
#include "gui/shell/editor/windows/documents.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/file_props_dlg.h"
#include "gui/shell/editor/windows/file_view.h"
#include "gui/shell/editor/windows/find_in_files_dlg.h"
#include "gui/shell/editor/windows/find_replace_dlg.h"
#include "gui/shell/editor/windows/hex_edit.h"
#include "gui/shell/editor/windows/highlighter.h"
#include "gui/shell/editor/windows/info_view.h"
#include "gui/shell/editor/windows/screenshot.h"
#include "gui/shell/editor/windows/view.h"
#include "gui/shell/project/project.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyleFactory>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

bool Save(QWidget* w, const std::string& dir, const char* name)
{
    return SaveScreenshot(w, dir, name);
}

QFont Fixed()
{
    return ScreenshotFixedFont();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: editor_screenshots OUTPUT-FOLDER\n");
        // A wrong call ends with 2, a picture that failed with 1.
        return 2;
    }
    std::string out = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(out);
    const std::string source = KIT_SOURCE_DIR;
    const std::string example = source + "/examples/ide/";
    // The fonts, documents and widgets below need the application object first.
    QApplication app(argc, argv);
    // A fixed style and font keep the pictures from following the desktop's theme.
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setFont(QFont("DejaVu Sans", 9));
    std::string error;
    // The name is the one CFdskDoc's LanguageName gives, so it is registered before the first
    // document is made.
    CColoringLanguages::Register("QNVcode", source + "/gui/shell/editor/data/UcSyntaxColoring.ini", error);
    bool ok = true;

    // An example source with the current build message and find result.
    CFdskDoc doc(DocTypeForPath("engine0.uc", false));
    doc.OnOpenDocument(example + "engine0.uc");
    // The view shows the document's own buffer; declared after the document, it is destroyed
    // before it.
    CFdskView view(&doc.Edit());
    view.setFont(Fixed());
    view.resize(560, 260);
    doc.Edit().SetLineMarker(8, 2, true);
    doc.Edit().SetLineMarker(8, 3, true);
    doc.Edit().SetLineMarker(9, 4, true);
    doc.Edit().SetLineMarker(10, 4, true);
    doc.Edit().SetLineMarker(10, 5, true);
    view.show();
    // Lets the pending show and layout events run before the picture is taken.
    QCoreApplication::processEvents();
    // Save stands left of the &&, so a picture is still tried after an earlier one failed, and ok
    // stays false from then on.
    ok = Save(&view, out, "editor_view.png") && ok;

    CFindReplaceDlg replace(&view, {"alu", "sum"}, true);
    replace.adjustSize();
    ok = Save(&replace, out, "find_replace_dialog.png") && ok;

    // A temporary settings file beside the pictures, given an example search text and folder, and
    // deleted before the program ends.
    CSettingsStore store(out + "/editor_screenshots.ini");
    store.SetString("Settings\\Find", "Find1", "alu");
    store.SetString("Settings\\FindInFiles", "Folder1", "/home/user/project");
    CFindInFilesDlg find(nullptr, &store);
    CFindSettings settings;
    settings.find_what = "alu";
    settings.file_types = "*.uc;*.h";
    settings.subfolders = true;
    find.SetSettings(settings);
    find.adjustSize();
    ok = Save(&find, out, "find_in_files_dialog.png") && ok;

    // The example project's files and a macro.
    CProject project;
    project.SetNameAndDirectory("twoengines", example);
    CSourceFile* first = nullptr;
    for (const char* name : {"engine0.uc", "engine1.uc"}) {
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(example + name, example);
        // AddSourceFile gets the unique_ptr itself and may empty it, so the plain pointer is taken
        // beforehand.
        CSourceFile* raw = f.get();
        project.AddSourceFile(f);
        if (!first)
            first = raw;
    }
    // A root count above 0 makes AddAsmSource give this file image 6 instead of 3 and 4.
    first->root_count = 1;
    CMacroDefinitionInfo* macro;
    // Parsed before Fill, which lists the macros it finds in each source file.
    first->ParseMacroLine("#macro ADD_ONE[reg]", 4, macro);
    auto script = std::make_unique<CScriptFile>();
    script->SetPath(example + "start.ind", example);
    project.AddScriptFile(script);
    CFileView files;
    // The items keep plain pointers into the project, which is declared first and so outlives
    // them.
    files.Fill(project);
    files.expandAll();
    files.resize(260, 300);
    ok = Save(&files, out, "file_view.png") && ok;

    CInfoView manuals("/opt/kit/bin/", nullptr);
    manuals.resize(260, 120);
    ok = Save(&manuals, out, "info_view.png") && ok;
    CReaderPathDlg reader;
    reader.PathEdit()->setText("/usr/bin/xdg-open");
    ok = Save(&reader, out, "reader_path_dialog.png") && ok;

    // The box shows the example's modification time, so this picture changes with the file's date.
    CFilePropertiesDlg props(*first, IDS_SOURCE_PROPERTIES);
    props.adjustSize();
    ok = Save(&props, out, "file_properties_dialog.png") && ok;
    CFilterNameDlg filter;
    filter.NameEdit()->setText("busy threads");
    filter.adjustSize();
    ok = Save(&filter, out, "filter_name_dialog.png") && ok;

    // A colour ramp as a 24-bit bitmap, twice as wide as its display.
    CDib dib;
    const int w = 320, h = 80;
    // RowSize is the distance from one row to the next. BMP pads rows to a multiple of four bytes;
    // 320 pixels of 3 bytes make 960, which needs no padding, so the buffer holds 960 * 80 = 76800
    // bytes.
    std::vector<uint8_t> rows(static_cast<size_t>(CDib::RowSize(w, 24)) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p =
                rows.data() + static_cast<size_t>(y) * CDib::RowSize(w, 24) + 3 * static_cast<size_t>(x);
            // A 24-bit BMP pixel is stored blue, green, red. Blue grows with y, green with x, and
            // red falls as green grows: at x = 160, y = 40 they are 127, 127 and 128.
            p[0] = static_cast<uint8_t>(255 * y / h);
            p[1] = static_cast<uint8_t>(255 * x / w);
            p[2] = static_cast<uint8_t>(255 - 255 * x / w);
        }
    dib.Create(w, h, 24, {}, rows);
    dib.Write(out + "/ramp.bmp");
    CDIBStatic picture;
    picture.resize(162, 102);
    picture.LoadDibFile(out + "/ramp.bmp");
    ok = Save(&picture, out, "bitmap_display.png") && ok;
    CDIBStatic empty;
    empty.resize(162, 102);
    ok = Save(&empty, out, "bitmap_display_empty.png") && ok;
    // The ramp was only input for the display, not one of the pictures.
    std::filesystem::remove(out + "/ramp.bmp");

    CHexEdit hex;
    std::vector<uint8_t> bytes;
    // The 44 bytes run from 0x30 to 0x30 + 43 = 0x5B, all printable ASCII, from the digit 0 to the
    // left bracket.
    for (int i = 0; i < 44; ++i)
        bytes.push_back(static_cast<uint8_t>(0x30 + i));
    hex.SetData(bytes);
    hex.resize(420, 120);
    ok = Save(&hex, out, "hex_edit.png") && ok;

    CColorBtn button;
    button.SetColor(0x000000FF);
    button.resize(60, 24);
    ok = Save(&button, out, "color_button.png") && ok;
    CColorBtnDlg palette(&button);
    ok = Save(&palette, out, "color_palette.png") && ok;

    std::filesystem::remove(out + "/editor_screenshots.ini");
    CColoringLanguages::Release();
    return ok ? 0 : 1;
}
