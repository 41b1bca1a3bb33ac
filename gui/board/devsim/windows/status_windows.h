// The ZE Rav Device Status bar and its three views: the signal list, the
// port summary and the port status of the port selected in the summary.
// The views show what the headless status model holds; the bar re-reads
// it when the device simulation's status message (1144) arrives.
#pragma once

#include "gui/board/devsim/status_model.h"
#include "gui/shell/core/posted.h"

#include <QDockWidget>
#include <QTreeWidget>
#include <QWidget>

#include <atomic>
#include <functional>

class CSettingsStore;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The signal names and their values, a changed value in red.
class CQzBusSignalList : public QTreeWidget {
public:
    explicit CQzBusSignalList(QWidget* parent = nullptr);
    // The manager's rows made again, and their values.
    void ShowRows(const CQzBusSigListMgr& mgr);
    void ShowValues(const CQzBusSigListMgr& mgr);
    // The size that shows every row and both columns without scrolling.
    QSize PreferredSize() const { return preferred_; }

private:
    QSize preferred_{200, 100};
};

// The devices and ports of the shown bus with their selection, buffer
// fill, counts and rates.
class CQzBusPortSummary : public QTreeWidget {
public:
    explicit CQzBusPortSummary(CPortSummaryModel& model, QWidget* parent = nullptr);
    // The model's rows made again; the row given is selected.
    void ShowRows(int selected_row);
    // Values re-read: images and cells repainted.
    void ShowValues();
    QSize PreferredSize() const { return preferred_; }
    CPortSummaryModel& Model() const { return model_; }
    // The row of an item (-1 for none).
    int RowOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(int row) const;
    // The user selected a row.
    std::function<void(int row)> on_selected;

    static constexpr int kRowRole = Qt::UserRole + 1;

private:
    CPortSummaryModel& model_;
    QSize preferred_{1000, 1000};
    bool filling_ = false;
};

// The selected port's thresholds, sizes and buffers.
class CQzBusPortStatusDlg : public QWidget {
public:
    explicit CQzBusPortStatusDlg(QWidget* parent = nullptr);
    void Show(const CPortStatusTexts& texts);
    // How many "00 " items a line of the receive buffer's box holds.
    int ItemsPerLine() const;
    // The buffer boxes changed their size.
    std::function<void()> on_boxes_resized;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* title_;
    QLabel* rx_threshold_;
    QLabel* rx_size_;
    QPlainTextEdit* rx_buffer_;
    QLabel* tx_eops_;
    QLabel* tx_rdy_;
    QLabel* tx_send_;
    QLabel* tx_size_;
    QPlainTextEdit* tx_buffer_;
};

class CQzBusStatusCtrlBar : public QDockWidget, public IQzBusStatusView, public IPostTarget {
public:
    // The settings keep the display choice and the rate units (none: the
    // defaults, kept only in memory).
    CQzBusStatusCtrlBar(CSettingsStore* settings, QWidget* parent = nullptr);
    ~CQzBusStatusCtrlBar() override;

    CQzBusStatus& Status() { return status_; }
    // The settings the display choice and the rate units are read from now
    // and kept in when the bar goes.
    void SetSettings(CSettingsStore* settings);
    // The Options button's command goes to the frame's routing.
    std::function<void()> on_options;
    // The frame shows or hides the bar (ShowBar).
    std::function<void(bool)> show_bar;

    // IPostTarget, any thread: message 1144. A message that arrives while
    // the last one waits is the same refresh and is dropped.
    void Post(CPostedMessage message) override;

    // IQzBusStatusView.
    void ShowDeviceControls(bool show) override;
    void FillBusList(const std::vector<std::string>& names, int selected) override;
    void SetModeText(const std::string& text) override;
    void SignalRowsChanged() override;
    void SignalValuesChanged() override;
    void SummaryRowsChanged(int selected_row) override;
    void SummaryValuesChanged() override;
    void ShowPortStatus(const CPortStatusTexts& texts) override;
    int PortStatusItemsPerLine() override;
    void SetCountTexts(const std::array<std::string, 4>& texts) override;
    void SetUnitText(const std::string& text) override;
    void LayoutControls() override;
    void ShowBar(bool show) override;

    QComboBox* BusCombo() const { return combo_; }
    CQzBusSignalList* SignalList() const { return signals_; }
    CQzBusPortSummary* PortSummary() const { return summary_; }
    CQzBusPortStatusDlg* PortStatus() const { return port_status_; }
    QLabel* NotEnabledText() const { return not_enabled_; }
    QLabel* ModeLabel() const { return mode_; }
    QLabel* CountBox(int index) const { return boxes_[static_cast<size_t>(index)]; }
    QLabel* UnitLabel(int index) const { return units_[static_cast<size_t>(index)]; }
    QRadioButton* LogicalRadio() const { return logical_; }
    QRadioButton* ElectricalRadio() const { return electrical_; }

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QWidget*> DeviceControls() const;

    CSettingsStore* settings_;
    CQzBusStatus status_;
    QWidget* inside_;
    QLabel* bus_label_;
    QComboBox* combo_;
    QPushButton* options_;
    QLabel* received_label_;
    QLabel* sent_label_;
    QLabel* rx_rate_label_;
    QLabel* tx_rate_label_;
    std::array<QLabel*, 4> boxes_{};
    std::array<QLabel*, 2> units_{};
    QLabel* not_enabled_;
    QLabel* mode_;
    CQzBusSignalList* signals_;
    QRadioButton* logical_;
    QRadioButton* electrical_;
    CQzBusPortSummary* summary_;
    CQzBusPortStatusDlg* port_status_;
    std::atomic<bool> update_pending_{false};
    int items_shown_ = 0;
    // The port status's own size, taken once when it is made.
    CBarSize port_status_size_;
};

// The dock's place and size in the frame: the bottom, 150 pixels high.
constexpr int kDeviceStatusBarHeight = 150;
