// "Customize Thread History": a sheet of two pages, the Colors page (the
// four thread-state and five reference colours) and the Code Labels page
// (per microengine the labels marked on the history graph).
#pragma once

#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/controls/property_sheet.h"
#include "gui/views/code_labels.h"
#include "gui/views/reference.h"
#include "gui/views/windows/history_windows.h"

#include <array>
#include <memory>

class QListWidget;
class QPushButton;
class QTreeWidget;

class CHistoryColorsPage : public CPropertyPage {
public:
    CHistoryColorsPage(const CExecStateColors& states, const CReferenceColors& references);
    void GetColors(CExecStateColors& states, CReferenceColors& references) const;
    // The nine colours in button order: executing, aborted, stalled, idle,
    // then SDRAM, SRAM, ZE Rav Interface, interthread signal, receive.
    void SetColor(int button, uint32_t colorref);
    uint32_t Color(int button) const { return colors_.at(static_cast<size_t>(button)); }

private:
    void ShowColor(int button);
    std::array<uint32_t, 9> colors_{};
    std::array<QPushButton*, 9> buttons_{};
};

// The right-hand list: entries come only from "Add ->"; the user deletes
// them. Its order is the sorted one, so there is nothing to move.
class CChosenLabelsList : public CListBoxEditor {
public:
    explicit CChosenLabelsList(CCodeLabelsEditor& editor, QWidget* parent = nullptr);

protected:
    bool OnItemAdded(int, QString&) override { return false; }
    bool OnItemRenamed(int, const QString&, QString&) override { return false; }
    bool OnItemDelete(int index) override;

private:
    CCodeLabelsEditor& editor_;
};

class CHistoryCodeLabelsPage : public CPropertyPage {
public:
    explicit CHistoryCodeLabelsPage(std::vector<CCodeLabelsEditor::Chip> chips);
    bool OnApply() override;

    QTreeWidget* Tree() const { return tree_; }
    QListWidget* AllList() const { return all_; }
    QPushButton* AddButton() const { return add_; }
    CChosenLabelsList* ChosenList() const { return chosen_; }
    const CCodeLabelsEditor& Editor() const { return editor_; }

private:
    void OnSelectionChanged();
    void OnAdd();
    void FillChosen();

    CCodeLabelsEditor editor_;
    QTreeWidget* tree_;
    QListWidget* all_;
    QPushButton* add_;
    CChosenLabelsList* chosen_;
};

class CCustomizeHistorySheet : public CPropertySheet {
public:
    CCustomizeHistorySheet(const CExecStateColors& states, const CReferenceColors& references,
                           std::vector<CCodeLabelsEditor::Chip> chips, QWidget* parent = nullptr,
                           int first_page = 0);
    CHistoryColorsPage* Colors() const { return colors_; }
    CHistoryCodeLabelsPage* CodeLabels() const { return labels_; }

private:
    CHistoryColorsPage* colors_;
    CHistoryCodeLabelsPage* labels_;
};
