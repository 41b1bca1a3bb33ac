// What every stream dialog and the IP packet pool dialog share: the
// stream's name and a list of its frames, one row each in stream order,
// with buttons to create frames (in the stream's frame dialog), edit one,
// delete one and move one up or down. The stream changes only on OK: its
// packets become the rows' frames in row order and it is saved. An edit
// changes the frame itself at once (it is the stream's own object).
#pragma once

#include "gui/streams/dialog_rules.h"
#include "gui/streams/windows/dialog_util.h"

#include <QDialog>

#include <memory>
#include <vector>

class CFdskTreeCtrl;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidgetItem;

// Takes the frames a frame dialog creates.
class IFrameOwner {
public:
    virtual ~IFrameOwner() = default;
    virtual void AddNewFrame(std::unique_ptr<CPayload> frame) = 0;
};

struct FrameListIds {
    int dialog;
    const char* caption;
    int name, create, edit, remove, placeholder, list;
    const char* create_text;
    const char* edit_text;
    const char* remove_text;
    const char* list_label;
};

class CFrameListDlg : public QDialog, public IFrameOwner {
public:
    CFrameListDlg(CDataStream& stream, FrameList kind, const FrameListIds& ids,
                  const std::vector<ListColumn>& columns, QWidget* parent);
    ~CFrameListDlg() override;

    // A new frame, owned by the dialog until OK gives it to the stream.
    void AddNewFrame(std::unique_ptr<CPayload> frame) override;
    int RowCount() const;
    CPayload* RowFrame(int row) const;
    CFdskTreeCtrl* List() const { return list_; }
    void SelectRow(int row);
    // What the buttons do.
    void OnCreate();
    void OnEdit();
    void OnDelete();
    void Move(int delta);
    void done(int result) override;

protected:
    // The stream's frame dialog, creating (frames arrive through
    // AddNewFrame) or editing one frame (true when it was changed).
    virtual void RunCreate() = 0;
    virtual bool RunEdit(CPayload& frame) = 0;

    CDataStream& stream_;

private:
    QTreeWidgetItem* AddFrameRow(CPayload* frame, int at = -1);
    void UpdateFrameRow(QTreeWidgetItem* item);
    void RenumberRows();
    void UpdateButtons();
    bool Accept();

    FrameList kind_;
    std::vector<Qt::Alignment> alignments_;
    bool changed_ = false;
    bool unsaved_ = false;
    std::vector<std::unique_ptr<CPayload>> created_;
    QLineEdit* name_;
    CFdskTreeCtrl* list_;
    QPushButton *edit_, *delete_;
    QToolButton *up_, *down_;
};
