// Syntax colouring in the editor: the languages registered by name from
// their colouring files at start-up, and the highlighter that colours a
// buffer's lines by one of them.
#pragma once

#include "gui/shell/editor/coloring.h"

#include <QSyntaxHighlighter>

#include <string>

class CFdskEdit;

class CColoringLanguages {
public:
    // Reads the file as the language of that name; false (with the
    // message) when it cannot be read, and the language colours nothing.
    static bool Register(const std::string& name, const std::string& path, std::string& error);
    // The rules of a language; none when it is not registered.
    static const CColoringRules* Find(const std::string& name);
    static void Release();
};

class CFdskHighlighter : public QSyntaxHighlighter {
public:
    CFdskHighlighter(CFdskEdit* edit, const CColoringRules* rules);
    void SetRules(const CColoringRules* rules);

protected:
    void highlightBlock(const QString& text) override;

private:
    const CColoringRules* rules_;
};
