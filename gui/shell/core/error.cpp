/*
 * Turns a failure into finished text where it is thrown and shows it where it is caught. Each
 * CFatalError constructor loads or formats its string at once, so the catcher needs neither the id
 * nor the error number. The reporter's methods all end in ShowErrorBox, which passes the text to
 * the box set at that time.
 */
#include "gui/shell/core/error.h"

#include "gui/shell/core/strings.h"

#include <cstring>

CFatalError::CFatalError(std::string text) : message_(std::move(text)) {}

CFatalError::CFatalError(int id) : message_(LoadString(id)) {}

CFatalError::CFatalError(int id, const std::string& text) : message_(FormatId(id, text.c_str())) {}

CFatalError::CFatalError(int id, const std::string& text1, const std::string& text2)
    : message_(FormatId(id, text1.c_str(), text2.c_str()))
{
}

CFatalError::CFatalError(int id, SystemError error) : message_(LoadString(id))
{
    AppendSystemErrorText(error.code);
}

CFatalError::CFatalError(int id, const std::string& text, SystemError error)
    : message_(FormatId(id, text.c_str()))
{
    AppendSystemErrorText(error.code);
}

void CFatalError::AppendSystemErrorText(int code)
{
    message_ += " : ";
    if (code != 0)
        message_ += std::strerror(code);
}

void CErrorReporter::ReportText(const std::string& text)
{
    ShowErrorBox(text);
}

void CErrorReporter::ReportStringId(int id)
{
    ShowErrorBox(LoadString(id));
}

void CErrorReporter::ReportFormatted(int id, const std::string& text)
{
    ShowErrorBox(FormatId(id, text.c_str()));
}

void CErrorReporter::ReportFatalError(const CFatalError& error)
{
    ShowErrorBox(error.GetMessage());
}

void CErrorReporter::ShowErrorBox(const std::string& text)
{
    // The title is loaded at the first report, even with no box set, and then kept; until then
    // GetTitle returns an empty string.
    if (title_.empty())
        title_ = LoadString(IDS_ERROR_TITLE);
    if (box_)
        box_->ShowErrorBox(title_, text);
}

IErrorBox* CErrorReporter::SetBox(IErrorBox* box)
{
    // The former box is handed back so that a caller can restore it later; the reporter deletes
    // neither.
    IErrorBox* old = box_;
    box_ = box;
    return old;
}

CErrorReporter& ErrorReporter()
{
    static CErrorReporter reporter;
    return reporter;
}
