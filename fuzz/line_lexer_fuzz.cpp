// The front end's lexer of plain instruction lines against the line
// grammar: the input is a preprocessed source text; at every line the
// grammar reads, the lexer either leaves the line to the grammar or reads
// the same tokens, messages, line end and line count. A difference stops
// the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "tests/assembler/line_reading.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("line_lexer");
    mcasm_register_msg_callback(line_reading::collect);
    init_uword_grammar();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    begin_file(nullptr);
    const char* cursor = text.c_str();
    for (;;) {
        const line_reading::Reading grammar = line_reading::read_with(false, cursor);
        const line_reading::Reading lexer = line_reading::read_with(true, cursor);
        if (lexer.read && !(lexer == grammar)) {
            std::fprintf(stderr, "the lexer and the grammar differ at offset %ld:\n%s\n%s\n",
                         static_cast<long>(cursor - text.c_str()), lexer.tokens.c_str(),
                         grammar.tokens.c_str());
            std::abort();
        }
        if (!grammar.read)
            break;
        cursor += grammar.end;
    }
    free_file_objects();
    return 0;
}
