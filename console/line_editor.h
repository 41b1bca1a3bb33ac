// The console's line editor ("doskey"): editing keys read through a table of
// byte sequences, insert and overwrite modes, a history of recent lines with
// recall by key, number or prefix, and incremental completion of state names
// and command-file names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Key codes: bytes below 256 stand for themselves.
enum Key_code : int {
    KEY_ENTER = 10,
    KEY_BACKSPACE = 127,
    KEY_INSERT = 257,
    KEY_PAGE_UP = 258,
    KEY_PAGE_DOWN = 259,
    KEY_LEFT = 260,
    KEY_RIGHT = 261,
    KEY_UP = 262,
    KEY_DOWN = 263,
    KEY_END = 264,
    KEY_HOME = 265,
    KEY_DELETE = 266,
    KEY_CLEAR_LINE = 267,
    KEY_IGNORED = 268,  // an escape sequence the table does not know
    KEY_EOF = -2,
};

// Where the editor's bytes come from and go to.
class Key_io {
public:
    virtual ~Key_io() = default;
    // One byte, -1 when none came within timeout_ms (< 0: wait), -2 at end.
    virtual int read_byte(int timeout_ms) = 0;
    virtual void write(const char* text, size_t n) = 0;

    // read_byte with one byte of push-back.
    int next_byte(int timeout_ms)
    {
        if (pending_ >= 0) {
            int b = pending_;
            pending_ = -1;
            return b;
        }
        return read_byte(timeout_ms);
    }
    void unread(int b) { pending_ = b; }

private:
    int pending_ = -1;
};

// Tree of key byte sequences; a path from the root to a node with a code is
// the sequence of one key.
class Key_table {
public:
    Key_table();
    void clear();
    // Adds a sequence. Refused (false) when it is a prefix of another key's
    // sequence or extends one; allow_prefix lifts that rule for the escape
    // byte, which is both a key and the start of the terminal's sequences.
    bool add(const std::string& bytes, int code, bool allow_prefix = false);
    void add_defaults();
    // Reads one key: the code of a known sequence, else the byte itself.
    int read_key(Key_io& io) const;

    // One line per key: code in hex (three columns) and each byte as a
    // blank and two hex digits.
    bool save(FILE* f) const;
    bool load(FILE* f);

private:
    struct Node {
        uint8_t byte = 0;
        uint16_t code = 0xFFFF;
        std::vector<std::unique_ptr<Node>> children;
    };
    static const Node* child(const Node* n, int byte);
    void save_node(FILE* f, const Node* n, std::string& path) const;
    Node root_;
};

// Result of a completion.
struct Completion {
    std::string text;                     // longest common beginning (word kept on no match)
    int count = 0;                        // matches; negative when several and text is a name
    uint8_t next[32] = {};                // characters that may follow text (256 bits)
    std::string next_chars_text() const;  // the set from code 32 up
};

Completion complete_state_name(const std::string& word);
// word begins with '@'; folder is where command files are looked for.
Completion complete_file_name(const std::string& word, const std::string& folder);

class Line_editor {
public:
    static constexpr size_t max_line = 299;

    explicit Line_editor(Key_io& io);

    // size <= 0 is refused with a message.
    bool init(int history_size, const std::string& recall_word);
    // Prints the prompt and edits one line; false at end of input.
    bool read_line(const std::string& prompt, std::string& line);

    void calibrate();
    Key_table& keys() { return keys_; }
    const std::vector<std::string>& history() const { return history_; }
    void add_history(const std::string& line);
    // Folder for command-file completion ("" means ".").
    void set_file_folder(const std::string& folder) { folder_ = folder; }

private:
    void out(const std::string& s) { io_.write(s.data(), s.size()); }
    void redraw(size_t from);
    void set_line(const std::string& text);
    void insert_char(char c);
    bool handle_recall(std::string& line);
    bool word_bounds(size_t& begin, size_t& end) const;
    void start_completion();
    bool recompute_completion();
    void stop_completion();
    std::string hint_text() const;
    void recall_older();
    void recall_newer();
    std::string read_sequence();

    Key_io& io_;
    Key_table keys_;
    std::vector<std::string> history_;  // newest first
    size_t history_max_ = 30;
    std::string recall_word_ = "rec";
    std::string folder_;
    int recall_pos_ = -1;

    std::string buf_;
    size_t cur_ = 0;
    size_t screen_cur_ = 0;  // cursor position on screen, past the prompt
    std::string screen_;     // what the screen shows past the prompt
    bool insert_ = true;
    bool completing_ = false;
    size_t word_begin_ = 0;
    Completion comp_;
};

// The console's editor on the process's terminal.
// Returns null at end of input; the text stays valid until the next call.
const char* doskey_read_line(const char* prompt);
int init_doskey(int size, const char* recall_word);
// Gives the terminal back; safe to call more than once.
void doskey_shutdown();
// Folder searched by command-file completion (the first of the search path).
void doskey_set_file_folder(const std::string& folder);
