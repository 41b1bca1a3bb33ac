/*
 * Carries two pages of the simulation options between their controls and the sheet's copies of the
 * options. The foreign model page works as a form: it is filled from the copies, checked when it
 * is left or applied, and written back in OnApply. The bus simulator page has no apply step, since
 * its handlers write each click and each finished address straight into the copies. Both take the
 * debugging state at their first activation and keep their controls disabled during a debug
 * session.
 */
#include "gui/board/windows/foreign_model_page.h"

#include "gui/board/config/field_rules.h"
#include "gui/board/windows/config_widgets.h"
#include "gui/board/windows/sim_options_sheet.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/file_list_box_editor.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

CForeignModelPage::CForeignModelPage(CSimOptionsSheet& sheet) : CPropertyPage("Foreign Model"), sheet_(sheet)
{
    setObjectName("161");
    auto* layout = new QVBoxLayout(this);
    none = MakeRadio(this, 1262, "Local transactor with no foreign model");
    local = MakeRadio(this, 1280, "Local transactor with local foreign model(s)");
    libraries_label_ =
        MakeLabel(this, 1287, "Specify the dynamic-link librarys (DLL) that contain your foreign models:");
    libraries = Named(new CFileListBoxEditor("", LoadString(IDS_FOREIGN_MODEL_TITLE),
                                             LoadString(IDS_FOREIGN_MODEL_FILTER), ".so", this),
                      1286);
    remote = MakeRadio(this, 1281, "Local transactor with remote foreign model");
    remote_library_label_ = MakeLabel(
        this, 1285,
        "Specify the dynamic-link library (DLL) that contains the local interface to your remote foreign "
        "model:");
    remote_library = Named(new CBrowseFileEdit(LoadString(IDS_FOREIGN_MODEL_TITLE),
                                               LoadString(IDS_FOREIGN_MODEL_FILTER), ".so", true, this),
                           1282);
    remote_library->Edit()->setMaxLength(static_cast<int>(kMaxPathLength));
    remote_node_label_ = MakeLabel(this, 1284, "Specify the name of the node where the foreign model runs:");
    remote_node = MakeEdit(this, 1283);
    remote_simulation = MakeRadio(this, 1263, "Remote executable (transactor and foreign model)");
    simulation_node_label_ = MakeLabel(this, 1291, "Specify the name of the node where the executable runs:");
    simulation_node = MakeEdit(this, 2193);
    for (QWidget* w : std::initializer_list<QWidget*>{
             none, local, libraries_label_, libraries, remote, remote_library_label_, remote_library,
             remote_node_label_, remote_node, remote_simulation, simulation_node_label_, simulation_node})
        layout->addWidget(w);
    layout->addStretch(1);
    // Passing true is right here because a radio disabled for debugging cannot be clicked.
    // Checking a radio from code does not emit clicked, so the first enabling is left to
    // OnSetActive.
    for (QRadioButton* r : {none, local, remote, remote_simulation})
        connect(r, &QRadioButton::clicked, this, [this] { UpdateEnabling(true); });
    LoadOptions();
}

void CForeignModelPage::LoadOptions()
{
    const CForeignModelOptions& o = sheet_.Copies().foreign_models;
    // Modes 0 to 2 are positions in the radio list, and a stored value outside them falls to
    // position 3: 1 checks local, while -1 and 7 both check remote_simulation.
    const int mode = o.mode >= 0 && o.mode <= 2 ? o.mode : 3;
    CheckRadio({none, local, remote, remote_simulation}, mode);
    remote_library->SetText(o.remote_ext_dll.GetAbsolutePath());
    remote_node->setText(QString::fromStdString(o.remote_ext_node));
    simulation_node->setText(QString::fromStdString(o.remote_sim_node));
}

void CForeignModelPage::OnSetActive()
{
    // The library rows are added at the first activation alone; a return to the page would
    // otherwise call AddEntry again for files already listed.
    if (!created_) {
        created_ = true;
        for (const CFdskFile& f : sheet_.Copies().foreign_models.local_dlls)
            libraries->AddEntry(QString::fromStdString(f.GetAbsolutePath()));
        allowed_ = !sheet_.Context().debugging;
        UpdateEnabling(allowed_);
    }
    sheet_.PageActivated(this);
}

// A group of fields needs both allowed and its own radio checked, so the radios must be set before
// this runs.
void CForeignModelPage::UpdateEnabling(bool allowed)
{
    EnableAll({none, local, remote, remote_simulation}, allowed);
    EnableAll({libraries, libraries_label_}, allowed && local->isChecked());
    // The remote fields need no particular system here: the local
    // interface library is loaded like any foreign model.
    EnableAll({remote_library, remote_library_label_, remote_node, remote_node_label_},
              allowed && remote->isChecked());
    EnableAll({simulation_node, simulation_node_label_}, allowed && remote_simulation->isChecked());
    // Hidden but still in the radio list, so position 3 keeps its meaning in LoadOptions and
    // Choice.
    for (QWidget* w :
         std::initializer_list<QWidget*>{remote_simulation, simulation_node, simulation_node_label_})
        w->hide();
}

ForeignModelChoice CForeignModelPage::Choice() const
{
    ForeignModelChoice c;
    // CheckedRadio gives -1 when no button is checked, and max turns that into 0, the choice
    // without a foreign model.
    c.mode = std::max(0, CheckedRadio({none, local, remote, remote_simulation}));
    c.libraries = [this] {
        std::vector<std::string> rows;
        for (const QString& t : libraries->Texts())
            rows.push_back(t.toStdString());
        return rows;
    }();
    c.remote_library = remote_library->Text().substr(0, kMaxPathLength);
    c.remote_node = remote_node->text().toStdString();
    c.simulation_node = simulation_node->text().toStdString();
    return c;
}

// Shared by leaving and applying; false comes only after the user has been told the reason.
bool CForeignModelPage::TakeFields()
{
    // Nothing can change while debugging, so nothing is refused then.
    if (!created_ || !allowed_)
        return true;
    // Zero means accepted; any other result is itself the string id of the message to show.
    const int refusal = CheckForeignModelChoice(Choice());
    if (!refusal)
        return true;
    AskUser(LoadString(refusal), Buttons::Ok, BoxIcon::Warning);
    (refusal == IDS_REMOTE_NODE_MISSING ? static_cast<QWidget*>(remote_node) : remote_library)->setFocus();
    return false;
}

bool CForeignModelPage::OnKillActive()
{
    return TakeFields();
}

bool CForeignModelPage::OnApply()
{
    // Until the first activation the library list is still empty, so applying then would hand over
    // an empty list in place of the stored libraries.
    if (!created_)
        return true;
    // Applying makes its own check and does not lean on an earlier OnKillActive.
    if (!TakeFields())
        return false;
    ApplyForeignModelChoice(Choice(), sheet_.Copies().foreign_models, sheet_.Project().GetDirectory());
    return true;
}

CPCITransactorConfigPage::CPCITransactorConfigPage(CSimOptionsSheet& sheet)
    : CPropertyPage("Bus Simulators"), sheet_(sheet)
{
    setObjectName("206");
    auto* layout = new QVBoxLayout(this);
    auto* devices = new QGroupBox("ZE Rav Device Simulator", this);
    auto* dl = new QVBoxLayout(devices);
    device_sim = MakeCheck(devices, 14103, "Enable ZE rav device simulation");
    dl->addWidget(device_sim);
    layout->addWidget(devices);
    auto* pcit = new QGroupBox("PCI Transactor", this);
    auto* pl = new QHBoxLayout(pcit);
    // Builds one device's box and hands the new controls back through the reference parameters, so
    // the same code sets the members of both devices. The zero texts stand until OnSetActive
    // writes the stored values.
    auto device = [&](const char* title, int box_id, int start_id, int size_id, QCheckBox*& box,
                      QLineEdit*& start, QLineEdit*& size) {
        auto* group = new QGroupBox(title, pcit);
        auto* g = new QGridLayout(group);
        box = MakeCheck(group, box_id, "Enable");
        start = MakeEdit(group, start_id);
        size = MakeEdit(group, size_id);
        g->addWidget(box, 0, 0, 1, 2);
        g->addWidget(new QLabel("Start Address", group), 1, 0);
        g->addWidget(start, 1, 1);
        g->addWidget(new QLabel("Size", group), 2, 0);
        g->addWidget(size, 2, 1);
        pl->addWidget(group);
        for (QLineEdit* e : {start, size})
            e->setText("0x00000000");
    };
    device("Device 1", 2041, 2042, 2043, device1, start1, size1);
    device("Device 2", 2044, 2045, 2046, device2, start2, size2);
    layout->addWidget(pcit);
    layout->addStretch(1);

    using T = CPciTransactorConfigInfo;
    // The copy is changed first, then the enabling is worked out again, as the checks of both
    // boxes go into it.
    connect(device1, &QCheckBox::clicked, this, [this] {
        sheet_.Copies().transactor.SetDevice1Enable(device1->isChecked());
        UpdateEnabling();
    });
    connect(device2, &QCheckBox::clicked, this, [this] {
        sheet_.Copies().transactor.SetDevice2Enable(device2->isChecked());
        UpdateEnabling();
    });
    connect(device_sim, &QCheckBox::clicked, this,
            [this] { sheet_.Copies().device_sim_enabled = device_sim->isChecked(); });
    // Pairs each edit with the setter of its value, so one handler serves all four edits.
    const std::pair<QLineEdit*, void (T::*)(uint32_t)> edits[] = {{start1, &T::SetSlave1StartAddr},
                                                                  {size1, &T::SetSlave1Size},
                                                                  {start2, &T::SetSlave2StartAddr},
                                                                  {size2, &T::SetSlave2Size}};
    for (auto [edit, set] : edits)
        connect(edit, &QLineEdit::editingFinished, this,
                [this, edit = edit, set = set] { OnAddressLeft(edit, set); });
}

void CPCITransactorConfigPage::OnSetActive()
{
    if (!created_) {
        created_ = true;
        editable_ = !sheet_.Context().debugging;
    }
    sheet_.PageActivated(this);
    // Read afresh at each activation. setChecked does not emit clicked and setText does not emit
    // editingFinished, so filling the controls writes nothing back to the copies.
    const CPciTransactorConfigInfo& t = sheet_.Copies().transactor;
    device_sim->setChecked(sheet_.Copies().device_sim_enabled);
    device1->setChecked(t.device1_enable);
    device2->setChecked(t.device2_enable);
    const std::pair<QLineEdit*, uint32_t> values[] = {{start1, t.slave1_start_addr},
                                                      {size1, t.slave1_size},
                                                      {start2, t.slave2_start_addr},
                                                      {size2, t.slave2_size}};
    for (auto [edit, value] : values)
        edit->setText(QString::fromStdString(FormatWord(value)));
    // Comes last because it reads the boxes just checked.
    UpdateEnabling();
}

void CPCITransactorConfigPage::UpdateEnabling()
{
    const TransactorEnabling e = TransactorEnablingOf(editable_, device1->isChecked(), device2->isChecked());
    device_sim->setEnabled(editable_);
    device1->setEnabled(e.device1_box);
    EnableAll({start1, size1}, e.device1_fields);
    device2->setEnabled(e.device2_box);
    EnableAll({start2, size2}, e.device2_fields);
}

void CPCITransactorConfigPage::OnAddressLeft(QLineEdit* edit, void (CPciTransactorConfigInfo::*set)(uint32_t))
{
    // The text goes through a number and back, so the edit ends up showing the value given to the
    // setter and not the typed spelling. editingFinished comes on Return or loss of focus, so
    // single keystrokes are not written.
    const uint32_t value = ParseHexAddress(edit->text().toStdString());
    edit->setText(QString::fromStdString(FormatWord(value)));
    (sheet_.Copies().transactor.*set)(value);
}
