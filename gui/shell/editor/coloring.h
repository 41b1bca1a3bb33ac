// Syntax colouring without windows: the rules of one language, read from
// its colouring file, and the coloured spans of a line under those rules.
//
// A colouring file is a text of sections, one "[name]" line each; blank
// lines and lines starting with ';' are skipped, and lines are "key =
// value" unless the section is a word list:
//   [Language]      Name = QNVcode; CaseSensitive = yes|no; WordChars = _$@
//                   (characters that words hold beside letters and
//                   digits); WordStart = . (characters that may also
//                   begin a word)
//   [Styles]        <style> = #RRGGBB [bold] [italic]
//   [Comments]      Line = <text> (any number); Block = <start> <end>
//   [Strings]       Quotes = <characters>; Escape = <character>
//   [Preprocessor]  Prefix = <character>: a line whose first character
//                   beside blanks is this one has the style Preprocessor
//   [Words <style>] words separated by blanks, over any number of lines
// The styles Comment, String, Number and Preprocessor colour what their
// names say; every style may colour word lists.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CColorStyle {
    std::string name;
    uint32_t rgb = 0;  // 0xRRGGBB
    bool bold = false;
    bool italic = false;
};

struct CColorSpan {
    int start = 0;
    int length = 0;
    int style = 0;  // index into the rules' styles
};

class CColoringRules {
public:
    // False with a message naming the line when the text is not a
    // colouring file; the rules are then empty.
    bool Read(const std::string& text, const std::string& name, std::string& error);
    bool Load(const std::string& path, std::string& error);

    const std::string& GetName() const { return name_; }
    const std::vector<CColorStyle>& Styles() const { return styles_; }
    int FindStyle(const std::string& name) const;

    // The spans of one line, in order and not overlapping. state is 0
    // outside a block comment, 1 inside, on entry and on return.
    std::vector<CColorSpan> ColorLine(const std::string& line, int& state) const;

private:
    bool IsWordChar(char c) const;
    bool IsWordStart(char c) const;
    int WordStyle(const std::string& word) const;
    void Clear();

    std::string name_;
    bool case_sensitive_ = true;
    std::string word_chars_ = "_";
    std::string word_start_;
    std::vector<CColorStyle> styles_;
    std::vector<std::string> line_comments_;
    std::string block_start_, block_end_;
    std::string quotes_;
    char escape_ = 0;
    char preprocessor_ = 0;
    std::map<std::string, int> words_;
    int comment_style_ = -1, string_style_ = -1, number_style_ = -1, preprocessor_style_ = -1;
};
