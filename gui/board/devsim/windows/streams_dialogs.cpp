#include "gui/board/devsim/windows/streams_dialogs.h"

#include "gui/board/devsim/windows/save_template.h"
#include "gui/board/devsim/windows/widgets.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/streams.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int kDataRole = Qt::UserRole + 1;
// A device row of the Port I/O tree carries its device.
constexpr int kDeviceRole = Qt::UserRole + 2;

template <typename T>
T* DataOf(const QTreeWidgetItem* item)
{
    return item ? static_cast<T*>(item->data(0, kDataRole).value<void*>()) : nullptr;
}

QTreeWidget* StreamTree(QWidget* parent, int id)
{
    auto* tree = Named(new QTreeWidget(parent), id);
    tree->setColumnCount(2);
    tree->setHeaderLabels({LoadString(IDS_QZBUS_STREAM_NAME_COL), LoadString(IDS_QZBUS_STREAM_TYPE_COL)});
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return tree;
}

void AddStreamRow(QTreeWidget* tree, CDataStream* stream)
{
    auto* row = new QTreeWidgetItem(tree, QStringList{Q(stream->name), Q(stream->type_name)});
    row->setData(0, kDataRole, QVariant::fromValue<void*>(stream));
}

}  // namespace

// ---- Assign ZE Rav Port I/O ------------------------------------------------------

CAssignStreamsDlg::CAssignStreamsDlg(CQzBusPortConnections& port, const CDataStreamsMgr& streams,
                                     const std::string& project_dir, const std::string& title, QWidget* parent)
    : QDialog(parent), port_(port), streams_(streams), project_dir_(project_dir), choice_(InitAssignChoice(port))
{
    setObjectName("203");
    setWindowTitle("Assign ZE Rav Port I/O");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Named(new QLabel(Q(title), this), 1966));
    // The port plug-ins are shared libraries, as the foreign models are.
    const std::string filter = LoadString(IDS_FOREIGN_MODEL_FILTER);

    auto* transmit = new QGroupBox("Transmit", this);
    auto* t = new QGridLayout(transmit);
    tx_none_ = Named(new QRadioButton("No output", transmit), 14221);
    tx_dll_ = Named(new QRadioButton("Send data to DLL", transmit), 14222);
    tx_path_ = Named(new CBrowseFileEdit("", filter, ".so", true, transmit), 14223);
    t->addWidget(tx_none_, 0, 0);
    t->addWidget(tx_dll_, 1, 0);
    t->addWidget(tx_path_, 1, 1);
    layout->addWidget(transmit);

    auto* receive = new QGroupBox("Receive", this);
    auto* r = new QGridLayout(receive);
    rx_none_ = Named(new QRadioButton("No input", receive), 14217);
    rx_dll_ = Named(new QRadioButton("Get data from DLL", receive), 14215);
    rx_path_ = Named(new CBrowseFileEdit("", filter, ".so", true, receive), 14216);
    rx_streams_ = Named(new QRadioButton("Get data from streams", receive), 14214);
    r->addWidget(rx_none_, 0, 0);
    r->addWidget(rx_dll_, 1, 0);
    r->addWidget(rx_path_, 1, 1, 1, 2);
    r->addWidget(rx_streams_, 2, 0);
    all_label_ = new QLabel("List of all data streams:", receive);
    assigned_label_ = new QLabel("Assigned streams:", receive);
    all_ = StreamTree(receive, 14220);
    assigned_ = StreamTree(receive, 14219);
    assign_ = Named(new QPushButton("Assign --->", receive), 1967);
    remove_ = Named(new QPushButton("Remove", receive), 1972);
    for (QPushButton* b : {assign_, remove_}) b->setAutoDefault(false);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(assign_);
    arrows->addWidget(remove_);
    arrows->addStretch(1);
    r->addWidget(all_label_, 3, 0);
    r->addWidget(assigned_label_, 3, 2);
    r->addWidget(all_, 4, 0);
    r->addLayout(arrows, 4, 1);
    r->addWidget(assigned_, 4, 2);
    auto* order = Named(new QGroupBox("How to select packets from stream(s):", receive), 14218);
    order_group_ = order;
    auto* o = new QGridLayout(order);
    sequential_ = Named(new QRadioButton("Sequential, starting at packet", order), 1968);
    random_ = Named(new QRadioButton("Random", order), 1969);
    interleaved_ = Named(new QRadioButton("Interleaved, starting at packet", order), 14238);
    auto digits = [order](int id) {
        auto* e = Named(new QLineEdit(order), id);
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        return e;
    };
    sequential_start_ = digits(14006);
    interleaved_start_ = digits(14239);
    o->addWidget(sequential_, 0, 0);
    o->addWidget(sequential_start_, 0, 1);
    o->addWidget(random_, 1, 0);
    o->addWidget(interleaved_, 2, 0);
    o->addWidget(interleaved_start_, 2, 1);
    r->addWidget(order, 5, 0, 1, 3);
    layout->addWidget(receive, 1);
    layout->addWidget(MakeOkCancel(this));

    auto* tx_group = new QButtonGroup(this);
    tx_group->addButton(tx_none_);
    tx_group->addButton(tx_dll_);
    auto* rx_group = new QButtonGroup(this);
    for (QRadioButton* b : {rx_none_, rx_dll_, rx_streams_}) rx_group->addButton(b);
    auto* order_buttons = new QButtonGroup(this);
    for (QRadioButton* b : {sequential_, random_, interleaved_}) order_buttons->addButton(b);

    // Opening: the port's connections as they are.
    RxRadio(choice_.rx)->setChecked(true);
    (choice_.tx_to_dll ? tx_dll_ : tx_none_)->setChecked(true);
    rx_path_->SetText(choice_.rx_path);
    tx_path_->SetText(choice_.tx_path);
    OrderRadio(choice_.order)->setChecked(true);
    sequential_start_->setText(Q(choice_.sequential_start));
    interleaved_start_->setText(Q(choice_.interleaved_start));
    for (const auto& s : streams_.streams) AddStreamRow(all_, s.get());
    FillAssigned();

    for (QRadioButton* b : {rx_none_, rx_streams_, tx_none_, sequential_, random_, interleaved_})
        connect(b, &QRadioButton::clicked, this, [this] { Enable(); });
    connect(rx_dll_, &QRadioButton::clicked, this, [this] {
        Enable();
        rx_path_->setFocus();
    });
    connect(tx_dll_, &QRadioButton::clicked, this, [this] {
        Enable();
        tx_path_->setFocus();
    });
    connect(all_, &QTreeWidget::itemSelectionChanged, this, [this] { Enable(); });
    connect(assigned_, &QTreeWidget::itemSelectionChanged, this, [this] { Enable(); });
    connect(assign_, &QPushButton::clicked, this, [this] { OnAssign(); });
    connect(remove_, &QPushButton::clicked, this, [this] { OnRemove(); });
    Enable();
}

QRadioButton* CAssignStreamsDlg::RxRadio(int choice) const
{
    return choice == CAssignChoice::kFromDll ? rx_dll_ : choice == CAssignChoice::kFromStreams ? rx_streams_ : rx_none_;
}

QRadioButton* CAssignStreamsDlg::OrderRadio(int order) const
{
    return order == CQzBusPortStreams::kRandom ? random_ : order == CQzBusPortStreams::kInterleaved ? interleaved_
                                                                                                   : sequential_;
}

void CAssignStreamsDlg::FillAssigned()
{
    assigned_->clear();
    for (CDataStream* s : choice_.assigned) AddStreamRow(assigned_, s);
}

void CAssignStreamsDlg::OnAssign()
{
    for (QTreeWidgetItem* row : all_->selectedItems())
        if (CDataStream* s = DataOf<CDataStream>(row); s && choice_.Assign(s)) AddStreamRow(assigned_, s);
    Enable();
}

void CAssignStreamsDlg::OnRemove()
{
    for (QTreeWidgetItem* row : assigned_->selectedItems()) {
        choice_.Remove(DataOf<CDataStream>(row));
        delete row;
    }
    Enable();
}

void CAssignStreamsDlg::Enable()
{
    const bool streams = rx_streams_->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(all_), static_cast<QWidget*>(assigned_),
                       static_cast<QWidget*>(all_label_), static_cast<QWidget*>(assigned_label_)})
        w->setEnabled(streams);
    assign_->setEnabled(streams && !all_->selectedItems().isEmpty());
    const bool order = streams && !assigned_->selectedItems().isEmpty();
    for (QWidget* w : {static_cast<QWidget*>(remove_), static_cast<QWidget*>(order_group_),
                       static_cast<QWidget*>(sequential_), static_cast<QWidget*>(random_),
                       static_cast<QWidget*>(interleaved_)})
        w->setEnabled(order);
    sequential_start_->setEnabled(order && sequential_->isChecked());
    interleaved_start_->setEnabled(order && interleaved_->isChecked());
    rx_path_->setEnabled(rx_dll_->isChecked());
    tx_path_->setEnabled(tx_dll_->isChecked());
}

CAssignChoice CAssignStreamsDlg::Choice() const
{
    CAssignChoice c = choice_;
    c.rx = rx_dll_->isChecked() ? CAssignChoice::kFromDll
           : rx_streams_->isChecked() ? CAssignChoice::kFromStreams
                                      : CAssignChoice::kNoInput;
    c.tx_to_dll = tx_dll_->isChecked();
    c.rx_path = rx_path_->Text();
    c.tx_path = tx_path_->Text();
    c.order = random_->isChecked() ? CQzBusPortStreams::kRandom
              : interleaved_->isChecked() ? CQzBusPortStreams::kInterleaved
                                          : CQzBusPortStreams::kSequential;
    c.sequential_start = sequential_start_->text().toStdString();
    c.interleaved_start = interleaved_start_->text().toStdString();
    return c;
}

void CAssignStreamsDlg::accept()
{
    const CAssignChoice c = Choice();
    int field = 0;
    const std::string refusal = CheckAssignChoice(c, project_dir_, field);
    if (!refusal.empty()) {
        AskUser(refusal, Buttons::Ok, BoxIcon::Warning);
        if (QWidget* w = findChild<QWidget*>(QString::number(field))) w->setFocus();
        return;
    }
    ApplyAssignChoice(c, port_, project_dir_);
    QDialog::accept();
}

// ---- Port I/O --------------------------------------------------------------------

CStreamsMapDlg::CStreamsMapDlg(std::vector<std::unique_ptr<CQzBusConnections>>& sets, const CDataStreamsMgr& streams,
                               bool debugging, QWidget* parent)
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
    tree_->setColumnWidth(0, fm.horizontalAdvance(Q(FormatId(IDS_QZBUS_DEVICE_N, 0))) + 2 * tree_->indentation() + 16);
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
    for (auto& set : sets_) {
        const int at = InsertSorted(bus_list_, set->bus ? Q(set->bus->display_name) : QString(), set.get());
        if (selected >= at) ++selected;
        if (set->bus && set->bus == maps_.last_bus) selected = at;
    }
    if (selected < 0 && bus_list_->count() > 0) selected = 0;
    bus_list_->setCurrentIndex(selected);
    for (auto& entry : maps_.list) AddTemplateItem(entry.get());
    SelectTemplateName(template_name_);
    SelectBus(selected);

    connect(bus_list_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { SelectBus(index); });
    connect(templates_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { OnSelectTemplate(index); });
    connect(import_, &QPushButton::clicked, this, [this] { OnImportTemplate(); });
    connect(save_, &QPushButton::clicked, this, [this] { OnSaveTemplate(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDeleteTemplate(); });
    connect(assign_, &QPushButton::clicked, this, [this] { OnAssignPortIo(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { UpdateControls(); });
}

std::string CStreamsMapDlg::ProjectDir() const { return streams_.project_dir ? *streams_.project_dir : std::string(); }

void CStreamsMapDlg::SelectBus(int index)
{
    current_ = index >= 0 ? static_cast<CQzBusConnections*>(bus_list_->itemData(index).value<void*>()) : nullptr;
    if (current_) maps_.last_bus = current_->bus;
    FillTree();
    UpdateControls();
}

void CStreamsMapDlg::FillTree()
{
    tree_->clear();
    if (!current_) return;
    for (CQzBusDeviceConnections& d : current_->devices) {
        auto* device = new QTreeWidgetItem(tree_, QStringList{Q(FormatId(IDS_QZBUS_DEVICE_N, d.device ? d.device->device_number : 0))});
        device->setData(0, kDeviceRole, QVariant::fromValue<void*>(d.device));
        for (size_t i = 0; i < d.ports.size(); ++i) {
            auto* port = new QTreeWidgetItem(device, QStringList{Q(FormatId(IDS_QZBUS_PORT_N, static_cast<int>(i)))});
            port->setData(0, kDataRole, QVariant::fromValue<void*>(&d.ports[i]));
            UpdatePortItem(port);
        }
        device->setExpanded(true);
    }
}

void CStreamsMapDlg::UpdatePortItem(QTreeWidgetItem* item)
{
    const CQzBusPortConnections* port = DataOf<CQzBusPortConnections>(item);
    if (!port) return;
    const QString output = Q(PortOutputText(*port));
    item->setText(1, output);
    item->setText(2, Q(PortInputText(*port)));
    // The output column grows to its widest text and never narrows.
    const int width = tree_->fontMetrics().horizontalAdvance(output) + 16;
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

int CStreamsMapDlg::AddTemplateItem(CStreamMapInfo* entry) { return InsertSorted(templates_, Q(entry->name), entry); }

void CStreamsMapDlg::SelectTemplateName(const std::string& name)
{
    templates_->setCurrentIndex(name.empty() ? -1 : templates_->findText(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void CStreamsMapDlg::OnAssignPortIo()
{
    QTreeWidgetItem* item = tree_->currentItem();
    CQzBusPortConnections* port = DataOf<CQzBusPortConnections>(item);
    if (!port || !item->parent()) return;
    CQzBusPortConnections copy = *port;
    const int index = item->parent()->indexOfChild(item);
    const auto* device = static_cast<const CQzBusDevice*>(item->parent()->data(0, kDeviceRole).value<void*>());
    const std::string name = device && !device->template_name.empty() ? "(" + device->template_name + ")" : "";
    const std::string title =
        FormatId(IDS_QZBUS_PORT_TITLE, index, device ? device->device_number : 0, name.c_str());
    CAssignStreamsDlg dialog(copy, streams_, ProjectDir(), title, nullptr);
    if (dialog.exec() != QDialog::Accepted) return;
    *port = copy;
    UpdatePortItem(item);
    // The bus no longer matches a template.
    templates_->setCurrentIndex(-1);
    delete_->setEnabled(false);
}

void CStreamsMapDlg::OnSelectTemplate(int index)
{
    if (index < 0 || !current_) return;
    auto* entry = static_cast<CStreamMapInfo*>(templates_->itemData(index).value<void*>());
    template_name_ = entry->name;
    if (ApplyStreamMap(entry->path, entry->name, *current_, streams_, ProjectDir())) {
        for (int d = 0; d < tree_->topLevelItemCount(); ++d)
            for (int p = 0; p < tree_->topLevelItem(d)->childCount(); ++p) UpdatePortItem(tree_->topLevelItem(d)->child(p));
        delete_->setEnabled(!debugging_);
        return;
    }
    templates_->setCurrentIndex(-1);
    delete_->setEnabled(false);
}

void CStreamsMapDlg::OnImportTemplate()
{
    std::vector<std::string> paths;
    if (!ChooseTemplateFiles(LoadString(IDS_QZBUS_IMPORT_MAP_TITLE), LoadString(IDS_OK_BUTTON), paths)) return;
    KeepingSelection(templates_, [&] {
        for (const std::string& path : paths) {
            CStreamMapInfo* entry = maps_.LoadTemplateInfo(path);
            if (!entry) continue;
            AddTemplateItem(entry);
            maps_.RegisterTemplate(*entry);
        }
    });
}

void CStreamsMapDlg::OnSaveTemplate()
{
    if (!current_) return;
    std::vector<std::string> names;
    for (const auto& e : maps_.list) names.push_back(e->name);
    CSavedTemplate saved;
    if (!AskSaveTemplate(this, names, ProjectDir(), saved)) return;
    CStreamMapInfo* entry = nullptr;
    if (saved.overwrite)
        for (auto& e : maps_.list)
            if (e->name == saved.name) entry = e.get();
    std::unique_ptr<CStreamMapInfo> fresh;
    if (!entry) {
        fresh = std::make_unique<CStreamMapInfo>(CStreamMapInfo{saved.name, saved.path});
        entry = fresh.get();
    }
    entry->path = saved.path;
    if (!SaveStreamMap(entry->path, entry->name, *current_)) return;
    if (fresh) {
        maps_.RegisterTemplate(*entry);
        if (templates_->findText(Q(entry->name), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) AddTemplateItem(entry);
        maps_.list.push_back(std::move(fresh));
    }
    SelectTemplateName(saved.name);
    template_name_ = saved.name;
    delete_->setEnabled(!debugging_);
}

void CStreamsMapDlg::OnDeleteTemplate()
{
    const int index = templates_->currentIndex();
    if (index < 0) return;
    auto* entry = static_cast<CStreamMapInfo*>(templates_->itemData(index).value<void*>());
    maps_.UnregisterTemplate(entry->name);
    templates_->removeItem(index);
    templates_->setCurrentIndex(-1);
    delete_->setEnabled(false);
    maps_.Remove(entry);
}
