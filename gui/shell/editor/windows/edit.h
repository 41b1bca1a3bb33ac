// The text buffer of a source document, or of any window that shows text:
// a QTextDocument whose lines carry numbered markers (bits in each line's
// user data), read from and written to a file byte for byte, with the
// file's read-only state, and its views. The markers are what the Output
// window's tags show (2 and 4 a message or hit on the line, 3 and 5 the
// current one) and what the thread code windows add.
#pragma once

#include "gui/shell/core/file_tags.h"

#include <QTextBlockUserData>
#include <QTextDocument>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CFdskDoc;
class CFdskEdit;
class CFdskEditController;

// One line's markers. While its buffer lives it tells the buffer when its
// line goes (deleted, or the buffer cleared).
class CLineMarkers : public QTextBlockUserData {
public:
    explicit CLineMarkers(CFdskEdit* edit) : edit_(edit) {}
    ~CLineMarkers() override;
    uint32_t bits = 0;
    // The lines the tags' markers were set for (a tag finds its line by
    // the number it was set with, even after lines above were edited).
    std::vector<int> tag_lines;

private:
    friend class CFdskEdit;
    CFdskEdit* edit_;
};

class CFdskEdit : public QTextDocument, public IMarkerEditor {
public:
    explicit CFdskEdit(QObject* parent = nullptr);
    ~CFdskEdit() override;

    void SetOwner(CFdskDoc* doc) { owner_ = doc; }
    CFdskDoc* GetOwner() const { return owner_; }

    // Reads the file: its bytes (UTF-8 when they are, else one character
    // a byte, so that saving gives the same bytes back; a CR before a line
    // end is dropped), unmodified, read-only as the file is. False
    // (reported) when it cannot be read.
    bool ReadFile(const std::string& path);
    // Writes beside the file and renames into place; unmodified after.
    // False (reported) when it cannot be written.
    bool WriteFile(const std::string& path);
    // Empties the buffer (its markers go first).
    void ClearText();
    bool IsReadOnly() const { return read_only_; }
    void SetReadOnly(bool on);

    // IMarkerEditor: lines from 0.
    void SetLineMarker(int line, int marker, bool on) override;
    // Moves the caret of the buffer's active view to the line and shows it.
    void GoToLine(int line) override;
    bool HasMarker(int line, int marker) const;
    uint32_t Markers(int line) const;

    // The views that show the buffer; the active one is the last focused.
    void AddView(CFdskEditController* view);
    void RemoveView(CFdskEditController* view);
    CFdskEditController* ActiveView() const;
    void SetActiveView(CFdskEditController* view);

    // Told when a line's markers change (the margins repaint) and when the
    // read-only state changes (the views follow it).
    std::function<void(int line)> on_markers_changed;

private:
    friend class CLineMarkers;
    void OnLineDropped(const CLineMarkers& markers);
    CLineMarkers* MarkersOf(int line, bool create);
    void DropAllMarkers();

    CFdskDoc* owner_ = nullptr;
    bool read_only_ = false;
    bool latin1_ = false;
    std::vector<CFdskEditController*> views_;
};
