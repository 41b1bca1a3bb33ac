/*
 * Stacks a title label, a version label and an OK button in a dialog; the version text comes from
 * a static function, so it can be had without a dialog.
 */
#include "gui/shell/frame/about_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("100");
    setWindowTitle("About Forgedesk");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("QNV7700 Forgedesk ", this));
    auto* version = new QLabel(VersionText(), this);
    version->setObjectName("1094");
    layout->addWidget(version);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The button box only emits a signal; without this connection OK would leave the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

QString CAboutDlg::VersionText()
{
#ifdef FORGEDESK_VERSION
    // A version given empty reads "Not Available"; a program built without
    // one shows nothing.
    static const QString text = [] {
        QString v = QString::fromUtf8(FORGEDESK_VERSION);
        return "Version " + (v.isEmpty() ? QString("Not Available") : v);
    }();
#else
    // Stays a null string, so the version label is still added but blank.
    static const QString text;
#endif
    return text;
}
