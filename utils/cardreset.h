// cardreset: resets the chip of one board through the driver.
#pragma once

#include "utils/tool.h"

namespace utils {

int cardreset_main(int argc, char** argv, const Tool_env& env);

}  // namespace utils
