/*
 * Answers each question with the default of its button set and logs question and answer as one
 * entry.
 */
#include "gui/shell/core/batch_prompt.h"

#include "gui/shell/core/strings.h"

namespace {

const char* AnswerName(Answer a)
{
    switch (a) {
    case Answer::Ok: return "OK";
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Cancel: return "Cancel";
    }
    return "";
}

}  // namespace

Answer DefaultAnswer(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::YesNo:
    case Buttons::YesNoCancel: return Answer::Yes;
    }
    // Reached only by a value outside the enumerators.
    return Answer::Ok;
}

Answer CBatchPrompt::Ask(const std::string& text, Buttons buttons, BoxIcon)
{
    Answer a = DefaultAnswer(buttons);
    // Without a log function the text is dropped, but the answer stays the same.
    if (log_)
        log_(text + "\n" + FormatId(IDS_BATCH_ANSWERED, AnswerName(a)));
    return a;
}

void CBatchPrompt::ShowErrorBox(const std::string& title, const std::string& text)
{
    if (log_)
        log_(title + ": " + text);
}
