// The program's message boxes, list choices, file, folder and colour
// dialogs: the model asks through the host's prompt, file chooser and
// colour chooser and reports through the error reporter; here they become
// Qt boxes and dialogs.
#pragma once

#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"

#include <memory>

class QInputDialog;
class QMessageBox;
class QPageSetupDialog;
class QPrinter;
class QWidget;

class CQtHost : public IPrompt, public IFileChooser, public IColourChooser, public IErrorBox {
public:
    explicit CQtHost(QWidget* owner) : owner_(owner) {}

    Answer Ask(const std::string& text, Buttons buttons, BoxIcon icon) override;
    int ChooseItem(const std::string& title, const std::vector<std::string>& items) override;
    bool ChooseFiles(const FileDialog& dialog, std::vector<std::string>& paths) override;
    bool ChooseFolder(const std::string& title, const std::string& start, std::string& folder) override;
    bool ChooseColour(ColourRef initial, ColourRef& chosen) override;
    bool SetUpPage(CPageSettings& page) override;
    // Any thread: a report from another thread is shown by the GUI thread
    // once its event loop runs (no widget is touched from elsewhere).
    void ShowErrorBox(const std::string& title, const std::string& text) override;

    // The host's wait cursor: Qt's override cursor.
    static void SetWaitCursor(bool on);

    // "Name (*.x)|*.x|...||" as Qt's "Name (*.x);;..." (the second field of
    // each pair is the pattern, which Qt reads from the name).
    static std::string QtFilter(const std::string& filter);
    // The box Ask shows, titled with the application's name.
    static std::unique_ptr<QMessageBox> MakeBox(QWidget* owner, const std::string& text, Buttons buttons,
                                                BoxIcon icon);
    // The list ChooseItem shows, its first item current.
    static std::unique_ptr<QInputDialog> MakeItemBox(QWidget* owner, const std::string& title,
                                                     const std::vector<std::string>& items);
    // The printer laid out as the settings say (unchosen: its defaults),
    // the dialog SetUpPage shows over it, and the settings it holds then.
    static void ApplyPage(const CPageSettings& page, QPrinter& printer);
    static std::unique_ptr<QPageSetupDialog> MakePageSetupDialog(QWidget* owner, QPrinter& printer);
    static CPageSettings PageOf(const QPrinter& printer);

private:
    QWidget* owner_;
};
