// The Project Workspace window: a docking bar with a tab per view. Without
// a project only the info view (the manuals) shows; a project adds the
// file view and the thread view, whose tab can be chosen only while
// debugging. The edit commands go to the view that has the focus.
#pragma once

#include <QDockWidget>

#include <map>

class CChip;
class CChipThreadHistory;
struct CCmdUI;
class CProject;
class CFileView;
class CInfoView;
class CThreadView;
class QTabWidget;

class CProjectWorkspaceWnd : public QDockWidget {
public:
    explicit CProjectWorkspaceWnd(QWidget* parent = nullptr);

    CFileView* FileView() const { return file_view_; }
    CThreadView* ThreadView() const { return thread_view_; }
    CInfoView* InfoView() const { return info_view_; }
    QTabWidget* Tabs() const { return tabs_; }

    void SetProject(CProject& project);
    void ShowProjectTabs();
    void ClearProject();
    void EnterDebugMode();
    void LeaveDebugMode();

    // The edit commands while one of the project's views has the focus
    // (false otherwise): only Delete does something, in the file view.
    bool HasViewFocus() const;
    bool IsFileViewFocused() const;
    bool OnEditCommand(int id);
    bool OnUpdateEditCommand(CCmdUI& ui) const;

private:
    CChip* ChipOf(CChipThreadHistory* history) const;

    QTabWidget* tabs_;
    CFileView* file_view_;
    CThreadView* thread_view_;
    CInfoView* info_view_;
    std::map<CChipThreadHistory*, CChip*> chips_;
};
