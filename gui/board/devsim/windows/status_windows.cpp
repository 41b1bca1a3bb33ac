/*
 * Draws a dockable status panel: a bus list, a signal list, a tree of ports, the details of one
 * port, and boxes for counts and rates. The bar hands user actions to status_, and its other
 * methods put the state to show into the widgets. Lists are shown in two steps: ShowRows builds
 * the items, then ShowValues refreshes them against the model by row number, so a change of rows
 * needs ShowRows first. Progress messages are merged into one queued event. Positions are worked
 * out anew when the inner widget is resized.
 */
#include "gui/board/devsim/windows/status_windows.h"

#include "gui/board/devsim/windows/widgets.h"
#include "gui/shell/controls/address_edit.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>

namespace {

const QColor kChanged(255, 0, 0);
const QColor kDarkGreen(0, 128, 0);
// A number registered with Qt, so it does not clash with other event types registered in the same
// way.
const QEvent::Type kStatusEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// "MS Sans Serif" 8 pt for the bar's labels, boxes and buttons.
QFont BarFont()
{
    QFont font("MS Sans Serif", 8);
    // Lets Qt choose another sans serif face where that family is not installed.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The summary's dots: blank, red, green, 9 by 16.
QPixmap Dot(const QColor* colour)
{
    // A null colour leaves the pixmap transparent but of the same size, so titles without a dot
    // line up with the others.
    QPixmap pixmap(9, 16);
    pixmap.fill(Qt::transparent);
    if (colour) {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(*colour);
        // The circle runs from 0.5 to 8.5 across, which centres it in the 9 pixels of width, and
        // from 4.5 to 12.5 down.
        p.drawEllipse(QRectF(0.5, 4.5, 8, 8));
    }
    return pixmap;
}

QIcon DotIcon(int image)
{
    static const QColor red(255, 0, 0);
    // 1 is red and 2 green; any other number is blank, such as the 0 that ShowRows passes for a
    // device.
    const QColor* colour = image == 1 ? &red : image == 2 ? &kDarkGreen : nullptr;
    QIcon icon(Dot(colour));
    return icon;
}

// Columns 1 to 8 of the summary are drawn from the row's item data.
class SummaryDelegate : public QStyledItemDelegate {
public:
    // The tree is the parent that deletes the delegate as well as the source of the model that
    // paint reads.
    explicit SummaryDelegate(CQzBusPortSummary* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    // Leaves column 0 to Qt. For the others the style draws the cell without text, and the text
    // then comes straight from the model, so a repaint is enough to show new values.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int column = index.column();
        if (column == 0) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, opt.widget);
        // The row number is stored on column 0 only, so that sibling is asked for it. When the
        // model holds fewer rows than the tree was built from, the cell stays empty and nothing is
        // read past the end.
        const int row = index.siblingAtColumn(0).data(CQzBusPortSummary::kRowRole).toInt();
        const auto& rows = tree_->Model().Rows();
        if (row < 0 || row >= static_cast<int>(rows.size()))
            return;
        const CPortSumItemData& data = *rows[static_cast<size_t>(row)];
        // Device rows have to be turned away here for the fill columns, because the cast further
        // down takes the data for a port's.
        if (!data.DrawsColumn(column))
            return;
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor normal = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QRect r = option.rect;
        // The view uses one painter for its cells, so the font, pen and brush are put back
        // afterwards.
        p->save();
        p->setFont(opt.font);
        const QString text = Q(data.ColumnText(column));
        // Leaves 6 pixels free on the left and 5 on the right: a cell 60 wide has 49 for its text.
        QRect text_rect(r.left() + 6, r.top(), r.width() - 11, r.height());
        int align = Qt::AlignRight | Qt::AlignVCenter;
        if (column == kColSelected) {
            align = Qt::AlignLeft | Qt::AlignVCenter;
        } else if (column >= kColRxFill && column <= kColTxFree) {
            // The ready box, then the text right of it.
            const auto& port = static_cast<const CPortSumPortItemData&>(data);
            // A row 20 high gives a box of 12 with 4 pixels free above and below. At 8 or less
            // there is no room and the box is left out.
            const int side = r.height() - 8;
            const QRect box(r.left() + 6, r.top() + 4, side, side);
            if (side > 0 && port.Indicator(column)) {
                p->setPen(normal);
                p->setBrush(kDarkGreen);
                // The pen's outline reaches one pixel beyond the rectangle's width and height, so
                // the rectangle is made smaller by that much.
                p->drawRect(box.adjusted(0, 0, -1, -1));
            }
            // Moves the left edge only, so the text keeps its right margin. With a box of 12 the
            // text starts 18 pixels into the cell, whether or not the box was drawn, and the
            // numbers stay aligned.
            text_rect.setLeft(box.right() + 1);
        }
        // A changed value is red in a selected row too; other values follow the palette of the
        // row.
        p->setPen(data.ColumnChanged(column) ? kChanged : normal);
        p->drawText(text_rect, align, p->fontMetrics().elidedText(text, Qt::ElideRight, text_rect.width()));
        p->restore();
    }

private:
    CQzBusPortSummary* tree_;
};

}  // namespace

// ---- signal list ----------------------------------------------------------------

CQzBusSignalList::CQzBusSignalList(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName("14031");
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    // The list is for reading only: it takes neither selection nor keyboard focus.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFont(CourierNewFont());
    setColumnWidth(1, 100);
    resize(200, 100);
}

// Builds the name column and works out the preferred size that LayoutControls uses. The value
// column stays empty until ShowValues runs.
void CQzBusSignalList::ShowRows(const CQzBusSigListMgr& mgr)
{
    clear();
    const QFontMetrics fm(font());
    // Room for the cell's own margins beside the text.
    const int pad = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 4;
    const int row_height = fm.height() + 2;
    int widest = 0;
    int height = 0;
    for (const CSignalRow& row : mgr.Rows()) {
        auto* item = new QTreeWidgetItem(this, QStringList{row.name, QString()});
        item->setSizeHint(0, QSize(-1, row_height));
        widest = std::max(widest, fm.horizontalAdvance(row.name));
        // Ten rows in a font 14 high make 10 * 16 = 160, to which the frame is added twice.
        height += row_height;
    }
    // Room for eight characters, whatever the values shown, so the column does not change its
    // width as they change.
    const int values = fm.horizontalAdvance("00000000") + pad;
    setColumnWidth(0, widest + pad);
    setColumnWidth(1, values);
    preferred_ = QSize(values + 2 * frameWidth() + widest + pad, height + 2 * frameWidth());
}

void CQzBusSignalList::ShowValues(const CQzBusSigListMgr& mgr)
{
    const auto& rows = mgr.Rows();
    // Items and rows are matched by position. Stopping at the shorter of the two keeps a call
    // before ShowRows from reading past the end of either.
    for (int i = 0; i < topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const CSignalRow& row = rows[static_cast<size_t>(i)];
        item->setText(1, Q(row.text));
        // Only the value column turns red; the names keep their colour.
        item->setForeground(1, row.changed ? QBrush(kChanged) : palette().brush(QPalette::Text));
    }
}

// ---- port summary -----------------------------------------------------------

CQzBusPortSummary::CQzBusPortSummary(CPortSummaryModel& model, QWidget* parent)
    : QTreeWidget(parent), model_(model)
{
    setObjectName("14032");
    setColumnCount(kPortSummaryColumns);
    QStringList headings;
    // The line breaks inside a heading become plain LF, on which the loop below splits it to
    // measure its lines.
    for (int c = 0; c < kPortSummaryColumns; ++c)
        headings << Q(PortSummaryHeading(c)).replace("\r\n", "\n");
    setHeaderLabels(headings);
    setItemDelegate(new SummaryDelegate(this));
    setIconSize(QSize(9, 16));
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
    const QFontMetrics fm(font());
    const int pad = 12;
    // Fits a device title with a one-digit number, two steps of indentation and the dot.
    setColumnWidth(0, fm.horizontalAdvance(Q(FormatId(IDS_QZBUS_DEVICE_N, 0))) + 2 * indentation() +
                          iconSize().width() + pad);
    int width = columnWidth(0);
    for (int c = 1; c < kPortSummaryColumns; ++c) {
        int w = 0;
        // The longest line of the heading decides: lines of 20 and 35 pixels give a column of 35 +
        // 12 = 47.
        for (const QString& line : headings[c].split('\n'))
            w = std::max(w, fm.horizontalAdvance(line));
        setColumnWidth(c, w + pad);
        width += w + pad;
    }
    // The height holds until the first ShowRows, which sets it from the number of rows.
    preferred_ = QSize(width + 2 * frameWidth(), 1000);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (!filling_ && on_selected)
            on_selected(RowOf(item));
    });
    resize(1000, 1000);
}

int CQzBusPortSummary::RowOf(const QTreeWidgetItem* item) const
{
    return item ? item->data(0, kRowRole).toInt() : -1;
}

QTreeWidgetItem* CQzBusPortSummary::ItemOf(int row) const
{
    // The iterator accepts only a tree that is not const; the walk itself changes nothing.
    QTreeWidgetItemIterator it(const_cast<CQzBusPortSummary*>(this));
    for (; *it; ++it)
        if ((*it)->data(0, kRowRole).toInt() == row)
            return *it;
    // Row numbers start at 0, so a search for -1 ends here and ShowRows then sets no current item.
    return nullptr;
}

void CQzBusPortSummary::ShowRows(int selected_row)
{
    // clear() and setCurrentItem below both move the current row. While the flag is set, the move
    // is not reported through on_selected as if the user had made it.
    filling_ = true;
    clear();
    const int row_height = QFontMetrics(font()).height() + 2;
    int height = header()->sizeHint().height() + 2 * frameWidth();
    QTreeWidgetItem* device = nullptr;
    const auto& rows = model_.Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const CPortSumItemData& data = *rows[i];
        // The model is a flat list in which a device comes before its ports. A port goes under the
        // last device seen, or to the top level if there was none. Device, port, port, device,
        // port becomes two top rows with two children and one.
        auto* item = data.IsPort() && device ? new QTreeWidgetItem(device) : new QTreeWidgetItem(this);
        item->setText(0, Q(data.Title()));
        // The place in the flat list, which paint, RowOf and ItemOf use to get from an item back
        // to the model.
        item->setData(0, kRowRole, static_cast<int>(i));
        item->setSizeHint(0, QSize(-1, row_height));
        item->setIcon(0, DotIcon(data.IsPort() ? static_cast<const CPortSumPortItemData&>(data).Image() : 0));
        if (!data.IsPort())
            device = item;
        height += row_height;
    }
    // The height summed above counts every row, so all devices have to be open for it to be right.
    expandAll();
    if (QTreeWidgetItem* item = ItemOf(selected_row))
        setCurrentItem(item);
    preferred_.setHeight(height);
    filling_ = false;
}

// Only the dots are stored in the items and need setting; the other columns are painted from the
// model, so the update of the viewport at the end refreshes them.
void CQzBusPortSummary::ShowValues()
{
    const auto& rows = model_.Rows();
    QTreeWidgetItemIterator it(this);
    for (; *it; ++it) {
        const int row = RowOf(*it);
        if (row >= 0 && row < static_cast<int>(rows.size()) && rows[static_cast<size_t>(row)]->IsPort())
            (*it)->setIcon(
                0,
                DotIcon(static_cast<const CPortSumPortItemData&>(*rows[static_cast<size_t>(row)]).Image()));
    }
    viewport()->update();
}

// ---- port status ------------------------------------------------------------

CQzBusPortStatusDlg::CQzBusPortStatusDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("10003");
    setFont(BarFont());
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(2);
    auto value = [this](const char* id) {
        auto* l = new QLabel(this);
        l->setObjectName(id);
        l->setMinimumWidth(50);
        return l;
    };
    auto box = [this](const char* id) {
        auto* e = new QPlainTextEdit(this);
        e->setObjectName(id);
        e->setReadOnly(true);
        // The text arrives already broken into lines that fit the box; wrapping would break them a
        // second time.
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setFont(CourierNewFont());
        return e;
    };
    title_ = new QLabel("Port 0 in Device 0", this);
    title_->setObjectName("14045");
    grid->addWidget(title_, 0, 0, 1, 4);
    grid->addWidget(new QLabel("RxRdy threshold", this), 1, 0);
    grid->addWidget(rx_threshold_ = value("14034"), 1, 1);
    grid->addWidget(new QLabel("Buffer size", this), 2, 0);
    grid->addWidget(rx_size_ = value("14039"), 2, 1);
    grid->addWidget(new QLabel("Receive buffer:", this), 3, 0, 1, 2);
    grid->addWidget(rx_buffer_ = box("14086"), 4, 0, 1, 2);
    grid->addWidget(new QLabel("TxRdy threshold", this), 1, 2);
    grid->addWidget(tx_rdy_ = value("14035"), 1, 3);
    grid->addWidget(new QLabel("TxSend threshold", this), 2, 2);
    grid->addWidget(tx_send_ = value("14036"), 2, 3);
    grid->addWidget(new QLabel("Buffer size", this), 1, 4);
    grid->addWidget(tx_size_ = value("14041"), 1, 5);
    grid->addWidget(new QLabel("EOPs in buffer", this), 2, 4);
    grid->addWidget(tx_eops_ = value("14043"), 2, 5);
    auto* bytes_label = new QLabel("Bytes in buffer", this);
    auto* bytes = value("14042");
    bytes_label->hide();
    bytes->hide();
    grid->addWidget(bytes_label, 3, 4);
    grid->addWidget(bytes, 3, 5);
    grid->addWidget(new QLabel("Transmit buffer:", this), 3, 2, 1, 2);
    grid->addWidget(tx_buffer_ = box("14081"), 4, 2, 1, 4);
    grid->addWidget(new QLabel("** = end of packet (EOP)", this), 5, 0, 1, 6);
    grid->setRowStretch(4, 1);
    // The viewport, not the box itself, is the area the text is shown in, so its resizes are the
    // ones watched.
    rx_buffer_->viewport()->installEventFilter(this);
    // 358 by 119 dialog units of the 8-point font.
    const QFontMetrics fm(font());
    // A dialog unit is a quarter of the average character width and an eighth of the character
    // height. With characters of 6 by 13 this makes 358 * 6 / 4 = 537 by 119 * 13 / 8 = 193.
    resize(358 * fm.averageCharWidth() / 4, 119 * fm.height() / 8);
}

bool CQzBusPortStatusDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rx_buffer_->viewport() && event->type() == QEvent::Resize && on_boxes_resized)
        on_boxes_resized();
    // The event is passed on after the callback, so the box still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// An item is two digits and a space. At 7 pixels a character that is 21, so a viewport 200 wide
// holds 9. The result is at least 1, even for a box narrower than one item.
int CQzBusPortStatusDlg::ItemsPerLine() const
{
    const int item = QFontMetrics(rx_buffer_->font()).horizontalAdvance("00 ");
    return item > 0 ? std::max(1, rx_buffer_->viewport()->width() / item) : 1;
}

void CQzBusPortStatusDlg::Show(const CPortStatusTexts& t)
{
    title_->setText(Q(t.title));
    rx_threshold_->setText(Q(t.rx_threshold));
    rx_size_->setText(Q(t.rx_size));
    // The dump ends its lines with CR LF; the box takes LF.
    rx_buffer_->setPlainText(Q(t.rx_buffer).remove('\r'));
    tx_eops_->setText(Q(t.tx_eops));
    tx_rdy_->setText(Q(t.tx_rdy_threshold));
    tx_send_->setText(Q(t.tx_send_threshold));
    tx_size_->setText(Q(t.tx_size));
    tx_buffer_->setPlainText(Q(t.tx_buffer).remove('\r'));
}

// ---- the bar ------------------------------------------------------------------

CQzBusStatusCtrlBar::CQzBusStatusCtrlBar(CSettingsStore* settings, QWidget* parent)
    : QDockWidget(QString::fromUtf8(LoadString(IDS_BAR_DEVICE_STATUS)), parent), settings_(settings),
      status_(this)
{
    setObjectName("58892");
    // Loaded before the controls are made, so the radio ticked below matches the stored choice.
    status_.LoadSettings(settings_);
    inside_ = new QWidget(this);
    inside_->setAutoFillBackground(true);
    inside_->setBackgroundRole(QPalette::Button);
    inside_->installEventFilter(this);
    setWidget(inside_);
    const QFont font = BarFont();
    const QFontMetrics fm(font);
    const int h = fm.height() + 2;
    auto label = [&](const QString& text, Qt::Alignment align) {
        auto* l = new QLabel(text, inside_);
        l->setFont(font);
        l->setAlignment(align | Qt::AlignVCenter);
        // LayoutControls reads such sizes back from the widgets, so a label needs its size before
        // the first layout.
        l->resize(fm.horizontalAdvance(text) + 2, h);
        return l;
    };
    auto value_box = [&] {
        auto* l = label(" 0", Qt::AlignLeft);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->resize(fm.horizontalAdvance("000000000") + 4, h);
        return l;
    };
    // Created in the order the bar makes them.
    bus_label_ = label(LoadString(IDS_QZBUS_BUS_LABEL), Qt::AlignHCenter);
    combo_ = new QComboBox(inside_);
    combo_->setObjectName("1068");
    combo_->resize(100, combo_->sizeHint().height());
    signals_ = new CQzBusSignalList(inside_);
    logical_ = new QRadioButton(LoadString(IDS_QZBUS_SHOW_LOGICAL), inside_);
    logical_->setObjectName("14106");
    electrical_ = new QRadioButton(LoadString(IDS_QZBUS_SHOW_ELECTRICAL), inside_);
    electrical_->setObjectName("14122");
    for (QRadioButton* r : {logical_, electrical_})
        r->setFont(font);
    (status_.ShowLogical() ? logical_ : electrical_)->setChecked(true);
    summary_ = new CQzBusPortSummary(status_.Summary(), inside_);
    port_status_ = new CQzBusPortStatusDlg(inside_);
    // Kept now because placing the widget changes its size, and each later layout must start from
    // the original one.
    port_status_size_ = {port_status_->width(), port_status_->height()};
    mode_ = label(QString(), Qt::AlignLeft);
    mode_->resize(50, 20);
    options_ = new QPushButton(LoadString(IDS_QZBUS_OPTIONS_BUTTON), inside_);
    options_->setObjectName("14108");
    options_->setFont(font);
    options_->resize(fm.horizontalAdvance(options_->text()) + 4 + 12, 22);
    boxes_[0] = value_box();
    received_label_ = label(LoadString(IDS_QZBUS_RECEIVED_LABEL), Qt::AlignRight);
    sent_label_ = label(LoadString(IDS_QZBUS_SENT_LABEL), Qt::AlignRight);
    boxes_[1] = value_box();
    rx_rate_label_ = label(LoadString(IDS_QZBUS_RX_RATE_LABEL), Qt::AlignRight);
    boxes_[2] = value_box();
    // Both unit labels get the width of the longest unit name, so another unit fits without a new
    // layout.
    int unit_width = 0;
    for (int u = 1; u <= 3; ++u)
        unit_width = std::max(unit_width, fm.horizontalAdvance(Q(RateUnitName(u))));
    units_[0] = label(QString(), Qt::AlignLeft);
    tx_rate_label_ = label(LoadString(IDS_QZBUS_TX_RATE_LABEL), Qt::AlignRight);
    boxes_[3] = value_box();
    units_[1] = label(QString(), Qt::AlignLeft);
    for (QLabel* u : units_)
        u->resize(unit_width + 2, h);
    not_enabled_ = label(LoadString(IDS_QZBUS_NOT_ENABLED), Qt::AlignLeft);
    // LayoutControls does not place this label, so it gets a fixed position here.
    not_enabled_->setGeometry(20, 20, 300, 20);
    not_enabled_->hide();

    // activated comes from the user's choice only, so the setCurrentIndex in FillBusList is not
    // taken for a change of bus.
    connect(combo_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { status_.OnBusSelChange(index); });
    connect(logical_, &QRadioButton::clicked, this, [this] { status_.OnShowValuesChanged(true); });
    connect(electrical_, &QRadioButton::clicked, this, [this] { status_.OnShowValuesChanged(false); });
    connect(options_, &QPushButton::clicked, this, [this] {
        if (on_options)
            on_options();
    });
    summary_->on_selected = [this](int row) { status_.OnSummarySelection(row); };
    // The buffer boxes' lines hold as many items as their new size fits.
    port_status_->on_boxes_resized = [this] {
        // A resize that leaves the same number of items on a line, such as one in height alone,
        // needs no new text.
        if (port_status_->ItemsPerLine() != items_shown_)
            status_.UpdatePortStatus();
    };
    resize(800, kDeviceStatusBarHeight);
}

CQzBusStatusCtrlBar::~CQzBusStatusCtrlBar()
{
    // The store is used once more here, so it must outlive the bar unless SetSettings has replaced
    // it.
    status_.SaveSettings(settings_);
    if (settings_)
        settings_->Save();
}

// Switches to another store and reads the state from it; nothing is written to the former one. The
// radio is set by hand, and as setChecked does not emit clicked, status_ is not told of a change.
void CQzBusStatusCtrlBar::SetSettings(CSettingsStore* settings)
{
    settings_ = settings;
    status_.LoadSettings(settings_);
    (status_.ShowLogical() ? logical_ : electrical_)->setChecked(true);
}

void CQzBusStatusCtrlBar::Post(CPostedMessage message)
{
    if (message.number != kMsgDeviceStatusAdvanced)
        return;
    // exchange returns the former value: the first message sets the flag and posts an event, and
    // those that follow before it is handled add nothing. A hundred messages in a row lead to one
    // update.
    if (update_pending_.exchange(true))
        return;
    // postEvent may be called from any thread and takes ownership of the event, which is handled
    // later in the thread the bar lives in.
    QCoreApplication::postEvent(this, new QEvent(kStatusEvent));
}

void CQzBusStatusCtrlBar::customEvent(QEvent* event)
{
    if (event->type() != kStatusEvent) {
        QDockWidget::customEvent(event);
        return;
    }
    // Cleared before the update, not after it: a message that arrives while the update runs then
    // posts a new event and is not lost.
    update_pending_ = false;
    status_.OnStatusUpdate();
}

bool CQzBusStatusCtrlBar::eventFilter(QObject* watched, QEvent* event)
{
    // An inner widget without area is not laid out.
    if (watched == inside_ && event->type() == QEvent::Resize && inside_->width() > 0 &&
        inside_->height() > 0)
        LayoutControls();
    return QDockWidget::eventFilter(watched, event);
}

// The controls that give way to the "not enabled" label. A new control has to be added here, or it
// stays visible beside that label, and also to LayoutControls, or it is never placed.
std::vector<QWidget*> CQzBusStatusCtrlBar::DeviceControls() const
{
    return {combo_,         summary_,  port_status_, bus_label_, received_label_, sent_label_, rx_rate_label_,
            tx_rate_label_, boxes_[0], boxes_[1],    boxes_[2],  boxes_[3],       units_[0],   units_[1],
            signals_,       logical_,  electrical_,  mode_,      options_};
}

void CQzBusStatusCtrlBar::ShowDeviceControls(bool show)
{
    for (QWidget* w : DeviceControls())
        w->setVisible(show);
    not_enabled_->setVisible(!show);
}

void CQzBusStatusCtrlBar::FillBusList(const std::vector<std::string>& names, int selected)
{
    combo_->clear();
    for (const std::string& n : names)
        combo_->addItem(Q(n));
    combo_->setCurrentIndex(selected);
}

void CQzBusStatusCtrlBar::SetModeText(const std::string& text)
{
    mode_->setText(Q(text));
    // A label does not follow its text in size by itself. The new size takes effect at the next
    // layout, which is not started here.
    mode_->resize(mode_->fontMetrics().size(0, mode_->text()) + QSize(2, 2));
}

void CQzBusStatusCtrlBar::SignalRowsChanged()
{
    signals_->ShowRows(status_.CurrentSigListMgr());
}
void CQzBusStatusCtrlBar::SignalValuesChanged()
{
    signals_->ShowValues(status_.CurrentSigListMgr());
}
void CQzBusStatusCtrlBar::SummaryRowsChanged(int selected_row)
{
    summary_->ShowRows(selected_row);
}
void CQzBusStatusCtrlBar::SummaryValuesChanged()
{
    summary_->ShowValues();
}
void CQzBusStatusCtrlBar::ShowPortStatus(const CPortStatusTexts& texts)
{
    port_status_->Show(texts);
}

int CQzBusStatusCtrlBar::PortStatusItemsPerLine()
{
    // The number handed out is remembered, so the resize handler can tell whether the text on show
    // still fits.
    items_shown_ = port_status_->ItemsPerLine();
    return items_shown_;
}

void CQzBusStatusCtrlBar::SetCountTexts(const std::array<std::string, 4>& texts)
{
    // The order is received, sent, receive rate, transmit rate, as LayoutControls places the
    // boxes.
    for (size_t i = 0; i < texts.size(); ++i)
        boxes_[i]->setText(Q(texts[i]));
}

void CQzBusStatusCtrlBar::SetUnitText(const std::string& text)
{
    for (QLabel* u : units_)
        u->setText(Q(text));
}

void CQzBusStatusCtrlBar::ShowBar(bool show)
{
    // An owner that sets the callback decides how the bar is shown; otherwise the dock widget
    // shows or hides itself.
    if (show_bar)
        show_bar(show);
    else
        setVisible(show);
}

// Measures the controls, has LayoutStatusBar work out a rectangle for each, then places them.
// While status_ does not allow a layout, everything stays where it is.
void CQzBusStatusCtrlBar::LayoutControls()
{
    if (!status_.CanLayout())
        return;
    auto size = [](const QWidget* w) { return CBarSize{w->width(), w->height()}; };
    CStatusBarSizes s;
    // The same font and 2 extra pixels as in the constructor, so the height agrees with that of
    // the labels.
    s.h = QFontMetrics(BarFont()).height() + 2;
    s.bus_label = size(bus_label_);
    s.combo = size(combo_);
    s.options = size(options_);
    s.received_label = size(received_label_);
    s.sent_label = size(sent_label_);
    // One box stands for both of its kind: the first for the counts, the third for the rates. The
    // two unit labels are likewise the same size.
    s.count_box = size(boxes_[0]);
    s.rx_rate_label = size(rx_rate_label_);
    s.tx_rate_label = size(tx_rate_label_);
    s.rate_box = size(boxes_[2]);
    s.unit_label = size(units_[0]);
    s.mode_label = size(mode_);
    // The sizes worked out in the last ShowRows, not the present ones, which an earlier layout may
    // have cut down.
    s.signal_list = {signals_->PreferredSize().width(), signals_->PreferredSize().height()};
    s.summary = {summary_->PreferredSize().width(), summary_->PreferredSize().height()};
    s.port_status = port_status_size_;
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    s.signal_list_scroll_width = scroll;
    s.summary_scroll_width = scroll;
    const QRect inside = inside_->contentsRect();
    const CStatusBarLayout l = LayoutStatusBar(s, inside.x(), inside.y(), inside.width(), inside.height());
    auto place = [](QWidget* w, const CBarRect& r) {
        // A negative width or height becomes 0, which leaves the control without area.
        w->setGeometry(r.x, r.y, std::max(r.w, 0), std::max(r.h, 0));
    };
    place(bus_label_, l.bus_label);
    place(combo_, l.combo);
    place(options_, l.options);
    place(received_label_, l.received_label);
    place(sent_label_, l.sent_label);
    place(boxes_[0], l.received_count);
    place(boxes_[1], l.sent_count);
    place(rx_rate_label_, l.rx_rate_label);
    place(tx_rate_label_, l.tx_rate_label);
    place(boxes_[2], l.rx_rate_box);
    place(boxes_[3], l.tx_rate_box);
    place(units_[0], l.rx_unit);
    place(units_[1], l.tx_unit);
    place(mode_, l.mode_label);
    place(signals_, l.signal_list);
    place(logical_, l.logical_radio);
    place(electrical_, l.electrical_radio);
    place(summary_, l.summary);
    place(port_status_, l.port_status);
    inside_->update();
}
