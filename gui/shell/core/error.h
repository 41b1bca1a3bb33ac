// One way of reporting throughout the development environment: an operation
// that cannot go on throws a CFatalError carrying its finished text; the
// operation the user started catches it and shows it once through the one
// CErrorReporter.
#pragma once

#include <string>

// An operating-system error number (errno) handed to a CFatalError, so that
// the system's own explanation follows the text.
struct SystemError {
    int code;
};

class CFatalError {
public:
    explicit CFatalError(std::string text);
    explicit CFatalError(int id);
    CFatalError(int id, const std::string& text);
    CFatalError(int id, const std::string& text1, const std::string& text2);
    CFatalError(int id, SystemError error);
    CFatalError(int id, const std::string& text, SystemError error);

    // " : " and the system's text for the code.
    void AppendSystemErrorText(int code);
    const std::string& GetMessage() const { return message_; }

private:
    std::string message_;
};

// Where the reporter's boxes appear: the windows show a box, tests record.
class IErrorBox {
public:
    virtual ~IErrorBox() = default;
    virtual void ShowErrorBox(const std::string& title, const std::string& text) = 0;
};

class CErrorReporter {
public:
    void ReportText(const std::string& text);
    void ReportStringId(int id);
    void ReportFormatted(int id, const std::string& text);
    void ReportFatalError(const CFatalError& error);
    void ShowErrorBox(const std::string& text);

    // The box the reports go to; null drops them (before the windows exist).
    IErrorBox* SetBox(IErrorBox* box);
    const std::string& GetTitle() const { return title_; }

private:
    std::string title_;
    IErrorBox* box_ = nullptr;
};

// The program's one reporter.
CErrorReporter& ErrorReporter();
