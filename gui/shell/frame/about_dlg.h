// "About Forgedesk": the product's name and its version.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent);
    // "Version " and the program's version, built once per run; empty when
    // the program carries no version.
    static QString VersionText();
};
