/*
 * Holds the editors' rules as plain functions over strings and numbers, with no state kept between
 * calls. The document types are parsed afresh from string-table templates on each request, and
 * both the choice of type for a path and the Open dialog's filter work from that list. Its order
 * matters, because the first entry is also the fallback type. The rest answer small questions for
 * a view: titles, save names, scrolling, words and the manuals' folder.
 */
#include "gui/shell/editor/editor_rules.h"

#include "gui/shell/core/fdskfile.h"
#include "gui/shell/core/strings.h"

namespace {

// The template is cut at each newline. The text before the first newline becomes fields[0], which
// is not used, so the named fields start at index 1.
CDocType ParseDocType(int id, DocKind kind)
{
    // "\nSource\nSource File\nSource Files (*.uc)\n.uc\nQNVUC\nQNV7700 Source File"
    std::vector<std::string> fields;
    std::string text = LoadString(id);
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        fields.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    // A template with fewer fields is filled up with empty strings, which keeps the indexes 1 to 6
    // below valid; extra fields are dropped.
    fields.resize(7);
    CDocType t;
    t.id = id;
    t.kind = kind;
    t.doc_name = fields[1];
    t.new_name = fields[2];
    t.filter_name = fields[3];
    t.extension = fields[4];
    t.type_id = fields[5];
    t.type_name = fields[6];
    return t;
}

}  // namespace

std::vector<CDocType> DocumentTypes(bool compiler_installed)
{
    // Text has to stay first: DocTypeForPath falls back to the front of this list.
    return {ParseDocType(IDS_TEMPLATE_TEXT, DocKind::kText),
            ParseDocType(IDS_TEMPLATE_SOURCE, DocKind::kMicrocode),
            ParseDocType(IDS_TEMPLATE_CSOURCE, DocKind::kCSource),
            ParseDocType(IDS_TEMPLATE_HEADER, compiler_installed ? DocKind::kCSource : DocKind::kMicrocode),
            ParseDocType(IDS_TEMPLATE_SCRIPT, DocKind::kText)};
}

CDocType DocTypeForPath(const std::string& path, bool compiler_installed)
{
    std::vector<CDocType> types = DocumentTypes(compiler_installed);
    std::string ext = GetPathExtension(path);
    for (const CDocType& t : types)
        if (t.extension == ext)
            return t;
    return types.front();
}

std::string OpenFilter(const std::vector<CDocType>& types)
{
    std::string filter;
    for (const CDocType& t : types)
        filter += t.filter_name + "|*" + t.extension + "|";
    return filter + "All Files (*.*)|*.*||";
}

bool IsMicrocodeSourcePath(const std::string& path)
{
    return GetPathExtension(path) == ".uc";
}
bool IsScriptFilePath(const std::string& path)
{
    return GetPathExtension(path) == ".ind";
}
bool IsCSourceFilePath(const std::string& path)
{
    return GetPathExtension(path) == ".c";
}

std::string TitleMark(const std::string& title, bool modified)
{
    size_t mark = title.find(" *");
    if (modified)
        return mark == std::string::npos ? title + " *" : title;
    return mark == std::string::npos ? title : title.substr(0, mark);
}

std::string SaveFileName(const std::string& title, const std::string& extension)
{
    // Without any of these characters find_first_of gives npos and the whole title is kept. A
    // modified mark goes too, since it starts with a blank.
    return title.substr(0, title.find_first_of(" #%;/\\")) + extension;
}

CScrollAmounts ScrollAmounts(int x, int y, int line_height, int char_width, int left, int top, int right,
                             int bottom)
{
    CScrollAmounts a;
    if (line_height <= 0 || char_width <= 0)
        return a;
    if (x >= left && x < right && y >= top && y < bottom)
        return a;
    // The lines that fit in the area; half of them are added so that the caret lands near the
    // middle. With a line height of 16, an area from 0 to 160 and y at 200, n is 10 and lines is
    // 40 / 16 + 5 = 7, which brings the caret to 88.
    int n = (bottom - top) / line_height;
    if (y < top)
        a.lines = -((top - y) / line_height + n / 2);
    else if (y >= bottom)
        a.lines = (y - bottom) / line_height + n / 2;
    if (x < left)
        a.columns = -((left - x) / char_width + 8);
    else if (x >= right)
        a.columns = (x - right) / char_width + 8;
    return a;
}

bool IsEditorWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' ||
           c == '@' || c == '_';
}

bool WordAt(const std::string& line, int column, std::string& word)
{
    word.clear();
    if (column < 0 || static_cast<size_t>(column) >= line.size() ||
        !IsEditorWordChar(line[static_cast<size_t>(column)]))
        return false;
    size_t b = static_cast<size_t>(column), e = b;
    while (b > 0 && IsEditorWordChar(line[b - 1]))
        --b;
    while (e < line.size() && IsEditorWordChar(line[e]))
        ++e;
    // The scan stopped on the first character that is no word character, so a label's '#' is found
    // here; word is still empty from the clear above.
    if (e < line.size() && line[e] == '#')
        return false;
    word = line.substr(b, e - b);
    return true;
}

bool DocumentationFolder(const std::string& program_folder, std::string& folder)
{
    folder.clear();
    size_t last = program_folder.rfind('/');
    if (last == std::string::npos)
        return false;
    // The first cut removes what follows the last '/', so the folder is expected to end in one:
    // "/opt/app/bin/" becomes "/opt/app/bin", and the second cut gives "/opt/app/documentation/".
    std::string up = program_folder.substr(0, last);
    last = up.rfind('/');
    if (last == std::string::npos)
        return false;
    folder = up.substr(0, last) + "/documentation/";
    return true;
}
