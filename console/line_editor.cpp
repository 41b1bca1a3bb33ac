/*
 * Edits one console command line at a time on a terminal, with history recall and name completion.
 * Incoming bytes go through Key_table, a tree of byte sequences that turns them into key codes;
 * the loop in read_line applies these to a text buffer and cursor, and redraw then sends only what
 * differs from the text already on screen. While a completion is active, keys go to it first and
 * reach ordinary editing only once it has ended. The functions at the end tie the editor to the
 * process's own terminal through one shared object, created on first use, and switch to raw mode
 * only while a line is being read.
 */
#include "console/line_editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/names.h"
#include "platform/console_input.h"
#include "platform/paths.h"

namespace {

// How long the rest of an escape sequence may take before a lone ESC counts
// as the Clear-line key on its own.
constexpr int sequence_timeout_ms = 100;

// The argument is unsigned because std::isalnum is undefined for negative values, which a plain
// char above 127 may be. '@' counts as part of a word, so a file reference keeps its marker when
// the word is cut out for completion.
bool is_word_char(unsigned char c)
{
    return std::isalnum(c) || c == '$' || c == '.' || c == '@' || c == '_';
}

// The set is a bitmap with eight characters to a byte: 'A' (65) is bit 1 of byte 8.
// next_chars_text reads it back with the same arithmetic.
void set_bit(uint8_t* set, unsigned char c)
{
    set[c >> 3] |= uint8_t(1u << (c & 7));
}

std::string lower(std::string s)
{
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Common beginning, next characters and count over a set of names.
Completion summarise(const std::vector<std::string>& names)
{
    // For "reg1" and "reg2" the result is text "reg", next characters '1' and '2', and count 2. An
    // empty list gives the default Completion, whose count of 0 the callers test for.
    Completion r;
    if (names.empty())
        return r;
    r.text = names.front();
    for (const auto& n : names) {
        size_t k = 0;
        while (k < r.text.size() && k < n.size() && r.text[k] == n[k])
            ++k;
        r.text.resize(k);
    }
    // This needs the final common text, so it can't be merged into the loop above. A name equal to
    // the common text has no next character and adds nothing to the set.
    for (const auto& n : names)
        if (n.size() > r.text.size())
            set_bit(r.next, static_cast<unsigned char>(n[r.text.size()]));
    r.count = int(names.size());
    return r;
}

}  // namespace

// ---------------------------------------------------------------- keys

Key_table::Key_table()
{
    add_defaults();
}

// Also drops the Enter key, so a caller has to add its own keys afterwards.
void Key_table::clear()
{
    root_.children.clear();
}

const Key_table::Node* Key_table::child(const Node* n, int byte)
{
    for (const auto& c : n->children)
        if (c->byte == byte)
            return c.get();
    return nullptr;
}

// Walks the tree along the bytes, creating nodes as needed, and stores the code on the last one;
// code 0xFFFF marks a node that is only a step inside longer sequences. Returns false for an empty
// or conflicting sequence. Conflicts can only arise on nodes that already exist, and these come
// before any new node, so a refused call leaves the tree unchanged.
bool Key_table::add(const std::string& bytes, int code, bool allow_prefix)
{
    if (bytes.empty())
        return false;
    Node* n = &root_;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(bytes[i]);
        Node* next = nullptr;
        for (auto& c : n->children)
            if (c->byte == b)
                next = c.get();
        bool last = i + 1 == bytes.size();
        if (next) {
            // A key whose sequence this one extends, or one that extends it.
            if (!last && next->code != 0xFFFF && !allow_prefix)
                return false;
            if (last && (!next->children.empty() && !allow_prefix))
                return false;
            // Adding a sequence again with the same code succeeds; with another code the first one
            // stays.
            if (last && next->code != 0xFFFF && next->code != code)
                return false;
        } else {
            auto node = std::make_unique<Node>();
            node->byte = b;
            next = node.get();
            n->children.push_back(std::move(node));
        }
        if (last)
            next->code = uint16_t(code);
        n = next;
    }
    return true;
}

void Key_table::add_defaults()
{
    add("\r", KEY_ENTER);
    add("\b", KEY_BACKSPACE);
    add("\x01", KEY_HOME);
    add("\x05", KEY_END);
    add("\x1b", KEY_CLEAR_LINE, true);
    static const struct {
        char scan;
        int code;
    } ext[] = {{0x52, KEY_INSERT}, {0x49, KEY_PAGE_UP}, {0x51, KEY_PAGE_DOWN}, {0x4B, KEY_LEFT},
               {0x4D, KEY_RIGHT},  {0x48, KEY_UP},      {0x50, KEY_DOWN},      {0x4F, KEY_END},
               {0x47, KEY_HOME},   {0x53, KEY_DELETE}};
    for (const auto& e : ext) {
        add(std::string("\xE0") + e.scan, e.code);
        // The zero byte needs the counted constructor, because a string built from a literal would
        // end before it.
        add(std::string(1, '\0') + e.scan, e.code);
    }
    // The sequences Linux terminals send (normal and application mode).
    static const struct {
        const char* seq;
        int code;
    } ansi[] = {{"[A", KEY_UP},      {"[B", KEY_DOWN},    {"[C", KEY_RIGHT},    {"[D", KEY_LEFT},
                {"OA", KEY_UP},      {"OB", KEY_DOWN},    {"OC", KEY_RIGHT},    {"OD", KEY_LEFT},
                {"[H", KEY_HOME},    {"[F", KEY_END},     {"OH", KEY_HOME},     {"OF", KEY_END},
                {"[1~", KEY_HOME},   {"[4~", KEY_END},    {"[7~", KEY_HOME},    {"[8~", KEY_END},
                {"[2~", KEY_INSERT}, {"[3~", KEY_DELETE}, {"[5~", KEY_PAGE_UP}, {"[6~", KEY_PAGE_DOWN}};
    // ESC is already a key of its own, so every one of these extends an existing key and would be
    // refused without allow_prefix.
    for (const auto& a : ansi)
        add(std::string("\x1b") + a.seq, a.code, true);
}

// Returns a key code, or the plain byte when no sequence starts with it. The first byte is awaited
// without limit, later ones only for sequence_timeout_ms. ESC alone therefore gives KEY_CLEAR_LINE
// after 100 ms, while ESC [ A gives KEY_UP as soon as the A arrives.
int Key_table::read_key(Key_io& io) const
{
    int b = io.next_byte(-1);
    if (b < 0)
        return KEY_EOF;
    const Node* n = &root_;
    bool escape = b == 0x1b;
    for (;;) {
        const Node* c = child(n, b);
        if (!c) {
            if (n == &root_)
                return b;
            if (n->code != 0xFFFF) {  // a key followed by an unrelated byte
                // The unrelated byte belongs to the next key: ESC followed by x gives the key for
                // ESC now and x on the next call.
                io.unread(b);
                return n->code;
            }
            // With the default keys, ESC [ 1 ; 5 C leaves the tree at the semicolon. The loop then
            // reads up to C, the first byte in the range 0x40 to 0x7E, so that ";5C" doesn't end
            // up as text in the line.
            if (escape) {
                // Swallow the rest of an unknown control sequence.
                while (!(b >= 0x40 && b <= 0x7E)) {
                    b = io.next_byte(sequence_timeout_ms);
                    if (b < 0)
                        break;
                }
                return KEY_IGNORED;
            }
            return b;
        }
        // A leaf can't be extended, so it is returned at once without waiting for the timeout.
        if (c->children.empty())
            return c->code;
        int nb = io.next_byte(sequence_timeout_ms);
        // The input paused inside a sequence. If the bytes so far are no key, the last one is
        // returned as a plain character and those before it are dropped.
        if (nb < 0)
            return c->code != 0xFFFF ? c->code : c->byte;
        n = c;
        b = nb;
    }
}

// Writes the tree depth first, one text line per key: the code in hex, then the bytes leading to
// it. Code 0x1a for ESC [ A becomes " 1a 1b 5b 41". The path is shared by all levels, so each push
// is undone before the next sibling.
void Key_table::save_node(FILE* f, const Node* n, std::string& path) const
{
    for (const auto& c : n->children) {
        path.push_back(char(c->byte));
        if (c->code != 0xFFFF) {
            std::fprintf(f, "%3x", c->code);
            for (unsigned char b : path)
                std::fprintf(f, " %02x", b);
            std::fprintf(f, "\n");
        }
        save_node(f, c.get(), path);
        path.pop_back();
    }
}

bool Key_table::save(FILE* f) const
{
    if (!f)
        return false;
    std::string path;
    save_node(f, &root_, path);
    return std::ferror(f) == 0;
}

// Reads the format written by save. The keys are collected in a separate table and moved over only
// at the end, so a bad line returns false and leaves the current keys as they were.
bool Key_table::load(FILE* f)
{
    if (!f)
        return false;
    Key_table t;
    // The constructor has filled in the default keys, which would otherwise mix with the loaded
    // ones.
    t.clear();
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        char* p = line;
        char* end;
        // strtol skips the blanks that save pads the code with. A line that doesn't start with a
        // hex number is passed over rather than treated as an error.
        long code = std::strtol(p, &end, 16);
        if (end == p)
            continue;
        std::string seq;
        p = end;
        for (;;) {
            long b = std::strtol(p, &end, 16);
            if (end == p || b < 0 || b > 255)
                break;
            seq.push_back(char(b));
            p = end;
        }
        // 0xFFFF is excluded because it means "no key" inside the tree.
        if (code < 0 || code > 0xFFFE || seq.empty())
            return false;
        t.add(seq, int(code), seq[0] == '\x1b');
    }
    root_.children = std::move(t.root_.children);
    return true;
}

// ---------------------------------------------------------------- completion

std::string Completion::next_chars_text() const
{
    std::string s;
    for (int c = 32; c < 256; ++c)
        if (next[c >> 3] & (1u << (c & 7)))
            s.push_back(char(c));
    return s;
}

// Matches all names that begin with word. The count is 0 with the word unchanged when nothing
// fits, and negative when the common text is itself a name but longer ones exist: "reg" and "reg1"
// give text "reg" and count -2.
Completion complete_state_name(const std::string& word)
{
    Name_pattern pat((word + "*").c_str());
    std::vector<std::string> names;
    for (Name* n = pat.first(); n; n = pat.next(n)) {
        // Drops a name that repeats the one just before it, so that it counts once.
        if (!names.empty() && names.back() == n->name())
            continue;
        names.push_back(n->name());
    }
    Completion r = summarise(names);
    if (r.count == 0) {
        r.text = word;
        return r;
    }
    if (r.count > 1 && find_name(r.text.c_str()))
        r.count = -r.count;
    return r;
}

// Completes "@name" from the .ind files in folder, or in the current directory if folder is empty.
// The marker and the suffix are removed for matching, and the marker is put back in the result. A
// directory that can't be opened counts as having no matches.
Completion complete_file_name(const std::string& word, const std::string& folder)
{
    std::string stem = word.size() > 0 && word[0] == '@' ? word.substr(1) : word;
    std::string dir = folder.empty() ? std::string(".") : platform::native_path(folder);
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() < 4 || n.compare(n.size() - 4, 4, ".ind") != 0)
                continue;
            n.resize(n.size() - 4);
            if (n.compare(0, stem.size(), stem) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    Completion r = summarise(names);
    if (r.count == 0) {
        r.text = word;
        return r;
    }
    if (r.count > 1 && platform::file_exists(r.text + ".ind"))
        r.count = -r.count;
    r.text = "@" + r.text;
    return r;
}

// ---------------------------------------------------------------- editor

Line_editor::Line_editor(Key_io& io) : io_(io) {}

// A size of zero or less is refused before anything changes, so the earlier history and recall
// word survive. On success the history starts empty.
bool Line_editor::init(int history_size, const std::string& recall_word)
{
    if (history_size <= 0) {
        char msg[100];
        std::snprintf(msg, sizeof msg, "ERROR:  init_doskey function has non-positive buffer size:  %d\n",
                      history_size);
        out(msg);
        return false;
    }
    history_max_ = size_t(history_size);
    recall_word_ = recall_word;
    history_.clear();
    out("Use \"" + recall_word_ + "\" to recall buffered command lines.\n");
    return true;
}

// The newest line is at index 0 and each text occurs once: with "c", "b", "a" stored, adding "a"
// gives "a", "c", "b". Blank lines are not kept. The oldest line is dropped only when a new text
// arrives and the history is full.
void Line_editor::add_history(const std::string& line)
{
    if (!history_.empty() && history_.front() == line)
        return;
    if (line.find_first_not_of(" \t") == std::string::npos)
        return;
    auto it = std::find(history_.begin(), history_.end(), line);
    if (it != history_.end())
        history_.erase(it);
    else if (history_.size() >= history_max_)
        history_.pop_back();
    history_.insert(history_.begin(), line);
}

// Shown at the cursor but never stored in buf_: "#!=#" for no match, "#==#" for a single one,
// otherwise the possible next characters in quotes. A leading == there means that the text so far
// is already a complete name.
std::string Line_editor::hint_text() const
{
    if (!completing_)
        return "";
    if (comp_.count == 0)
        return "#!=#";
    if (comp_.count == 1)
        return "#==#";
    return std::string("#") + (comp_.count < 0 ? "==" : "") + "\"" + comp_.next_chars_text() + "\"#";
}

void Line_editor::redraw(size_t)
{
    // What the screen should show past the prompt: the text with the
    // completion hint at the cursor.
    std::string d = buf_;
    if (completing_)
        d.insert(cur_, hint_text());
    std::string o;
    size_t from = 0;
    while (from < d.size() && from < screen_.size() && d[from] == screen_[from])
        ++from;
    // Moves the cursor to the first difference, by backspaces to the left or by printing the
    // unchanged characters again to the right. Going from "abc" with the cursor at 3 to "abXc"
    // with the cursor at 3 sends one backspace, "Xc" and one more backspace.
    if (from < screen_cur_)
        o.append(screen_cur_ - from, '\b');
    else if (from > screen_cur_)
        o.append(d, screen_cur_, from - screen_cur_);
    o.append(d, from, std::string::npos);
    size_t end = d.size();
    // Blanks cover what is left of a longer old line, and the final backspaces must then count
    // from the end of those blanks.
    if (screen_.size() > d.size()) {
        o.append(screen_.size() - d.size(), ' ');
        end = screen_.size();
    }
    // cur_ is an index into buf_, yet it also fits the displayed text, since the hint is inserted
    // at the cursor and not before it.
    o.append(end - cur_, '\b');
    screen_ = d;
    screen_cur_ = cur_;
    if (!o.empty())
        out(o);
}

void Line_editor::set_line(const std::string& text)
{
    buf_ = text.substr(0, max_line);
    cur_ = buf_.size();
    redraw(0);
}

// Overwrites only in overwrite mode, inside the line and outside completion. The length limit
// matters only for insertion, as overwriting doesn't make the line longer.
void Line_editor::insert_char(char c)
{
    if (insert_ || completing_ || cur_ == buf_.size()) {
        if (buf_.size() >= max_line)
            return;  // the line is full
        buf_.insert(buf_.begin() + long(cur_), c);
    } else {
        buf_[cur_] = c;
    }
    ++cur_;
}

// Finds the word around the cursor. The bounds are set even when the result is false, which means
// that there is no word or that it starts with a digit and so is not offered for completion.
bool Line_editor::word_bounds(size_t& begin, size_t& end) const
{
    begin = cur_;
    while (begin > 0 && is_word_char(static_cast<unsigned char>(buf_[begin - 1])))
        --begin;
    end = cur_;
    while (end < buf_.size() && is_word_char(static_cast<unsigned char>(buf_[end])))
        ++end;
    if (begin == end)
        return false;
    return !std::isdigit(static_cast<unsigned char>(buf_[begin]));
}

// Looks up the text from word_begin_ to the cursor and replaces it with the common beginning of
// all matches, so "re" becomes "reg" if only "reg1" and "reg2" fit. Returns false without touching
// the line or comp_ when nothing matches.
bool Line_editor::recompute_completion()
{
    std::string word = buf_.substr(word_begin_, cur_ - word_begin_);
    Completion c = word[0] == '@' ? complete_file_name(word, folder_) : complete_state_name(word);
    if (c.count == 0)
        return false;
    comp_ = c;
    // The completed text is cut so that it and the rest of the line stay within max_line.
    std::string text = c.text.substr(0, max_line - (buf_.size() - word.size()));
    buf_.replace(word_begin_, word.size(), text);
    cur_ = word_begin_ + text.size();
    return true;
}

void Line_editor::start_completion()
{
    size_t b, e;
    completing_ = true;
    word_bounds(b, e);
    word_begin_ = b;
    // The cursor jumps to the end of the word, because completion works on everything between
    // word_begin_ and the cursor.
    cur_ = e;
    std::string word = buf_.substr(b, e - b);
    if (!recompute_completion()) {
        comp_ = Completion();
        comp_.text = word;
    }
}

void Line_editor::stop_completion()
{
    completing_ = false;
}

// recall_pos_ is -1 while no line is recalled and otherwise an index into history_, where 0 is the
// newest. At the oldest line further calls stay there.
void Line_editor::recall_older()
{
    if (history_.empty())
        return;
    if (recall_pos_ < 0)
        recall_pos_ = 0;
    else if (size_t(recall_pos_) + 1 < history_.size())
        ++recall_pos_;
    set_line(history_[size_t(recall_pos_)]);
}

// Going past the newest line gives an empty one and leaves the history.
void Line_editor::recall_newer()
{
    if (recall_pos_ > 0) {
        --recall_pos_;
        set_line(history_[size_t(recall_pos_)]);
    } else {
        recall_pos_ = -1;
        set_line("");
    }
}

// Recall commands: true when the line was one (the editor goes on editing).
bool Line_editor::handle_recall(std::string& line)
{
    // On a true result, line holds the command to put up for editing, or is empty if there is
    // none. The recall word is compared without regard to case.
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos)
        return false;
    size_t q = p;
    while (q < line.size() && !std::isspace(static_cast<unsigned char>(line[q])))
        ++q;
    if (lower(line.substr(p, q - p)) != lower(recall_word_))
        return false;
    size_t a = line.find_first_not_of(" \t", q);
    std::string arg = a == std::string::npos ? "" : line.substr(a);
    while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back())))
        arg.pop_back();
    if (arg.empty()) {
        out("\n");
        // Lists the oldest first, so the newest, number 1, ends up closest to the prompt. The same
        // numbers are accepted as the argument.
        for (size_t i = history_.size(); i > 0; --i)
            out(std::to_string(i) + ":  " + history_[i - 1] + "\n");
        line.clear();
        return true;
    }
    // At most eight digits are taken as a number, which keeps strtol in range. A number outside
    // the history falls through to the text search below.
    bool digits = arg.find_first_not_of("0123456789") == std::string::npos && arg.size() < 9;
    if (digits) {
        long n = std::strtol(arg.c_str(), nullptr, 10);
        if (n >= 1 && size_t(n) <= history_.size()) {
            line = history_[size_t(n) - 1];
            return true;
        }
    }
    // The search runs from newest to oldest, so the latest line that begins with the argument
    // wins; its leading blanks are ignored.
    for (const auto& h : history_) {
        size_t s = h.find_first_not_of(" \t");
        if (s != std::string::npos && h.compare(s, arg.size(), arg) == 0) {
            line = h;
            return true;
        }
    }
    out("\n  No buffered cmd matches \"" + arg + "\".\n");
    line.clear();
    return true;
}

// Reads raw bytes rather than keys, since calibrate has emptied the key table at this point. Bytes
// that are not visible characters are echoed in octal, ESC as \033.
std::string Line_editor::read_sequence()
{
    // Bytes up to the Enter byte, echoed as typed.
    std::string seq;
    for (;;) {
        int b = io_.next_byte(-1);
        if (b < 0 || b == '\n' || b == '\r')
            break;
        char e[16];
        if (b >= 33 && b <= 126)
            std::snprintf(e, sizeof e, "%c", b);
        else
            std::snprintf(e, sizeof e, "\\%03o", b);
        out(e);
        seq.push_back(char(b));
    }
    return seq;
}

void Line_editor::calibrate()
{
    static const struct {
        const char* name;
        int code;
    } first[] = {{"Cursor Up", KEY_UP},        {"Cursor Down", KEY_DOWN},
                 {"Cursor Left", KEY_LEFT},    {"Cursor Right", KEY_RIGHT},
                 {"Home", KEY_HOME},           {"End", KEY_END},
                 {"Page Up", KEY_PAGE_UP},     {"Page Down", KEY_PAGE_DOWN},
                 {"Insert", KEY_INSERT},       {"Delete", KEY_DELETE},
                 {"Backspace", KEY_BACKSPACE}, {"Cntl-A (Home)", KEY_HOME},
                 {"Cntl-E (End)", KEY_END},    {"Clear-line", KEY_CLEAR_LINE}};
    keys_.clear();
    out("\nPress the \"Enter\" key: ");
    int enter = io_.next_byte(-1);
    if (enter >= 0 && enter != '\n')
        keys_.add(std::string(1, char(enter)), KEY_ENTER);
    out("\nIf any of the following keys are not to be set, just press the \"Enter\" key.");
    for (const auto& k : first) {
        out(std::string("\nPress the \"") + k.name + "\" key followed by the \"Enter\" key: ");
        std::string seq = read_sequence();
        if (!seq.empty())
            keys_.add(seq, k.code);
    }
    out("\nThe following keys represent keys on the keypad.\n"
        "If this is not applicable to you, please press \"Enter\" for each key.");
    // The first ten entries are asked for again, so that a keypad key can send another sequence
    // and still give the same code.
    for (int i = 0; i < 10; ++i) {
        out(std::string("\nPress the \"") + first[i].name + "\" key followed by the \"Enter\" key: ");
        std::string seq = read_sequence();
        if (!seq.empty())
            keys_.add(seq, first[i].code);
    }
    out("\ndos key calibration complete!\n");
}

// Returns true with the finished line, or false at end of input with line untouched. The insert
// mode is not reset here and carries over from one line to the next.
bool Line_editor::read_line(const std::string& prompt, std::string& line)
{
    out(prompt);
    buf_.clear();
    cur_ = 0;
    screen_.clear();
    screen_cur_ = 0;
    recall_pos_ = -1;
    completing_ = false;
    for (;;) {
        int k = keys_.read_key(io_);
        // Byte 4 (Ctrl-D) ends the input only on an empty line; elsewhere it has no effect on the
        // text. A hint still on screen is wiped before leaving.
        if (k == KEY_EOF || (k == 4 && buf_.empty())) {
            if (completing_) {
                completing_ = false;
                redraw(0);
            }
            return false;
        }
        if (completing_) {
            if (k == '\t') {
                stop_completion();
                redraw(0);
                continue;
            }
            if (k == KEY_BACKSPACE) {
                // With a single character left there is no shorter word to look up, so completion
                // ends and the character is deleted.
                if (cur_ - word_begin_ <= 1) {
                    stop_completion();
                    if (cur_ > 0)
                        buf_.erase(--cur_, 1);
                    redraw(0);
                    continue;
                }
                // Back to where the completion changes.
                Completion before = comp_;
                std::string saved = buf_;
                size_t saved_cur = cur_;
                // Deleting one character could be undone at once by the completion, so characters
                // go until the result differs. With "reg1", "reg2" and "run" and the word at
                // "reg", "re" still completes to "reg" with two matches; "r" gives three, and the
                // loop stops there.
                while (cur_ - word_begin_ > 1) {
                    buf_.erase(--cur_, 1);
                    std::string word = buf_.substr(word_begin_, cur_ - word_begin_);
                    Completion c =
                        word[0] == '@' ? complete_file_name(word, folder_) : complete_state_name(word);
                    if (c.count != before.count || c.text != before.text) {
                        comp_ = c;
                        break;
                    }
                }
                if (cur_ - word_begin_ == saved_cur - word_begin_) {
                    buf_ = saved;
                    cur_ = saved_cur;
                }
                redraw(0);
                continue;
            }
            if (k < 256 && is_word_char(static_cast<unsigned char>(k))) {
                std::string saved = buf_;
                size_t saved_cur = cur_;
                insert_char(char(k));
                if (!recompute_completion()) {  // nothing would match: refuse
                    buf_ = saved;
                    cur_ = saved_cur;
                }
                redraw(0);
                continue;
            }
            // Any other key ends the completion, keeps the completed text and then acts as usual
            // below.
            stop_completion();
            redraw(0);
        }
        switch (k) {
        case KEY_HOME: cur_ = 0; break;
        case KEY_END: cur_ = buf_.size(); break;
        case KEY_LEFT:
            if (cur_ > 0)
                --cur_;
            break;
        case KEY_RIGHT:
            if (cur_ < buf_.size())
                ++cur_;
            break;
        case KEY_DELETE:
            if (cur_ < buf_.size())
                buf_.erase(cur_, 1);
            break;
        case KEY_BACKSPACE:
            if (cur_ > 0)
                buf_.erase(--cur_, 1);
            break;
        case KEY_CLEAR_LINE:
            buf_.clear();
            cur_ = 0;
            break;
        case KEY_INSERT: insert_ = !insert_; break;
        case KEY_UP:
        case KEY_PAGE_UP: recall_older(); break;
        case KEY_DOWN:
        case KEY_PAGE_DOWN: recall_newer(); break;
        case KEY_IGNORED: break;
        case '\t': {
            size_t b, e;
            if (word_bounds(b, e)) {
                start_completion();
            } else if (insert_) {
                // Tab away from a word inserts four blanks, or in overwrite mode moves up to four
                // places right without passing the end.
                for (int i = 0; i < 4; ++i)
                    insert_char(' ');
            } else {
                cur_ = std::min(buf_.size(), cur_ + 4);
            }
            break;
        }
        case KEY_ENTER: {
            std::string text = buf_;
            size_t p = text.find_first_not_of(" \t");
            if (p != std::string::npos && text.substr(p) == "dos_key_calibrate") {
                calibrate();
                out(prompt);
                buf_.clear();
                cur_ = 0;
                // The output has moved on to a fresh prompt, so the record of what is displayed
                // must be emptied too; redraw would otherwise compare against text that is no
                // longer there.
                screen_.clear();
                screen_cur_ = 0;
                continue;
            }
            if (handle_recall(text)) {
                if (text.empty()) {
                    out(prompt);
                    buf_.clear();
                    cur_ = 0;
                    screen_.clear();
                    screen_cur_ = 0;
                } else {
                    // A recalled command is only placed in the line for editing; it takes another
                    // Enter to return it. The recall command itself doesn't enter the history.
                    set_line(text);
                }
                continue;
            }
            add_history(text);
            line = text;
            return true;
        }
        default:
            // Other control bytes would only garble the screen.
            if (k >= 32 && k < 256)
                insert_char(char(k));
            break;
        }
        redraw(0);
    }
}

// ---------------------------------------------------------------- console

namespace {

class Terminal_io : public Key_io {
public:
    int read_byte(int timeout_ms) override { return platform::read_byte(0, timeout_ms); }
    void write(const char* text, size_t n) override
    {
        // write may accept only part of the text, so the rest is sent in further rounds. An error
        // drops what remains.
        while (n > 0) {
            ssize_t w = ::write(1, text, n);
            if (w <= 0)
                return;
            text += w;
            n -= size_t(w);
        }
    }
};

// io is declared before editor because members are built in that order and the editor's
// constructor is given io.
struct Doskey {
    Terminal_io io;
    Line_editor editor{io};
    platform::Raw_terminal term{0};
    std::string line;
    bool ready = false;
};

Doskey* g_doskey = nullptr;

// Creates the shared object on the first call. It is not deleted, so no destructor restores the
// terminal at exit; doskey_shutdown does that.
Doskey& doskey()
{
    if (!g_doskey)
        g_doskey = new Doskey;  // lives until the process ends
    return *g_doskey;
}

}  // namespace

// Returns 1 on success and 0 for a size that isn't positive. A further successful call starts over
// with an empty history.
int init_doskey(int size, const char* recall_word)
{
    Doskey& d = doskey();
    if (!d.editor.init(size, recall_word ? recall_word : "rec"))
        return 0;
    d.ready = true;
    return 1;
}

// Returns null at end of input or when the set-up fails. The pointer refers to the shared line
// buffer, so the text must be used or copied before the next call.
const char* doskey_read_line(const char* prompt)
{
    Doskey& d = doskey();
    // The editor writes directly to descriptor 1, past the stdio buffer; without the flush,
    // earlier printf output could appear after the prompt.
    std::fflush(stdout);
    // If nobody has called init_doskey, the first read does so with 30 history lines.
    if (!d.ready && !init_doskey(30, "rec"))
        return nullptr;
    d.term.enter();
    bool ok = d.editor.read_line(prompt ? prompt : "", d.line);
    d.term.leave();
    return ok ? d.line.c_str() : nullptr;
}

void doskey_set_file_folder(const std::string& folder)
{
    doskey().editor.set_file_folder(folder);
}

void doskey_shutdown()
{
    // Tests the pointer instead of calling doskey(), so that a shutdown without any earlier use
    // doesn't create the object.
    if (g_doskey)
        g_doskey->term.leave();
}
