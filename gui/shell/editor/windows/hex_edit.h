// The hex edit control: the hex edit model in a window that paints its
// rows (double-buffered), scrolls them, and turns keys, the mouse and the
// clipboard into the model's calls. The clipboard carries the raw bytes
// as "BinaryData" beside a text.
#pragma once

#include "gui/shell/editor/hex_model.h"

#include <QAbstractScrollArea>

#include <vector>

class CHexEdit : public QAbstractScrollArea {
public:
    explicit CHexEdit(QWidget* parent = nullptr);

    void SetOptions(bool address, bool hex, bool chars, bool wide_address);
    void SetBytesPerLine(int count);
    void SetData(const std::vector<uint8_t>& bytes);
    size_t GetData(uint8_t* out, size_t size) const { return model_.GetData(out, size); }
    const CHexEditModel& Model() const { return model_; }

    // The edit commands.
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();
    void DeleteSelection();

    int CharWidth() const;
    int RowHeight() const;
    // The clipboard's format of the raw bytes.
    static constexpr const char* kBinaryFormat = "application/x-BinaryData";

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void Relayout();
    void Changed();

    CHexEditModel model_;
    bool dragging_ = false;
};
