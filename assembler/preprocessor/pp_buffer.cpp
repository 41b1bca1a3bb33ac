/*
 * Stores the preprocessor's text and reads it token by token through a cursor. One buffer owns the
 * memory, while clones read ranges of it through storage_, so positions are kept as offsets and
 * stay valid when growth moves the text. Writing appends at end_; reading runs from cursor_
 * towards end_ and counts lines along the way. Marks are linked into their buffer's list, so
 * insertions can shift them, and return to a shared free list afterwards. An owner must outlive
 * its clones, which is why destructors drop contexts and blocks first.
 */
#include "assembler/preprocessor/pp_buffer.h"

#include <cstdlib>
#include <cstring>

#include "assembler/preprocessor/pp_blocks.h"
#include "assembler/preprocessor/pp_directives.h"
#include "assembler/preprocessor/pp_report.h"

namespace {

// Marks are recycled through one list for the life of the program.
ucp_Mark* free_marks = nullptr;

// Applies whenever a buffer has no memory, unless the first request is larger.
constexpr size_t first_allocation = 10240;

}  // namespace

void ucp_release_free_marks()
{
    // The free list is chained through next. Marks still attached to a buffer are not on it and
    // are left alone.
    while (free_marks) {
        ucp_Mark* m = free_marks;
        free_marks = m->next;
        delete m;
    }
}

// ---- ucp_Buffer_abs ---------------------------------------------------------

ucp_Buffer_abs::~ucp_Buffer_abs()
{
    clear_state();
}

void ucp_Buffer_abs::clear_state()
{
    // Each entry is unlinked before it is deleted, and both lists end up null, so the second call
    // made by the base destructor finds nothing to do.
    while (contexts) {
        ucp_Ctx* c = contexts;
        contexts = c->next;
        delete c;
    }
    while (blocks) {
        ucp_SA* b = blocks;
        blocks = b->outer;
        delete b;
    }
    skip_state = UCP_ACTIVE;
    severity = 0;
}

const char* ucp_Buffer_abs::base() const
{
    // Fetched anew at each use, because growth may move the memory; a pointer from here must not
    // be kept across an append.
    return storage_->mem_;
}

ucp_Token ucp_Buffer_abs::next_token(const char** message)
{
    const char* b = base();
    ucp_Token t = directive_lex(b + cursor_, b + end_, message);
    cursor_ = static_cast<size_t>(t.end - b);
    line_ += t.lines;
    return t;
}

ucp_Token ucp_Buffer_abs::next_ref_token()
{
    const char* b = base();
    ucp_Token t = reference_lex(b + cursor_, b + end_);
    cursor_ = static_cast<size_t>(t.end - b);
    line_ += t.lines;
    return t;
}

void ucp_Buffer_abs::unread(const ucp_Token& t)
{
    // The token must still point into the current memory, so nothing may be appended to the text
    // between reading and unreading it.
    cursor_ = static_cast<size_t>(t.start - base());
    int own = 0;
    for (const char* p = t.start; p < t.end; ++p)
        if (*p == '\n')
            ++own;
    line_ -= own;
}

int ucp_Buffer_abs::skip_line()
{
    int lines = 0;
    for (;;) {
        size_t before = cursor_;
        ucp_Token t = next_token();
        lines += t.lines;
        if (t.kind == TK_EOL || t.kind == TK_EOF)
            break;
        // Stops when a token did not advance the cursor or the data ran out; without this the loop
        // might never end.
        if (cursor_ == before || cursor_ >= end_)
            break;
    }
    return lines;
}

int ucp_Buffer_abs::count_newlines() const
{
    int n = 0;
    const char* b = base();
    // Counts from the cursor, not from the beginning, and moves nothing.
    for (size_t i = cursor_; i < end_; ++i)
        if (b[i] == '\n')
            ++n;
    return n;
}

ucp_SmallBuffer& ucp_Buffer_abs::scratch(int i)
{
    // Created on demand because a scratch buffer has two scratch slots itself, and building them
    // eagerly would never end. The index must be 0 or 1; old contents are not cleared here.
    if (!scratch_[i])
        scratch_[i] = std::make_unique<ucp_SmallBuffer>(owner_);
    return *scratch_[i];
}

// ---- ucp_Buffer -----------------------------------------------------------

ucp_Buffer::ucp_Buffer(ucp_Preprocessor* owner) : ucp_Buffer_abs(owner)
{
    storage_ = this;
}

ucp_Buffer::~ucp_Buffer()
{
    // Open loops hold clones of this text: they go while it is still whole.
    clear_state();
    // free_mark() advances marks_first_, which ends the loop. The marks go to the free list rather
    // than being deleted.
    while (marks_first_)
        free_mark(marks_first_);
    std::free(mem_);
}

void ucp_Buffer::reserve_more(size_t needed)
{
    // +1 keeps room for the NUL that text() adds.
    size_t want = end_ + needed + 1;
    if (want <= capacity_)
        return;
    size_t new_cap;
    if (capacity_ == 0) {
        new_cap = first_allocation < want ? want : first_allocation;
    } else {
        // Geometric growth: appending n bytes costs O(n) copying in all,
        // however the text grows (a fixed step made it quadratic).
        size_t inc = capacity_;
        if (inc < grow_step())
            inc = grow_step();
        // A big request overrides doubling. With capacity 10240 and 10000 bytes used, 500 more
        // gives 20480, but 30000 more gives exactly 40001.
        if (inc < want - capacity_)
            inc = want - capacity_;
        new_cap = capacity_ + inc;
    }
    char* m = static_cast<char*>(std::realloc(mem_, new_cap));
    if (!m)
        ucp_out_of_memory(new_cap);
    mem_ = m;
    capacity_ = new_cap;
}

bool ucp_Buffer::load(FILE* f, long size)
{
    clear();
    if (size > 0) {
        // The extra room lets the final line end and the NUL be added without growing again.
        reserve_more(static_cast<size_t>(size) + 2);
        size_t n = std::fread(mem_, 1, static_cast<size_t>(size), f);
        end_ = n;
    } else {
        // With no usable size, the file is read in pieces until it ends.
        char piece[1024];
        size_t n;
        while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
            append(piece, n);
    }
    if (std::ferror(f))
        return false;
    // Sources written on Windows: CR LF becomes LF; a lone CR at the very
    // end is a line end too. Nothing moves before the first CR.
    if (const void* cr = end_ > 0 ? std::memchr(mem_, '\r', end_) : nullptr) {
        size_t w = static_cast<size_t>(static_cast<const char*>(cr) - mem_);
        // Compacts in place, which works because w never passes r. "a\r\nb\r" becomes "a\nb\n",
        // while the CR in "a\rb" stays.
        for (size_t r = w; r < end_; ++r) {
            if (mem_[r] == '\r' && (r + 1 == end_ || mem_[r + 1] == '\n')) {
                if (r + 1 == end_)
                    mem_[w++] = '\n';
                continue;
            }
            mem_[w++] = mem_[r];
        }
        end_ = w;
    }
    // An empty file stays empty and gets no line end.
    if (end_ > 0 && mem_[end_ - 1] != '\n')
        append("\n", 1);
    // Also allocates memory for an empty file, so that base() is not null.
    text();
    cursor_ = begin_ = 0;
    line_ = 1;
    return true;
}

void ucp_Buffer::assign(const char* text_in, size_t length)
{
    // Unlike load(), this keeps CR characters and leaves the line number as it was.
    clear();
    append(text_in, length);
}

void ucp_Buffer::append(const char* s)
{
    append(s, std::strlen(s));
}

void ucp_Buffer::append_lower(const char* bytes, size_t length)
{
    if (length == 0)
        return;
    if (end_ + length + 1 > capacity_)
        reserve_more(length);
    for (size_t i = 0; i < length; ++i)
        mem_[end_ + i] = ucp_lower(bytes[i]);
    end_ += length;
}

void ucp_Buffer::append_newlines_more(size_t n)
{
    if (end_ + n + 1 > capacity_)
        reserve_more(n);
    std::memset(mem_ + end_, '\n', n);
    end_ += n;
}

void ucp_Buffer::append_format(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string s = mcasm_vformat(format, ap);
    va_end(ap);
    append(s.data(), s.size());
}

void ucp_Buffer::append_line_marker(int line, const std::string& file)
{
    append_format(".line %d \"%s\"\n", line, file.c_str());
}

void ucp_Buffer::insert_text(size_t offset, const char* bytes, size_t length)
{
    // An offset equal to end_ is allowed and appends. The inserted bytes must not come from this
    // buffer, since growing and shifting happen before they are copied.
    if (length == 0 || offset > end_)
        return;
    if (end_ + length + 1 > capacity_)
        reserve_more(length);
    std::memmove(mem_ + offset + length, mem_ + offset, end_ - offset);
    std::memcpy(mem_ + offset, bytes, length);
    end_ += length;
    // Positions exactly at the offset move too, so new text lands before them. Inserting 3 bytes
    // at 10 turns a mark of 10 to 15 into 13 to 18, and one of 4 to 10 into 4 to 13.
    if (cursor_ >= offset)
        cursor_ += length;
    for (ucp_Mark* m = marks_first_; m; m = m->buf_next) {
        if (m->pos >= offset)
            m->pos += length;
        if (m->start >= offset)
            m->start += length;
        if (m->end >= offset)
            m->end += length;
    }
}

void ucp_Buffer::clear()
{
    // The memory and capacity are kept for reuse.
    end_ = 0;
    cursor_ = 0;
    begin_ = 0;
}

const char* ucp_Buffer::text()
{
    if (end_ + 1 > capacity_)
        reserve_more(0);
    // The NUL lies outside the counted data, so the next append overwrites it and text() must be
    // called again.
    mem_[end_] = '\0';
    return mem_;
}

char* ucp_Buffer::copy_text() const
{
    char* c = static_cast<char*>(std::malloc(end_ + 1));
    if (!c)
        ucp_out_of_memory(end_ + 1);
    // An empty buffer may have no memory at all, so the copy is skipped.
    if (end_)
        std::memcpy(c, mem_, end_);
    c[end_] = '\0';
    return c;
}

void ucp_Buffer::take(char** out, size_t* length)
{
    // Adds the NUL and guarantees memory even for an empty buffer. For "abc" the length handed out
    // is 4, and the caller then owns the block, which came from realloc.
    text();
    *out = mem_;
    *length = end_ + 1;
    mem_ = nullptr;
    capacity_ = 0;
    clear();
}

ucp_Mark* ucp_Buffer::new_mark()
{
    ucp_Mark* m = free_marks;
    if (m)
        free_marks = m->next;
    else
        m = new ucp_Mark;
    *m = ucp_Mark{};
    // A recycled mark has just been reset completely, so no old links survive. It joins the end of
    // the buffer's list, while prev and next stay null for the user's own list.
    m->buffer = this;
    m->buf_prev = marks_last_;
    if (marks_last_)
        marks_last_->buf_next = m;
    else
        marks_first_ = m;
    marks_last_ = m;
    ++mark_count_;
    return m;
}

void ucp_Buffer::free_mark(ucp_Mark* m)
{
    if (!m)
        return;
    // The mark must belong to this buffer, whose list ends and count are adjusted here.
    if (m->buf_prev)
        m->buf_prev->buf_next = m->buf_next;
    else
        marks_first_ = m->buf_next;
    if (m->buf_next)
        m->buf_next->buf_prev = m->buf_prev;
    else
        marks_last_ = m->buf_prev;
    --mark_count_;
    m->buffer = nullptr;
    m->prev = nullptr;
    // This reuses the user list's link, so a caller walking such a list must read next and unlink
    // the mark beforehand.
    m->next = free_marks;
    free_marks = m;
}

// ---- ucp_CloneBuffer ------------------------------------------------------

ucp_CloneBuffer::ucp_CloneBuffer(ucp_Buffer_abs& source, size_t start, int start_line)
    : ucp_Buffer_abs(source.owner()), start_line_(start_line)
{
    // A clone of a clone points straight into the text's owner.
    auto* clone = dynamic_cast<ucp_CloneBuffer*>(&source);
    // Flattening means the count and the lifetime rule concern only the owner; an intermediate
    // clone may go first.
    storage_ = clone ? &clone->source() : static_cast<ucp_Buffer*>(&source);
    begin_ = cursor_ = start;
    // Provisional: the source's own end, which for a clone may lie before the owner's, until
    // set_end() narrows it.
    end_ = source.end_offset();
    line_ = start_line;
    file_ = source.file_name();
    ++storage_->clone_count;
}

ucp_CloneBuffer::~ucp_CloneBuffer()
{
    // Contexts and blocks go while this clone still counts as a user of the text. The owner must
    // still exist here, as its count is changed next.
    clear_state();
    --storage_->clone_count;
}
