// cardfs: lends the host's files in the current folder to the program on
// the board, serving its open, delete, close, read, write and control
// requests on one channel.
#pragma once

#include "utils/tool.h"

namespace utils {

int cardfs_main(int argc, char** argv, const Tool_env& env);

}  // namespace utils
