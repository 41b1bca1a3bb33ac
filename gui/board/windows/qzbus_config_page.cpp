/*
 * Edits the project's system configuration on working_, a copy taken at the first visit, so the
 * project keeps its settings until OnApply assigns the copy back. OnSetActive moves the copy's
 * data into the display fields name_, desc_, doc_path_ and the counts, and FillControls moves
 * those into the widgets. The two mode buttons decide what is enabled, and UpdateControls carries
 * their state back into working_. Chip bus names are the exception: they are changed directly in
 * the sheet's chip list.
 */
#include "gui/board/windows/qzbus_config_page.h"

#include "gui/board/windows/bus_dialogs.h"
#include "gui/board/windows/config_widgets.h"
#include "gui/board/windows/system_config_sheet.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The description box tells when it loses the focus.
class CFocusOutFilter : public QObject {
public:
    CFocusOutFilter(QObject* parent, std::function<void()> on_leave)
        : QObject(parent), on_leave_(std::move(on_leave))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            on_leave_();
        // Passing the event on lets the box do its own focus handling; returning true would
        // swallow it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_leave_;
};

QLineEdit* CountEdit(QWidget* parent, int id)
{
    QLineEdit* e = MakeEdit(parent, id);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    return e;
}

}  // namespace

// The function-local static is shared by all pages, and the reference lets a caller replace the
// opener. An empty function is allowed: the documentation button then does nothing.
std::function<void(const std::string&)>& CQzBusConfigPage::OpenDocument()
{
    static std::function<void(const std::string&)> open = [](const std::string& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
    return open;
}

CQzBusConfigPage::CQzBusConfigPage(CSystemConfigSheet& sheet) : CPropertyPage("QZBus"), sheet_(sheet)
{
    setObjectName("20004");
    auto* layout = new QVBoxLayout(this);
    auto* modes = new QGridLayout;
    no_xsw = MakeRadio(this, 22633, "No QZB5150 to configure");
    use_xsw = MakeRadio(this, 22634, "One or more QZB5150s to configure");
    advanced = MakeButton(this, 22635, "Advanced ZE Rav Configuration...");
    modes->addWidget(no_xsw, 0, 0);
    modes->addWidget(advanced, 0, 1);
    modes->addWidget(use_xsw, 1, 0);
    layout->addLayout(modes);

    auto* group = new QGroupBox("QZB5150 Configuration", this);
    auto* g = new QGridLayout(group);
    g->addWidget(new QLabel("Template Name", group), 0, 0);
    templates = MakeList(group, 22620);
    g->addWidget(templates, 1, 0);
    chips = CountEdit(group, 22623);
    xsws = CountEdit(group, 22624);
    buses = CountEdit(group, 22625);
    const std::pair<const char*, QLineEdit*> counts[] = {
        {"QNV", chips}, {"QZB5150", xsws}, {"ZE Rav", buses}};
    for (int i = 0; i < 3; ++i) {
        g->addWidget(new QLabel(counts[i].first, group), 0, 1 + i, Qt::AlignHCenter);
        g->addWidget(counts[i].second, 1, 1 + i);
    }
    g->addWidget(new QLabel("Simple description of template", group), 2, 0, 1, 4);
    description = Named(new QPlainTextEdit(group), 22626);
    description->setReadOnly(true);
    g->addWidget(description, 3, 0, 1, 4);
    documentation = MakeButton(group, 22636, "Display Template Documentation...");
    g->addWidget(documentation, 4, 3);
    layout->addWidget(group, 1);

    connect(no_xsw, &QRadioButton::clicked, this, [this] { OnModeClicked(); });
    connect(use_xsw, &QRadioButton::clicked, this, [this] { OnModeClicked(); });
    connect(templates, &QComboBox::activated, this, [this] { OnTemplateChosen(); });
    // The filter is a child of the box it watches and is deleted with it. The cut at 4095 counts
    // UTF-16 units before the conversion to UTF-8, so the stored string can be longer in bytes.
    description->installEventFilter(new CFocusOutFilter(description, [this] {
        desc_ = description->toPlainText().left(4095).toStdString();
        working_.SetTemplateDesc(desc_);
    }));
    connect(documentation, &QPushButton::clicked, this, [this] {
        if (OpenDocument())
            OpenDocument()(working_.GetBitmapPath());
    });
    connect(advanced, &QPushButton::clicked, this, [this] {
        CBusConfigDlg dlg(sheet_.Configs(), this);
        dlg.exec();
        FillControls();
    });
}

void CQzBusConfigPage::FillTemplateList()
{
    templates->clear();
    for (const auto& [name, path] : working_.known_templates)
        templates->addItem(QString::fromStdString(name));
    // Qt selects the first entry added to an empty list, so the selection is taken back here.
    templates->setCurrentIndex(-1);
}

void CQzBusConfigPage::FillControls()
{
    templates->setCurrentIndex(name_.empty() ? -1 : templates->findText(QString::fromStdString(name_)));
    description->setPlainText(QString::fromStdString(desc_));
    chips->setText(QString::number(num_chips_));
    buses->setText(QString::number(num_buses_));
    xsws->setText(QString::number(num_xsw_));
}

void CQzBusConfigPage::Create()
{
    // Has to come before FillTemplateList, which reads the known templates from this copy.
    working_ = sheet_.Project().XswConfig();
    editable_ = !sheet_.Context().debugging;
    FillTemplateList();
    FillControls();
}

void CQzBusConfigPage::OnSetActive()
{
    if (!created_) {
        created_ = true;
        Create();
    }
    sheet_.PageActivated(this);
    if (working_.use_config) {
        num_chips_ = static_cast<int>(sheet_.Configs().size());
        // A template made for 2 chips with 3 in the sheet no longer fits. After the warning the
        // project's stored configuration replaces working_, and unsaved choices on this page are
        // lost.
        if (working_.num_chips != num_chips_ && !working_.template_name.empty()) {
            AskUser(LoadString(IDS_XSW_CHIPS_INCONSISTENT), Buttons::Ok, BoxIcon::Warning);
            working_ = sheet_.Project().XswConfig();
        }
    }
    // Tested again because the reload above may have changed the flag.
    if (working_.use_config) {
        name_ = working_.template_name;
        desc_ = working_.template_desc;
        doc_path_ = working_.GetBitmapPath();
        // A name missing from the known templates is added, or FillControls could not select it.
        if (!name_.empty() && templates->findText(QString::fromStdString(name_)) < 0)
            templates->addItem(QString::fromStdString(name_));
        num_xsw_ = working_.num_xsw;
        num_buses_ = working_.num_buses;
        CheckRadio({no_xsw, use_xsw}, 1);
        FillControls();
    } else {
        CheckRadio({no_xsw, use_xsw}, 0);
    }
    // Must follow CheckRadio, because UpdateControls overwrites the flag in working_ with what the
    // buttons show.
    UpdateControls();
}

void CQzBusConfigPage::UpdateControls()
{
    const bool in_use = use_xsw->isChecked();
    working_.SetUseConfig(in_use);
    EnableAll({no_xsw, use_xsw}, editable_);
    advanced->setEnabled(!in_use && editable_);
    EnableAll({templates}, in_use && editable_);
    // These stay enabled while debugging, as they are read-only; the choices above also need
    // editable_.
    EnableAll({chips, xsws, buses, description}, in_use);
    documentation->setEnabled(in_use && !doc_path_.empty());
}

void CQzBusConfigPage::OnModeClicked()
{
    UpdateControls();
    if (use_xsw->isChecked())
        return;
    name_.clear();
    desc_.clear();
    doc_path_.clear();
    templates->setCurrentIndex(-1);
    FillControls();
    // FillControls has just written the old counts, which this mode change does not reset, so the
    // boxes are blanked after it.
    for (QLineEdit* e : {chips, xsws, buses})
        e->clear();
    for (CChipConfigInfo& c : sheet_.Configs()) {
        c.SetRdybusName(c.GetName());
        c.SetFbusName(c.GetName());
    }
}

void CQzBusConfigPage::OnTemplateChosen()
{
    const std::string name = ChosenText(templates);
    // The flag is set before OnSetActive, which would otherwise take the branch without a template
    // and check no_xsw.
    if (!name.empty() && working_.SelectTemplate(name))
        working_.SetUseConfig(true);
    OnSetActive();
}

bool CQzBusConfigPage::OnApply()
{
    // On a page not yet visited, working_ has not been loaded, and assigning it would overwrite
    // the project's configuration with a default one.
    if (!created_)
        return true;
    name_ = ChosenText(templates);
    if (working_.use_config && name_.empty()) {
        AskUser(LoadString(IDS_XSW_TEMPLATE_NEEDED), Buttons::Ok, BoxIcon::Information);
        return false;
    }
    working_.SaveTemplateList();
    sheet_.Project().XswConfig() = working_;
    return true;
}

void CQzBusConfigPage::OnCancel()
{
    // Acts on the working copy; the project's configuration is not assigned here.
    working_.SelectTemplate("");
    FillControls();
}
