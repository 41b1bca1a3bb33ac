// Questions and error boxes during a batch run: nobody is at the screen, so
// no box is shown. Each question takes its default answer, and its text,
// like every error report, goes to the log (the Output window and standard
// error) so that the run can be followed afterwards.
#pragma once

#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"

#include <functional>
#include <string>

// The answer a box gives when Enter is pressed: its first button, OK or
// Yes. An unattended run goes on as a user who accepts every box would
// (and closing at its "exit" saves a modified project instead of being
// cancelled, which would leave the environment open with nobody at it).
Answer DefaultAnswer(Buttons buttons);

class CBatchPrompt : public IPrompt, public IErrorBox {
public:
    using Log = std::function<void(const std::string&)>;
    explicit CBatchPrompt(Log log) : log_(std::move(log)) {}

    Answer Ask(const std::string& text, Buttons buttons, BoxIcon icon) override;
    void ShowErrorBox(const std::string& title, const std::string& text) override;

private:
    Log log_;
};
