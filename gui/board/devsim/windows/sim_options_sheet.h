// The ZE Rav Simulation Options sheet: the Options, Logging and Stop
// Control pages over the working copy that the options command makes. OK
// takes the pages' values into the copy (the command then applies it);
// Cancel takes nothing, the "Clear all log files" request included.
#pragma once

#include "gui/board/devsim/sim_options_rules.h"
#include "gui/shell/controls/property_sheet.h"

#include <QTreeWidget>

class CBrowseFileEdit;
class CNumberEdit;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;

// The ports of a bus's options: a row per device, a row per port under it
// carrying the port's options.
class CQzBusPortTree : public QTreeWidget {
public:
    CQzBusPortTree(int id, QWidget* parent);
    // The first port row, or none.
    QTreeWidgetItem* Fill(CQzBusSimOptions* bus);
    static CQzBusPortSimOptions* PortOf(QTreeWidgetItem* row);
};

class CQzBusSimOptionsPage : public CPropertyPage {
public:
    CQzBusSimOptionsPage(CQzBusSheetOptions& options, bool debugging);
    void OnSetActive() override;
    bool OnKillActive() override;

    QCheckBox* Autostart() const { return autostart_; }
    QCheckBox* RunUnbounded() const { return unbounded_; }
    QCheckBox* PollStatus() const { return poll_; }
    CNumberEdit* PollInterval() const { return interval_; }
    QRadioButton* RateRadio(int index) const { return rates_[static_cast<size_t>(index)]; }

private:
    bool Take();
    CQzBusSheetOptions& o_;
    QCheckBox* autostart_;
    QCheckBox* unbounded_;
    QCheckBox* rx_overflow_;
    QCheckBox* tx_underflow_;
    std::array<QRadioButton*, 3> rates_{};
    QCheckBox* poll_;
    CNumberEdit* interval_;
};

class CQzBusSimLoggingPage : public CPropertyPage {
public:
    explicit CQzBusSimLoggingPage(CQzBusSheetOptions& options);
    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;

    QComboBox* BusList() const { return buses_; }
    CQzBusPortTree* Ports() const { return tree_; }
    QCheckBox* RxBox() const { return rx_box_; }
    QCheckBox* TxBox() const { return tx_box_; }
    CBrowseFileEdit* RxFile() const { return rx_file_; }
    CBrowseFileEdit* TxFile() const { return tx_file_; }
    QPushButton* ClearButton() const { return clear_; }
    CQzBusPortSimOptions* CurrentPort() const { return current_; }

private:
    void SelectBus(int index);
    void ShowPort();
    void EnablePort();
    // The current port's choices; false (with the message) when a ticked
    // log has no file.
    bool TakePort();
    void OnRowChanged(QTreeWidgetItem* row);

    CQzBusSheetOptions& o_;
    QCheckBox* enable_;
    QCheckBox* frame_numbers_;
    QCheckBox* cycle_times_;
    QPushButton* clear_;
    QComboBox* buses_;
    CQzBusPortTree* tree_;
    QCheckBox* rx_box_;
    CBrowseFileEdit* rx_file_;
    QCheckBox* tx_box_;
    CBrowseFileEdit* tx_file_;
    int bus_index_ = -1;
    QTreeWidgetItem* current_row_ = nullptr;
    CQzBusPortSimOptions* current_ = nullptr;
    bool reverting_ = false;
};

class CQzBusSimStopCtrlPage : public CPropertyPage {
public:
    explicit CQzBusSimStopCtrlPage(CQzBusSheetOptions& options);
    void OnSetActive() override;
    bool OnKillActive() override;

    QComboBox* BusList() const { return buses_; }
    CQzBusPortTree* Ports() const { return tree_; }
    QCheckBox* RxEnabled() const { return rx_enabled_; }
    QCheckBox* RxLimit() const { return rx_limit_; }
    QLineEdit* RxCount() const { return rx_count_; }
    QRadioButton* RxDisable() const { return rx_disable_; }
    QRadioButton* RxStop() const { return rx_stop_; }
    QCheckBox* TxLimit() const { return tx_limit_; }
    QLineEdit* TxCount() const { return tx_count_; }
    QRadioButton* TxDisable() const { return tx_disable_; }
    QRadioButton* TxStop() const { return tx_stop_; }
    QCheckBox* BusRxStop() const { return bus_rx_; }
    QLineEdit* BusRxCount() const { return bus_rx_count_; }
    QCheckBox* BusTxStop() const { return bus_tx_; }
    QLineEdit* BusTxCount() const { return bus_tx_count_; }

private:
    void SelectBus(int index);
    void ShowPort();
    void Enable();
    void TakeBus();
    void TakePort();

    CQzBusSheetOptions& o_;
    QComboBox* buses_;
    QCheckBox* bus_rx_;
    QLineEdit* bus_rx_count_;
    QCheckBox* bus_tx_;
    QLineEdit* bus_tx_count_;
    CQzBusPortTree* tree_;
    QCheckBox* rx_enabled_;
    QCheckBox* rx_limit_;
    QLineEdit* rx_count_;
    QRadioButton* rx_disable_;
    QRadioButton* rx_stop_;
    QCheckBox* tx_limit_;
    QLineEdit* tx_count_;
    QRadioButton* tx_disable_;
    QRadioButton* tx_stop_;
    CQzBusSimOptions* bus_ = nullptr;
    CQzBusPortSimOptions* current_ = nullptr;
    bool filling_ = false;
};

class CQzBusSimOptionsSheet : public CPropertySheet {
public:
    // The pages in their order; the sheet opens on the page active when a
    // sheet of this kind was last closed in the program run. While
    // debugging, autostart and run unbounded cannot be changed.
    CQzBusSimOptionsSheet(CQzBusSheetOptions& options, bool debugging, QWidget* parent = nullptr);
    ~CQzBusSimOptionsSheet() override;

    CQzBusSimOptionsPage* OptionsPage() const { return options_; }
    CQzBusSimLoggingPage* LoggingPage() const { return logging_; }
    CQzBusSimStopCtrlPage* StopPage() const { return stop_; }
    static int& LastPage();
    // The buses chosen last on the Logging and the Stop Control page.
    static const CQzBus*& LastLoggingBus();
    static const CQzBus*& LastStopBus();

private:
    CQzBusSimOptionsPage* options_;
    CQzBusSimLoggingPage* logging_;
    CQzBusSimStopCtrlPage* stop_;
};
