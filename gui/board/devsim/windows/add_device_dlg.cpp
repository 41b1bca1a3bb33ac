/*
 * Lets the user fill in a new device's parameters by hand or from a template. The dialog works on
 * the program run's shared template state: choosing a template loads its parameters there and then
 * into the fields, while typing drops the selection, as the fields no longer stand for that
 * template. Saving and OK read the fields back through the same check before they touch the shared
 * state, from which the caller takes the result.
 */
#include "gui/board/devsim/windows/add_device_dlg.h"

#include "gui/board/devsim/windows/device_dialogs.h"
#include "gui/board/devsim/windows/save_template.h"
#include "gui/board/devsim/windows/widgets.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CAddQzBusDeviceDlg::CAddQzBusDeviceDlg(const std::string& project_dir, QWidget* parent)
    : QDialog(parent), project_dir_(project_dir), templates_state_(CDeviceTemplates::Instance())
{
    setObjectName("204");
    setWindowTitle("Add ZE Rav Device");
    // Before anything is shown, the first time in the run.
    templates_state_.BuildList(ProgramTemplateFolder());

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select a template or enter values into individual fields:", this));
    auto* row = new QHBoxLayout;
    templates_ = new QComboBox(this);
    templates_->setObjectName("14000");
    row->addWidget(templates_, 1);
    import_ = new QPushButton("Import Template...", this);
    import_->setObjectName("14150");
    save_ = new QPushButton("Save Template...", this);
    save_->setObjectName("14001");
    delete_ = new QPushButton("Delete Template", this);
    delete_->setObjectName("14226");
    // Without this, Qt would make these buttons auto-default in a dialog, and Enter in a field
    // could press one of them instead of OK.
    for (QPushButton* b : {import_, save_, delete_}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    layout->addLayout(row);
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel("Device description:", this), 0, 0);
    description_ = new QLineEdit(this);
    description_->setObjectName("14005");
    fields->addWidget(description_, 0, 1);
    fields->addWidget(new QLabel("Number of ports:", this), 1, 0);
    num_ports_ = new CNumberEdit(this);
    num_ports_->SetRange(1, kMaxDevicePorts, true);
    num_ports_->setObjectName("14013");
    fields->addWidget(num_ports_, 1, 1);
    layout->addLayout(fields);
    ports_ = new CQzBusPortParamsDlg(templates_state_.current_params.port_params,
                                     LoadString(IDS_QZBUS_DEFAULT_PORT_CHARS), this);
    layout->addWidget(ports_);
    layout->addWidget(MakeOkCancel(this));

    // Fields and list are filled from the shared state before the signals are connected, so the
    // dialog opens with the last parameters and template name without counting this as an edit.
    ShowFields(templates_state_.current_params);
    for (auto& e : templates_state_.list)
        AddItem(e.get());
    SelectName(templates_state_.current_name);

    connect(templates_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int i) { OnSelectTemplate(i); });
    connect(import_, &QPushButton::clicked, this, [this] { OnImportTemplate(); });
    connect(save_, &QPushButton::clicked, this, [this] { OnSaveTemplate(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDeleteTemplate(); });
    connect(description_, &QLineEdit::textEdited, this, [this] { OnUserEdit(); });
    connect(num_ports_, &QLineEdit::textEdited, this, [this] { OnUserEdit(); });
    ports_->on_user_edit = [this] { OnUserEdit(); };
}

int CAddQzBusDeviceDlg::AddItem(CDeviceTemplateInfo* entry)
{
    // The row carries the entry's address, which the select and delete handlers read back. The row
    // must therefore go no later than the entry itself.
    return InsertSorted(templates_, Q(entry->name), entry);
}

void CAddQzBusDeviceDlg::SelectName(const std::string& name)
{
    // The match is exact in case, so "Abc" does not select "abc". An empty name, or one not in the
    // list, clears the selection and disables Delete.
    const int index =
        name.empty() ? -1 : templates_->findText(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
    templates_->setCurrentIndex(index);
    delete_->setEnabled(index >= 0);
}

void CAddQzBusDeviceDlg::ShowFields(const CQzBusDeviceParams& params)
{
    // The setters below can report changes, and OnUserEdit ignores them while filling_ is set.
    // Otherwise showing a template would at once deselect it.
    filling_ = true;
    description_->setText(Q(params.description));
    num_ports_->SetValue(static_cast<unsigned>(std::max(params.num_ports, 0)));
    ports_->SetParams(params.port_params);
    filling_ = false;
}

void CAddQzBusDeviceDlg::OnUserEdit()
{
    if (filling_)
        return;
    templates_state_.OnEdit();
    // Setting the index from code does not emit activated, so OnSelectTemplate is not called from
    // here.
    templates_->setCurrentIndex(-1);
    delete_->setEnabled(false);
}

void CAddQzBusDeviceDlg::OnSelectTemplate(int index)
{
    if (index < 0)
        return;
    auto* entry = static_cast<CDeviceTemplateInfo*>(templates_->itemData(index).value<void*>());
    // If the template cannot be selected, the list goes back to no selection with Delete disabled,
    // and the fields keep what they showed.
    if (entry && templates_state_.Select(entry)) {
        ShowFields(templates_state_.current_params);
        delete_->setEnabled(true);
        return;
    }
    templates_->setCurrentIndex(-1);
    delete_->setEnabled(false);
}

void CAddQzBusDeviceDlg::OnImportTemplate()
{
    std::vector<std::string> paths;
    if (!ChooseTemplateFiles(LoadString(IDS_QZBUS_IMPORT_DEVICE_TITLE), "", paths))
        return;
    // Imported templates are not selected: the chosen one stays chosen.
    KeepingSelection(templates_, [&] {
        for (const std::string& path : paths) {
            // A file that gives no entry is skipped and the remaining ones are still imported.
            // Those that succeed also get a registry link, through which a later run can find
            // them.
            CDeviceTemplateInfo* entry = templates_state_.ImportTemplateFile(path);
            if (!entry)
                continue;
            AddItem(entry);
            templates_state_.WriteFileLink(*entry);
        }
    });
}

bool CAddQzBusDeviceDlg::ReadFields(CQzBusDeviceParams& params)
{
    // Values are gathered in locals and copied to params at the end, so a field that fails its
    // check leaves the caller's parameters unchanged.
    unsigned ports = 0;
    if (!num_ports_->Exchange(ports))
        return false;
    CQzBusPortParams port;
    if (!ports_->GetParams(port))
        return false;
    params.description = description_->text().toStdString();
    params.num_ports = static_cast<int>(ports);
    params.port_params = port;
    return true;
}

void CAddQzBusDeviceDlg::OnSaveTemplate()
{
    std::vector<std::string> names;
    for (const auto& e : templates_state_.list)
        names.push_back(e->name);
    CSavedTemplate saved;
    if (!AskSaveTemplate(this, names, project_dir_, saved))
        return;
    // The fields are checked after the user has chosen a name and path. A value that fails here
    // ends the save with nothing stored and the dialog still open.
    CQzBusDeviceParams params;
    if (!ReadFields(params))
        return;
    // Save receives a name and a path but no parameters, so the shared state has to hold the field
    // values before it is called.
    templates_state_.current_params = params;
    bool added = false;
    CDeviceTemplateInfo* entry = templates_state_.Save(saved.name, saved.path, saved.overwrite, added);
    if (!entry)
        return;
    // A row with this exact name may already stand in the list, and then no second one is
    // inserted.
    if (added && templates_->findText(Q(saved.name), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        AddItem(entry);
    SelectName(saved.name);
}

void CAddQzBusDeviceDlg::OnDeleteTemplate()
{
    const int index = templates_->currentIndex();
    if (index < 0)
        return;
    // The entry is fetched before removeItem, because the row's data goes with the row. It is
    // deleted last, when no row points to it any more.
    auto* entry = static_cast<CDeviceTemplateInfo*>(templates_->itemData(index).value<void*>());
    templates_->removeItem(index);
    templates_->setCurrentIndex(-1);
    delete_->setEnabled(false);
    if (entry)
        templates_state_.Delete(entry);
}

void CAddQzBusDeviceDlg::accept()
{
    CQzBusDeviceParams params;
    if (!ReadFields(params))
        return;
    // Stored before the dialog closes, since the caller reads the shared parameters as soon as
    // exec returns. A failed check returns earlier and keeps the dialog open.
    templates_state_.current_params = params;
    QDialog::accept();
}
