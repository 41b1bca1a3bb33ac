// What the editors' window tests share: the application (made when the
// tests run), a scripted host, a frame that records what the editors ask
// of it, a private folder per test, and the fixed font the pixel probes
// count with.
#pragma once

#include "../gui/gui_test_support.h"
#include "../views_qt/qt_environment.h"

#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/editor_frame.h"
#include "gui/shell/editor/windows/view.h"

#include <QApplication>
#include <QFont>

#include <utility>

struct RecordingFrame : IEditorFrame {
    std::vector<std::pair<int, IMarkerEditor*>> removed_tags;
    std::vector<std::string> saved;
    std::vector<std::string> find_strings;
    std::vector<std::vector<std::string>> handed_back;
    int title_changes = 0;
    void ShowSavedMessage(const std::string& path) override { saved.push_back(path); }
    void RemoveEditorTag(int line, IMarkerEditor& editor) override
    {
        removed_tags.emplace_back(line, &editor);
    }
    std::vector<std::string> GetFindStrings() const override { return find_strings; }
    void SetFindStrings(const std::vector<std::string>& list) override { handed_back.push_back(list); }
    bool OfferEditCommand(int) override { return false; }
    bool OfferEditUpdate(CCmdUI&) override { return false; }
    CProjectMgr* GetProjectMgr() override { return nullptr; }
    std::vector<std::string> shown;
    CFdskView* ShowSourceView(const std::string& path) override
    {
        shown.push_back(path);
        return nullptr;
    }
    void OnDocumentTitleChanged(CFdskDoc&) override { ++title_changes; }
    void OnDocumentPathChanged(CFdskDoc&, const std::string&) override {}
};

// The scripted host and the recording frame for one test.
class EditorFixture : public HostFixture {
protected:
    RecordingFrame frame;

    void SetUp() override
    {
        HostFixture::SetUp();
        SetEditorFrame(&frame);
    }
    void TearDown() override
    {
        SetEditorFrame(nullptr);
        HostFixture::TearDown();
    }

    static QFont TestFont()
    {
        QFont f("DejaVu Sans Mono");
        f.setPixelSize(12);
        f.setStyleHint(QFont::TypeWriter);
        return f;
    }
};
