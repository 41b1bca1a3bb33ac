// File tags: lines of an output pane that point at a line of a source file
// (a build error or warning, a find-in-files hit). Each tag-showing pane
// owns one tag list, which keeps its tags in output order, marks their
// lines in every open editor of their file, and steps through them (F4,
// Shift+F4) or jumps to one from its output line.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CFileTagList;

// An editor's numbered line markers as the tags use them; lines count from 0.
class IMarkerEditor {
public:
    virtual ~IMarkerEditor() = default;
    virtual void SetLineMarker(int line, int marker, bool on) = 0;
    // Moves the caret to the line, activates the view and repaints it.
    virtual void GoToLine(int line) = 0;
};

// The output pane a tag list belongs to.
class ITagPane {
public:
    virtual ~ITagPane() = default;
    virtual void SelectLine(int line) = 0;
    virtual void ClearSelection() = 0;
};

// What a tag list asks of the main frame.
class ITagFrame {
public:
    virtual ~ITagFrame() = default;
    // The editor of the open document with that path, or none.
    virtual IMarkerEditor* FindOpenEditor(const std::string& path) = 0;
    // Opens the file or activates its window; false (already reported) when
    // it does not exist or cannot be opened.
    virtual bool ShowSourceFile(const std::string& path) = 0;
    // The status bar's message pane; a highlighted text shows white on navy.
    virtual void ShowStatusMessage(const std::string& text, bool highlighted) = 0;
};

class CFileTag {
public:
    // The name becomes a full path; an empty name stays empty. The line
    // counts from 1; 0 means the tag has no line.
    CFileTag(const std::string& file, int line, std::string text);
    virtual ~CFileTag() = default;
    CFileTag(const CFileTag&) = delete;
    CFileTag& operator=(const CFileTag&) = delete;

    virtual void ShowMarker(IMarkerEditor& editor, bool on) = 0;
    virtual void ShowCurrentMarker(IMarkerEditor& editor, bool on) = 0;

    const std::string& GetPath() const { return path_; }
    int GetLine() const { return line_; }
    const std::string& GetText() const { return text_; }
    CFileTagList* GetList() const { return list_; }

private:
    friend class CFileTagList;
    CFileTagList* list_ = nullptr;
    std::string path_;
    int line_;
    std::string text_;

protected:
    void Mark(IMarkerEditor& editor, int marker, bool on)
    {
        if (line_ > 0)
            editor.SetLineMarker(line_ - 1, marker, on);
    }
};

// A tool message of the build, shown in the Build pane: markers 2 and 3.
class CBuildPaneTag : public CFileTag {
public:
    using CFileTag::CFileTag;
    void ShowMarker(IMarkerEditor& editor, bool on) override { Mark(editor, 2, on); }
    void ShowCurrentMarker(IMarkerEditor& editor, bool on) override { Mark(editor, 3, on); }
};

// A find-in-files hit: markers 4 and 5.
class CFindFileTag : public CFileTag {
public:
    using CFileTag::CFileTag;
    void ShowMarker(IMarkerEditor& editor, bool on) override { Mark(editor, 4, on); }
    void ShowCurrentMarker(IMarkerEditor& editor, bool on) override { Mark(editor, 5, on); }
};

// The pane's output lines that carry tags, in output order, with a cursor
// for stepping. The tags belong to the tag list, not to this list.
class CWndLineToFileTagList {
public:
    struct CWndLineToFileTag {
        CFileTag* tag;
        int line;
    };

    void Add(CFileTag* tag, int line) { records_.push_back({tag, line}); }
    bool Remove(CFileTag* tag);
    bool GetCurrent(CFileTag*& tag, int& line) const;
    bool MoveNext(CFileTag*& tag, int& line);
    bool MovePrev(CFileTag*& tag, int& line);
    bool FindByLine(int line, CFileTag*& tag);
    void RemoveAll();
    bool IsEmpty() const { return records_.empty(); }
    size_t GetCount() const { return records_.size(); }

private:
    bool Take(int index, CFileTag*& tag, int& line);

    std::vector<CWndLineToFileTag> records_;
    int current_ = -1;  // index of the current record, -1 for none
};

class CFileTagList {
public:
    CFileTagList(ITagPane* pane, ITagFrame* frame) : pane_(pane), frame_(frame) {}
    ~CFileTagList() { Clear(); }
    CFileTagList(const CFileTagList&) = delete;
    CFileTagList& operator=(const CFileTagList&) = delete;

    void AddTag(std::unique_ptr<CFileTag> tag, int output_line);
    void OnFileOpened(const std::string& path, IMarkerEditor& editor);
    void OnFileClosed(const std::string& path);
    void RemoveTagAtLine(int editor_line, IMarkerEditor& editor);
    bool GoToOutputLine(int output_line);
    bool Next();
    bool Previous();
    void UnselectCurrent();
    void Clear();

    CFileTag* GetCurrentTag() const { return current_; }
    int GetCurrentLine() const { return current_line_; }
    size_t GetTagCount() const { return tags_.size(); }
    size_t GetSteppableCount() const { return lines_.GetCount(); }

private:
    struct OpenFile {
        CFileTag* tag;
        IMarkerEditor* editor;
    };

    bool Step(bool forward);
    void Select(CFileTag* tag, int line);
    IMarkerEditor* EditorOf(const CFileTag* tag) const;
    void DropOpenFile(const CFileTag* tag);
    void Forget();

    ITagPane* pane_;
    ITagFrame* frame_;
    std::vector<std::unique_ptr<CFileTag>> tags_;
    std::vector<OpenFile> open_files_;
    CWndLineToFileTagList lines_;
    CFileTag* current_ = nullptr;
    int current_line_ = -1;
};
