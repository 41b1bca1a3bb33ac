// What the model asks of the windows while an operation runs: questions and
// notices in message boxes, and file dialogs. The windows implement these;
// tests script them. A model operation never shows anything itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class Answer { Ok, Yes, No, Cancel };

enum class Buttons { Ok, YesNo, YesNoCancel };

enum class BoxIcon { None, Information, Question, Warning };

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // A message box titled with the application's name.
    virtual Answer Ask(const std::string& text, Buttons buttons, BoxIcon icon) = 0;
};

// One open-file dialog: the filter has the form "Text (*.x)|*.x|...||".
struct FileDialog {
    std::string title;
    std::string filter;
    std::string default_extension;
    std::string ok_text;
    bool multiple = false;
    bool must_exist = true;
    // A save dialog's proposed name (must_exist false).
    std::string initial_name = {};
};

class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    // False when the user cancelled; paths are absolute.
    virtual bool ChooseFiles(const FileDialog& dialog, std::vector<std::string>& paths) = 0;
};

class IPostTarget;

// The windows' implementations, set once they exist (tests set their own).
struct CHost {
    IPrompt* prompt = nullptr;
    IFileChooser* chooser = nullptr;
    // The main frame and the Command Line window, which other threads post
    // their messages to; none before the windows exist.
    IPostTarget* main_frame = nullptr;
    IPostTarget* command_line = nullptr;
    // The Thread History window (history advanced, 1135) and the ZE Rav
    // Device Status bar (device status advanced, 1144); none drops them.
    IPostTarget* history_bar = nullptr;
    IPostTarget* device_status_bar = nullptr;
    // While the GUI thread waits for a command of a debug session it keeps
    // handling posted messages and window events through this; none in
    // headless runs, where the wait only sleeps.
    void (*pump_events)() = nullptr;
    // Shows a progress text in the main frame's status bar (GUI thread);
    // none without a frame.
    std::function<void(const std::string&)> status_text;
};

CHost& Host();

// Asks through the host's prompt; without one the answer is the cautious
// one (Cancel, or No when there is no Cancel button).
Answer AskUser(const std::string& text, Buttons buttons, BoxIcon icon);
