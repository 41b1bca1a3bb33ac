// An editable list of texts: entries are renamed in place, a new one is
// typed into the empty line at the end (or the New button opens it), and
// buttons delete the current entry and move it up or down. Each entry may
// carry data of its owner. Subclasses decide what an edit means through
// the hooks, which run for the user's edits only, not for filling.
#pragma once

#include <QVariant>
#include <QWidget>

#include <string>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;

class CListBoxEditor : public QWidget {
public:
    enum Flags {
        kNewButton = 1,
        kDeleteButton = 2,
        kMoveButtons = 4,
        // A "..." button that puts a chosen folder into the current entry.
        kBrowseButton = 8,
        kStandard = kNewButton | kDeleteButton | kMoveButtons,
    };
    explicit CListBoxEditor(const QString& caption, int flags = kStandard, QWidget* parent = nullptr);

    QListWidget* List() const { return list_; }
    QLabel* CaptionLabel() const { return caption_; }
    QToolButton* NewButton() const { return new_; }
    QToolButton* DeleteButton() const { return delete_; }
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }
    QToolButton* BrowseButton() const { return browse_; }
    // The folder chooser's title of the browse button.
    void SetBrowseTitle(const std::string& title) { browse_title_ = title; }

    // The entries, without the empty line at the end.
    int Count() const;
    QString Text(int index) const;
    QStringList Texts() const;
    QVariant Data(int index) const;
    void SetData(int index, const QVariant& data);
    void SetText(int index, const QString& text);
    // Filling: no hook runs.
    void Clear();
    void AddEntry(const QString& text, const QVariant& data = QVariant());
    // The current entry; -1 for none or the empty line.
    int CurrentIndex() const;
    void SetCurrentIndex(int index);

    // The user's edits, as the list, its keys and its buttons make them.
    // An edit of index Count() (the empty line) adds an entry; an edit to
    // an empty text deletes the entry.
    void EditEntry(int index, const QString& text);
    void DeleteEntry(int index);
    void MoveEntry(int from, int to);
    // Opens the in-place editor on an entry (Count(): the empty line).
    void StartEditing(int index);

protected:
    // The text as typed, before anything else: its final form.
    virtual QString OnEditingStopped(const QString& text) { return text; }
    // A new entry at index; false (or an empty text left) refuses it.
    virtual bool OnItemAdded(int /*index*/, QString& /*text*/) { return true; }
    // An entry gets a new text; false keeps the old one.
    virtual bool OnItemRenamed(int /*index*/, const QString& /*old_text*/, QString& /*text*/) { return true; }
    // Before an entry goes; false keeps it.
    virtual bool OnItemDelete(int /*index*/) { return true; }
    virtual void OnItemMoved(int /*from*/, int /*to*/) {}
    // The selection moved to another entry (-1: none).
    virtual void OnCurrentChanged(int /*index*/) {}
    // The browse button's chooser, starting at the current entry's text:
    // a folder here; false when cancelled.
    virtual bool ChooseEntry(const std::string& start, std::string& chosen);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListWidgetItem* MakeItem(const QString& text, const QVariant& data);
    void OnItemChanged(QListWidgetItem* item);
    void OnBrowse();
    void UpdateButtons();

    QLabel* caption_;
    QListWidget* list_;
    QToolButton* new_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* browse_ = nullptr;
    std::string browse_title_;
    bool filling_ = false;
};
