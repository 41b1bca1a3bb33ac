// Generated tests in the simulated chips: the loaders that set a test up
// from the generator's files (load_test_config, load_meta,
// load_amba_meta_data) and the end-of-test summary (post_test_cmp). The
// files are read whole and checked (console/meta_file.h), then checked
// against the chips they go into, and only then applied: a load that fails
// changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "chip/amba/amba_queue.h"

struct Ast_node;
struct Meta_data;

int load_test_config_cmd(Ast_node* tree);
int load_meta_cmd(Ast_node* tree);
int load_amba_meta_data_cmd(Ast_node* tree);
// 0 (the console ends) when an end-of-test check failed.
int post_test_cmp_cmd(Ast_node* tree);

// Applies the test parameters to every chip. false (after a report, with
// nothing changed) for an unknown SDRAM part.
bool apply_test_config(const Meta_data& data);
// Sets the SDRAM configuration registers of every chip from a part name;
// false after "Unexpected sdram part configuration:  %s\n".
bool load_test_config_sdram_part(const std::string& part);

// Narrows a one-word AMBA request to the bytes of mask (1, 2, 4, 8, 3, 12
// or 15); false after a report for another mask.
bool amba_packet_apply_byte_mask(uint32_t* request, uint32_t mask);

// Installs the handlers into the console's command table.
void install_test_data_commands();
