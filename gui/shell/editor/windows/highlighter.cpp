/*
 * Keeps one process-wide table of colouring rules by language name and applies a language's rules
 * to a document through Qt's syntax highlighter. Register fills the table, Find lends out a
 * pointer that the table still owns, and highlightBlock runs the lent rules on the line Qt hands
 * it. A lent pointer dies when its name is registered again or the table is released, so a
 * highlighter must be given other rules, or none, before that.
 */
#include "gui/shell/editor/windows/highlighter.h"

#include "gui/shell/editor/windows/edit.h"

#include <map>
#include <memory>

namespace {

std::map<std::string, std::unique_ptr<CColoringRules>>& Languages()
{
    static std::map<std::string, std::unique_ptr<CColoringRules>> languages;
    return languages;
}

}  // namespace

bool CColoringLanguages::Register(const std::string& name, const std::string& path, std::string& error)
{
    auto rules = std::make_unique<CColoringRules>();
    bool ok = rules->Load(path, error);
    if (ok)
        Languages()[name] = std::move(rules);
    else
        Languages().erase(name);
    return ok;
}

const CColoringRules* CColoringLanguages::Find(const std::string& name)
{
    auto it = Languages().find(name);
    return it == Languages().end() ? nullptr : it->second.get();
}

void CColoringLanguages::Release()
{
    Languages().clear();
}

CFdskHighlighter::CFdskHighlighter(CFdskEdit* edit, const CColoringRules* rules)
    : QSyntaxHighlighter(edit), rules_(rules)
{
}

void CFdskHighlighter::SetRules(const CColoringRules* rules)
{
    rules_ = rules;
    rehighlight();
}

void CFdskHighlighter::highlightBlock(const QString& text)
{
    if (!rules_)
        return;
    // Qt gives -1 as the state before the first block, which counts here as 0.
    int state = previousBlockState() == 1 ? 1 : 0;
    // The rules work on the line's UTF-8 bytes; each span maps back to
    // the characters its bytes belong to.
    std::string line = text.toUtf8().toStdString();
    // For "aé" the table is 0, 1, 1, 2, so a span of two bytes from byte 1 becomes start 1, end 2:
    // one character. The high half of a surrogate pair takes all four bytes and the low half none.
    std::vector<int> char_of;
    char_of.reserve(line.size() + 1);
    for (int c = 0; c < text.size(); ++c) {
        char16_t u = text[c].unicode();
        int n = u < 0x80                    ? 1
                : u < 0x800                 ? 2
                : QChar::isHighSurrogate(u) ? 4
                : QChar::isLowSurrogate(u)  ? 0
                                            : 3;
        for (int k = 0; k < n; ++k)
            char_of.push_back(c);
    }
    // The extra entry gives a span that reaches the line's last byte an end to look up.
    char_of.push_back(static_cast<int>(text.size()));
    if (char_of.size() != line.size() + 1)
        return;  // a lone surrogate: left plain
    for (const CColorSpan& s : rules_->ColorLine(line, state)) {
        const CColorStyle& style = rules_->Styles()[static_cast<size_t>(s.style)];
        QTextCharFormat f;
        f.setForeground(QColor(static_cast<int>(style.rgb >> 16 & 0xFF),
                               static_cast<int>(style.rgb >> 8 & 0xFF), static_cast<int>(style.rgb & 0xFF)));
        if (style.bold)
            f.setFontWeight(QFont::Bold);
        if (style.italic)
            f.setFontItalic(true);
        int start = char_of[static_cast<size_t>(s.start)];
        int end = char_of[static_cast<size_t>(s.start + s.length)];
        setFormat(start, end - start, f);
    }
    // When the stored state differs from the block's old one, Qt goes on to colour the next block
    // too.
    setCurrentBlockState(state);
}
