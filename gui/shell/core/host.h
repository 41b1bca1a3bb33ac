// What the model asks of the windows while an operation runs: questions and
// notices in message boxes, and file dialogs. The windows implement these;
// tests script them. A model operation never shows anything itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class Answer { Ok, Yes, No, Cancel };

enum class Buttons { Ok, YesNo, YesNoCancel };

enum class BoxIcon { None, Information, Question, Warning };

// The page that printing lays out, as Print Setup chose it last; before
// the first choice the printer's own defaults hold.
struct CPageSettings {
    bool chosen = false;
    std::string paper;  // the paper size's key ("A4", "Letter")
    bool landscape = false;
    // Margins in millimetres.
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const CPageSettings&) const = default;
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    // A message box titled with the application's name.
    virtual Answer Ask(const std::string& text, Buttons buttons, BoxIcon icon) = 0;
    // One of a list of items (the document types of File New); -1 when the
    // user cancelled. Without a list shown, the first item.
    virtual int ChooseItem(const std::string& /*title*/, const std::vector<std::string>& items)
    {
        return items.empty() ? -1 : 0;
    }
    // The page set-up dialog over the settings; false when the user
    // cancelled (the settings stay). Without a dialog shown, cancelled.
    virtual bool SetUpPage(CPageSettings& /*page*/) { return false; }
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
    // A chosen file that exists already is only taken after the user
    // agreed to replace it.
    bool overwrite_prompt = false;
    // The filter pair shown first (0 the first).
    int filter_index = 0;
    // The folder shown first; empty: the current one.
    std::string initial_folder = {};
};

class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    // False when the user cancelled; paths are absolute.
    virtual bool ChooseFiles(const FileDialog& dialog, std::vector<std::string>& paths) = 0;
    // A folder, starting in start (an existing folder, or empty for none);
    // false when the user cancelled. The folder is absolute, without a
    // trailing "/".
    virtual bool ChooseFolder(const std::string& /*title*/, const std::string& /*start*/,
                              std::string& /*folder*/)
    {
        return false;
    }
};

// A colour as the settings keep it: 0x00BBGGRR.
using ColourRef = uint32_t;

constexpr ColourRef MakeColourRef(int r, int g, int b)
{
    return static_cast<ColourRef>((r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16));
}
constexpr int ColourRed(ColourRef c)
{
    return static_cast<int>(c & 0xff);
}
constexpr int ColourGreen(ColourRef c)
{
    return static_cast<int>((c >> 8) & 0xff);
}
constexpr int ColourBlue(ColourRef c)
{
    return static_cast<int>((c >> 16) & 0xff);
}

class IColourChooser {
public:
    virtual ~IColourChooser() = default;
    // The system's colour chooser, fully open, starting at initial; false
    // when the user cancelled.
    virtual bool ChooseColour(ColourRef initial, ColourRef& chosen) = 0;
};

class IPostTarget;

// The windows' implementations, set once they exist (tests set their own).
struct CHost {
    IPrompt* prompt = nullptr;
    IFileChooser* chooser = nullptr;
    IColourChooser* colours = nullptr;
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
    // Shows (true) or ends (false) the wait cursor; the calls nest. None
    // in headless runs.
    void (*wait_cursor)(bool on) = nullptr;
    // Shows a progress text in the main frame's status bar (GUI thread);
    // none without a frame.
    std::function<void(const std::string&)> status_text;
};

CHost& Host();

// The wait cursor for as long as the object lives.
class CWaitCursor {
public:
    CWaitCursor()
    {
        if (Host().wait_cursor)
            Host().wait_cursor(true);
    }
    ~CWaitCursor()
    {
        if (Host().wait_cursor)
            Host().wait_cursor(false);
    }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// Asks through the host's prompt; without one the answer is the cautious
// one (Cancel, or No when there is no Cancel button).
Answer AskUser(const std::string& text, Buttons buttons, BoxIcon icon);
