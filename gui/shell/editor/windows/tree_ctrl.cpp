/*
 * Builds tree items whose image numbers are kept as item data and turned into an icon from the
 * view's own image list, and draws the small pixmaps those lists are made of. Both Add methods go
 * through SetItemImages, which looks the numbers up at once. The image list therefore has to be
 * set before items are added: a later SetImageList leaves existing icons as they are.
 */
#include "gui/shell/editor/windows/tree_ctrl.h"

#include <QPainter>

CFdskTreeCtrl::CFdskTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setIconSize(QSize(19, 16));
}

// The numbers are stored as given, even when the list has no such image; only the icon leaves the
// pixmap out. With seven images, 6 is the last valid number, and -1 or 7 adds nothing. Qt shows
// the Selected pixmap while the item is selected.
void CFdskTreeCtrl::SetItemImages(QTreeWidgetItem* item, int image, int selected_image)
{
    item->setData(0, kImageRole, image);
    item->setData(0, kSelectedImageRole, selected_image);
    QIcon icon;
    auto valid = [this](int i) { return i >= 0 && static_cast<size_t>(i) < images_.size(); };
    if (valid(image))
        icon.addPixmap(images_[static_cast<size_t>(image)], QIcon::Normal);
    if (valid(selected_image))
        icon.addPixmap(images_[static_cast<size_t>(selected_image)], QIcon::Selected);
    item->setIcon(0, icon);
}

QTreeWidgetItem* CFdskTreeCtrl::AddRootItem(const QString& text, int image, int selected_image)
{
    auto* item = new QTreeWidgetItem(this, QStringList{text});
    item->setData(0, kDataRole, 0);
    SetItemImages(item, image, selected_image);
    return item;
}

QTreeWidgetItem* CFdskTreeCtrl::AddChildItem(QTreeWidgetItem* parent, const QString& text, int image,
                                             int selected_image)
{
    auto* item = new QTreeWidgetItem(parent, QStringList{text});
    SetItemImages(item, image, selected_image);
    return item;
}

// An item whose images were never set has no such data and reads as 0, not -1.
int CFdskTreeCtrl::ItemImage(const QTreeWidgetItem* item)
{
    return item->data(0, kImageRole).toInt();
}

int CFdskTreeCtrl::ItemSelectedImage(const QTreeWidgetItem* item)
{
    return item->data(0, kSelectedImageRole).toInt();
}

namespace {

QPixmap Blank()
{
    QPixmap p(19, 16);
    p.fill(Qt::transparent);
    return p;
}

QPixmap Folder(bool open)
{
    QPixmap p = Blank();
    QPainter g(&p);
    g.setPen(QColor(128, 96, 0));
    g.setBrush(open ? QColor(255, 230, 140) : QColor(240, 200, 80));
    g.drawRect(2, 3, 6, 2);
    g.drawRect(2, 5, 14, 9);
    if (open)
        g.drawLine(4, 8, 17, 8);
    return p;
}

// A one-pixel pen makes drawRect cover one pixel more than the size it is given: the sheet spans x
// 5 to 14 and y 1 to 14, inside the 19 x 16 image. The loop draws three text lines, at y 4, 7 and
// 10.
QPixmap Page(const QColor& fill, const QColor& mark)
{
    QPixmap p = Blank();
    QPainter g(&p);
    g.setPen(QColor(64, 64, 64));
    g.setBrush(fill);
    g.drawRect(5, 1, 9, 13);
    g.setPen(mark);
    for (int y = 4; y <= 10; y += 3)
        g.drawLine(7, y, 12, y);
    return p;
}

}  // namespace

// The position in the list is the image number that items refer to, so a new image belongs at the
// end; one put in between would shift the numbers after it.
std::vector<QPixmap> FileViewImages()
{
    std::vector<QPixmap> images;
    QPixmap project = Blank();
    {
        // The inner block ends the painter before the pixmap is copied into the list.
        QPainter g(&project);
        g.setPen(QColor(0, 0, 128));
        g.setBrush(QColor(160, 180, 240));
        g.drawRect(2, 2, 14, 11);
        g.drawLine(2, 5, 16, 5);
    }
    images.push_back(project);
    images.push_back(Folder(false));
    images.push_back(Folder(true));
    images.push_back(Page(Qt::white, QColor(128, 128, 128)));
    images.push_back(Page(QColor(255, 255, 200), QColor(0, 0, 128)));
    QPixmap macro = Blank();
    {
        QPainter g(&macro);
        g.setPen(QColor(128, 0, 128));
        g.setBrush(QColor(230, 190, 230));
        const QPoint diamond[4] = {{9, 2}, {15, 8}, {9, 14}, {3, 8}};
        g.drawPolygon(diamond, 4);
    }
    images.push_back(macro);
    images.push_back(Page(Qt::white, QColor(200, 0, 0)));  // a root file
    return images;
}

// The one book image has number 0, which the manuals view uses for both the normal and the
// selected state.
std::vector<QPixmap> InfoViewImages()
{
    QPixmap book = Blank();
    QPainter g(&book);
    g.setPen(QColor(0, 0, 96));
    g.setBrush(QColor(40, 80, 200));
    g.drawRect(4, 1, 11, 13);
    g.setPen(Qt::white);
    g.drawLine(6, 4, 13, 4);
    return {book};
}
