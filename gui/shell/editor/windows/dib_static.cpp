/*
 * Loads a bitmap file and paints it in a frame. LoadDibFile reads into dib_ and decodes that once
 * into image_, so painting needs no further decoding. The two members change together in
 * LoadDibFile and Clear: image_ decides whether a picture or the crossed box is drawn, and dib_
 * supplies the size for TargetRect.
 */
#include "gui/shell/editor/windows/dib_static.h"

#include "gui/shell/core/error.h"

#include <QPainter>

#include <cstring>

QImage DibImage(const CDib& dib)
{
    std::vector<uint32_t> pixels;
    if (!dib.Decode(pixels))
        return QImage();
    QImage image(dib.GetWidth(), dib.GetHeight(), QImage::Format_RGB32);
    // Rows are copied one by one to the address Qt gives for each. The decoded pixels lie without
    // gaps, so at width 5 row 2 starts at pixel 10.
    for (int y = 0; y < dib.GetHeight(); ++y)
        std::memcpy(image.scanLine(y),
                    pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(dib.GetWidth()),
                    static_cast<size_t>(dib.GetWidth()) * 4);
    return image;
}

CDIBStatic::CDIBStatic(QWidget* parent) : QFrame(parent) {}

bool CDIBStatic::LoadDibFile(const std::string& path)
{
    bool ok = dib_.Read(path) > 0;
    image_ = ok ? DibImage(dib_) : QImage();
    if (!ok)
        ErrorReporter().ReportText(dib_.GetError());
    update();
    return ok;
}

void CDIBStatic::Clear()
{
    dib_.Free();
    image_ = QImage();
    update();
}

CDibRect CDIBStatic::TargetRect() const
{
    // Leaves one pixel free on each side: a control of 102 by 52 gives an area of 100 by 50 at (1,
    // 1).
    CDibRect area{1, 1, width() - 2, height() - 2};
    return DibTargetRect(area, dib_.GetWidth(), dib_.GetHeight());
}

void CDIBStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect area(1, 1, width() - 2, height() - 2);
    p.fillRect(area, Qt::white);
    if (image_.isNull()) {
        p.setPen(Qt::black);
        p.drawLine(area.topLeft(), area.bottomRight());
        p.drawLine(area.bottomLeft(), area.topRight());
        return;
    }
    CDibRect r = TargetRect();
    p.drawImage(QRect(r.x, r.y, r.width, r.height), image_);
}
