/*
 * Runs the back-end stages for one source file in order, stopping at the first that fails; a fatal
 * abort thrown by a stage becomes a failed result, so the intermediate file still gets closed on
 * that path.
 */
#include "assembler/backend/backend.h"

#include <cstdio>

#include "assembler/backend/backend_def.h"
#include "assembler/backend/backend_list.h"
#include "assembler/common/messages.h"

int run_back_end(const char* parse_file, const char* source_file, const char* output_file,
                 Mcasm_options* options)
{
    backend_reset();
    bool ok = false;
    try {
        ok = backend_load_phrases(parse_file) && definition_pass(source_file) && listing_pass() &&
             write_list_file(options, source_file, output_file);
    } catch (const Mcasm_fatal_abort&) {
        // mcasm_fatal_status tells the driver to stop.
        ok = false;
    }
    ok = ok && backend.error_count == 0;
    if (backend.uci) {
        std::fclose(backend.uci);
        backend.uci = nullptr;
    }
    return ok ? 1 : 0;
}
