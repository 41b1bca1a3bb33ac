// Text buffers of the preprocessor. A loaded file is read into memory once;
// macro and loop bodies are clones that point into it, and marks keep
// offsets so that they survive when a buffer grows.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "assembler/common/messages.h"
#include "assembler/preprocessor/pp_lexer.h"

class ucp_Preprocessor;
class ucp_Ctx;
class ucp_SA;
class ucp_Buffer;
class ucp_SmallBuffer;

// Skip states of an input buffer.
enum {
    UCP_ACTIVE = 0,
    UCP_FALSE_BRANCH = 1,
    UCP_MACRO_BODY = 2,
    UCP_LOOP_BODY = 3,
};

class ucp_Buffer_abs {
public:
    explicit ucp_Buffer_abs(ucp_Preprocessor* owner) : owner_(owner) {}
    virtual ~ucp_Buffer_abs();
    ucp_Buffer_abs(const ucp_Buffer_abs&) = delete;
    ucp_Buffer_abs& operator=(const ucp_Buffer_abs&) = delete;

    virtual void rewind() = 0;

    // Reading, from the cursor to the end of the data.
    ucp_Token next_token(const char** message = nullptr);
    ucp_Token next_ref_token();
    // Consumes to and including the next line end; the line ends read.
    int skip_line();
    void mark_line_start()
    {
        saved_cursor_ = cursor_;
        saved_line_ = line_;
        written_line_ = line_;
    }
    void return_to_line_start()
    {
        cursor_ = saved_cursor_;
        line_ = saved_line_;
    }
    int count_newlines() const;

    // Steps back to a token read last, keeping the line count right.
    void unread(const ucp_Token& t);

    const char* base() const;
    const char* data_begin() const { return base() + begin_; }
    const char* data_end() const { return base() + end_; }
    const char* cursor_ptr() const { return base() + cursor_; }
    size_t cursor() const { return cursor_; }
    void set_cursor(size_t offset) { cursor_ = offset; }
    size_t begin_offset() const { return begin_; }
    size_t end_offset() const { return end_; }
    size_t saved_cursor() const { return saved_cursor_; }
    int saved_line() const { return saved_line_; }

    int line() const { return line_; }
    void set_line(int line) { line_ = line; }
    // Line ends of the current line not yet mirrored into the output.
    int unwritten_lines() const { return line_ - written_line_; }
    void lines_written() { written_line_ = line_; }

    const std::string& file_name() const { return file_; }
    void set_file_name(const std::string& name) { file_ = name; }

    int skip_state = UCP_ACTIVE;
    int severity = 0;              // highest reported while reading this buffer
    ucp_Ctx* contexts = nullptr;   // innermost first
    ucp_SA* blocks = nullptr;      // innermost first
    size_t first_token_start = 0;  // of the line being handled

    ucp_SmallBuffer& scratch(int i);
    ucp_Preprocessor* owner() const { return owner_; }

    // How many clones refer into this buffer's text.
    int clone_count = 0;

    void clear_state();

protected:
    ucp_Buffer* storage_ = nullptr;  // owner of the text
    size_t begin_ = 0;
    size_t end_ = 0;
    size_t cursor_ = 0;
    int line_ = 1;
    size_t saved_cursor_ = 0;
    int saved_line_ = 1;
    int written_line_ = 1;
    std::string file_;
    ucp_Preprocessor* owner_;
    std::unique_ptr<ucp_SmallBuffer> scratch_[2];
};

// A handle on a range of a buffer's text, kept as offsets.
struct ucp_Mark {
    ucp_Buffer* buffer = nullptr;
    size_t pos = 0;
    size_t start = 0;
    size_t end = 0;
    ucp_Mark* prev = nullptr;  // user list
    ucp_Mark* next = nullptr;
    ucp_Mark* buf_prev = nullptr;  // the buffer's list
    ucp_Mark* buf_next = nullptr;
};

// Empties the process-wide free list of marks.
void ucp_release_free_marks();

// A buffer that owns its text.
class ucp_Buffer : public ucp_Buffer_abs {
public:
    explicit ucp_Buffer(ucp_Preprocessor* owner);
    ~ucp_Buffer() override;

    void rewind() override
    {
        cursor_ = begin_;
        line_ = 1;
    }
    // The smallest growth; a buffer grows by at least its capacity.
    virtual size_t grow_step() const { return 10240; }
    virtual bool is_file_buffer() const { return true; }

    // Loads a file read as text (CR before LF dropped, a final line end
    // added). False when it cannot be read.
    bool load(FILE* f, long size);
    // Takes text (a loaded file of -N); a final line end is not added.
    void assign(const char* text, size_t length);

    // Inline: a line's every token is appended, most of them a few bytes.
    void append(const char* bytes, size_t length)
    {
        if (length == 0)
            return;
        if (end_ + length + 1 > capacity_)
            reserve_more(length);
        std::memcpy(mem_ + end_, bytes, length);
        end_ += length;
    }
    void append(const std::string& s) { append(s.data(), s.size()); }
    void append(const char* text);
    void append_lower(const char* bytes, size_t length);
    void append_newlines(int count)
    {
        if (count > 0)
            append_newlines_more(static_cast<size_t>(count));
    }
    void append_format(const char* format, ...) KIT_PRINTF(2, 3);
    void append_line_marker(int line, const std::string& file);
    void insert_text(size_t offset, const char* bytes, size_t length);
    // Empties the data (marks stay).
    void clear();
    size_t size() const { return end_; }
    char* mutable_base() { return mem_; }
    // NUL-terminated (the NUL is not counted).
    const char* text();
    // A malloc'ed NUL-terminated copy; the caller frees it.
    char* copy_text() const;
    // Hands over the text (NUL appended and counted) and leaves the buffer
    // empty.
    void take(char** text, size_t* length);

    ucp_Mark* new_mark();
    void free_mark(ucp_Mark* m);
    int mark_count() const { return mark_count_; }

    size_t capacity() const { return capacity_; }

private:
    friend class ucp_Buffer_abs;
    void reserve_more(size_t needed);
    void append_newlines_more(size_t count);

    char* mem_ = nullptr;
    size_t capacity_ = 0;
    ucp_Mark* marks_first_ = nullptr;
    ucp_Mark* marks_last_ = nullptr;
    int mark_count_ = 0;
};

// Scratch and substitution buffers: a small first growth step.
class ucp_SmallBuffer : public ucp_Buffer {
public:
    using ucp_Buffer::ucp_Buffer;
    size_t grow_step() const override { return 128; }
    bool is_file_buffer() const override { return false; }
};

// A read-only view of part of another buffer's text: a macro or loop
// body, or a #while condition.
class ucp_CloneBuffer : public ucp_Buffer_abs {
public:
    // From offset start of source's text, at line start_line; the end is
    // set when it is known (end_here).
    ucp_CloneBuffer(ucp_Buffer_abs& source, size_t start, int start_line);
    ~ucp_CloneBuffer() override;

    void rewind() override
    {
        cursor_ = begin_;
        line_ = start_line_;
    }
    void set_end(size_t offset) { end_ = offset; }
    int start_line() const { return start_line_; }
    ucp_Buffer& source() const { return *storage_; }

private:
    int start_line_;
};
