/*
 * Ties output lines to source positions: each tag added gets a record in lines_ and, while its
 * file is open, an entry in open_files_ and a line marker. Going to a tag, by output line or by
 * step, first unselects the old one, then shows the source, selects the pane line and puts the
 * tag's text in the status bar. The tags belong to tags_; the other members only point at them.
 * The stepping cursor in lines_ is separate from current_, so unselecting does not lose the place.
 */
#include "gui/shell/core/file_tags.h"

#include "gui/shell/core/strings.h"

#include <algorithm>
#include <filesystem>

// Paths are compared later as plain strings, so the name is made absolute and its "." and ".." are
// folded: "/p/a/../b.c" becomes "/p/b.c". If absolute fails, the name stays as given.
CFileTag::CFileTag(const std::string& file, int line, std::string text) : line_(line), text_(std::move(text))
{
    if (!file.empty()) {
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(file, ec);
        path_ = ec ? file : full.lexically_normal().string();
    }
}

// Keeps the cursor on the same record when an earlier one goes: with current_ 2, removing index 0
// makes it 1.
bool CWndLineToFileTagList::Remove(CFileTag* tag)
{
    auto it = std::find_if(records_.begin(), records_.end(),
                           [tag](const CWndLineToFileTag& r) { return r.tag == tag; });
    if (it == records_.end())
        return false;
    int index = static_cast<int>(it - records_.begin());
    records_.erase(it);
    // The record after a removed current one becomes current.
    if (index < current_)
        --current_;
    else if (index == current_ && current_ >= static_cast<int>(records_.size()))
        current_ = -1;
    return true;
}

// A step off either end clears the cursor, so the next one wraps: with three records and current_
// 2, MoveNext asks for index 3 and fails, and the call after it takes index 0.
bool CWndLineToFileTagList::Take(int index, CFileTag*& tag, int& line)
{
    if (index < 0 || index >= static_cast<int>(records_.size())) {
        current_ = -1;
        return false;
    }
    current_ = index;
    tag = records_[static_cast<size_t>(index)].tag;
    line = records_[static_cast<size_t>(index)].line;
    return true;
}

bool CWndLineToFileTagList::GetCurrent(CFileTag*& tag, int& line) const
{
    if (current_ < 0)
        return false;
    tag = records_[static_cast<size_t>(current_)].tag;
    line = records_[static_cast<size_t>(current_)].line;
    return true;
}

bool CWndLineToFileTagList::MoveNext(CFileTag*& tag, int& line)
{
    if (records_.empty())
        return false;
    return Take(current_ < 0 ? 0 : current_ + 1, tag, line);
}

bool CWndLineToFileTagList::MovePrev(CFileTag*& tag, int& line)
{
    if (records_.empty())
        return false;
    return Take(current_ < 0 ? static_cast<int>(records_.size()) - 1 : current_ - 1, tag, line);
}

// Moves the cursor too, so stepping goes on from the line found; a miss leaves it where it was.
bool CWndLineToFileTagList::FindByLine(int line, CFileTag*& tag)
{
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].line == line) {
            current_ = static_cast<int>(i);
            tag = records_[i].tag;
            return true;
        }
    return false;
}

void CWndLineToFileTagList::RemoveAll()
{
    records_.clear();
    current_ = -1;
}

IMarkerEditor* CFileTagList::EditorOf(const CFileTag* tag) const
{
    for (const OpenFile& f : open_files_)
        if (f.tag == tag)
            return f.editor;
    return nullptr;
}

void CFileTagList::DropOpenFile(const CFileTag* tag)
{
    std::erase_if(open_files_, [tag](const OpenFile& f) { return f.tag == tag; });
}

void CFileTagList::AddTag(std::unique_ptr<CFileTag> tag, int output_line)
{
    CFileTag* t = tag.get();
    t->list_ = this;
    tags_.push_back(std::move(tag));
    lines_.Add(t, output_line);
    if (t->GetLine() > 0 && !t->GetPath().empty() && frame_)
        if (IMarkerEditor* editor = frame_->FindOpenEditor(t->GetPath())) {
            open_files_.push_back({t, editor});
            t->ShowMarker(*editor, true);
        }
}

void CFileTagList::OnFileOpened(const std::string& path, IMarkerEditor& editor)
{
    for (const auto& t : tags_)
        if (t->GetPath() == path) {
            open_files_.push_back({t.get(), &editor});
            t->ShowMarker(editor, true);
        }
}

void CFileTagList::Forget()
{
    if (pane_)
        pane_->ClearSelection();
    current_ = nullptr;
    current_line_ = -1;
}

void CFileTagList::OnFileClosed(const std::string& path)
{
    for (const auto& t : tags_)
        if (t->GetPath() == path) {
            DropOpenFile(t.get());
            if (t.get() == current_)
                Forget();
        }
}

void CFileTagList::RemoveTagAtLine(int editor_line, IMarkerEditor& editor)
{
    auto it = std::find_if(open_files_.begin(), open_files_.end(), [&](const OpenFile& f) {
        return f.editor == &editor && f.tag->GetLine() == editor_line + 1;
    });
    if (it == open_files_.end())
        return;
    // Read before the erase, which invalidates the iterator. The tag itself stays in tags_.
    CFileTag* tag = it->tag;
    open_files_.erase(it);
    lines_.Remove(tag);
    if (tag == current_)
        Forget();
}

void CFileTagList::Select(CFileTag* tag, int line)
{
    // The editor is looked up only after ShowSourceFile, so one that OnFileOpened registers during
    // that call is found. When the file cannot be shown, the pane line and status text are still
    // set.
    if (tag->GetLine() > 0 && !tag->GetPath().empty() && frame_ && frame_->ShowSourceFile(tag->GetPath()))
        if (IMarkerEditor* editor = EditorOf(tag)) {
            tag->ShowCurrentMarker(*editor, true);
            editor->GoToLine(tag->GetLine() - 1);
        }
    if (pane_)
        pane_->SelectLine(line);
    if (frame_)
        frame_->ShowStatusMessage(tag->GetText(), true);
    current_ = tag;
    current_line_ = line;
}

void CFileTagList::UnselectCurrent()
{
    if (!current_)
        return;
    if (IMarkerEditor* editor = EditorOf(current_))
        current_->ShowCurrentMarker(*editor, false);
    Forget();
}

bool CFileTagList::GoToOutputLine(int output_line)
{
    if (lines_.IsEmpty())
        return false;
    CFileTag* tag = nullptr;
    if (!lines_.FindByLine(output_line, tag))
        return false;
    UnselectCurrent();
    Select(tag, output_line);
    return true;
}

bool CFileTagList::Step(bool forward)
{
    if (lines_.IsEmpty())
        return false;
    UnselectCurrent();
    CFileTag* tag = nullptr;
    int line = -1;
    if (forward ? lines_.MoveNext(tag, line) : lines_.MovePrev(tag, line)) {
        Select(tag, line);
        return true;
    }
    if (frame_)
        frame_->ShowStatusMessage(LoadString(IDS_END_OF_TAG_LIST), false);
    return false;
}

bool CFileTagList::Next()
{
    return Step(true);
}

bool CFileTagList::Previous()
{
    return Step(false);
}

void CFileTagList::Clear()
{
    // The order matters: UnselectCurrent still needs the current tag and its editor entry, and
    // tags_ goes last because the other members hold plain pointers to its tags.
    UnselectCurrent();
    lines_.RemoveAll();
    open_files_.clear();
    tags_.clear();
}
