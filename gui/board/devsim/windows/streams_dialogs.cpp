/*
 * Shows the port connections of one chosen bus as a tree of devices and ports, and lets the user
 * change them port by port or all at once from a stored template. SelectBus picks the connection
 * set, FillTree hangs pointers to its ports on the rows, and the handlers write through those
 * pointers straight into the caller's sets. The template list mirrors the shared CStreamMaps and
 * is selected only while the bus is taken to match a template, so a manual assignment or a failed
 * template clears it. Button states follow the selection and the debugging flag.
 */
#include "gui/board/devsim/windows/streams_dialogs.h"

#include "gui/board/devsim/windows/save_template.h"
#include "gui/board/devsim/windows/widgets.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/streams.h"
#include "gui/streams/windows/assign_streams_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kDataRole = Qt::UserRole + 1;
// A device row of the Port I/O tree carries its device.
constexpr int kDeviceRole = Qt::UserRole + 2;

// The cast is unchecked, so T must be the type that was stored. A device row carries only
// kDeviceRole, so it yields null here just as a missing item does; callers use that to tell port
// rows apart.
template <typename T>
T* DataOf(const QTreeWidgetItem* item)
{
    return item ? static_cast<T*>(item->data(0, kDataRole).value<void*>()) : nullptr;
}

}  // namespace

// ---- Port I/O --------------------------------------------------------------------

CStreamsMapDlg::CStreamsMapDlg(std::vector<std::unique_ptr<CQzBusConnections>>& sets,
                               const CDataStreamsMgr& streams, bool debugging, QWidget* parent)
    : QDialog(parent), sets_(sets), streams_(streams), debugging_(debugging), maps_(CStreamMaps::Instance())
{
    setObjectName("202");
    setWindowTitle("ZE Rav Port I/O");
    maps_.Scan(ProgramTemplateFolder());

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Select an ZE rav:", this), 0, 0);
    bus_list_ = Named(new QComboBox(this), 14004);
    grid->addWidget(bus_list_, 0, 1);
    grid->addWidget(new QLabel("Select a template or assign streams manually:", this), 1, 0);
    templates_ = Named(new QComboBox(this), 14195);
    grid->addWidget(templates_, 1, 1);
    auto* buttons = new QHBoxLayout;
    import_ = Named(new QPushButton("Import Template...", this), 14193);
    save_ = Named(new QPushButton("Save Template...", this), 14194);
    delete_ = Named(new QPushButton("Delete Template", this), 14224);
    // Without this, QDialog would let Enter press one of these buttons when it has the focus.
    for (QPushButton* b : {import_, save_, delete_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 1, 2);
    layout->addLayout(grid);
    tree_ = Named(new QTreeWidget(this), 1065);
    tree_->setColumnCount(3);
    tree_->setHeaderLabels({"", "Output", "Input"});
    tree_->setMinimumSize(640, 300);
    tree_->header()->setStretchLastSection(true);
    const QFontMetrics fm(tree_->font());
    tree_->setColumnWidth(0, fm.horizontalAdvance(Q(FormatId(IDS_QZBUS_DEVICE_N, 0))) +
                                 2 * tree_->indentation() + 16);
    // Starting width for the header word; UpdatePortItem widens the column from here.
    output_width_ = fm.horizontalAdvance("Output") + 8 + 16;
    tree_->setColumnWidth(1, output_width_);
    layout->addWidget(tree_, 1);
    auto* bottom = new QHBoxLayout;
    assign_ = Named(new QPushButton("Assign Port I/O...", this), 1964);
    assign_->setAutoDefault(false);
    bottom->addWidget(assign_);
    bottom->addStretch(1);
    bottom->addWidget(MakeOkCancel(this));
    layout->addLayout(bottom);

    int selected = -1;
    // Sorted insertion can push the remembered row down, so the index is corrected after each
    // insert: with the last bus at 1, a new name landing at 0 makes it 2. The null test keeps a
    // set without a bus from matching an unset last_bus.
    for (auto& set : sets_) {
        const int at = InsertSorted(bus_list_, set->bus ? Q(set->bus->display_name) : QString(), set.get());
        if (selected >= at)
            ++selected;
        if (set->bus && set->bus == maps_.last_bus)
            selected = at;
    }
    if (selected < 0 && bus_list_->count() > 0)
        selected = 0;
    bus_list_->setCurrentIndex(selected);
    for (auto& entry : maps_.list)
        AddTemplateItem(entry.get());
    // Only the name is shown; nothing is applied to the bus. It has to precede SelectBus, whose
    // UpdateControls enables Delete according to the template selected by then.
    SelectTemplateName(template_name_);
    SelectBus(selected);

    // The activated signal comes from user choices only, so setCurrentIndex calls in this code
    // never load a bus or apply a template.
    connect(bus_list_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { SelectBus(index); });
    connect(templates_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { OnSelectTemplate(index); });
    connect(import_, &QPushButton::clicked, this, [this] { OnImportTemplate(); });
    connect(save_, &QPushButton::clicked, this, [this] { OnSaveTemplate(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDeleteTemplate(); });
    connect(assign_, &QPushButton::clicked, this, [this] { OnAssignPortIo(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { UpdateControls(); });
}

std::string CStreamsMapDlg::ProjectDir() const
{
    return streams_.project_dir ? *streams_.project_dir : std::string();
}

void CStreamsMapDlg::SelectBus(int index)
{
    current_ =
        index >= 0 ? static_cast<CQzBusConnections*>(bus_list_->itemData(index).value<void*>()) : nullptr;
    // Kept in the shared maps so that the next dialog opens on the same bus; with no set chosen
    // the old value stays.
    if (current_)
        maps_.last_bus = current_->bus;
    FillTree();
    UpdateControls();
}

// The rows hold raw pointers into the port vectors of the current set, so those vectors must not
// be resized while the tree shows them.
void CStreamsMapDlg::FillTree()
{
    tree_->clear();
    if (!current_)
        return;
    for (CQzBusDeviceConnections& d : current_->devices) {
        auto* device = new QTreeWidgetItem(
            tree_, QStringList{Q(FormatId(IDS_QZBUS_DEVICE_N, d.device ? d.device->device_number : 0))});
        // The device may be null; its row is then captioned with number 0, and OnAssignPortIo
        // allows for it.
        device->setData(0, kDeviceRole, QVariant::fromValue<void*>(d.device));
        for (size_t i = 0; i < d.ports.size(); ++i) {
            auto* port =
                new QTreeWidgetItem(device, QStringList{Q(FormatId(IDS_QZBUS_PORT_N, static_cast<int>(i)))});
            port->setData(0, kDataRole, QVariant::fromValue<void*>(&d.ports[i]));
            UpdatePortItem(port);
        }
        device->setExpanded(true);
    }
}

void CStreamsMapDlg::UpdatePortItem(QTreeWidgetItem* item)
{
    const CQzBusPortConnections* port = DataOf<CQzBusPortConnections>(item);
    if (!port)
        return;
    const QString output = Q(PortOutputText(*port));
    item->setText(1, output);
    item->setText(2, Q(PortInputText(*port)));
    // The output column grows to its widest text and never narrows.
    const int width = tree_->fontMetrics().horizontalAdvance(output) + 16;
    // A text 100 pixels wide asks for 116 and is applied only if that exceeds the width so far.
    // FillTree doesn't reset the width, so it carries over from bus to bus.
    if (width > output_width_) {
        output_width_ = width;
        tree_->setColumnWidth(1, width);
    }
}

void CStreamsMapDlg::UpdateControls()
{
    assign_->setEnabled(DataOf<CQzBusPortConnections>(tree_->currentItem()) && !debugging_);
    templates_->setEnabled(!debugging_);
    delete_->setEnabled(!debugging_ && templates_->currentIndex() >= 0);
}

int CStreamsMapDlg::AddTemplateItem(CStreamMapInfo* entry)
{
    // The item keeps the bare entry pointer, which is cast back on selection and deletion, so the
    // entry must outlive its item.
    return InsertSorted(templates_, Q(entry->name), entry);
}

void CStreamsMapDlg::SelectTemplateName(const std::string& name)
{
    // An empty name, or one that findText doesn't find, gives -1 and leaves no template selected.
    templates_->setCurrentIndex(
        name.empty() ? -1 : templates_->findText(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void CStreamsMapDlg::OnAssignPortIo()
{
    QTreeWidgetItem* item = tree_->currentItem();
    CQzBusPortConnections* port = DataOf<CQzBusPortConnections>(item);
    if (!port || !item->parent())
        return;
    // The dialog edits a copy, so leaving it without accepting keeps the port as it was.
    CQzBusPortConnections copy = *port;
    // FillTree adds the ports in vector order, so the child index is the port number shown in the
    // title.
    const int index = item->parent()->indexOfChild(item);
    const auto* device =
        static_cast<const CQzBusDevice*>(item->parent()->data(0, kDeviceRole).value<void*>());
    const std::string name =
        device && !device->template_name.empty() ? "(" + device->template_name + ")" : "";
    const std::string title =
        FormatId(IDS_QZBUS_PORT_TITLE, index, device ? device->device_number : 0, name.c_str());
    CAssignStreamsDlg dialog(copy, title, streams_, ProjectDir(), nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return;
    *port = copy;
    UpdatePortItem(item);
    // The bus no longer matches a template.
    templates_->setCurrentIndex(-1);
    // No handler listens for index changes made by code, so Delete has to be switched off by hand.
    delete_->setEnabled(false);
}

void CStreamsMapDlg::OnSelectTemplate(int index)
{
    if (index < 0 || !current_)
        return;
    auto* entry = static_cast<CStreamMapInfo*>(templates_->itemData(index).value<void*>());
    template_name_ = entry->name;
    if (ApplyStreamMap(entry->path, entry->name, *current_, streams_, ProjectDir())) {
        // The rows are refreshed in place rather than rebuilt, which keeps the current row and the
        // expansion. This relies on the port objects still being where the rows point.
        for (int d = 0; d < tree_->topLevelItemCount(); ++d)
            for (int p = 0; p < tree_->topLevelItem(d)->childCount(); ++p)
                UpdatePortItem(tree_->topLevelItem(d)->child(p));
        delete_->setEnabled(!debugging_);
        return;
    }
    templates_->setCurrentIndex(-1);
    delete_->setEnabled(false);
}

void CStreamsMapDlg::OnImportTemplate()
{
    std::vector<std::string> paths;
    if (!ChooseTemplateFiles(LoadString(IDS_QZBUS_IMPORT_MAP_TITLE), LoadString(IDS_OK_BUTTON), paths))
        return;
    // Qt makes the first item added to an empty combo box current, which would show a template as
    // chosen although none was applied.
    KeepingSelection(templates_, [&] {
        for (const std::string& path : paths) {
            CStreamMapInfo* entry = maps_.LoadTemplateInfo(path);
            // A file that yields no entry is skipped and the remaining ones are still imported.
            if (!entry)
                continue;
            AddTemplateItem(entry);
            maps_.RegisterTemplate(*entry);
        }
    });
}

void CStreamsMapDlg::OnSaveTemplate()
{
    if (!current_)
        return;
    std::vector<std::string> names;
    for (const auto& e : maps_.list)
        names.push_back(e->name);
    CSavedTemplate saved;
    if (!AskSaveTemplate(this, names, ProjectDir(), saved))
        return;
    CStreamMapInfo* entry = nullptr;
    // An overwrite reuses the listed entry, so the pointer held by its combo item stays good. If
    // no entry has that name, a new one is made below.
    if (saved.overwrite)
        for (auto& e : maps_.list)
            if (e->name == saved.name)
                entry = e.get();
    std::unique_ptr<CStreamMapInfo> fresh;
    if (!entry) {
        fresh = std::make_unique<CStreamMapInfo>(CStreamMapInfo{saved.name, saved.path});
        entry = fresh.get();
    }
    entry->path = saved.path;
    // A new entry is registered and listed only once its file is written; on failure it is simply
    // destroyed with the local pointer.
    if (!SaveStreamMap(entry->path, entry->name, *current_))
        return;
    if (fresh) {
        maps_.RegisterTemplate(*entry);
        if (templates_->findText(Q(entry->name), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            AddTemplateItem(entry);
        // Moving the unique_ptr hands over ownership without moving the entry, so the pointer
        // already stored in the combo item remains valid.
        maps_.list.push_back(std::move(fresh));
    }
    SelectTemplateName(saved.name);
    template_name_ = saved.name;
    delete_->setEnabled(!debugging_);
}

void CStreamsMapDlg::OnDeleteTemplate()
{
    const int index = templates_->currentIndex();
    if (index < 0)
        return;
    auto* entry = static_cast<CStreamMapInfo*>(templates_->itemData(index).value<void*>());
    maps_.UnregisterTemplate(entry->name);
    templates_->removeItem(index);
    // Removing the current item lets Qt select a neighbour, which was never applied to the bus, so
    // the selection is cleared.
    templates_->setCurrentIndex(-1);
    delete_->setEnabled(false);
    // Comes last because the name and the combo item still depend on the entry until here. The
    // ports keep the streams they have.
    maps_.Remove(entry);
}
