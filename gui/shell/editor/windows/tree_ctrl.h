// The project workspace's tree views share this base: items added with an
// image and a selected image from the view's image list (-1 leaves one
// unset), under the root or under a parent.
#pragma once

#include <QIcon>
#include <QTreeWidget>

#include <vector>

class CFdskTreeCtrl : public QTreeWidget {
public:
    explicit CFdskTreeCtrl(QWidget* parent = nullptr);

    void SetImageList(std::vector<QPixmap> images) { images_ = std::move(images); }
    // A top-level item after the last one, with item data 0.
    QTreeWidgetItem* AddRootItem(const QString& text, int image, int selected_image);
    // An item at the end of the parent's children.
    QTreeWidgetItem* AddChildItem(QTreeWidgetItem* parent, const QString& text, int image,
                                  int selected_image);
    void SetItemImages(QTreeWidgetItem* item, int image, int selected_image);
    // The images an item was given (-1 for none).
    static int ItemImage(const QTreeWidgetItem* item);
    static int ItemSelectedImage(const QTreeWidgetItem* item);

    // Item roles of the views' own data.
    static constexpr int kImageRole = Qt::UserRole + 10;
    static constexpr int kSelectedImageRole = Qt::UserRole + 11;
    static constexpr int kDataRole = Qt::UserRole + 12;

private:
    std::vector<QPixmap> images_;
};

// The 19 x 16 images of the views: the file view's seven (project, closed
// and open folder, file, selected file, macro, root file) and the manuals
// view's book.
std::vector<QPixmap> FileViewImages();
std::vector<QPixmap> InfoViewImages();
