// What the configuration pages and dialogs share: controls named by their
// dialog ids (the tests find them so), the template lists, the integer
// fields checked as the dialog framework checks them, and the state the
// pages take once, when their window is made.
#pragma once

#include "gui/shell/controls/named_controls.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// What a page reads of the program when its window is made.
struct CConfigContext {
    bool debugging = false;        // a debug session is active
    bool session_started = false;  // one was started since the project opened
    bool chip_type5 = false;       // the third chip type's definitions were found
};

void EnableAll(std::initializer_list<QWidget*> widgets, bool on);

// Template types of the registry.
inline constexpr const char* kQzbiTemplateType = "QZBI Configuration";
inline constexpr const char* kPciTemplateType = "PCI Configuration";
inline constexpr const char* kSdramTemplateType = "Sdram Configuration";
inline constexpr const char* kSlowPortTemplateType = "SlowPort Configuration";
inline constexpr const char* kBootRomTemplateType = "Boot ROM Configuration";

// A template list: the stored names of a type (emptied first), the name a
// record keeps (exact; none when empty or not listed), the chosen name
// ("" for none), a saved name put at the top unless listed (letter case
// ignored, as registry keys are), and a deleted one taken out.
void FillTemplateList(QComboBox* list, const char* type);
void ShowTemplateName(QComboBox* list, const std::string& name);
std::string ChosenText(const QComboBox* list);
void AddSavedTemplate(QComboBox* list, const std::string& name);
void RemoveTemplate(QComboBox* list, const std::string& name);

// A template list with its Save and Delete buttons over the record a
// window shows: choosing a name loads it, Save asks for a name and saves
// (the name joins the list), Delete deletes the chosen template; Delete is
// enabled while a loaded or saved template is chosen.
struct TemplateActions {
    std::function<bool()> ready;  // a record is shown
    std::function<void(const std::string&)> load, save, remove;
    std::function<void()> after_load;
    std::function<void()> after_delete;  // none: nothing to show again
};
void ConnectTemplateList(QWidget* owner, QComboBox* list, QPushButton* save, QPushButton* remove,
                         TemplateActions actions);

// The head of a per-chip page: "Select a chip:" with its list, and the
// template list under its label with Save and Delete beside it. Ids in
// that order: chip list, label, template list, Save, Delete.
struct ChipTemplateHead {
    QComboBox* chips;
    QLabel* label;
    QComboBox* templates;
    QPushButton *save, *remove;
};
class QLayout;
QLayout* MakeChipTemplateHead(QWidget* page, const int (&ids)[5], ChipTemplateHead& head);

// The text of an edit as an integer from min to max, refused as the dialog
// framework refuses it: a box through the prompt and the focus back on
// the edit. False when refused.
bool TakeInt(QLineEdit* edit, int min, int max, int& value);

// The "Save Template" name dialog over a parent; false when cancelled.
bool AskTemplateName(QWidget* parent, std::string& name);

// Checks the radio button at index among radios and clears the others;
// -1 clears them all (which a group of exclusive buttons does not allow
// by itself).
void CheckRadio(std::initializer_list<QRadioButton*> radios, int index);
// The index of the checked button; -1 when none is.
int CheckedRadio(std::initializer_list<QRadioButton*> radios);

class CChip;
class CChipConfigInfo;
// The chip list the per-chip pages start with: the sheet's copies by
// display name; the copy of the remembered chip is chosen, else the first.
// Gives the chosen index (-1 for an empty list).
int FillChipList(QComboBox* list, std::vector<CChipConfigInfo>& configs, const CChip* remembered);
// The copy at index, which becomes the remembered chip; none for an index
// outside the list.
CChipConfigInfo* TakeChip(std::vector<CChipConfigInfo>& configs, int index, const CChip*& remembered);
