// The reader of the test generator's meta files (".meta"): the test
// parameters, the journal, the initial memory and register contents, the
// memory write histories, the expectation entries of a microengine or of
// the AMBA stream, and the compare words. The file is outside input: the
// whole file is read and checked before anything is applied, every count
// is checked against the lines that are really there, and a bad line is
// reported with the file and its line number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Meta_param {
    std::string keyword;  // lower case
    int32_t value = 0;
    std::string word;  // sdram_config's part name
    int line = 0;
};

struct Meta_mem_line {
    uint32_t address = 0;
    uint32_t value = 0;
    // FIFO sections (types 10, 11): the entry's second line.
    uint32_t address2 = 0;
    uint32_t value2 = 0;
    int line = 0;
};

struct Meta_mem_section {
    int type = 0;
    int line = 0;
    std::vector<Meta_mem_line> lines;
};

struct Meta_history {
    int type = 0;
    int32_t count = 0;  // negative: append to the list already there
    std::vector<uint32_t> addresses;
    int line = 0;
};

struct Meta_journal_thread {
    int thread = 0;  // 4 x microengine + context; 24 the core
    std::vector<uint32_t> words;
};

struct Meta_entry {
    uint32_t index = 0;  // microstore address, or the AMBA request number
    uint32_t words[11] = {};
    int line = 0;
};

struct Meta_data {
    std::vector<Meta_param> params;
    bool has_journal = false;
    uint32_t journal_base = 0, journal_end = 0;
    int32_t journal_writes = 0;
    std::vector<Meta_journal_thread> journal;
    std::vector<Meta_mem_section> memories;
    std::vector<Meta_history> histories;
    std::vector<Meta_entry> entries;
    std::vector<uint32_t> compare_words;
};

enum class Meta_read {
    CONFIG,  // the parameters only
    USTORE,  // a microengine's file
    AMBA,    // the AMBA stream's file
};

struct Meta_read_options {
    Meta_read kind = Meta_read::CONFIG;
    // Read the journal block when the parameters ask for one (microengine
    // 0). The AMBA stream's file is read for one whenever it holds one.
    bool journal = false;
    // Entries allowed: indexes 0 .. max_entries - 1.
    int max_entries = 0;
};

// The largest number of journal threads (six microengines' four contexts
// and the core).
constexpr int META_JOURNAL_SLOTS = 25;

// Reads the whole file. false after the report of the first fault.
bool read_meta_file(FILE* f, const char* file_name, const Meta_read_options& options, Meta_data& out);

// The parameter keywords the reader knows, in lower case.
bool meta_param_known(const std::string& keyword);
