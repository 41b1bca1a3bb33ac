// The program's message boxes and file dialogs: the model asks through the
// host's prompt and file chooser and reports through the error reporter;
// here they become Qt boxes and dialogs.
#pragma once

#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"

#include <memory>

class QMessageBox;
class QWidget;

class CQtHost : public IPrompt, public IFileChooser, public IErrorBox {
public:
    explicit CQtHost(QWidget* owner) : owner_(owner) {}

    Answer Ask(const std::string& text, Buttons buttons, BoxIcon icon) override;
    int ChooseItem(const std::string& title, const std::vector<std::string>& items) override;
    bool ChooseFiles(const FileDialog& dialog, std::vector<std::string>& paths) override;
    bool ChooseFolder(const std::string& title, const std::string& initial, std::string& folder) override;
    bool ChooseColor(uint32_t& rgb) override;
    void ShowErrorBox(const std::string& title, const std::string& text) override;

    // "Name (*.x)|*.x|...||" as Qt's "Name (*.x);;..." (the second field of
    // each pair is the pattern, which Qt reads from the name).
    static std::string QtFilter(const std::string& filter);
    // The box Ask shows, titled with the application's name.
    static std::unique_ptr<QMessageBox> MakeBox(QWidget* owner, const std::string& text, Buttons buttons, BoxIcon icon);

private:
    QWidget* owner_;
};
