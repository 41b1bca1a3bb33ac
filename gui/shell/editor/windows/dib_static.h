// A control that shows a bitmap file: the picture centred, scaled down to
// fit with its proportions kept, or a crossed box while there is none.
#pragma once

#include "gui/shell/editor/dib.h"

#include <QFrame>
#include <QImage>

#include <string>

class CDIBStatic : public QFrame {
public:
    explicit CDIBStatic(QWidget* parent = nullptr);

    // False when the file cannot be read or is refused (the message says
    // why); the control then shows the crossed box.
    bool LoadDibFile(const std::string& path);
    void Clear();
    const CDib& Dib() const { return dib_; }
    const QImage& Image() const { return image_; }
    // Where the picture goes in the control: inside a one-pixel border.
    CDibRect TargetRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CDib dib_;
    QImage image_;
};

// The bitmap's pixels as an image (none without a bitmap).
QImage DibImage(const CDib& dib);
