// Debug information of one listing: register assignments, labels and the
// source text of each microword, written as the "DBG_OBJS" chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mclink {

struct Linker;
class Byte_buffer;
struct Chunk_entry;

struct Register_def {
    std::string name;
    uint16_t reg_class = 0;
    uint32_t value = 0;
};

struct Label_def {
    std::string name;
    uint16_t address = 0;
};

struct Source_line {
    std::string file;
    std::string text;
    uint16_t line = 0;
    uint16_t address = 0;
    uint16_t breakpoint = 0;
};

class Debug_info {
public:
    explicit Debug_info(std::string path) : path(std::move(path)) {}

    void add_register(std::string name, uint16_t reg_class, uint32_t value);
    void add_label(std::string name, uint16_t address);
    // Closes the pending line and opens another (line 0: none pending).
    void start_source_line(int32_t line, uint16_t address, std::string file, int16_t breakpoint);
    // Appends one listing line (without its line end) to the pending text.
    void append_text(std::string_view line);
    void flush_source_line();
    bool line_pending() const { return pending_line_ != 0; }

    std::string path;
    std::vector<Register_def> registers;
    std::vector<Label_def> labels;
    std::vector<Source_line> lines;

private:
    int32_t pending_line_ = 0;
    uint16_t pending_address_ = 0;
    std::string pending_file_;
    int16_t pending_breakpoint_ = 0;
    std::string pending_text_;
};

// Appends the "DBG_OBJS" chunk data for every listing of the run to out;
// false, reported, when a block does not fit its 16-bit size field.
bool write_dbg_objs_chunk(const Linker& linker, Byte_buffer& out);

}  // namespace mclink
