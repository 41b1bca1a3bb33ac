// Whole-program checks that the front end runs once every line is parsed:
// open blocks, branch targets, transfer-register directions and the
// sequencing rules (some of them along every path the walker finds).
#pragma once

#include "assembler/common/messages.h"

// Each stops at the first failure (reported).
bool check_open_blocks(const Source_pos& pos);
bool resolve_branch_targets();
bool check_xfer_directions();
bool check_swap_sequences();
