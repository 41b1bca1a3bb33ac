// The project's streams: the Data Streams dialog (191) lists them and
// creates, edits, copies, imports and deletes them; Create Stream (193)
// and Stream Name (10033) ask for a new stream's name (and type); Custom
// Header Size (10021) asks a new custom stream for its header's size. The
// streams' Create and Edit reach their dialogs through CStreamDialogs.
#pragma once

#include "gui/streams/streams.h"

#include <QDialog>

#include <functional>

class CFdskTreeCtrl;
class CNumberEdit;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

// The stream kinds' dialogs, for the model's Create and Edit: installed
// while a Data Streams dialog is open, over its manager (the ATM dialogs
// take the project's packet pools from it).
class CStreamDialogs : public IStreamDialogs {
public:
    CStreamDialogs(CDataStreamsMgr& streams, QWidget* parent);
    ~CStreamDialogs() override;
    bool Create(CDataStream& stream) override;
    bool Edit(CDataStream& stream) override;

private:
    bool Run(CDataStream& stream);

    CDataStreamsMgr& streams_;
    QWidget* parent_;
    IStreamDialogs* previous_;
};

class CDataStreamsDlg : public QDialog {
public:
    // assign_port_io: the Port I/O command, which "Assign Port I/O..."
    // runs (the button is disabled without one).
    CDataStreamsDlg(CDataStreamsMgr& streams, std::function<void()> assign_port_io = {},
                    QWidget* parent = nullptr);

    CFdskTreeCtrl* List() const { return list_; }
    CDataStream* Selected() const;
    void SelectStream(const CDataStream* stream);
    void OnCreate();
    void OnEdit();
    void OnDelete();
    void OnCopy();
    void OnImport();

private:
    void AddRow(CDataStream* stream);
    void UpdateRow(QTreeWidgetItem* item);
    void UpdateButtons();

    CDataStreamsMgr& streams_;
    CStreamDialogs dialogs_;
    CFdskTreeCtrl* list_;
    QPushButton *edit_, *delete_, *copy_;
};

class CCreateStreamDlg : public QDialog {
public:
    explicit CCreateStreamDlg(const CDataStreamsMgr& streams, QWidget* parent = nullptr);
    std::string Name() const;
    std::string Type() const;
    void done(int result) override;

private:
    const CDataStreamsMgr& streams_;
    QLineEdit* name_;
    QComboBox* type_;
};

class CStreamNameDlg : public QDialog {
public:
    explicit CStreamNameDlg(const CDataStreamsMgr& streams, QWidget* parent = nullptr);
    std::string Name() const;
    void done(int result) override;

private:
    const CDataStreamsMgr& streams_;
    QLineEdit* name_;
};

class CCustomHdrSizeDlg : public QDialog {
public:
    explicit CCustomHdrSizeDlg(QWidget* parent = nullptr);
    int Size() const { return size_; }
    void done(int result) override;

private:
    CNumberEdit* edit_;
    int size_ = 3;
};
