// cardterm: a console terminal for the program on the board: what the
// board sends on a channel is shown, every key typed goes to the board.
#pragma once

#include "utils/tool.h"

namespace utils {

int cardterm_main(int argc, char** argv, const Tool_env& env);

}  // namespace utils
