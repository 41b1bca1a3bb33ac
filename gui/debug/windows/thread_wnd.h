// Thread code windows: the microcode listing of one thread (one context of
// one microengine) while debugging. Its margin marks where the thread's
// instructions are in the five pipeline stages (or where a swapped-out
// thread resumes), the location breakpoints as this thread sees them, the
// instructions the thread history and the queue status point at, and
// optionally each line's microstore address. The pointer resting on a
// register or element name shows its value; the context menu sets
// breakpoints, adds a data watch, steps the thread, runs to the cursor and
// opens the source line.
//
// There is at most one window per thread: the window manager keeps them
// by thread and opens them on demand; the frame shows each in a document
// window and owns it from then on.
#pragma once

#include "gui/debug/windows/data_tip.h"
#include "gui/debug/windows/debug_windows_host.h"
#include "gui/debug/windows/model/code_marks.h"
#include "gui/shell/editor/windows/documents.h"
#include "gui/shell/editor/windows/view.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAddressLineMap;
class CElement;
class CThreadWindowMgr;
class CThreadWndView;

// The commands of a code window (its context menu's items).
namespace threadcmd {
constexpr int kToggleBreakpoint = 32807, kEnableBreakpoint = 32808, kBreakpointProperties = 32942,
              kGoToSource = 32859, kSetDataWatch = 32703, kHexadecimalData = 32860,
              kMicrowordAddresses = 33002, kScrollToHistory = 33008, kScrollToCurrentPc = 33009,
              kStepThisThread = 32712, kRunToCursor = 12007;
}

class CThreadWndDoc : public CFdskDoc {
public:
    CThreadWndDoc(CThread& thread, CThreadWindowMgr& manager);
    ~CThreadWndDoc() override;

    CThread& Thread() const { return thread_; }
    // None once the manager went (the frame closes the windows first).
    CThreadWindowMgr* Manager() const { return manager_; }
    void DetachManager() { manager_ = nullptr; }
    const std::string& GetBaseTitle() const { return base_title_; }
    void SetBaseTitle(const std::string& title);
    void AddView(CThreadWndView* view);
    void RemoveView(CThreadWndView* view);
    CThreadWndView* GetActiveView() const { return active_view_; }
    void SetActiveView(CThreadWndView* view) { active_view_ = view; }

    void SetListing(const std::string& listing);
    // False when the engine takes no part in the session or the debugger
    // gives no stage PCs; the markers and the title stay then.
    bool RefreshContextPCs();
    void ShowPcMarkers(const std::array<CStagePC, CSimPCMgr::kStages>& records, int pc);
    void ClearPcMarkers();
    void ScrollToPcLine();
    void GoToLine(int line, bool move_caret);
    void ShowHistoryInstruction(uint32_t address);
    void ShowQueueInstruction(uint32_t address);
    void ClearQueueInstruction();
    void UpdateBreakpointMarkers(const CLocationBreakpoint& breakpoint);
    void ClearBreakpointMarkers(const CLocationBreakpoint& breakpoint);
    void ApplyDisplayOptions(const CCodeDisplayOptions& options);
    void ApplyStateColors(const CExecStateColors& colors);
    void ShowInstructionAddresses(bool on);
    // Opens the source line the listing line came from; false without a
    // line table.
    bool GoToSource(int line);
    // The value of the register or element of that name for this thread.
    bool GetTipText(const std::string& name, std::string& text);
    int GetHistoryLine() const { return history_line_; }
    int GetQueueLine() const { return queue_line_; }
    int GetCurrentPcLine() const { return placement_.current_line; }
    int GetCurrentPcStage() const { return current_stage_; }
    const codewnd::PcPlacement& Placement() const { return placement_; }

    // The listing is never saved: Save and Save As do nothing.
    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    void Redraw();
    bool LineMap(CAddressLineMap*& map) const;
    void MoveMarker(int marker, int& line, uint32_t address);

    CThread& thread_;
    CThreadWindowMgr* manager_;
    std::string base_title_;
    std::vector<CThreadWndView*> views_;
    CThreadWndView* active_view_ = nullptr;
    int current_stage_ = 3;
    codewnd::PcPlacement placement_;
    int history_line_ = codewnd::kNoLine;
    int queue_line_ = codewnd::kNoLine;
};

class CThreadWndView : public CFdskView, public CDataTipWnd {
public:
    explicit CThreadWndView(CThreadWndDoc& doc, QWidget* parent = nullptr);
    ~CThreadWndView() override;

    // None once the document went (its window is closing).
    CThreadWndDoc* Document() const { return doc_; }
    void DetachDocument() { doc_ = nullptr; }
    void SetListing(const std::string& listing);
    void SetDisplayOptions(const CCodeDisplayOptions& options);
    void SetStateColors(const CExecStateColors& colors);
    const CCodeDisplayOptions& DisplayOptions() const { return options_; }
    void ShowInstructionAddresses(bool on);
    bool ShowsInstructionAddresses() const { return show_addresses_; }
    int AddressColumnWidth() const { return address_width_; }
    // The address of the first line at or after the line that has code
    // (the line moves there); false without a map.
    bool GetAddressOfLine(int& line, int64_t& address);
    // The line the commands act on: the selection's first line, else the
    // caret's.
    int CurrentLine() const;

    // CDataTipWnd: the value of the name under a screen point.
    bool GetTipText(int x, int y, std::string& text) override;
    CDataTip& Tip() { return tip_; }

    void DrawMargin(QPainter& painter, const QRect& line_rect, int line) override;
    // A left click beside a line inserts or removes its breakpoint.
    void MarginPressed(int line, Qt::MouseButton button) override;
    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;
    // The context menu for a point of the text area: the code window's
    // items above the editor's (the caller owns it).
    QMenu* MakeContextMenu(const QPoint& point) override;

    static constexpr int kMarginWidth = 25;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool EnsureLineMap();
    // The name under a point of the text area (lower-cased), and the
    // element it names.
    bool NameAt(const QPoint& point, std::string& name) const;
    void RunCommand(int id);
    void ScrollTo(int line);
    void DrawBreakpoint(QPainter& p, int left, int top, bool mine, bool others, bool enabled);

    IDebugWindowsHost* Host() const;

    CThreadWndDoc* doc_;
    CCodeDisplayOptions options_;
    bool show_addresses_ = false;
    int address_width_ = 0;
    CAddressLineMap* map_ = nullptr;
    CDataTip tip_;
    bool tip_attached_ = false;
    QPoint right_click_;
    CElement* menu_element_ = nullptr;
    std::string menu_element_name_;
};

// The frame's side: the document windows the code windows show in.
class IThreadWindowFrame {
public:
    virtual ~IThreadWindowFrame() = default;
    // A new window for the view; the frame owns the document from now on
    // and deletes it when the window closes.
    virtual void AddThreadWindow(std::unique_ptr<CThreadWndDoc> doc, CThreadWndView* view) = 0;
    virtual void ActivateThreadWindow(CThreadWndDoc& doc) = 0;
};

class CThreadWindowMgr {
public:
    explicit CThreadWindowMgr(IDebugWindowsHost& host) : host_(host) {}
    ~CThreadWindowMgr();

    IDebugWindowsHost& Host() const { return host_; }
    void SetFrame(IThreadWindowFrame* frame) { frame_ = frame; }
    // Styles each new view (the frame's fixed font).
    std::function<void(CThreadWndView&)> style_view;

    // The thread's window, activated when open, else made with the
    // engine's listing and its breakpoints' markers; false (said in a box)
    // when the engine has no debug information.
    bool OpenCodeWindow(CThread& thread, CThreadWndDoc*& doc, bool& already_open);
    // Makes the thread's window with its engine's listing text.
    CThreadWndDoc* MakeWindow(CThread& thread, const std::string& listing);
    // Opens or activates the window and shows the thread's PCs.
    bool ShowThreadWindow(CThread& thread);
    CThreadWndDoc* FindWindow(const CThread& thread) const;
    // Every open window, by thread order within the project.
    std::vector<CThreadWndDoc*> Windows() const;

    // After a stop: every open window shows its thread's PCs.
    void RefreshPcs();
    // A breakpoint stopped the thread: its window shows the line.
    void ShowBreakpointHit(CThread& thread, uint32_t address);
    // The thread history and the queue status point at an instruction.
    void ShowExecutionPoint(CThread& thread, uint32_t address);
    // The history cursor moved: an open window of the thread marks the
    // word; no window is opened for it.
    void ShowHistoryInstruction(CThread& thread, uint32_t address);
    void ShowLine(CThread& thread, uint32_t address);
    // The engine left the session: its windows lose their PC markers.
    void EngineLeftSession(const CMicroEngine& engine);

    // The breakpoint markers of the engine's threads' windows follow the
    // project's breakpoints again.
    void RefreshBreakpointMarkers(const CMicroEngine& engine);
    void UpdateBreakpointMarkers(const CLocationBreakpoint& breakpoint);
    void ClearBreakpointMarkers(const CLocationBreakpoint& breakpoint);
    // The display options reach every open window.
    void ApplyDisplayOptions();
    void ShowInstructionAddresses();

    // A document going tells the manager.
    void Forget(CThreadWndDoc* doc);

private:
    // Opens the window (showing the PCs when it is new) and moves one of
    // its markers while the engine takes part in the session.
    void ShowMarker(CThread& thread, uint32_t address, void (CThreadWndDoc::*show)(uint32_t));

    IDebugWindowsHost& host_;
    IThreadWindowFrame* frame_ = nullptr;
    std::map<const CThread*, CThreadWndDoc*> docs_;
};
