// manual_pdf TEXT PDF: typesets one of the kit's manuals from its text
// into a PDF file. The text's lines: "# " a title, "## " a heading, "- "
// an item of a list, four blanks in front a line of an example, a blank
// line between paragraphs.
#include <QGuiApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The result is placed only between tags and never inside an attribute, so quotes can stay as they
// are.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Converts in one pass. Plain lines collect in paragraph until flush writes them, while list items
// and example lines go straight to html, with a flag for the open block. At most one of the three
// is open at a time, since each branch flushes and closes the others first. If several lines start
// with "# ", the last one gives the title.
std::string Html(std::istream& in, std::string& title)
{
    std::string html, line, paragraph;
    bool in_list = false, in_example = false;
    auto flush = [&] {
        if (!paragraph.empty())
            html += "<p>" + Escape(paragraph) + "</p>\n";
        paragraph.clear();
    };
    auto close_blocks = [&](bool keep_list, bool keep_example) {
        if (in_list && !keep_list)
            html += "</ul>\n", in_list = false;
        if (in_example && !keep_example)
            html += "</pre>\n", in_example = false;
    };
    while (std::getline(in, line)) {
        // Tested before the two-blank continuation of a list item, which would match as well: four
        // blanks under an item end the list and start an example. Only four blanks are cut, so a
        // line with six keeps two.
        if (line.rfind("    ", 0) == 0) {
            flush();
            close_blocks(false, true);
            if (!in_example)
                html += "<pre>", in_example = true;
            html += Escape(line.substr(4)) + "\n";
        } else if (line.rfind("# ", 0) == 0) {
            flush();
            close_blocks(false, false);
            title = line.substr(2);
            html += "<h1>" + Escape(title) + "</h1>\n";
        } else if (line.rfind("## ", 0) == 0) {
            flush();
            close_blocks(false, false);
            html += "<h2>" + Escape(line.substr(3)) + "</h2>\n";
        } else if (line.rfind("- ", 0) == 0) {
            flush();
            close_blocks(true, false);
            if (!in_list)
                html += "<ul>\n", in_list = true;
            html += "<li>" + Escape(line.substr(2));
        } else if (line.empty()) {
            flush();
            // A blank line leaves a list open, so items set apart by blank lines stay in one list.
            // It does end an example.
            if (!in_list)
                close_blocks(false, false);
        } else if (in_list && line.rfind("  ", 0) == 0) {
            html += " " + Escape(line.substr(2));
        } else {
            close_blocks(false, false);
            // Lines of a paragraph are joined by one blank: "one" and "two" give "one two".
            paragraph += (paragraph.empty() ? "" : " ") + line;
        }
    }
    // The text may end without a blank line, so the last paragraph and block are still open here.
    flush();
    close_blocks(false, false);
    return html;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: manual_pdf TEXT PDF\n");
        return 2;
    }
    // Fonts and text layout in Qt need the application object, so it comes before the document.
    QGuiApplication app(argc, argv);
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "manual_pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string title;
    std::string body = Html(in, title);
    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(150);
    pdf.setTitle(QString::fromStdString(title));
    pdf.setCreator("Forgedesk");
    QTextDocument doc;
    doc.setDefaultFont(QFont("DejaVu Serif", 10));
    // Qt applies the default style sheet while it parses the HTML, so it must be set before
    // setHtml.
    doc.setDefaultStyleSheet(
        "h1 { font-size: 20pt; } h2 { font-size: 14pt; } pre { font-family: 'DejaVu Sans Mono'; }");
    doc.setHtml(QString::fromStdString("<html><body>" + body + "</body></html>"));
    doc.print(&pdf);
    return 0;
}
