/*
 * Loads and saves a text buffer and keeps numbered markers on its lines. A file's bytes pass
 * through ReadFile, which notes their encoding so that WriteFile can use the same one. Each marker
 * record belongs to its text block and points back to the buffer; when the line goes, or the
 * buffer drops all records, the frame is told which tags lost their line. The views form a list
 * whose last entry is the active one, and a change of read-only state or of markers is passed on
 * to each of them.
 */
#include "gui/shell/editor/windows/edit.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/editor/windows/documents.h"
#include "gui/shell/editor/windows/editor_frame.h"
#include "gui/shell/editor/windows/view.h"

#include <QPlainTextDocumentLayout>
#include <QTextBlock>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

namespace {

// Markers 2 and 4 are a tag's: their line going takes the tag's link.
constexpr uint32_t kTagMarkers = 1u << 2 | 1u << 4;

}  // namespace

// Runs when the text block deletes its user data. The pointer is null once DropAllMarkers has
// reported the line, so the line is not reported twice.
CLineMarkers::~CLineMarkers()
{
    if (edit_)
        edit_->OnLineDropped(*this);
}

CFdskEdit::CFdskEdit(QObject* parent) : QTextDocument(parent)
{
    // A QPlainTextEdit accepts only a document with this layout.
    setDocumentLayout(new QPlainTextDocumentLayout(this));
    QObject::connect(this, &QTextDocument::modificationChanged, this, [this](bool modified) {
        if (owner_)
            owner_->UpdateTitleMark(modified);
    });
}

CFdskEdit::~CFdskEdit()
{
    // The lines' markers go with the buffer: their tags let go of it first.
    DropAllMarkers();
    for (CFdskEditController* v : views_)
        v->DetachEdit();
}

void CFdskEdit::DropAllMarkers()
{
    for (QTextBlock b = begin(); b.isValid(); b = b.next())
        if (auto* m = static_cast<CLineMarkers*>(b.userData())) {
            OnLineDropped(*m);
            // Cut off here, the record says nothing more when its block is deleted later, by which
            // time the buffer may be half destroyed.
            m->edit_ = nullptr;
        }
}

void CFdskEdit::OnLineDropped(const CLineMarkers& markers)
{
    if (!(markers.bits & kTagMarkers))
        return;
    if (IEditorFrame* frame = EditorFrame())
        for (int line : markers.tag_lines)
            frame->RemoveEditorTag(line, *this);
}

bool CFdskEdit::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ErrorReporter().ReportFatalError(CFatalError(IDS_ERROR_OPENING_FILE, path, SystemError{errno}));
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        ErrorReporter().ReportFatalError(CFatalError(IDS_ERROR_READING_FILE, path, SystemError{errno}));
        return false;
    }
    std::string text;
    text.reserve(bytes.size());
    // CR LF becomes LF, while a CR followed by anything else, or by nothing, is copied.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];
    QString decoded = QString::fromUtf8(text);
    // Invalid UTF-8 decodes to replacement characters, which encode to other bytes: a lone E9
    // comes back as EF BF BD, so the text counts as Latin-1.
    latin1_ = decoded.toUtf8() != QByteArray::fromStdString(text);
    if (latin1_)
        decoded = QString::fromLatin1(text);
    ClearText();
    setPlainText(decoded);
    setModified(false);
    FileStatus status;
    SetReadOnly(GetFileStatus(path, status) && status.read_only);
    return true;
}

bool CFdskEdit::WriteFile(const std::string& path)
{
    QByteArray bytes = latin1_ ? toPlainText().toLatin1() : toPlainText().toUtf8();
    CAtomicWriter out;
    if (!out.Open(path) || !out.Write(bytes.toStdString()) || !out.Commit()) {
        // Kept before Abort, whose own calls may change errno.
        int err = errno;
        out.Abort();
        ErrorReporter().ReportFatalError(CFatalError(IDS_ERROR_WRITING_FILE, path, SystemError{err}));
        return false;
    }
    setModified(false);
    return true;
}

void CFdskEdit::ClearText()
{
    DropAllMarkers();
    clear();
}

void CFdskEdit::SetReadOnly(bool on)
{
    read_only_ = on;
    for (CFdskEditController* v : views_)
        v->setReadOnly(on);
}

CLineMarkers* CFdskEdit::MarkersOf(int line, bool create)
{
    QTextBlock b = findBlockByNumber(line);
    if (!b.isValid())
        return nullptr;
    auto* m = static_cast<CLineMarkers*>(b.userData());
    if (!m && create) {
        m = new CLineMarkers(this);
        // The block owns the record from here on.
        b.setUserData(m);
    }
    return m;
}

void CFdskEdit::SetLineMarker(int line, int marker, bool on)
{
    // The markers share 32 bits; a shift outside 0 to 31 would be undefined.
    if (marker < 0 || marker > 31)
        return;
    // Switching a marker off creates no record for a line that has none.
    CLineMarkers* m = MarkersOf(line, on);
    if (!m)
        return;
    uint32_t bit = 1u << marker;
    if (on)
        m->bits |= bit;
    else
        m->bits &= ~bit;
    if (on && (bit & kTagMarkers) &&
        std::find(m->tag_lines.begin(), m->tag_lines.end(), line) == m->tag_lines.end())
        m->tag_lines.push_back(line);
    // Markers 2 and 4 make the mask 20. Clearing 2 on a line with 2 and 3 leaves 8, which has no
    // tag bit, so the numbers are forgotten.
    if (!(m->bits & kTagMarkers))
        m->tag_lines.clear();
    if (on_markers_changed)
        on_markers_changed(line);
    for (CFdskEditController* v : views_)
        v->RepaintMargin();
}

bool CFdskEdit::HasMarker(int line, int marker) const
{
    return (Markers(line) >> marker) & 1u;
}

uint32_t CFdskEdit::Markers(int line) const
{
    QTextBlock b = findBlockByNumber(line);
    auto* m = b.isValid() ? static_cast<CLineMarkers*>(b.userData()) : nullptr;
    return m ? m->bits : 0;
}

void CFdskEdit::GoToLine(int line)
{
    if (auto* view = dynamic_cast<CFdskView*>(ActiveView()))
        view->GoToLine(line, true, true);
    else if (CFdskEditController* v = ActiveView())
        v->ScrollLineIntoView(line, true, true);
}

void CFdskEdit::AddView(CFdskEditController* view)
{
    views_.push_back(view);
    view->setReadOnly(read_only_);
}

void CFdskEdit::RemoveView(CFdskEditController* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

CFdskEditController* CFdskEdit::ActiveView() const
{
    return views_.empty() ? nullptr : views_.back();
}

void CFdskEdit::SetActiveView(CFdskEditController* view)
{
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end())
        return;
    // Moved to the end rather than added again, so the view stays listed once.
    views_.erase(it);
    views_.push_back(view);
}
