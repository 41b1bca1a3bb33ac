/*
 * Shows a thread's microcode listing in a read-only window whose margin carries program counter,
 * breakpoint, history and queue markers. CThreadWindowMgr finds the one document of a thread
 * through docs_, while the frame takes ownership of it. A document turns addresses into lines with
 * the thread's line map and sets marker bits on the text; its views read those bits when
 * DrawMargin paints. User commands go the other way, from a view to the host. The links between
 * manager, document and view can be cut when one of them goes away, so they are tested for null
 * before use.
 */
#include "gui/debug/windows/thread_wnd.h"

#include "gui/debug/chip.h"
#include "gui/debug/debug_records.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/elements/element.h"
#include "gui/debug/elements/element_strings.h"
#include "gui/debug/windows/breakpoint_dlg.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/editor_frame.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>

#include <filesystem>

using namespace codewnd;

namespace {

constexpr const char* kInternalError = "Could not complete operation due to internal error.";

CDocType ThreadWindowType()
{
    CDocType t;
    t.id = 225;
    t.kind = DocKind::kMicrocode;
    t.doc_name = "Thread";
    return t;
}

QColor FromColourRef(uint32_t c)
{
    return QColor(ColourRed(c), ColourGreen(c), ColourBlue(c));
}

// The fixed drawing objects every code window's margin uses. The neutral
// brush is the classic scroll-bar grey.
struct MarginTools {
    QBrush neutral{QColor(200, 200, 200)};
    QBrush red{QColor(255, 0, 0)};
    QBrush white{QColor(255, 255, 255)};
    QBrush cyan{QColor(0, 255, 255)};
    QBrush green{QColor(0, 255, 0)};
    QBrush magenta{QColor(255, 0, 255)};
    QPen red_pen{QColor(255, 0, 0), 1};
    QPen black_pen{QColor(0, 0, 0), 1};
    QPen navy_pen{QColor(0, 0, 128), 1};
};
const MarginTools& Tools()
{
    // Built on first use rather than at program start, then shared by all views.
    static const MarginTools tools;
    return tools;
}

}  // namespace

// ---- CThreadWndDoc ----------------------------------------------------------------

CThreadWndDoc::CThreadWndDoc(CThread& thread, CThreadWindowMgr& manager)
    : CFdskDoc(ThreadWindowType()), thread_(thread), manager_(&manager)
{
    current_stage_ = manager.Host().DisplayOptions().current_pc_stage;
}

// The views and the manager refer to the document by plain pointers, so both are told before it
// goes. manager_ is null when the manager was destroyed first, and then there is no entry left to
// drop.
CThreadWndDoc::~CThreadWndDoc()
{
    for (CThreadWndView* v : views_)
        v->DetachDocument();
    if (manager_)
        manager_->Forget(this);
}

void CThreadWndDoc::SetBaseTitle(const std::string& title)
{
    base_title_ = title;
}

void CThreadWndDoc::AddView(CThreadWndView* view)
{
    views_.push_back(view);
    // The first view becomes the active one, so scrolling has a target before any view has had the
    // focus.
    if (!active_view_)
        active_view_ = view;
}

void CThreadWndDoc::RemoveView(CThreadWndView* view)
{
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    // Losing the active view hands the role to the oldest one left, or to none when the last view
    // goes.
    if (active_view_ == view)
        active_view_ = views_.empty() ? nullptr : views_.front();
}

// The text and the margin are repainted separately, so a marker change needs both calls.
void CThreadWndDoc::Redraw()
{
    for (CThreadWndView* v : views_) {
        v->viewport()->update();
        v->RepaintMargin();
    }
}

// Succeeds only with a map that is not null, so callers may use the map without a further test.
bool CThreadWndDoc::LineMap(CAddressLineMap*& map) const
{
    return thread_.GetLineMap(map) && map;
}

// Loads the text through the first view, because the view's SetListing also makes it read-only and
// sets up the address column. Without a view nothing is loaded, so a view must be attached first,
// as MakeWindow does. The caret ends at the start of the text.
void CThreadWndDoc::SetListing(const std::string& listing)
{
    if (views_.empty())
        return;
    views_.front()->SetListing(listing);
    QTextCursor start(&Edit());
    views_.front()->setTextCursor(start);
}

// Fetches the stages' program counters from the host and marks them. False means that the markers
// were left as they were: there is no manager, the engine is not in session, or the host has no
// values. Callers scroll to the program counter only after true.
bool CThreadWndDoc::RefreshContextPCs()
{
    if (!manager_)
        return false;
    IDebugWindowsHost& host = manager_->Host();
    if (!host.IsEngineInSession(*thread_.GetEngine()))
        return false;
    // Each record gets a defined value first, so a stage the host leaves alone is not read
    // uninitialised.
    std::array<CStagePC, kStages> records;
    for (CStagePC& r : records)
        r = {0, 3};
    int pc = -1;
    if (!host.GetThreadStagePCs(thread_, records, pc))
        return false;
    ShowPcMarkers(records, pc);
    return true;
}

// Moves the program counter markers to new places. Without a line map it returns at once, and the
// old markers, placement and title remain.
void CThreadWndDoc::ShowPcMarkers(const std::array<CStagePC, kStages>& records, int pc)
{
    CAddressLineMap* map = nullptr;
    if (!LineMap(map))
        return;
    CFdskEdit& edit = Edit();
    // The old markers must come off while placement_ still tells where they are; once it is
    // overwritten below, those lines could no longer be found.
    for (const StageLine& s : placement_.stages)
        if (s.occupied)
            edit.SetLineMarker(s.line, kPcMarker, false);
    if (placement_.swapped_line != kNoLine)
        edit.SetLineMarker(placement_.swapped_line, kPcMarker, false);
    placement_ = PlacePcs(records, pc, current_stage_, *map);
    for (const StageLine& s : placement_.stages)
        if (s.occupied)
            edit.SetLineMarker(s.line, kPcMarker, true);
    // This line is kept apart from the stages, so it needs its own marking here and its own
    // clearing above and in ClearPcMarkers.
    if (placement_.swapped_line != kNoLine)
        edit.SetLineMarker(placement_.swapped_line, kPcMarker, true);
    SetTitle(PcTitle(base_title_, placement_));
}

void CThreadWndDoc::ClearPcMarkers()
{
    CFdskEdit& edit = Edit();
    for (const StageLine& s : placement_.stages)
        if (s.occupied)
            edit.SetLineMarker(s.line, kPcMarker, false);
    if (placement_.swapped_line != kNoLine)
        edit.SetLineMarker(placement_.swapped_line, kPcMarker, false);
    // Emptied only after the markers are off, so the next ShowPcMarkers does not clear lines that
    // carry none.
    placement_ = PcPlacement{};
    SetTitle(base_title_);
    Redraw();
}

// Scrolls only the active view. When the placement has no current line, the caret goes to the
// start of the listing instead.
void CThreadWndDoc::ScrollToPcLine()
{
    CThreadWndView* view = active_view_;
    if (!view)
        return;
    if (placement_.current_line != kNoLine) {
        view->ScrollLineIntoView(placement_.current_line, false, true);
    } else {
        view->setTextCursor(QTextCursor(&Edit()));
    }
}

void CThreadWndDoc::GoToLine(int line, bool move_caret)
{
    if (active_view_)
        active_view_->GoToLine(line, move_caret, false);
    Redraw();
}

// Moves a marker that stands on at most one line. The line parameter refers to the member that
// remembers the marker's place, history_line_ or queue_line_: it is read to take the old marker
// off and then overwritten, so the next call finds the new place. Without a line map the marker
// stays where it is.
void CThreadWndDoc::MoveMarker(int marker, int& line, uint32_t address)
{
    CAddressLineMap* map = nullptr;
    if (!LineMap(map))
        return;
    if (line != kNoLine)
        Edit().SetLineMarker(line, marker, false);
    line = map->GetLineOfAddress(address);
    Edit().SetLineMarker(line, marker, true);
    if (active_view_)
        active_view_->ScrollLineIntoView(line, false, false);
    Redraw();
}

void CThreadWndDoc::ShowHistoryInstruction(uint32_t address)
{
    MoveMarker(kHistoryMarker, history_line_, address);
}

void CThreadWndDoc::ShowQueueInstruction(uint32_t address)
{
    MoveMarker(kQueueMarker, queue_line_, address);
}

void CThreadWndDoc::ClearQueueInstruction()
{
    // Nothing is marked while the line is kNoLine, so there is no bit to clear and no repaint is
    // needed.
    if (queue_line_ == kNoLine)
        return;
    Edit().SetLineMarker(queue_line_, kQueueMarker, false);
    queue_line_ = kNoLine;
    Redraw();
}

// Sets or clears all three bits from the breakpoint's present state, so calling it again after a
// change of contexts or of the enabled flag brings the line up to date. The same breakpoint can
// give different marks in two windows, because the marks depend on this thread's context.
void CThreadWndDoc::UpdateBreakpointMarkers(const CLocationBreakpoint& bp)
{
    BreakMarks m = BreakpointMarks(bp.all_contexts, bp.context_mask, thread_.GetContext());
    Edit().SetLineMarker(bp.line, kBreakThisContext, m.this_context);
    Edit().SetLineMarker(bp.line, kBreakOtherContexts, m.other_contexts);
    Edit().SetLineMarker(bp.line, kBreakEnabled, bp.enabled);
    Redraw();
}

// The kBreakEnabled bit stays on the line, which is invisible: DrawMargin looks at it only when
// one of the two context bits is set.
void CThreadWndDoc::ClearBreakpointMarkers(const CLocationBreakpoint& bp)
{
    Edit().SetLineMarker(bp.line, kBreakThisContext, false);
    Edit().SetLineMarker(bp.line, kBreakOtherContexts, false);
    Redraw();
}

void CThreadWndDoc::ApplyDisplayOptions(const CCodeDisplayOptions& options)
{
    for (CThreadWndView* v : views_)
        v->SetDisplayOptions(options);
    // The views use the new stage at their next painting, while the document uses it when
    // ShowPcMarkers next works out a placement.
    current_stage_ = options.current_pc_stage;
    Redraw();
}

void CThreadWndDoc::ApplyStateColors(const CExecStateColors& colors)
{
    for (CThreadWndView* v : views_)
        v->SetStateColors(colors);
    Redraw();
}

void CThreadWndDoc::ShowInstructionAddresses(bool on)
{
    for (CThreadWndView* v : views_)
        v->ShowInstructionAddresses(on);
    Redraw();
}

// Opens the source that a line of the listing came from. False means that the thread has no line
// table or the table has no entry for the line; once an entry is found the result is true, even
// when no editor view could be shown.
bool CThreadWndDoc::GoToSource(int line)
{
    CMicrostoreDebugData* data = nullptr;
    CLineTable* table = nullptr;
    if (!thread_.GetDebugData(data) || !data->GetLineTable(table))
        return false;
    int source_line = 0;
    std::string file;
    if (!table->LookUp(line, source_line, file))
        return false;
    // The images name their sources relative to the project, which is the
    // working folder while a project is open.
    std::error_code ec;
    // With the error code form a failure does not throw; the name from the line table is then used
    // unchanged.
    std::filesystem::path path = std::filesystem::absolute(file, ec);
    IEditorFrame* frame = EditorFrame();
    CFdskView* view = frame ? frame->ShowSourceView(ec ? file : path.lexically_normal().string()) : nullptr;
    if (view)
        view->GoToLine(source_line, true, false);
    Redraw();
    return true;
}

// Finds the element by name and lets it format its own value, in hexadecimal when the host is set
// so. Without a manager there is no host to ask, and no tip.
bool CThreadWndDoc::GetTipText(const std::string& name, std::string& text)
{
    CElement* element = nullptr;
    if (!manager_ || !thread_.FindElement(name, element, true) || !element)
        return false;
    return element->GetDataTipText(thread_, manager_->Host().HexadecimalDisplay(), text);
}

// Claims Save and Save As and does nothing, since the listing is generated text with no file of
// its own to write.
bool CThreadWndDoc::OnCommand(int id)
{
    return id == editcmd::kSave || id == editcmd::kSaveAs;
}

bool CThreadWndDoc::OnUpdate(CCmdUI& ui)
{
    if (ui.id != editcmd::kSave && ui.id != editcmd::kSaveAs)
        return false;
    ui.Enable(false);
    return true;
}

// ---- CThreadWndView ---------------------------------------------------------------

CThreadWndView::CThreadWndView(CThreadWndDoc& doc, QWidget* parent)
    : CFdskView(&doc.Edit(), parent), doc_(&doc)
{
    // Host goes through doc_, which the initialiser list has already set.
    if (IDebugWindowsHost* host = Host())
        options_ = host->DisplayOptions();
    // Without tracking, Qt sends move events only while a button is held, and no tip would follow
    // a hovering pointer.
    viewport()->setMouseTracking(true);
    doc.AddView(this);
}

CThreadWndView::~CThreadWndView()
{
    if (doc_)
        doc_->RemoveView(this);
}

// Null once either the document or its manager is detached; callers must test it, since a view can
// outlive both links.
IDebugWindowsHost* CThreadWndView::Host() const
{
    return doc_ && doc_->Manager() ? &doc_->Manager()->Host() : nullptr;
}

void CThreadWndView::SetListing(const std::string& listing)
{
    CFdskEdit* edit = Edit();
    if (!edit)
        return;
    // The text is replaced before the read-only state is set.
    edit->ClearText();
    edit->setPlainText(QString::fromStdString(listing));
    edit->SetReadOnly(true);
    // Read-only, the caret still moves and the text can be selected.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setModified(false);
    // A new window takes over the current address setting here; later changes come through the
    // document's ShowInstructionAddresses.
    IDebugWindowsHost* host = Host();
    ShowInstructionAddresses(host && host->ShowsInstructionAddresses());
}

void CThreadWndView::SetDisplayOptions(const CCodeDisplayOptions& options)
{
    options_ = options;
    RepaintMargin();
}

void CThreadWndView::SetStateColors(const CExecStateColors& colors)
{
    options_.state_colors = colors;
    RepaintMargin();
}

// Fetches the line map once and keeps it in map_. While it is still null each call tries again, so
// a map that becomes available later is picked up.
bool CThreadWndView::EnsureLineMap()
{
    if (!map_ && doc_)
        doc_->Thread().GetLineMap(map_);
    return map_ != nullptr;
}

// Widens or narrows the margin by the address column. The early return matters: adding the width
// twice would leave the margin too wide after a single switch off.
void CThreadWndView::ShowInstructionAddresses(bool on)
{
    if (on == show_addresses_)
        return;
    show_addresses_ = on;
    if (on) {
        // Reset first, so that without a line map the column is 0 wide and switching off takes
        // nothing away.
        address_width_ = 0;
        if (EnsureLineMap())
            address_width_ = fontMetrics().horizontalAdvance(QString::number(map_->GetLastAddress())) + 4;
        SetMarginWidth(MarginWidth() + address_width_);
    } else {
        SetMarginWidth(MarginWidth() - address_width_);
    }
    RepaintMargin();
}

// The line is passed on by reference and may come back as another line than the one asked for, so
// pass a copy if the original is still needed. A negative address from the map means failure.
bool CThreadWndView::GetAddressOfLine(int& line, int64_t& address)
{
    if (!EnsureLineMap())
        return false;
    bool flag = false;
    address = map_->GetAddressOfLine(line, flag);
    return address >= 0;
}

int CThreadWndView::CurrentLine() const
{
    QTextCursor c = textCursor();
    if (!c.hasSelection())
        return c.blockNumber();
    // With a selection the caret may stand at either end, depending on the direction of dragging;
    // the line of the selection's start is used in both cases.
    QTextCursor start(document());
    start.setPosition(c.selectionStart());
    return start.blockNumber();
}

bool CThreadWndView::NameAt(const QPoint& point, std::string& name) const
{
    QTextCursor c = cursorForPosition(point);
    int column = c.positionInBlock();
    // The cursor lands between characters: the one under the point is left
    // of it when the point is left of the cursor.
    if (point.x() < cursorRect(c).left() && column > 0)
        --column;
    return TipNameAt(c.block().text().toStdString(), column, name);
}

bool CThreadWndView::GetTipText(int x, int y, std::string& text)
{
    std::string name;
    // The tip works in screen coordinates, while cursorForPosition, which NameAt calls, expects
    // those of the viewport.
    if (!doc_ || !NameAt(viewport()->mapFromGlobal(QPoint(x, y)), name))
        return false;
    return doc_->GetTipText(name, text);
}

void CThreadWndView::DrawBreakpoint(QPainter& p, int left, int top, bool mine, bool others, bool enabled)
{
    const MarginTools& t = Tools();
    BreakSymbol s = BreakpointSymbol(mine, others, enabled);
    auto brush = [&](Fill f) -> const QBrush& {
        return f == Fill::Red ? t.red : f == Fill::White ? t.white : t.neutral;
    };
    p.setPen(t.red_pen);
    // The rounded squares cover (left+1, top+1) to (left+15, top+15) and
    // (left+5, top+5) to (left+11, top+11), right and bottom excluded.
    p.setBrush(brush(s.outer));
    // Without antialiasing the one pixel pen adds a column and a row to the rectangle, so a width
    // of 13 from left + 1 fills up to left + 14.
    p.drawRoundedRect(QRect(left + 1, top + 1, 13, 13), 3.5, 3.5);
    if (s.inner != Fill::None) {
        p.setBrush(brush(s.inner));
        p.drawRoundedRect(QRect(left + 5, top + 5, 5, 5), 3.5, 3.5);
    }
}

// Paints one line's margin from its marker bits. Later shapes cover earlier ones: bookmark,
// breakpoint, program counter arrows, history, queue, then the address. The painter's state is
// saved and restored around it all, so pens, brushes and the font do not leak into the caller's
// drawing.
void CThreadWndView::DrawMargin(QPainter& p, const QRect& cell, int line)
{
    CFdskEdit* edit = Edit();
    if (!edit || !doc_)
        return;
    // Each marker number is a bit position, so one value can carry several markers for the line.
    const uint32_t m = edit->Markers(line);
    const int left = cell.left(), top = cell.top(), right = cell.left() + cell.width();
    const MarginTools& t = Tools();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    auto on = [m](int marker) { return (m >> marker) & 1u; };
    if (on(kBookmark)) {
        p.setPen(t.navy_pen);
        p.setBrush(t.cyan);
        p.drawRoundedRect(QRect(left + 8, top + 1, 13, 13), 3.5, 3.5);
    }
    // Replaces the bookmark's navy pen, which would otherwise outline the history and queue
    // shapes.
    p.setPen(t.black_pen);
    p.setBrush(QColor(FromColourRef(StateColor(options_, 0))));
    if (on(kBreakThisContext) || on(kBreakOtherContexts))
        DrawBreakpoint(p, left, top, on(kBreakThisContext), on(kBreakOtherContexts), on(kBreakEnabled));
    if (on(kPcMarker)) {
        p.setPen(t.black_pen);
        // The marker bit only says that some arrow may be due; which stages point at this line,
        // and in what fill, comes from the document's placement and the view's options.
        for (const Arrow& a :
             ArrowsOfLine(line, doc_->Placement(), options_.marked_stages, options_.current_pc_stage)) {
            const int x = left + ArrowX(a.stage);
            // A negative fill is no index into the state colours and selects the neutral brush.
            if (a.fill < 0)
                p.setBrush(t.neutral);
            else
                p.setBrush(QBrush(FromColourRef(StateColor(options_, a.fill))));
            // A triangle pointing right, 6 pixels wide and 12 high, with its tip at half height.
            const QPoint arrow[3] = {{x, top + 1}, {x + 6, top + 7}, {x, top + 13}};
            p.drawPolygon(arrow, 3);
            // The frame is two lines across the margin, level with the arrow's upper and lower
            // corners; they start at 0, not at the cell's left edge.
            if (a.framed) {
                p.drawLine(0, top + 1, right, top + 1);
                p.drawLine(0, top + 13, right, top + 13);
            }
        }
    }
    // The history and queue markers are measured from the view's left edge
    // and outlined with whichever pen was drawn with last.
    if (on(kHistoryMarker)) {
        // The outline is therefore red on a line with a breakpoint but no program counter marker,
        // and black otherwise.
        const QPoint history[7] = {{10, top + 7},  {15, top + 7},  {15, top + 4}, {20, top + 9},
                                   {15, top + 14}, {15, top + 11}, {10, top + 11}};
        p.setBrush(t.green);
        p.drawPolygon(history, 7);
    }
    if (on(kQueueMarker)) {
        const QPoint queue[6] = {{10, top + 5},  {18, top + 5},  {21, top + 9},
                                 {18, top + 13}, {10, top + 13}, {7, top + 9}};
        p.setBrush(t.magenta);
        p.drawPolygon(queue, 6);
    }
    // Painting only uses a map that is already there; fetching it is left to EnsureLineMap.
    if (show_addresses_ && map_) {
        int code_line = line;
        bool flag = false;
        const int64_t address = map_->GetAddressOfLine(code_line, flag);
        // The number is drawn only when the map kept the line. If it moved code_line elsewhere,
        // the address belongs to that other line and would appear twice.
        if (address >= 0 && code_line == line) {
            p.setPen(QColor(0, 0, 0));
            p.setFont(font());
            const QString text = QString::number(address);
            // Right-aligned in the margin. drawText takes the baseline, hence the font's ascent
            // below the top.
            p.drawText(right - fontMetrics().horizontalAdvance(text), top + fontMetrics().ascent(), text);
        }
    }
    p.restore();
}

void CThreadWndView::MarginPressed(int line, Qt::MouseButton button)
{
    IDebugWindowsHost* host = Host();
    if (button != Qt::LeftButton || !host || !doc_ || !host->CanSetBreakpoint())
        return;
    // The caret moves to the clicked line before the toggle, so a breakpoint command that follows
    // acts on the same line through CurrentLine.
    setTextCursor(QTextCursor(document()->findBlockByNumber(line)));
    host->ToggleBreakpoint(*doc_->Thread().GetEngine(), line);
}

void CThreadWndView::ScrollTo(int line)
{
    if (line == kNoLine)
        return;
    ScrollLineIntoView(line, false, true);
    // repaint draws the text at once, where update would wait for the event loop.
    viewport()->repaint();
    RepaintMargin();
}

bool CThreadWndView::OnCommand(int id)
{
    using namespace threadcmd;
    // These commands count as handled even when RunCommand finds no host or document. A new
    // command needs a case here, in RunCommand and in OnUpdate.
    switch (id) {
    case kToggleBreakpoint:
    case kEnableBreakpoint:
    case kBreakpointProperties:
    case kGoToSource:
    case kSetDataWatch:
    case kHexadecimalData:
    case kMicrowordAddresses:
    case kScrollToHistory:
    case kScrollToCurrentPc:
    case kStepThisThread:
    case kRunToCursor: RunCommand(id); return true;
    default: return CFdskView::OnCommand(id);
    }
}

// Carries out a command for the line of the caret or the start of the selection. Breakpoints are
// addressed by engine and line, stepping and running by thread.
void CThreadWndView::RunCommand(int id)
{
    using namespace threadcmd;
    IDebugWindowsHost* host = Host();
    if (!host || !doc_)
        return;
    CThread& thread = doc_->Thread();
    CMicroEngine& engine = *thread.GetEngine();
    const int line = CurrentLine();
    switch (id) {
    case kToggleBreakpoint: host->ToggleBreakpoint(engine, line); break;
    case kEnableBreakpoint: host->ToggleEnableBreakpoint(engine, line); break;
    case kBreakpointProperties: {
        CLocationBreakpoint* bp = host->FindBreakpoint(engine, line);
        // The command can arrive for a line without a breakpoint, and then no dialog opens.
        if (!bp)
            break;
        CBreakpointPropertiesDlg dialog(*bp, host->BreakpointAddress(*bp),
                                        host->AllowsMultiContextBreakpoints(), host->IsRunning(), this);
        // Applied changes reach the host through this callback while the dialog is open. Removal
        // is only noted by the dialog and done after it has been accepted.
        dialog.apply = [host](CLocationBreakpoint& b, bool all, int mask, bool enabled) {
            host->ApplyBreakpoint(b, all, mask, enabled);
        };
        if (dialog.exec() == QDialog::Accepted && dialog.RemoveRequested())
            host->RemoveBreakpoint(*bp);
        break;
    }
    case kGoToSource: doc_->GoToSource(line); break;
    case kSetDataWatch:
        // The element is the one found under the pointer when the context menu was last made;
        // without one there is nothing to watch.
        if (menu_element_)
            host->AddDataWatchOfElement(*menu_element_, thread);
        break;
    case kHexadecimalData: host->ToggleHexadecimalDisplay(); break;
    // show_addresses_ is not changed here; the view's column follows only when
    // ShowInstructionAddresses is called.
    case kMicrowordAddresses: host->ToggleInstructionAddresses(); break;
    case kScrollToHistory: ScrollTo(doc_->GetHistoryLine()); break;
    case kScrollToCurrentPc: ScrollTo(doc_->GetCurrentPcLine()); break;
    case kStepThisThread: host->StepThread(thread); break;
    case kRunToCursor: {
        // A copy, because GetAddressOfLine may change the line it is given.
        int code_line = line;
        int64_t address = -1;
        if (!GetAddressOfLine(code_line, address)) {
            AskUser(kInternalError, Buttons::Ok, BoxIcon::Warning);
            break;
        }
        host->RunToCursor(static_cast<int>(address), thread);
        break;
    }
    default: break;
    }
}

// Sets the enabled and checked state of the view's commands; MakeContextMenu uses it for each item
// it adds. Without a host or document the question goes to the base class.
bool CThreadWndView::OnUpdate(CCmdUI& ui)
{
    using namespace threadcmd;
    IDebugWindowsHost* host = Host();
    if (!host || !doc_)
        return CFdskView::OnUpdate(ui);
    const CMicroEngine& engine = *doc_->Thread().GetEngine();
    switch (ui.id) {
    case kToggleBreakpoint: ui.Enable(host->CanSetBreakpoint()); return true;
    case kEnableBreakpoint:
        // Needs both an existing breakpoint and leave to change one, while the properties below
        // ask only for the breakpoint.
        ui.Enable(host->CanSetBreakpoint() && host->FindBreakpoint(engine, CurrentLine()));
        return true;
    case kBreakpointProperties:
        ui.Enable(host->FindBreakpoint(engine, CurrentLine()) != nullptr);
        return true;
    case kGoToSource:
    case kSetDataWatch:
    case kStepThisThread:
    case kScrollToCurrentPc: ui.Enable(true); return true;
    case kScrollToHistory: ui.Enable(doc_->GetHistoryLine() != kNoLine); return true;
    case kHexadecimalData:
        ui.Enable(true);
        ui.SetCheck(host->HexadecimalDisplay());
        return true;
    case kMicrowordAddresses:
        ui.Enable(true);
        // The check shows this view's own column, whereas the hexadecimal check comes from the
        // host.
        ui.SetCheck(show_addresses_);
        return true;
    case kRunToCursor: ui.Enable(host->CanSetStepThread() && host->CanRunToCursor()); return true;
    default: return CFdskView::OnUpdate(ui);
    }
}

// Puts the debugging commands above the items of the base class's menu. Besides building the menu
// it moves the caret to the clicked line and records the element under the pointer, both of which
// the commands use later.
QMenu* CThreadWndView::MakeContextMenu(const QPoint& point)
{
    using namespace threadcmd;
    right_click_ = point;
    QMenu* menu = CFdskView::MakeContextMenu(point);
    IDebugWindowsHost* host = Host();
    if (!host || !doc_)
        return menu;
    // Everything is inserted before this action, so items appear in the order of the calls. When
    // the base menu is empty it is null, and Qt then appends.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    auto add = [&](int id, const QString& text) {
        auto* action = new QAction(text, menu);
        action->setObjectName(QString::number(id));
        CCmdUI ui;
        ui.id = id;
        // Asked while the menu is being built, so an item's state is that of this moment.
        OnUpdate(ui);
        action->setEnabled(ui.enabled);
        if (id == kHexadecimalData || id == kMicrowordAddresses) {
            action->setCheckable(true);
            action->setChecked(ui.checked);
        }
        QObject::connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        menu->insertAction(first, action);
    };
    // The line under the click is where the caret went.
    setTextCursor(cursorForPosition(point));
    // The caret had to move first: add asks OnUpdate, which looks for a breakpoint on the current
    // line.
    add(kToggleBreakpoint, "&Insert/Remove Breakpoint");
    add(kEnableBreakpoint, "&Enable/Disable Breakpoint");
    add(kBreakpointProperties, "Breakpoint Properties...");
    menu->insertSeparator(first);
    // Cleared so that an element from an earlier menu cannot be watched when this click hits none.
    menu_element_ = nullptr;
    std::string name;
    CElement* element = nullptr;
    if (NameAt(point, name) && doc_->Thread().FindElement(name, element, false) && element) {
        menu_element_ = element;
        add(kSetDataWatch,
            QString::fromStdString(Format("&Set Data Watch for: %s", element->GetName().c_str())));
        menu->insertSeparator(first);
    }
    add(kGoToSource, "&Go To Source");
    menu->insertSeparator(first);
    const bool can_run_to = host->CanRunToCursor(), can_step = host->CanStep();
    // Stepping alone brings up the group only when CanSetStepThread agrees; if running to the
    // cursor is possible, CanStep is enough for the second item. Run To Cursor may still appear
    // disabled, since OnUpdate also asks CanSetStepThread.
    if ((host->CanSetStepThread() && can_step) || can_run_to) {
        if (can_run_to)
            add(kRunToCursor, "Run To Cursor");
        if (can_step)
            add(kStepThisThread, "Step This Thread");
        menu->insertSeparator(first);
    }
    add(kScrollToCurrentPc, "Scroll to Current PC &Marker");
    add(kScrollToHistory, "Scroll to &History PC Marker");
    menu->insertSeparator(first);
    add(kHexadecimalData, "&Hexadecimal Data");
    add(kMicrowordAddresses, "&Display Microword Addresses");
    menu->insertSeparator(first);
    return menu;
}

void CThreadWndView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        right_click_ = event->position().toPoint();
    CFdskView::mousePressEvent(event);
}

void CThreadWndView::mouseMoveEvent(QMouseEvent* event)
{
    IDebugWindowsHost* host = Host();
    // Points are passed on only while the host is not running and after showEvent has created the
    // tip.
    if (tip_attached_ && host && !host->IsRunning()) {
        const QPoint at = event->globalPosition().toPoint();
        tip_.TrackPoint(at.x(), at.y());
    }
    CFdskView::mouseMoveEvent(event);
}

void CThreadWndView::focusInEvent(QFocusEvent* event)
{
    // The view focused last becomes the one that the document's scrolling and line jumps act on.
    if (doc_)
        doc_->SetActiveView(this);
    CFdskView::focusInEvent(event);
}

void CThreadWndView::showEvent(QShowEvent* event)
{
    CFdskView::showEvent(event);
    // Qt sends a show event each time the view reappears, but the tip is to be created just once.
    if (tip_attached_)
        return;
    tip_.Create(this, this);
    tip_.SetTipsEnabled(true);
    tip_attached_ = true;
}

// ---- CThreadWindowMgr ---------------------------------------------------------------

CThreadWindowMgr::~CThreadWindowMgr()
{
    for (auto& [thread, doc] : docs_)
        doc->DetachManager();
}

void CThreadWindowMgr::Forget(CThreadWndDoc* doc)
{
    for (auto it = docs_.begin(); it != docs_.end(); ++it)
        if (it->second == doc) {
            // Erasing invalidates the iterator, so the loop must end here.
            docs_.erase(it);
            return;
        }
}

CThreadWndDoc* CThreadWindowMgr::FindWindow(const CThread& thread) const
{
    auto it = docs_.find(&thread);
    return it == docs_.end() ? nullptr : it->second;
}

// Returns a copy, so a change to docs_ during a caller's loop does not upset the iteration.
std::vector<CThreadWndDoc*> CThreadWindowMgr::Windows() const
{
    std::vector<CThreadWndDoc*> out;
    for (const auto& [thread, doc] : docs_)
        out.push_back(doc);
    return out;
}

// Finds the thread's window or makes one. already_open tells the two apart, and on success doc is
// not null. A window that exists is brought forward if there is a frame. Missing debug data is
// reported to the user; a missing frame or a listing that cannot be built just gives false.
bool CThreadWindowMgr::OpenCodeWindow(CThread& thread, CThreadWndDoc*& doc, bool& already_open)
{
    doc = FindWindow(thread);
    already_open = doc != nullptr;
    if (doc) {
        if (frame_)
            frame_->ActivateThreadWindow(*doc);
        return true;
    }
    CMicrostoreDebugData* data = nullptr;
    if (!thread.GetDebugData(data) || !data) {
        AskUser(element_text::kNoDebugInfo, Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    std::string listing;
    if (!frame_ || !data->BuildListing(listing))
        return false;
    doc = MakeWindow(thread, listing);
    return doc != nullptr;
}

// Builds document and view and hands both to the frame. The view must exist before SetListing,
// which loads the text through it, and the text must be there before breakpoints can mark its
// lines. A second window for the same thread is refused, as docs_ has room for one per thread.
CThreadWndDoc* CThreadWindowMgr::MakeWindow(CThread& thread, const std::string& listing)
{
    if (!frame_ || FindWindow(thread))
        return nullptr;
    auto made = std::make_unique<CThreadWndDoc>(thread, *this);
    const std::string title = thread.GetTitleWithChip();
    made->SetBaseTitle(title);
    made->SetTitle(title);
    auto* view = new CThreadWndView(*made);
    // Styled before the listing is loaded, since loading may measure the address column with the
    // view's font.
    if (style_view)
        style_view(*view);
    made->SetListing(listing);
    for (CLocationBreakpoint* bp : host_.EngineBreakpoints(*thread.GetEngine()))
        made->UpdateBreakpointMarkers(*bp);
    // The plain pointer is taken before the move below empties made.
    CThreadWndDoc* doc = made.get();
    docs_[&thread] = doc;
    frame_->AddThreadWindow(std::move(made), view);
    return doc;
}

bool CThreadWindowMgr::ShowThreadWindow(CThread& thread)
{
    CThreadWndDoc* doc = nullptr;
    bool already = false;
    if (!OpenCodeWindow(thread, doc, already))
        return false;
    // An open window counts as success even when no program counters could be read; it is then
    // simply not scrolled.
    if (doc->RefreshContextPCs())
        doc->ScrollToPcLine();
    return true;
}

void CThreadWindowMgr::RefreshPcs()
{
    for (CThreadWndDoc* doc : Windows())
        if (doc->RefreshContextPCs())
            doc->ScrollToPcLine();
}

void CThreadWindowMgr::ShowBreakpointHit(CThread& thread, uint32_t address)
{
    // This may scroll to the program counter first; the jump to the hit address comes after it and
    // so decides the final position and the caret.
    if (!ShowThreadWindow(thread))
        return;
    CThreadWndDoc* doc = FindWindow(thread);
    CAddressLineMap* map = nullptr;
    if (doc && thread.GetLineMap(map) && map)
        doc->GoToLine(map->GetLineOfAddress(address), true);
}

// Opens the thread's window if need be and calls the given document method with the address. The
// window opens even when the engine is not in session; only the marker is then left out.
void CThreadWindowMgr::ShowMarker(CThread& thread, uint32_t address, void (CThreadWndDoc::*show)(uint32_t))
{
    CThreadWndDoc* doc = nullptr;
    bool already = false;
    if (!OpenCodeWindow(thread, doc, already))
        return;
    // A window already open keeps its program counter markers and scroll position; only a new one
    // has to be filled in.
    if (!already && doc->RefreshContextPCs())
        doc->ScrollToPcLine();
    if (host_.IsEngineInSession(*thread.GetEngine()))
        (doc->*show)(address);
}

void CThreadWindowMgr::ShowExecutionPoint(CThread& thread, uint32_t address)
{
    ShowMarker(thread, address, &CThreadWndDoc::ShowHistoryInstruction);
}

// Unlike ShowExecutionPoint this never opens a window: it moves the marker only where the thread's
// window is already open.
void CThreadWindowMgr::ShowHistoryInstruction(CThread& thread, uint32_t address)
{
    CThreadWndDoc* doc = FindWindow(thread);
    if (doc && host_.IsEngineInSession(*thread.GetEngine()))
        doc->ShowHistoryInstruction(address);
}

void CThreadWindowMgr::ShowLine(CThread& thread, uint32_t address)
{
    ShowMarker(thread, address, &CThreadWndDoc::ShowQueueInstruction);
}

// Takes off only the program counter markers of the engine's windows; history and queue markers
// stay.
void CThreadWindowMgr::EngineLeftSession(const CMicroEngine& engine)
{
    for (CThreadWndDoc* doc : Windows())
        if (doc->Thread().GetEngine() == &engine)
            doc->ClearPcMarkers();
}

void CThreadWindowMgr::RefreshBreakpointMarkers(const CMicroEngine& engine)
{
    for (CThreadWndDoc* doc : Windows()) {
        if (doc->Thread().GetEngine() != &engine)
            continue;
        CFdskEdit& edit = doc->Edit();
        // Every line is searched, because a breakpoint that is gone from the host's list no longer
        // tells which line it had marked. The present breakpoints are then marked afresh.
        for (int line = 0; line < edit.blockCount(); ++line)
            if (edit.Markers(line) &
                (1u << kBreakThisContext | 1u << kBreakOtherContexts | 1u << kBreakEnabled)) {
                edit.SetLineMarker(line, kBreakThisContext, false);
                edit.SetLineMarker(line, kBreakOtherContexts, false);
                edit.SetLineMarker(line, kBreakEnabled, false);
            }
        for (CLocationBreakpoint* bp : host_.EngineBreakpoints(engine))
            doc->UpdateBreakpointMarkers(*bp);
    }
}

void CThreadWindowMgr::UpdateBreakpointMarkers(const CLocationBreakpoint& bp)
{
    // A breakpoint belongs to an engine, so the windows of all its threads are updated, each for
    // its own context.
    for (CThreadWndDoc* doc : Windows())
        if (doc->Thread().GetEngine() == bp.engine)
            doc->UpdateBreakpointMarkers(bp);
}

void CThreadWindowMgr::ClearBreakpointMarkers(const CLocationBreakpoint& bp)
{
    for (CThreadWndDoc* doc : Windows())
        if (doc->Thread().GetEngine() == bp.engine)
            doc->ClearBreakpointMarkers(bp);
}

void CThreadWindowMgr::ApplyDisplayOptions()
{
    // Read once, so that all windows get the same options.
    const CCodeDisplayOptions options = host_.DisplayOptions();
    for (CThreadWndDoc* doc : Windows())
        doc->ApplyDisplayOptions(options);
}

void CThreadWindowMgr::ShowInstructionAddresses()
{
    const bool on = host_.ShowsInstructionAddresses();
    for (CThreadWndDoc* doc : Windows())
        doc->ShowInstructionAddresses(on);
}
