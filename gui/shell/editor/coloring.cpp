/*
 * Turns the text of a colouring file into the rules of one language, and applies them to single
 * lines to get coloured spans. Read goes through the text line by line, the current section
 * deciding how a line is understood, and an error empties the rules again. ColorLine scans a line
 * from left to right, trying comments first, then strings, numbers and words. Between lines it
 * remembers only the caller's state, so lines must be passed in text order. Styles are handed
 * around as indexes into styles_, with -1 for no colour.
 */
#include "gui/shell/editor/coloring.h"

#include "gui/shell/core/strings.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string s)
{
    for (char& c : s)
        c = Lower(c);
    return s;
}

bool IsAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::vector<std::string> SplitBlanks(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Takes exactly '#' and six hex digits, four bits to a digit: "#FF8000" gives 0xFF8000. rgb is
// written only on success.
bool ParseColor(const std::string& text, uint32_t& rgb)
{
    if (text.size() != 7 || text[0] != '#')
        return false;
    uint32_t v = 0;
    for (size_t i = 1; i < 7; ++i) {
        int d = HexDigit(text[i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    rgb = v;
    return true;
}

// An empty text never matches. Comparing zero characters would succeed at each position, and a
// language without block comments would seem to open one everywhere. The position must not exceed
// the line's length, or compare throws.
bool StartsAt(const std::string& line, size_t at, const std::string& text)
{
    return !text.empty() && line.compare(at, text.size(), text) == 0;
}

}  // namespace

// Assigning a fresh object also brings back the defaults that are not empty, such as
// case-sensitive words and '_' as a word character.
void CColoringRules::Clear()
{
    *this = CColoringRules();
}

int CColoringRules::FindStyle(const std::string& name) const
{
    for (size_t i = 0; i < styles_.size(); ++i)
        if (styles_[i].name == name)
            return static_cast<int>(i);
    return -1;
}

bool CColoringRules::Load(const std::string& path, std::string& error)
{
    // Binary mode delivers the bytes as stored; Read removes the '\r' of a line ending itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Clear();
        error = FormatId(IDS_COLORING_FILE_MISSING, path.c_str());
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Read(text, path, error);
}

bool CColoringRules::Read(const std::string& text, const std::string& name, std::string& error)
{
    Clear();
    std::string section;
    std::string words_style;  // the style of a [Words <style>] section
    int number = 0;
    size_t pos = 0;
    // Drops what was read so far, so that no half-read rules remain, and returns false so that a
    // check can return its result directly.
    auto fail = [&](const char* reason) {
        Clear();
        error = FormatId(IDS_COLORING_FILE_ERROR, name.c_str(), number, reason);
        return false;
    };
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // Blank lines and remarks count too, so the number in a message is the line's place in the
        // file.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = TrimBlanks(line);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // A lone '[' fails here as well, so the size - 2 below cannot wrap around.
            if (line.back() != ']')
                return fail("a section line ends with ']'");
            section = TrimBlanks(line.substr(1, line.size() - 2));
            words_style.clear();
            if (StartsWith(section, "Words ")) {
                // The style must exist by now because words_ stores its index, so a word list has
                // to come after the definition of its style.
                words_style = TrimBlanks(section.substr(6));
                if (FindStyle(words_style) < 0)
                    return fail("a word list names a style that [Styles] does not define");
                section = "Words";
            } else if (section != "Language" && section != "Styles" && section != "Comments" &&
                       section != "Strings" && section != "Preprocessor") {
                return fail("unknown section");
            }
            continue;
        }
        if (section.empty())
            return fail("a line comes before the first section");
        if (section == "Words") {
            // Word lines are handled before the search for '=', so a word may contain one. A word
            // listed twice keeps the style of the later list.
            int style = FindStyle(words_style);
            for (const std::string& w : SplitBlanks(line))
                words_[case_sensitive_ ? w : LowerText(w)] = style;
            continue;
        }
        // Splits at the first '=', so the value may hold more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("the line is not of the form key = value");
        std::string key = TrimBlanks(line.substr(0, eq));
        std::string value = TrimBlanks(line.substr(eq + 1));
        // WordChars replaces the default '_' instead of adding to it.
        if (section == "Language") {
            if (key == "Name")
                name_ = value;
            else if (key == "CaseSensitive") {
                if (value != "yes" && value != "no")
                    return fail("CaseSensitive is yes or no");
                // Words already stored were keyed under the earlier setting, and lookups under
                // another one could miss them.
                if (!words_.empty())
                    return fail("CaseSensitive comes before the word lists");
                case_sensitive_ = value == "yes";
            } else if (key == "WordChars")
                word_chars_ = value;
            else if (key == "WordStart")
                word_start_ = value;
            else
                return fail("unknown key");
        } else if (section == "Styles") {
            std::vector<std::string> parts = SplitBlanks(value);
            CColorStyle style;
            style.name = key;
            if (key.empty() || parts.empty() || !ParseColor(parts[0], style.rgb))
                return fail("a style is a colour #RRGGBB");
            for (size_t i = 1; i < parts.size(); ++i) {
                if (parts[i] == "bold")
                    style.bold = true;
                else if (parts[i] == "italic")
                    style.italic = true;
                else
                    return fail("a style's colour is followed only by bold or italic");
            }
            // FindStyle stops at the first match, so a second style of the same name could never
            // be reached.
            if (FindStyle(key) >= 0)
                return fail("a style is defined twice");
            styles_.push_back(style);
        } else if (section == "Comments") {
            if (key == "Line") {
                if (value.empty())
                    return fail("a line comment needs its start");
                line_comments_.push_back(value);
            } else if (key == "Block") {
                std::vector<std::string> parts = SplitBlanks(value);
                if (parts.size() != 2)
                    return fail("a block comment is its start and its end");
                // A later Block line replaces this pair, whereas Line entries add up.
                block_start_ = parts[0];
                block_end_ = parts[1];
            } else {
                return fail("unknown key");
            }
        } else if (section == "Strings") {
            if (key == "Quotes")
                quotes_ = value;
            else if (key == "Escape") {
                if (value.size() != 1)
                    return fail("the escape is one character");
                escape_ = value[0];
            } else
                return fail("unknown key");
        } else if (section == "Preprocessor") {
            if (key != "Prefix")
                return fail("unknown key");
            if (value.size() != 1)
                return fail("the prefix is one character");
            preprocessor_ = value[0];
        }
    }
    if (name_.empty()) {
        // No single line is to blame here, so the message carries the number 0.
        number = 0;
        return fail("[Language] gives no Name");
    }
    // Looked up after the whole text is read, since [Styles] may follow the other sections. A
    // style that is not defined stays -1, and its text uncoloured.
    comment_style_ = FindStyle("Comment");
    string_style_ = FindStyle("String");
    number_style_ = FindStyle("Number");
    preprocessor_style_ = FindStyle("Preprocessor");
    return true;
}

bool CColoringRules::IsWordChar(char c) const
{
    return IsAlnum(c) || word_chars_.find(c) != std::string::npos;
}

// Digits pass too, but ColorLine tries a number first, so a digit gets here only when it directly
// follows a word character.
bool CColoringRules::IsWordStart(char c) const
{
    return IsWordChar(c) || (c != 0 && word_start_.find(c) != std::string::npos);
}

// The word must be lowered just as Read lowered the keys, or lookups would miss.
int CColoringRules::WordStyle(const std::string& word) const
{
    auto it = words_.find(case_sensitive_ ? word : LowerText(word));
    return it == words_.end() ? -1 : it->second;
}

std::vector<CColorSpan> CColoringRules::ColorLine(const std::string& line, int& state) const
{
    std::vector<CColorSpan> spans;
    // Leaves out empty spans and those without a style, so text that no span covers is plain.
    auto add = [&](size_t start, size_t end, int style) {
        if (style >= 0 && end > start)
            spans.push_back({static_cast<int>(start), static_cast<int>(end - start), style});
    };
    size_t i = 0;
    const size_t n = line.size();
    if (state == 1) {
        size_t end = block_end_.empty() ? std::string::npos : line.find(block_end_);
        if (end == std::string::npos) {
            add(0, n, comment_style_);
            return spans;
        }
        i = end + block_end_.size();
        add(0, i, comment_style_);
        state = 0;
    }
    // A preprocessor line is one span up to a comment on it.
    bool preprocessor = false;
    if (preprocessor_ != 0) {
        // Starting at i lets the prefix count when only a comment carried over from the line
        // before precedes it.
        size_t first = line.find_first_not_of(" \t", i);
        preprocessor = first != std::string::npos && line[first] == preprocessor_;
    }
    size_t plain = i;  // where text outside comments and strings began
    auto flush_preprocessor = [&](size_t end) {
        if (preprocessor)
            add(plain, end, preprocessor_style_);
    };
    while (i < n) {
        if (StartsAt(line, i, block_start_)) {
            flush_preprocessor(i);
            size_t end = line.find(block_end_, i + block_start_.size());
            if (end == std::string::npos) {
                add(i, n, comment_style_);
                state = 1;
                return spans;
            }
            add(i, end + block_end_.size(), comment_style_);
            i = plain = end + block_end_.size();
            continue;
        }
        bool line_comment = false;
        for (const std::string& c : line_comments_)
            if (StartsAt(line, i, c))
                line_comment = true;
        if (line_comment) {
            flush_preprocessor(i);
            add(i, n, comment_style_);
            return spans;
        }
        // Strings, numbers and words are not looked for on such a line; only a comment interrupts
        // its span.
        if (preprocessor) {
            ++i;
            continue;
        }
        char c = line[i];
        if (quotes_.find(c) != std::string::npos && c != 0) {
            size_t j = i + 1;
            // Only the quote that opened the string closes it. An escape takes the next character
            // along, except at the end of the line, which keeps j from passing n. An unclosed
            // string ends with its line, as state records only block comments.
            while (j < n && line[j] != c)
                j += (escape_ != 0 && line[j] == escape_ && j + 1 < n) ? 2 : 1;
            size_t end = j < n ? j + 1 : n;
            add(i, end, string_style_);
            i = end;
            continue;
        }
        // Word characters and dots are taken along, so "0x1F" and "1.5" are one span each.
        if (IsDigit(c) && (i == 0 || !IsWordChar(line[i - 1]))) {
            size_t j = i;
            while (j < n && (IsWordChar(line[j]) || line[j] == '.'))
                ++j;
            add(i, j, number_style_);
            i = j;
            continue;
        }
        // The whole run is looked up at once, so "printer" does not match a listed "print".
        if (IsWordStart(c)) {
            size_t j = i + 1;
            while (j < n && IsWordChar(line[j]))
                ++j;
            add(i, j, WordStyle(line.substr(i, j - i)));
            i = j;
            continue;
        }
        ++i;
    }
    flush_preprocessor(n);
    return spans;
}
