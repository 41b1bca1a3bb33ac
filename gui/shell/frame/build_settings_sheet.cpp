/*
 * Builds the tabbed sheet on which a project's build settings are edited: include folders and
 * revision range, assembler targets, compiler targets and linker images. The pages work on one
 * shared CBuildSettings, and each reloads its controls from it on becoming active, so a target
 * added on one page shows up on the next. Most edits go into the settings at once through small
 * store handlers, while include folders and half-typed defines are taken when the page is left.
 * Every page has a filling_ flag that keeps its handlers from writing back while code, not the
 * user, sets the controls.
 */
#include "gui/shell/frame/build_settings_sheet.h"

#include "gui/shell/build/build_settings.h"
#include "gui/shell/build/settings_rules.h"
#include "gui/shell/build/tools.h"
#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/frame/compiler_sources_dlg.h"
#include "gui/shell/frame/fonts.h"
#include "gui/shell/project/project.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Returns the same pointer with its type kept, so a widget can be created, given its object name
// and assigned in one expression.
template <typename W>
W* Named(W* widget, const char* id)
{
    widget->setObjectName(id);
    return widget;
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Read-only box for the command line that a page's ShowParameters writes and its Parameters reads
// back as plain text.
QPlainTextEdit* ParametersBox(QWidget* parent, const char* id)
{
    auto* box = Named(new QPlainTextEdit(parent), id);
    box->setReadOnly(true);
    box->setMaximumHeight(60);
    return box;
}

// Every argument after a blank, as the parameters' boxes show them.
QString ArgumentText(const std::vector<std::string>& args)
{
    // The blank goes before each argument, so the text starts with one: "-a" and "b" give " -a b".
    // An empty list gives an empty text.
    std::string text;
    for (const std::string& a : args)
        text += " " + a;
    return Q(text);
}

// True for Yes alone; any other answer counts as No.
bool Ask(const std::string& text)
{
    return AskUser(text, Buttons::YesNo, BoxIcon::Question) == Answer::Yes;
}

// The new target's list file through the file chooser: a file another
// target uses, or one the build would never replace, is refused and the
// chooser comes again. False when the user gave up.
bool ChooseNewListFile(const CBuildSettings& settings, std::string& path)
{
    // Without a chooser in the host there is no way to ask, which is handled like a cancelled
    // choice.
    if (!Host().chooser)
        return false;
    FileDialog dialog;
    dialog.title = LoadString(IDS_NEW_LIST_FILE_TITLE);
    dialog.filter = LoadString(IDS_LIST_FILE_FILTER);
    dialog.default_extension = ".list";
    dialog.ok_text = LoadString(IDS_INSERT_LIST_FILE);
    // The list file is an output of the build, so it need not exist yet; when it does, the chooser
    // asks before it is taken.
    dialog.must_exist = false;
    dialog.overwrite_prompt = true;
    // The loop ends in two ways, an accepted file or a cancelled chooser. Both refusals show their
    // message and fall out of the switch into the next round.
    for (;;) {
        std::vector<std::string> paths;
        if (!Host().chooser->ChooseFiles(dialog, paths) || paths.empty())
            return false;
        // CheckNewListFile needs somewhere to put the relative form, but the caller gets the path
        // as chosen, because SetOutputFile is given the project folder as well.
        std::string relative;
        switch (CheckNewListFile(settings, paths.front(), relative)) {
        case NewListFile::kAccepted: path = paths.front(); return true;
        case NewListFile::kInUse:
            AskUser(LoadString(IDS_LIST_FILE_IN_USE), Buttons::Ok, BoxIcon::Warning);
            break;
        case NewListFile::kNotAnOutput:
            AskUser(FormatId(IDS_LIST_FILE_NOT_OURS, paths.front().c_str()), Buttons::Ok, BoxIcon::Warning);
            break;
        }
    }
}

// A target page's first rows: the list of targets, New..., Delete and the
// current target's list file.
struct TargetRows {
    QComboBox* targets;
    QPushButton* add;
    QPushButton* remove;
    QLineEdit* path;
};

// Lays out grid rows 0 and 1 over four columns, so a page using it puts its own controls from row
// 2 on. The widgets belong to the page as their Qt parent; the returned struct merely carries the
// pointers over to the page's fields.
TargetRows MakeTargetRows(QWidget* page, QGridLayout* grid, const char* list_id, const char* new_id,
                          const char* delete_id, const char* path_id)
{
    TargetRows rows;
    grid->addWidget(new QLabel("Target list file:", page), 0, 0);
    rows.targets = Named(new QComboBox(page), list_id);
    grid->addWidget(rows.targets, 0, 1);
    rows.add = Named(new QPushButton("New...", page), new_id);
    rows.remove = Named(new QPushButton("Delete", page), delete_id);
    grid->addWidget(rows.add, 0, 2);
    grid->addWidget(rows.remove, 0, 3);
    grid->addWidget(new QLabel("Relative path:", page), 1, 0);
    rows.path = Named(new QLineEdit(page), path_id);
    rows.path->setReadOnly(true);
    rows.path->setMaxLength(255);
    grid->addWidget(rows.path, 1, 1, 1, 3);
    return rows;
}

// The target shown: the one shown before while it is still there, else
// the first.
template <typename T>
T* KnownOrFirst(const std::vector<std::unique_ptr<T>>& list, T* current)
{
    // The pointer is compared but never dereferenced, so current may still name a target that has
    // been deleted since; it is then not found and the first one is taken. An empty list gives
    // null.
    for (const auto& t : list)
        if (t.get() == current)
            return current;
    return list.empty() ? nullptr : list.front().get();
}

// Rebuilds the box in list order, so that a box index is also an index into the target list. The
// handlers for targets_ rely on this when they turn the activated index into a target.
template <typename T>
void FillTargets(QComboBox* box, const std::vector<std::unique_ptr<T>>& list, T* current)
{
    // Clearing and adding entries moves the box's current index, and the blocker keeps those
    // changes from being signalled.
    QSignalBlocker quiet(box);
    box->clear();
    for (const auto& t : list) {
        box->addItem(Q(t->GetOutputFileTitle()));
        if (t.get() == current)
            box->setCurrentIndex(box->count() - 1);
    }
}

// A new target on the list file the user chooses; none when given up.
template <typename T>
T* NewTarget(CBuildSettings& settings, T* (CBuildSettings::*add)(std::unique_ptr<T>))
{
    std::string path;
    if (!ChooseNewListFile(settings, path))
        return nullptr;
    auto target = std::make_unique<T>();
    target->SetOutputFile(path, settings.ProjectDirectory());
    // Ownership moves into the settings, and the raw pointer that comes back is what the page
    // keeps as its current target. Passing the add method as a member pointer lets one template
    // serve assembler and compiler targets.
    return (settings.*add)(std::move(target));
}

// The current target taken out of the list (with its engines); the one
// before it is current then, or the first.
template <typename T>
T* DeleteTarget(CBuildSettings& settings, std::vector<std::unique_ptr<T>>& list, T* current,
                std::unique_ptr<T> (CBuildSettings::*remove)(T*))
{
    // The position has to be found before the removal, since afterwards current is no longer in
    // the list.
    size_t index = 0;
    while (index < list.size() && list[index].get() != current)
        ++index;
    (settings.*remove)(current);
    settings.modified = true;
    // With A, B, C in the list, deleting C (index 2) gives B at index 1, and deleting A (index 0)
    // gives B, which has moved up to index 0. Null means that the last target went.
    return list.empty() ? nullptr : list[index > 0 ? index - 1 : 0].get();
}

// The defines as typed, when they differ from the target's.
template <typename T>
bool TakeDefinesInto(T& target, const std::string& typed, void (T::*clear)(),
                     void (T::*add)(const std::string&))
{
    // Comparing with the joined text makes repeated calls harmless: the handlers call this on
    // finished editing, on a target switch and on leaving the page, and only a real difference
    // marks the target as changed.
    if (typed == JoinDefines(target.defines))
        return false;
    (target.*clear)();
    // The old defines are dropped as a whole and the typed ones added one by one, so the target
    // ends up with just what the field says, in the order SplitDefines gives.
    for (const std::string& d : SplitDefines(typed))
        (target.*add)(d);
    return true;
}

// The in-place image list of the Linker page.
class CUOFListBoxEditor : public CListBoxEditor {
public:
    CUOFListBoxEditor(CBuildSettingsLinkerPage* page, QWidget* parent)
        : CListBoxEditor(LoadString(IDS_OUTPUT_FILES), kNewButton | kDeleteButton, parent), page_(page)
    {
    }

protected:
    QString OnEditingStopped(const QString& text) override
    {
        // A name of nothing but trailing blanks becomes empty and is passed on as empty, without
        // UofEditedName turning it into a file name.
        std::string name = CutTrailingBlanks(text.toStdString());
        return name.empty() ? QString() : Q(UofEditedName(name));
    }
    bool OnItemAdded(int index, QString& text) override
    {
        std::string name = text.toStdString();
        if (!page_->ImageAdded(index, name))
            return false;
        text = Q(name);
        return true;
    }
    bool OnItemRenamed(int index, const QString&, QString& text) override
    {
        std::string name = CutTrailingBlanks(text.toStdString());
        if (name.empty()) {
            text.clear();  // the entry and its image go
            return true;
        }
        if (!page_->ImageRenamed(index, name))
            return false;
        text = Q(name);
        return true;
    }
    bool OnItemDelete(int index) override { return page_->ImageDeleting(index); }
    void OnCurrentChanged(int index) override { page_->ImageSelected(index); }

private:
    CBuildSettingsLinkerPage* page_;
};

// The sources of a C target: an entry deleted leaves the target; the
// sources are chosen in the Compiler Sources dialog, not typed.
class CCSourceFilesListEditor : public CListBoxEditor {
public:
    CCSourceFilesListEditor(CBuildSettingsCompilerPage* page, QWidget* parent)
        : CListBoxEditor(LoadString(IDS_C_SOURCES_CAPTION), kDeleteButton, parent), page_(page)
    {
    }

protected:
    QString OnEditingStopped(const QString& text) override
    {
        // Empty text is passed through unchanged, so that it is not made into a source name.
        return text.isEmpty() ? text : Q(CSourceEditedName(text.toStdString()));
    }
    // Refuses every typed entry, because a row here must stand for a source of the project, which
    // text alone cannot supply.
    bool OnItemAdded(int, QString&) override { return false; }
    bool OnItemDelete(int index) override
    {
        page_->RemoveSourceAt(index);
        return true;
    }

private:
    CBuildSettingsCompilerPage* page_;
};

}  // namespace

// ---- the page base ---------------------------------------------------------------------

CBuildSettingsPage::CBuildSettingsPage(const QString& caption, CBuildSettings& settings, int index)
    : CPropertyPage(caption), settings_(settings), index_(index)
{
}

// The page's index is noted so that the next sheet can open on the same page. Refresh then reloads
// everything, which is needed because the pages share the settings: the Linker page lists the
// targets of two other pages, and the parameter boxes depend on the includes and revisions of the
// General page.
void CBuildSettingsPage::OnSetActive()
{
    CBuildSettingsPropSheet::LastPage() = index_;
    Refresh();
}

std::string CBuildSettingsPage::ProjectDir() const
{
    return settings_.ProjectDirectory();
}

CProject* CBuildSettingsPage::Project() const
{
    return settings_.project;
}

// ---- General ---------------------------------------------------------------------------

CBuildSettingsGeneralPage::CBuildSettingsGeneralPage(CBuildSettings& settings, int index)
    : CBuildSettingsPage("General", settings, index)
{
    setObjectName("10036");
    auto* layout = new QVBoxLayout(this);
    asm_includes_ = Named(new CListBoxEditor(LoadString(IDS_ASM_INCLUDES_CAPTION),
                                             CListBoxEditor::kStandard | CListBoxEditor::kBrowseButton, this),
                          "23101");
    c_includes_ = Named(new CListBoxEditor(LoadString(IDS_C_INCLUDES_CAPTION),
                                           CListBoxEditor::kStandard | CListBoxEditor::kBrowseButton, this),
                        "23102");
    c_includes_->CaptionLabel()->setObjectName("23431");
    lib_includes_ = Named(new CListBoxEditor(QString(), CListBoxEditor::kStandard, this), "23103");
    // The library folders' editor is created and filled like the others but stays hidden and
    // disabled, and OnKillActive does not read it back.
    lib_includes_->hide();
    lib_includes_->setEnabled(false);
    for (CListBoxEditor* e : {asm_includes_, c_includes_})
        e->SetBrowseTitle("Choose Include Directory");
    layout->addWidget(asm_includes_);
    layout->addWidget(c_includes_);
    layout->addWidget(lib_includes_);
    // Without the compiler the editor is hidden rather than left out, so Refresh can fill it
    // without a check.
    c_includes_->setVisible(AppFlags().compiler_installed);

    auto* revisions = new QGroupBox("Processor revision range", this);
    auto* form = new QFormLayout(revisions);
    min_ = Named(new QComboBox(revisions), "14202");
    max_ = Named(new QComboBox(revisions), "14203");
    form->addRow("Minimum:", min_);
    form->addRow("Maximum:", max_);
    layout->addWidget(revisions);

    connect(min_, &QComboBox::activated, this, [this](int index) {
        if (filling_)
            return;
        // The setter's result says whether the revision changed. The item data holds the number
        // and the item text its readable form, so the text is never parsed.
        if (settings_.SetMinRevision(min_->itemData(index).toInt()))
            SetModified();
        // Runs even when nothing was stored: each box's choices depend on the other's value, and
        // refilling also puts the box back to the stored revision.
        FillRevisions();
    });
    connect(max_, &QComboBox::activated, this, [this](int index) {
        if (filling_)
            return;
        if (settings_.SetMaxRevision(max_->itemData(index).toInt()))
            SetModified();
        FillRevisions();
    });
}

// Rebuilds both boxes together from the settings. The minimum's choices are worked out from the
// current maximum and the maximum's from the current minimum, so a change to one limit alters what
// the other offers.
void CBuildSettingsGeneralPage::FillRevisions()
{
    filling_ = true;
    std::vector<int> values = RevisionValues(AppFlags().later_revision_defs);
    auto fill = [](QComboBox* box, const std::vector<int>& choices, int current) {
        QSignalBlocker quiet(box);
        box->clear();
        for (int v : choices)
            box->addItem(Q(RevisionText(v)), v);
        // The current revision is found by its number in the item data. If it is not among the
        // choices, findData gives -1 and the box shows no selection.
        box->setCurrentIndex(box->findData(current));
    };
    fill(min_, MinimumRevisionChoices(values, settings_.max_revision), settings_.min_revision);
    fill(max_, MaximumRevisionChoices(values, settings_.min_revision), settings_.max_revision);
    filling_ = false;
}

void CBuildSettingsGeneralPage::Refresh()
{
    // Each editor is emptied and filled from the settings, so folder edits that OnKillActive has
    // not yet taken back are lost by a refresh.
    auto fill = [](CListBoxEditor* editor, const std::vector<std::string>& folders) {
        editor->Clear();
        for (const std::string& f : folders)
            editor->AddEntry(Q(f));
    };
    fill(asm_includes_, settings_.assembler_includes);
    fill(c_includes_, settings_.compiler_includes);
    fill(lib_includes_, settings_.library_includes);
    FillRevisions();
}

// The folder lists are stored here and not while they are edited. TakeBackIncludeFolders compares
// and updates the stored list, and its result decides whether the settings count as modified. The
// page never refuses to be left.
bool CBuildSettingsGeneralPage::OnKillActive()
{
    auto take = [this](CListBoxEditor* editor, std::vector<std::string>& stored) {
        std::vector<std::string> edited;
        for (const QString& t : editor->Texts())
            edited.push_back(t.toStdString());
        if (TakeBackIncludeFolders(stored, edited, ProjectDir()))
            settings_.modified = true;
    };
    take(asm_includes_, settings_.assembler_includes);
    // The hidden C folders are not taken back without the compiler, which leaves the stored ones
    // untouched.
    if (AppFlags().compiler_installed)
        take(c_includes_, settings_.compiler_includes);
    return true;
}

// ---- Assembler -------------------------------------------------------------------------

CBuildSettingsAssemblerPage::CBuildSettingsAssemblerPage(CBuildSettings& settings, int index)
    : CBuildSettingsPage("Assembler", settings, index)
{
    setObjectName("10037");
    auto* grid = new QGridLayout(this);
    TargetRows rows = MakeTargetRows(this, grid, "23201", "23204", "23205", "23206");
    targets_ = rows.targets;
    new_ = rows.add;
    delete_ = rows.remove;
    path_ = rows.path;
    grid->addWidget(new QLabel("Root File:", this), 2, 0);
    root_ = Named(new QComboBox(this), "23202");
    grid->addWidget(root_, 2, 1, 1, 3);
    optimize_ = Named(new QCheckBox("Optimize", this), "23208");
    new_allocator_ = Named(new QCheckBox("Use new register allocator", this), "14249");
    grid->addWidget(optimize_, 3, 1);
    grid->addWidget(new_allocator_, 3, 2, 1, 2);
    grid->addWidget(new QLabel("Preprocessor definitions:", this), 4, 0);
    defines_ = Named(new QLineEdit(this), "23210");
    grid->addWidget(defines_, 4, 1, 1, 3);
    override_ = Named(new QCheckBox("Edit / Override", this), "23211");
    // The box is kept up to date by ShowTarget but is hidden and disabled, and no handler stores
    // it.
    override_->hide();
    override_->setEnabled(false);
    grid->addWidget(override_, 5, 1);
    grid->addWidget(new QLabel("Parameters used to invoke assembler:", this), 6, 0, 1, 4);
    parameters_ = ParametersBox(this, "23212");
    grid->addWidget(parameters_, 7, 0, 1, 4);

    connect(targets_, &QComboBox::activated, this, [this](int index) {
        if (filling_ || index < 0 || index >= static_cast<int>(settings_.assembler_targets.size()))
            return;
        // The typed defines must be taken before current_ changes; afterwards the text in the
        // field would be compared with, and stored in, the newly chosen target.
        TakeDefines();
        current_ = settings_.assembler_targets[static_cast<size_t>(index)].get();
        ShowTarget();
    });
    connect(new_, &QPushButton::clicked, this, [this] { OnNew(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(root_, &QComboBox::activated, this, [this](int index) {
        if (filling_ || !current_)
            return;
        // The source travels through the item data as a void pointer and must be cast back to
        // exactly the type it was stored as. The first entry holds null, which sets the target to
        // no root file.
        auto* file = static_cast<CSourceFile*>(root_->itemData(index).value<void*>());
        if (file == current_->GetRootFile())
            return;
        current_->SetRootFile(file, ProjectDir());
        SetModified();
        ShowParameters();
    });
    // A control's change goes into the current target.
    auto change = [this](void (CAssemblerSettings::*set)(bool)) {
        return [this, set](bool on) {
            if (filling_ || !current_)
                return;
            (current_->*set)(on);
            SetModified();
            ShowParameters();
        };
    };
    // These signals also fire when ShowTarget calls setChecked, which is why the handlers made by
    // change test filling_ first.
    connect(optimize_, &QCheckBox::toggled, this, change(&CAssemblerSettings::SetOptimize));
    connect(new_allocator_, &QCheckBox::toggled, this, change(&CAssemblerSettings::SetNewRegisterAllocator));
    connect(defines_, &QLineEdit::editingFinished, this, [this] { TakeDefines(); });
}

// The order matters: current_ is settled first, then the box is filled and marked with it, and
// then the target's controls are shown. OnNew and OnDelete set current_ themselves and rely on
// this to bring the page in line.
void CBuildSettingsAssemblerPage::Refresh()
{
    current_ = KnownOrFirst(settings_.assembler_targets, current_);
    FillTargets(targets_, settings_.assembler_targets, current_);
    ShowTarget();
}

void CBuildSettingsAssemblerPage::ShowTarget()
{
    // While the controls are being loaded, each change would otherwise be stored into current_ as
    // if the user had made it, and mark the page modified.
    filling_ = true;
    bool has = current_ != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{delete_, root_, optimize_, new_allocator_, defines_})
        w->setEnabled(has);
    path_->setText(has ? Q(current_->GetOutputFile()) : QString());
    root_->clear();
    root_->addItem(Q(Format("-- %s --", LoadString(IDS_NO_ROOT_FILE_ENTRY))),
                   QVariant::fromValue<void*>(nullptr));
    if (CProject* p = Project())
        for (const auto& f : p->SourceFiles()) {
            // Each entry carries its source's address, so the selection is matched by identity and
            // two sources with the same file name are not confused.
            root_->addItem(Q(f->GetFileName()), QVariant::fromValue<void*>(f.get()));
            if (has && f.get() == current_->GetRootFile())
                root_->setCurrentIndex(root_->count() - 1);
        }
    if (!has || !current_->GetRootFile())
        root_->setCurrentIndex(0);
    optimize_->setChecked(has && current_->optimize);
    new_allocator_->setChecked(has && current_->new_register_allocator);
    defines_->setText(has ? Q(JoinDefines(current_->defines)) : QString());
    override_->setChecked(has && current_->edit_override);
    filling_ = false;
    // ShowParameters returns early without a target, so the text of a deleted last target has to
    // be cleared here.
    if (!has)
        parameters_->clear();
    ShowParameters();
}

QString CBuildSettingsAssemblerPage::Parameters() const
{
    return parameters_->toPlainText();
}

void CBuildSettingsAssemblerPage::ShowParameters()
{
    // Without a root there is no command line: the text stays as it was.
    if (!current_ || !current_->GetRootFile())
        return;
    parameters_->setPlainText(ArgumentText(
        BuildAssemblerArgList(*current_->GetRootFile(), settings_.assembler_includes, settings_.min_revision,
                              settings_.max_revision, *current_, ProjectDir())));
}

void CBuildSettingsAssemblerPage::TakeDefines()
{
    // TakeDefinesInto gives false when the text matches what is stored, and then neither the
    // modified mark nor the parameters are touched.
    if (!current_ || !TakeDefinesInto(*current_, defines_->text().toStdString(),
                                      &CAssemblerSettings::RemoveAllDefines, &CAssemblerSettings::AddDefine))
        return;
    SetModified();
    ShowParameters();
}

void CBuildSettingsAssemblerPage::OnNew()
{
    // Saves what was typed for the old target, since the new one becomes current below and Refresh
    // then overwrites the field.
    TakeDefines();
    CAssemblerSettings* target = NewTarget(settings_, &CBuildSettings::AddAssemblerTarget);
    if (!target)
        return;
    current_ = target;
    SetModified();
    Refresh();
}

void CBuildSettingsAssemblerPage::OnDelete()
{
    if (!current_)
        return;
    current_ = DeleteTarget(settings_, settings_.assembler_targets, current_,
                            &CBuildSettings::RemoveAssemblerTarget);
    SetModified();
    Refresh();
}

// Asks about each target without a root file in turn. Yes makes that target current, shows it and
// returns false, so the user can choose the root; No moves on to the next such target, and true is
// returned when none is left.
bool CBuildSettingsAssemblerPage::CheckRootFiles()
{
    for (const auto& t : settings_.assembler_targets) {
        if (t->GetRootFile())
            continue;
        if (Ask(LoadString(IDS_CHOOSE_ROOT_FILE))) {
            current_ = t.get();
            Refresh();
            return false;
        }
    }
    return true;
}

bool CBuildSettingsAssemblerPage::OnKillActive()
{
    // Taken before the check, because a Yes there makes another target current and reloads the
    // defines field.
    TakeDefines();
    return CheckRootFiles();
}

bool CBuildSettingsAssemblerPage::OnApply()
{
    // The page being left was just checked.
    if (Sheet() && Sheet()->GetActivePage() == this)
        return true;
    return CheckRootFiles();
}

// ---- C Compiler ------------------------------------------------------------------------

CBuildSettingsCompilerPage::CBuildSettingsCompilerPage(CBuildSettings& settings, int index)
    : CBuildSettingsPage("C Compiler", settings, index)
{
    setObjectName("10038");
    auto* grid = new QGridLayout(this);
    TargetRows rows = MakeTargetRows(this, grid, "23401", "23403", "23404", "23402");
    targets_ = rows.targets;
    new_ = rows.add;
    delete_ = rows.remove;
    path_ = rows.path;
    sources_ = Named(new CCSourceFilesListEditor(this, this), "23426");
    grid->addWidget(sources_, 2, 0, 1, 3);
    choose_ = Named(new QPushButton("Choose source files...", this), "23406");
    grid->addWidget(choose_, 2, 3, Qt::AlignTop);

    // Builds a titled box of radio buttons whose ids count up from 0 in the order listed. These
    // ids are the values stored in the target, so reordering a list would change the meaning of
    // settings already stored. The new button group is handed back through out.
    auto group = [this](const char* title, std::initializer_list<std::pair<const char*, const char*>> buttons,
                        QButtonGroup*& out) {
        auto* box = new QGroupBox(title, this);
        auto* layout = new QVBoxLayout(box);
        out = new QButtonGroup(box);
        int value = 0;
        for (auto [id, text] : buttons) {
            auto* b = Named(new QRadioButton(text, box), id);
            layout->addWidget(b);
            out->addButton(b, value++);
        }
        return box;
    };
    // Optimize: the values 0, 1 and 2 are "None (debug)", "Size" and "Speed".
    QGroupBox* optimize =
        group("Optimize", {{"23408", "None (debug)"}, {"23407", "Size"}, {"23409", "Speed"}}, optimize_);
    // The first button is hidden, not removed, so that "Size" keeps the value 1 and "Speed" the
    // value 2. A target with the value 0 therefore shows no visible choice.
    optimize_->button(0)->hide();
    optimize_->button(0)->setEnabled(false);
    QGroupBox* inlining =
        group("Inlining", {{"23410", "None"}, {"23411", "Explicit"}, {"23412", "Any"}}, inlining_);
    QGroupBox* endian = group("Endian Mode", {{"23413", "Little Endian"}, {"23414", "Big Endian"}}, endian_);
    grid->addWidget(optimize, 3, 0);
    grid->addWidget(inlining, 3, 1);
    grid->addWidget(endian, 3, 2);
    auto* level = new QFormLayout;
    warning_ = Named(new QSpinBox(this), "23417");
    warning_->setRange(0, 4);
    level->addRow("Warning Level:", warning_);
    region_ = Named(new QComboBox(this), "23415");
    region_->addItems({"Sram", "Sdram", "Scratch"});
    // The memory region is shown in a hidden, disabled box that has no handler, so the target's
    // own value stays as it is.
    region_->hide();
    region_->setEnabled(false);
    grid->addLayout(level, 3, 3);
    debug_info_ = Named(new QCheckBox("Produce debug info", this), "23418");
    grid->addWidget(debug_info_, 4, 0);
    grid->addWidget(new QLabel("Preprocessor definitions:", this), 5, 0);
    defines_ = Named(new QLineEdit(this), "23419");
    grid->addWidget(defines_, 5, 1, 1, 3);
    override_ = Named(new QCheckBox("Edit / Override", this), "23421");
    override_->hide();
    override_->setEnabled(false);
    grid->addWidget(new QLabel("Parameters used to invoke compiler:", this), 6, 0, 1, 4);
    parameters_ = ParametersBox(this, "23420");
    grid->addWidget(parameters_, 7, 0, 1, 4);

    connect(targets_, &QComboBox::activated, this, [this](int index) {
        if (filling_ || index < 0 || index >= static_cast<int>(settings_.compiler_targets.size()))
            return;
        // As on the Assembler page, the defines belong to the target being left and must be taken
        // before current_ moves on.
        TakeDefines();
        current_ = settings_.compiler_targets[static_cast<size_t>(index)].get();
        ShowTarget();
    });
    connect(new_, &QPushButton::clicked, this, [this] { OnNew(); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(choose_, &QPushButton::clicked, this, [this] { OnChooseSources(); });
    // idClicked comes from the user's clicks and not from setChecked, so loading a target does not
    // trigger it.
    for (QButtonGroup* g : {optimize_, inlining_, endian_})
        connect(g, &QButtonGroup::idClicked, this, [this] { StoreRadios(); });
    // Both lambdas are generic, so the same handler fits the warning level's int setter and the
    // debug info's bool setter.
    auto change = [this](auto set) {
        return [this, set](auto value) {
            if (filling_ || !current_)
                return;
            (current_->*set)(value);
            SetModified();
            ShowParameters();
        };
    };
    connect(warning_, &QSpinBox::valueChanged, this, change(&CCompilerSettings::SetWarningLevel));
    connect(debug_info_, &QCheckBox::toggled, this, change(&CCompilerSettings::SetDebugInfo));
    connect(defines_, &QLineEdit::editingFinished, this, [this] { TakeDefines(); });
}

void CBuildSettingsCompilerPage::Refresh()
{
    current_ = KnownOrFirst(settings_.compiler_targets, current_);
    FillTargets(targets_, settings_.compiler_targets, current_);
    ShowTarget();
}

void CBuildSettingsCompilerPage::ShowTarget()
{
    filling_ = true;
    bool has = current_ != nullptr;
    for (QWidget* w :
         std::initializer_list<QWidget*>{delete_, sources_, choose_, warning_, debug_info_, defines_})
        w->setEnabled(has);
    for (QButtonGroup* g : {optimize_, inlining_, endian_})
        for (QAbstractButton* b : g->buttons())
            b->setEnabled(has && b != optimize_->button(0));
    path_->setText(has ? Q(current_->GetOutputFile()) : QString());
    sources_->Clear();
    if (has) {
        // A copy is sorted for display, which leaves the target's own order of sources alone. A
        // row's index is thus no index into sources, and each row carries its source's address
        // instead.
        std::vector<CSourceFile*> sorted = current_->sources;
        SortByFileName(sorted);
        for (CSourceFile* f : sorted)
            sources_->AddEntry(Q(f->GetFileName()), QVariant::fromValue<void*>(f));
        // A value no button stands for shows the first button.
        auto check = [](QButtonGroup* g, int value) {
            QAbstractButton* b = g->button(value);
            (b ? b : g->buttons().front())->setChecked(true);
        };
        check(optimize_, current_->optimize);
        check(inlining_, current_->inlining);
        check(endian_, current_->endian_mode);
        warning_->setValue(current_->warning_level);
        region_->setCurrentText(Q(current_->memory_region));
        debug_info_->setChecked(current_->debug_info);
        defines_->setText(Q(JoinDefines(current_->defines)));
        override_->setChecked(current_->edit_override);
    } else {
        defines_->clear();
        parameters_->clear();
    }
    filling_ = false;
    ShowParameters();
}

// Stores all three groups whichever button was clicked, which lets one handler serve them all.
// checkedId is -1 when a group has no button checked, and max turns that into 0.
void CBuildSettingsCompilerPage::StoreRadios()
{
    if (filling_ || !current_)
        return;
    current_->SetOptimize(std::max(0, optimize_->checkedId()));
    current_->SetInlining(std::max(0, inlining_->checkedId()));
    current_->SetEndianMode(std::max(0, endian_->checkedId()));
    SetModified();
    ShowParameters();
}

QString CBuildSettingsCompilerPage::Parameters() const
{
    return parameters_->toPlainText();
}

void CBuildSettingsCompilerPage::ShowParameters()
{
    // A target whose command line is written by hand shows none.
    if (!current_ || current_->edit_override)
        return;
    parameters_->setPlainText(
        ArgumentText(BuildCompilerArgList(settings_.compiler_includes, settings_.min_revision,
                                          settings_.max_revision, *current_, ProjectDir())));
}

void CBuildSettingsCompilerPage::TakeDefines()
{
    if (!current_ || !TakeDefinesInto(*current_, defines_->text().toStdString(),
                                      &CCompilerSettings::ClearDefines, &CCompilerSettings::AddDefine))
        return;
    SetModified();
    ShowParameters();
}

void CBuildSettingsCompilerPage::RemoveSourceAt(int index)
{
    if (!current_)
        return;
    // The source is found through the row's data, since the rows are sorted by file name and need
    // not follow the order in the target. The entry itself is taken out by the list editor's own
    // deletion.
    current_->RemoveSource(static_cast<CSourceFile*>(sources_->Data(index).value<void*>()));
    current_->MarkModified();
    SetModified();
    ShowParameters();
}

void CBuildSettingsCompilerPage::OnChooseSources()
{
    if (!current_ || !Project())
        return;
    // The dialog works on the target itself by reference. After it is accepted, ShowTarget
    // rebuilds the source list and the parameters from the new choice.
    CCompilerSources dlg(*Project(), *current_, this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    current_->MarkModified();
    SetModified();
    ShowTarget();
}

void CBuildSettingsCompilerPage::OnNew()
{
    TakeDefines();
    CCompilerSettings* target = NewTarget(settings_, &CBuildSettings::AddCompilerTarget);
    if (!target)
        return;
    current_ = target;
    SetModified();
    Refresh();
}

void CBuildSettingsCompilerPage::OnDelete()
{
    if (!current_)
        return;
    current_ =
        DeleteTarget(settings_, settings_.compiler_targets, current_, &CBuildSettings::RemoveCompilerTarget);
    SetModified();
    Refresh();
}

// Works like the root file check of the Assembler page: every target without sources is asked
// about, Yes shows that target and keeps the user here, and No goes on to the next.
bool CBuildSettingsCompilerPage::OnKillActive()
{
    TakeDefines();
    for (const auto& t : settings_.compiler_targets) {
        if (!t->sources.empty())
            continue;
        if (Ask(LoadString(IDS_CHOOSE_C_SOURCES))) {
            current_ = t.get();
            Refresh();
            return false;
        }
    }
    return true;
}

// ---- Linker ----------------------------------------------------------------------------

namespace {

// These arrays run in parallel: the first two are indexed by microengine, the segment ones by the
// segment number that SegmentOf and SetSegment switch on. A change of order in one has to be made
// in all of that set.
const char* const kRowIds[6] = {"23303", "23304", "23305", "23306", "23307", "23308"};
const char* const kEngineIds[6] = {"23309", "23310", "23311", "23312", "23313", "23314"};
const char* const kSegmentIds[6] = {"23322", "23323", "23324", "23325", "23326", "23327"};
const char* const kSegmentLabels[6] = {
    "Scratch base:", "Scratch size:", "SRAM base:", "SRAM size:", "SDRAM base:", "SDRAM size:"};
const Segment kSegments[6] = {Segment::kScratchBase, Segment::kScratchSize, Segment::kSramBase,
                              Segment::kSramSize,    Segment::kSdramBase,   Segment::kSdramSize};

// The segment number runs from 0 to 5; the default branch serves 5 and keeps the function
// returning a reference on every path.
const std::string& SegmentOf(const CLinkerSettings& image, int which)
{
    switch (which) {
    case 0: return image.scratch_base;
    case 1: return image.scratch_size;
    case 2: return image.sram_base;
    case 3: return image.sram_size;
    case 4: return image.sdram_base;
    default: return image.sdram_size;
    }
}

void SetSegment(CLinkerSettings& image, int which, const std::string& value)
{
    switch (which) {
    case 0: image.SetScratchBase(value); break;
    case 1: image.SetScratchSize(value); break;
    case 2: image.SetSramBase(value); break;
    case 3: image.SetSramSize(value); break;
    case 4: image.SetSdramBase(value); break;
    default: image.SetSdramSize(value); break;
    }
}

}  // namespace

CBuildSettingsLinkerPage::CBuildSettingsLinkerPage(CBuildSettings& settings, int index)
    : CBuildSettingsPage("Linker", settings, index)
{
    setObjectName("10039");
    const bool compiler = AppFlags().compiler_installed;
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Chip:", this));
    chips_ = Named(new QComboBox(this), "23301");
    top->addWidget(chips_, 1);
    layout->addLayout(top);
    images_ = Named(new CUOFListBoxEditor(this, this), "23302");
    images_->setToolTip(".uof file(s) to be linked");
    layout->addWidget(images_);

    auto* rows = new QGroupBox("List file per microengine", this);
    auto* grid = new QGridLayout(rows);
    for (int e = 0; e < 6; ++e) {
        engines_[e] = Named(new QCheckBox(QString("Microengine %1").arg(e), rows), kEngineIds[e]);
        rows_[e] = Named(new QComboBox(rows), kRowIds[e]);
        grid->addWidget(engines_[e], e, 0);
        grid->addWidget(rows_[e], e, 1);
        // Both the row's target and the engine's check box lead to StoreRows, which reads all six
        // engines again, so the handlers need not know which one changed.
        connect(rows_[e], &QComboBox::activated, this, [this] { StoreRows(); });
        connect(engines_[e], &QCheckBox::toggled, this, [this] { StoreRows(); });
    }
    layout->addWidget(rows);

    auto* options = new QGridLayout;
    fill_ = Named(new QCheckBox("Fill unused microstore", this), "23315");
    fill_default_ = Named(new QRadioButton("Default (0x0e0c0004)", this), "23318");
    fill_custom_ = Named(new QRadioButton("Custom", this), "23319");
    fill_pattern_ = Named(new QLineEdit(this), "23320");
    options->addWidget(fill_, 0, 0);
    options->addWidget(fill_default_, 0, 1);
    options->addWidget(fill_custom_, 0, 2);
    options->addWidget(fill_pattern_, 0, 3);
    c_array_ = Named(new QCheckBox("Generate hex 'C' file", this), "1980");
    header_ = Named(new QCheckBox("Generate header file", this), "23328");
    header_->setVisible(compiler);
    options->addWidget(c_array_, 1, 0);
    options->addWidget(header_, 1, 1);
    layout->addLayout(options);
    connect(fill_, &QCheckBox::toggled, this, [this] { StoreFill(); });
    // One connection is enough for the pair: the two radio buttons exclude each other, so every
    // switch between them toggles the default one.
    connect(fill_default_, &QRadioButton::toggled, this, [this] { StoreFill(); });
    connect(fill_pattern_, &QLineEdit::editingFinished, this, [this] { StoreFill(); });
    auto change = [this](void (CLinkerSettings::*set)(bool)) {
        return [this, set](bool on) {
            if (filling_ || !current_)
                return;
            (current_->*set)(on);
            SetModified();
            ShowParameters();
        };
    };
    connect(c_array_, &QCheckBox::toggled, this, change(&CLinkerSettings::SetWriteCArray));
    connect(header_, &QCheckBox::toggled, this, change(&CLinkerSettings::SetWriteSegmentHeader));

    auto* segments = new QGroupBox(LoadString(IDS_SEGMENTS_COMMON), this);
    auto* seg_grid = new QGridLayout(segments);
    QFont fixed = FixedFont();
    fixed.setPointSize(9);
    for (int i = 0; i < 6; ++i) {
        // The labels get the names "14242" to "14247", following the segment number. The temporary
        // string lives until the end of the statement, long enough for the name to be copied.
        auto* label = Named(new QLabel(kSegmentLabels[i], segments), std::to_string(14242 + i).c_str());
        segments_[i] = Named(new QLineEdit(segments), kSegmentIds[i]);
        segments_[i]->setFont(fixed);
        // Puts base and size side by side, two segments to a row. For i = 3, "SRAM size:", the
        // label goes to row 1, column 2 and its field to column 3.
        seg_grid->addWidget(label, i / 2, (i % 2) * 2);
        seg_grid->addWidget(segments_[i], i / 2, (i % 2) * 2 + 1);
        // Captures i by value, so each field keeps its own segment number after the loop has
        // ended.
        connect(segments_[i], &QLineEdit::editingFinished, this, [this, i] { StoreSegment(i); });
    }
    segments->setVisible(compiler);
    layout->addWidget(segments);

    layout->addWidget(new QLabel("Parameters used to invoke linker:", this));
    parameters_ = ParametersBox(this, "23422");
    layout->addWidget(parameters_);

    connect(chips_, &QComboBox::activated, this, [this](int index) { SelectChip(index); });
}

// Each row of the image list carries the address of its image. A row without such data gives null,
// and the callers test for that.
CLinkerSettings* CBuildSettingsLinkerPage::ImageAt(int index) const
{
    return static_cast<CLinkerSettings*>(images_->Data(index).value<void*>());
}

std::string CBuildSettingsLinkerPage::ImagePath(const std::string& name) const
{
    return ResolveInProject(name, ProjectDir());
}

void CBuildSettingsLinkerPage::Refresh()
{
    CProject* p = Project();
    filling_ = true;
    {
        QSignalBlocker quiet(chips_);
        chips_->clear();
        if (p)
            for (const auto& chip : p->Chips())
                chips_->addItem(Q(chip->GetName()));
        // A chip index that no longer fits falls back to the first chip, and to -1 when there are
        // none. With two chips left, an old index of 2 becomes 0. FillImages indexes the project's
        // chips with it and relies on this.
        if (chip_ < 0 || chip_ >= chips_->count())
            chip_ = chips_->count() > 0 ? 0 : -1;
        chips_->setCurrentIndex(chip_);
    }
    // The engine rows list every target by its list file.
    for (QComboBox* row : rows_) {
        QSignalBlocker quiet(row);
        row->clear();
        row->addItem("<none>", QVariant::fromValue<void*>(nullptr));
        for (const auto& t : settings_.assembler_targets)
            row->addItem(Q(t->GetOutputFileTitle()),
                         QVariant::fromValue<void*>(static_cast<CListSettings*>(t.get())));
        for (const auto& t : settings_.compiler_targets)
            row->addItem(Q(t->GetOutputFileTitle()),
                         QVariant::fromValue<void*>(static_cast<CListSettings*>(t.get())));
    }
    // filling_ is a plain flag, not a counter: FillImages and ShowImage set and clear it
    // themselves, so it is released before each of them is called.
    filling_ = false;
    FillImages();
}

// Rebuilds the image list for the chosen chip. The current image is kept if it belongs to that
// chip, else the first one is taken, or null when the chip has none; then ShowImage loads the
// controls.
void CBuildSettingsLinkerPage::FillImages()
{
    CProject* p = Project();
    CChip* chip = p && chip_ >= 0 ? p->Chips()[static_cast<size_t>(chip_)].get() : nullptr;
    std::vector<CLinkerSettings*> images;
    if (chip)
        settings_.GetLinkerSettingsForChip(images, chip);
    bool known = false;
    for (CLinkerSettings* image : images)
        known = known || image == current_;
    if (!known)
        current_ = images.empty() ? nullptr : images.front();
    filling_ = true;
    images_->Clear();
    for (CLinkerSettings* image : images) {
        images_->AddEntry(Q(image->GetOutputFileTitle(settings_.ProjectName(), ProjectDir())),
                          QVariant::fromValue<void*>(image));
        if (image == current_)
            images_->SetCurrentIndex(images_->Count() - 1);
    }
    filling_ = false;
    ShowImage();
}

void CBuildSettingsLinkerPage::ShowImage()
{
    filling_ = true;
    bool has = current_ != nullptr;
    // Without an image the controls are loaded from a default one that belongs to no chip, so the
    // code below needs no separate branch for the empty page.
    CLinkerSettings defaults(nullptr);
    const CLinkerSettings& shown = has ? *current_ : defaults;
    for (int e = 0; e < 6; ++e) {
        CListSettings* target = shown.GetEngineAssembler(e);
        int row = rows_[e]->findData(QVariant::fromValue<void*>(target));
        rows_[e]->setCurrentIndex(row < 0 ? 0 : row);
        rows_[e]->setEnabled(has);
        engines_[e]->setChecked(has && shown.LinksEngine(e));
    }
    // Mode 0 is no fill, 1 the default pattern and 2 a custom one, as StoreFill writes them. The
    // pattern field shows the default unless the mode is 2.
    int mode = shown.GetFillMode();
    fill_->setChecked(has && mode != 0);
    fill_default_->setChecked(!has || mode != 2);
    fill_custom_->setChecked(has && mode == 2);
    fill_pattern_->setText(
        Q(mode == 2 ? shown.GetFillPattern() : std::string(CLinkerSettings::kDefaultFill)));
    c_array_->setChecked(has && shown.write_c_array);
    header_->setChecked(has && shown.write_segment_header);
    for (QWidget* w : std::initializer_list<QWidget*>{fill_, fill_default_, fill_custom_, c_array_, header_})
        w->setEnabled(has);
    for (int i = 0; i < 6; ++i)
        segments_[i]->setText(Q(SegmentOf(shown, i)));
    filling_ = false;
    // Comes after the flag is cleared, because UpdateRows clears it on its way out and would end
    // the protection early if it were called in the middle of the loading above.
    UpdateRows();
    if (!has)
        parameters_->clear();
    ShowParameters();
}

// Brings the controls that depend on others in line without storing anything. EngineRowEnabled
// decides from the row's target whether the engine may be checked; a box that may not is also
// unchecked. The pattern field is open only for a checked fill with "Custom" chosen.
void CBuildSettingsLinkerPage::UpdateRows()
{
    bool has = current_ != nullptr;
    filling_ = true;
    for (int e = 0; e < 6; ++e) {
        auto* target = static_cast<CListSettings*>(rows_[e]->currentData().value<void*>());
        bool enabled = has && EngineRowEnabled(settings_, *current_, e, target);
        engines_[e]->setEnabled(enabled);
        if (!enabled)
            engines_[e]->setChecked(false);
    }
    fill_pattern_->setEnabled(has && fill_->isChecked() && fill_custom_->isChecked());
    filling_ = false;
}

void CBuildSettingsLinkerPage::StoreRows()
{
    if (filling_ || !current_)
        return;
    // Must run before the loop: it unchecks the engines whose row no longer allows linking, and
    // the loop then stores them as not linked.
    UpdateRows();
    for (int e = 0; e < 6; ++e) {
        current_->SetEngineAssembler(e, static_cast<CListSettings*>(rows_[e]->currentData().value<void*>()));
        current_->SetLinksEngine(e, engines_[e]->isChecked());
    }
    SetModified();
    ShowParameters();
}

void CBuildSettingsLinkerPage::StoreFill()
{
    if (filling_ || !current_)
        return;
    UpdateRows();
    // Switching the fill off stores mode 0 with the default pattern, but leaves the typed text in
    // the field. Checking it again with "Custom" still chosen takes that text up once more as mode
    // 2.
    if (!fill_->isChecked()) {
        current_->SetFill(0, CLinkerSettings::kDefaultFill);
    } else if (fill_default_->isChecked()) {
        current_->SetFill(1, CLinkerSettings::kDefaultFill);
    } else {
        // The pattern is normalised and written back to the field, so what the user sees is what
        // the image holds.
        std::string pattern = NormaliseFillPattern(fill_pattern_->text().toStdString());
        filling_ = true;
        fill_pattern_->setText(Q(pattern));
        filling_ = false;
        current_->SetFill(2, pattern);
    }
    SetModified();
    ShowParameters();
}

void CBuildSettingsLinkerPage::StoreSegment(int which)
{
    if (filling_)
        return;
    // The field is corrected even without a current image; there is just nothing to store it in
    // then.
    std::string value = NormaliseSegment(kSegments[which], segments_[which]->text().toStdString());
    segments_[which]->setText(Q(value));
    if (!current_)
        return;
    SetSegment(*current_, which, value);
    SetModified();
    ShowParameters();
}

QString CBuildSettingsLinkerPage::Parameters() const
{
    return parameters_->toPlainText();
}

void CBuildSettingsLinkerPage::ShowParameters()
{
    if (!current_)
        return;
    parameters_->setPlainText(ArgumentText(
        BuildLinkerArgList(*current_, settings_.ProjectName(), ProjectDir(), AppFlags().compiler_installed)));
}

// Switches the page to another chip. SelectImage calls it as well as the chip box, so it sets the
// box itself, which changes nothing when the user has just chosen there.
void CBuildSettingsLinkerPage::SelectChip(int index)
{
    if (index == chip_)
        return;
    // Must happen while current_ is still the image of the old chip: its segments are passed on to
    // that chip's images before the page turns to the other chip.
    if (current_)
        CopySegmentsToChip(settings_, *current_);
    chip_ = index;
    current_ = nullptr;
    {
        QSignalBlocker quiet(chips_);
        chips_->setCurrentIndex(index);
    }
    FillImages();
}

// Brings up an image that may belong to another chip, as the checks in OnKillActive need.
void CBuildSettingsLinkerPage::SelectImage(CLinkerSettings* image)
{
    CProject* p = Project();
    if (!image || !p)
        return;
    for (size_t i = 0; i < p->Chips().size(); ++i)
        if (p->Chips()[i].get() == image->GetChip())
            SelectChip(static_cast<int>(i));
    // Set after the loop, because SelectChip resets current_ and lets FillImages take the chip's
    // first image. The second FillImages then keeps this one and marks its row.
    current_ = image;
    FillImages();
}

void CBuildSettingsLinkerPage::ImageSelected(int index)
{
    // FillImages sets the list's current row while rebuilding it, and such a change is not a
    // choice by the user.
    if (filling_)
        return;
    CLinkerSettings* image = ImageAt(index);
    if (!image || image == current_)
        return;
    current_ = image;
    ShowImage();
}

// Creates the image for a row the editor is adding. The name comes in as typed and goes out in the
// form UofAddedName gives it; false means that nothing was created, because there is no chip or
// the name has forbidden characters.
bool CBuildSettingsLinkerPage::ImageAdded(int index, std::string& name)
{
    CProject* p = Project();
    if (!p || chip_ < 0)
        return false;
    name = UofAddedName(CutTrailingBlanks(name));
    if (HasForbiddenFileCharacters(name)) {
        AskUser(ForbiddenFileCharactersMessage(), Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    auto image = std::make_unique<CLinkerSettings>(p->Chips()[static_cast<size_t>(chip_)].get());
    if (current_) {
        // The new image starts with the current one's engines, and its
        // segments, which all images of a chip share.
        for (int e = 0; e < 6; ++e) {
            image->SetEngineAssembler(e, current_->GetEngineAssembler(e));
            image->SetLinksEngine(e, current_->LinksEngine(e));
        }
        if (AppFlags().compiler_installed)
            for (int i = 0; i < 6; ++i)
                SetSegment(*image, i, SegmentOf(*current_, i));
    }
    CFdskFile output;
    output.SetPath(ImagePath(name), ProjectDir());
    image->SetOutputFile(output);
    // The settings own the image from here on and the page keeps a plain pointer. The row gets the
    // same address, so that ImageAt finds the image on a later selection, rename or deletion.
    current_ = settings_.AddLinkerTarget(std::move(image));
    images_->SetData(index, QVariant::fromValue<void*>(current_));
    SetModified();
    ShowImage();
    return true;
}

bool CBuildSettingsLinkerPage::ImageRenamed(int index, std::string& name)
{
    if (HasForbiddenFileCharacters(name)) {
        AskUser(ForbiddenFileCharactersMessage(), Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    CLinkerSettings* image = ImageAt(index);
    // A row that has no image yet is treated as an addition, so the image is created under the new
    // name.
    if (!image)
        return ImageAdded(index, name);
    CFdskFile output;
    output.SetPath(ImagePath(name), ProjectDir());
    image->SetOutputFile(output);
    SetModified();
    ShowParameters();
    return true;
}

bool CBuildSettingsLinkerPage::ImageDeleting(int index)
{
    CLinkerSettings* image = ImageAt(index);
    if (image) {
        // The pointer has to be let go before the settings remove the image, so that no handler
        // reaches a removed image through current_.
        if (image == current_)
            current_ = nullptr;
        settings_.RemoveLinkerTarget(image);
        settings_.modified = true;
        SetModified();
    }
    // The entry goes next; the page shows what is current then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            ImageSelected(images_->CurrentIndex());
            if (!current_)
                ShowImage();
        },
        Qt::QueuedConnection);
    return true;
}

// Checks the images of all chips, not just the one shown. A forbidden character in a file name
// always keeps the user here, whereas an image without engines only does so if the question is
// answered with Yes.
bool CBuildSettingsLinkerPage::OnKillActive()
{
    CProject* p = Project();
    for (const auto& image : settings_.linker_targets)
        if (HasForbiddenFileCharacters(image->GetOutputFile().GetFileName())) {
            AskUser(ForbiddenFileCharactersMessage(), Buttons::Ok, BoxIcon::Warning);
            SelectImage(image.get());
            return false;
        }
    for (const auto& image : settings_.linker_targets) {
        if (image->AnyEngineLinked())
            continue;
        std::string name = image->GetOutputFileTitle(p ? p->GetName() : std::string(), ProjectDir());
        if (Ask(NoEngineSelectedQuestion(name))) {
            SelectImage(image.get());
            return false;
        }
        // One No settles the matter for the rest: if B and C both link no engine and the user says
        // No for B, C is not asked about.
        break;
    }
    // Reached when the page may be left, so the current image's segments get to the other images
    // of its chip even if no other chip was chosen.
    if (current_)
        CopySegmentsToChip(settings_, *current_);
    return true;
}

// ---- the sheet -------------------------------------------------------------------------

int& CBuildSettingsPropSheet::LastPage()
{
    // Lives as long as the program, so a sheet opened later starts on the page last active. It is
    // returned by reference because OnSetActive writes through it.
    static int last = 0;
    return last;
}

CBuildSettingsPropSheet::CBuildSettingsPropSheet(CBuildSettings& settings, QWidget* parent)
    : CPropertySheet(LoadString(IDS_BUILD_SETTINGS), parent)
{
    // The index has to match the order of the AddPage calls, since OnSetActive records it and
    // SetActivePage takes it as a position. The linker page is thus 3 with the compiler page and 2
    // without it.
    int index = 0;
    general_ = new CBuildSettingsGeneralPage(settings, index++);
    assembler_ = new CBuildSettingsAssemblerPage(settings, index++);
    AddPage(general_);
    AddPage(assembler_);
    if (AppFlags().compiler_installed) {
        compiler_ = new CBuildSettingsCompilerPage(settings, index++);
        AddPage(compiler_);
    }
    linker_ = new CBuildSettingsLinkerPage(settings, index++);
    AddPage(linker_);
    // Has to come after all pages are added, as the count is tested here. A remembered page that
    // does not exist, such as 3 in a sheet of three pages, falls back to the first.
    SetActivePage(LastPage() < GetPageCount() ? LastPage() : 0);
}
