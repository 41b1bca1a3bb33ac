/*
 * Runs one source file through the front end and then the back end. The front end parses the
 * source into the global instruction list, checks it, assigns registers by one of two allocators,
 * and writes an intermediate file with the definition text, statistics and listing. Later steps
 * rely on the global state of earlier ones, so their order is fixed, and a failure leaves through
 * one of two local exits that close the files and return 0.
 */
#include "assembler/assemble.h"

#include <cstdio>
#include <string>

#include "assembler/analysis/allocation.h"
#include "assembler/analysis/flow.h"
#include "assembler/analysis/interference.h"
#include "assembler/analysis/optimizer.h"
#include "assembler/backend/backend.h"
#include "assembler/common/options.h"
#include "assembler/common/run_files.h"
#include "assembler/frontend/checks.h"
#include "assembler/frontend/frontend.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"
#include "kernel/kutil.h"
#include "kernel/parse/token_parser.h"

namespace {

// Largest microword definition text the front end copies.
constexpr size_t definition_buffer_size = 0xFC00;

}  // namespace

// Returns 0 when the front end fails or a fatal abort is thrown, otherwise the back end's result.
int mcasm_assemble_file(const char* definition_file, const char* parse_file, const char* source_file,
                        bool optimize, bool skip_front_end, const char* text, size_t text_length,
                        const char* output_file, bool debug_info, Mcasm_options* options)
{
    begin_file(options);
    int result = 0;
    try {
        // A zero from the front end keeps the back end from running on an unfinished file;
        // skip_front_end goes straight to the back end.
        if (skip_front_end || mcasm_front_end(definition_file, source_file, optimize, text, text_length,
                                              debug_info, options && options->relaxed_gpr_check))
            result = mcasm_back_end(parse_file, source_file, output_file, options);
    } catch (const Mcasm_fatal_abort&) {
        result = 0;
    }
    // Placed after the try block, so the per-file objects are freed on success, on failure and
    // after a fatal abort alike.
    free_file_objects();
    return result;
}

int mcasm_front_end(const char* definition_file, const char* source_file, bool optimize, const char* text,
                    size_t text_length, bool debug_info, bool relaxed_check)
{
    (void)relaxed_check;  // read from the options by the register checks
    // Later steps test this count against zero, so errors of an earlier run must not carry over.
    mcasm_error_count = 0;
    warning_list.clear();

    std::string definition_name;
    FILE* definition = open_file(definition_file, "r", &definition_name, ".def", 0, 0);
    std::string definition_text;
    std::string trailing_text;

    FILE* uci_file = nullptr;
    // Common exit for failures: closes what is open and returns 0, so a failing step can end with
    // return abort(). It may run before either file has been opened.
    auto abort = [&]() {
        mcasm_emit(nullptr, 0, MCASM_MSG_PLAIN, "Ucode pre-processing aborted due to previous errors.\n");
        // Taken before closing, because uci_file is null by the time the message is chosen.
        bool was_open = uci_file != nullptr;
        const bool written = close_intermediate_file();
        uci_file = nullptr;
        if (definition)
            std::fclose(definition);
        if (was_open && written)
            mcasm_print("Error report written to file, \"%s\".\n", intermediate_file_name().c_str());
        else if (was_open)
            mcasm_error("Could not write output file:  %s\n", intermediate_file_name().c_str());
        return 0;
    };
    auto write_listing = [&]() {
        bool live_sets = mcasm_options && (mcasm_options->debug_mask & MCASM_DEBUG_LIVE_SETS);
        // A word starts where the one before it ended, unless a live set
        // was written between them.
        long start = std::ftell(uci_file);
        for (Uword* u = uword_list.head; u; u = u->next) {
            if (live_sets && !u->is_directive()) {
                write_live_set(uci_file, u);
                start = std::ftell(uci_file);
            }
            u->emit(uci_file, debug_info);
            const long end = std::ftell(uci_file);
            note_listing_position(start, end, u->position());
            start = end;
        }
    };
    // Needs uci_file open, since write_listing asks for its position; failures up to the end of
    // parsing call abort directly.
    auto error_listing = [&]() {
        mcasm_print("\n\n***** ERROR ***** \n\n");
        mcasm_print("Microcode Listing provided for debugging purposes.\n\n");
        write_listing();
        return abort();
    };

    if (!definition) {
        mcasm_error("Could not open microword definition file:  %s\n",
                    definition_file ? definition_file : "");
        return abort();
    }
    if (definition)
        mcasm_note_input(definition_name);
    uci_file = open_intermediate_file(source_file);
    if (!uci_file)
        return abort();

    // Every file imports the chip's identity.
    {
        static const char implicit[] = ".import_var __CHIP_ID __CHIP_REVISION __UENGINE_ID\n";
        Running_pos pos{implicit, 0, intern_file_name("")};
        const char* end = nullptr;
        Ast_node* tree = uword_grammar->parse_name(implicit, "generic_line", &end);
        Uword_token* opcode = nullptr;
        Token_list tokens = build_token_list(tree, &opcode, pos);
        free_ast(tree);
        if (!dispatch_uword(std::move(tokens), opcode, Source_pos{0, pos.file}))
            return abort();
    }

    if (!parse_source_text(text, &trailing_text, text_length))
        return abort();

    Source_pos end_pos{running_pos.line, running_pos.file};
    if (!check_open_blocks(end_pos))
        return error_listing();
    // Errors may have been counted although parsing ran to its end, so the count is tested too.
    if (mcasm_error_count != 0)
        return error_listing();
    // Evaluated left to right, stopping at the first failure, so a later check runs only on a
    // program that passed the earlier ones.
    if (!resolve_branch_targets() || !check_xfer_directions() || !check_swap_sequences() ||
        mcasm_error_count != 0)
        return error_listing();

    Mcasm_options* options = mcasm_options;
    bool new_allocator = options && options->new_allocator;
    int debug_mask = options ? options->debug_mask : 0;
    if (new_allocator) {
        // The interference graph reads the live and kill sets of each instruction, so it has to
        // come after the flow analysis.
        build_paths();
        compute_liveness();
        if (debug_mask & MCASM_DEBUG_UWORD_TRACE)
            print_flow_trace();
        build_interference();
        if (debug_mask & MCASM_DEBUG_INTERFERENCE)
            print_interference();
        clear_roots();
    }

    root_scope->finish();
    if (!check_register_usage())
        return error_listing();
    if (!group_registers()) {
        report_banking_conflict();
        return error_listing();
    }
    if (options && (options->debug_mask & MCASM_DEBUG_GROUPS))
        print_register_groups();
    if (new_allocator) {
        // A fresh object for each run, as allocate adds to its group lists without clearing them.
        // If registers were added since the graph was built, allocate builds it again.
        Color_allocator allocator;
        if (!allocator.allocate(group_list))
            return error_listing();
    } else if (!allocate_registers()) {
        return error_listing();
    }

    if (options && (options->debug_mask & MCASM_DEBUG_EXTRA_LISTING))
        write_allocation_listing();

    // The definition text, read whole.
    {
        std::string buffer(definition_buffer_size, '\0');
        size_t n = std::fread(buffer.data(), 1, buffer.size(), definition);
        // A full buffer cannot be told from a cut-off file, so 0xFC00 = 64512 bytes already fail
        // and 64511 is the largest size accepted.
        if (n >= definition_buffer_size) {
            mcasm_error("Program Error:  input buffer must be larger to read, %s.\n",
                        definition_name.c_str());
            return abort();
        }
        if (n == 0) {
            mcasm_error("Error occurred reading file, \"%s\"\n", definition_name.c_str());
            return abort();
        }
        buffer.resize(n);
        definition_text = std::move(buffer);
        // Text files made on Windows: the copy keeps plain line ends.
        std::string clean;
        clean.reserve(definition_text.size());
        // Drops a carriage return only where a line feed follows; a lone one, or one at the very
        // end, stays. The index test keeps the look-ahead inside the string.
        for (size_t i = 0; i < definition_text.size(); ++i)
            if (!(definition_text[i] == '\r' && i + 1 < definition_text.size() &&
                  definition_text[i + 1] == '\n'))
                clean += definition_text[i];
        definition_text = std::move(clean);
    }
    // The markers are all checked before any of the text is written.
    if (!write_definition_with_tables(uci_file, definition_text)) {
        mcasm_error("Ucode header description lacks required information.\n");
        return abort();
    }

    int filled = 0;
    // Runs before the bubble count and the listing, so both show the instructions in their final
    // places.
    if (optimize) {
        if (segments_in_use == 1) {
            filled = optimize_branch_latency();
        } else {
            mcasm_warning("The optimizer is not currently supported when using multiple segments.\n");
        }
    }
    write_allocation_listing();
    print_uword_statistics();
    int total = 0;
    int bubbles = count_latency_bubbles(&total);
    mcasm_print("; Number of exposed branch latency bubbles:  %d (%s%%)\n;\n", bubbles,
                percent_text(bubbles, total));
    if (optimize)
        mcasm_print(";\n; Number of branch latency slots filled by optimizer:  %d\n;\n", filled);
    mcasm_print(".PAGE \"Microcode Listing\"\n\n");
    write_listing();
    std::fputs(trailing_text.c_str(), uci_file);
    if (!warning_list.empty()) {
        mcasm_print("\n\n; THE FOLLOWING WARNING MESSAGES WERE GENERATED BY THE PRE-PROCESSOR\n\n");
        std::fputs(warning_list.c_str(), uci_file);
    }
    // Buffered output can still fail on closing, so success is reported only once this result is
    // known.
    bool write_failed = !close_intermediate_file();
    uci_file = nullptr;
    std::fclose(definition);
    definition = nullptr;
    if (write_failed) {
        mcasm_error("Could not write output file:  %s\n", intermediate_file_name().c_str());
        return 0;
    }
    mcasm_print("Preprocessing successful; output file, \"%s\" written.\n", intermediate_file_name().c_str());
    return 1;
}

int mcasm_back_end(const char* parse_file, const char* source_file, const char* output_file,
                   Mcasm_options* options)
{
    return run_back_end(parse_file, source_file, output_file, options);
}
