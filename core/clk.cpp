#include "core/core_boxes.h"
#include "core/core_model.h"

// The chip's clock generator makes the core's clocks: the box has nothing
// to evaluate.
void clk_cycle(Core_model&) {}

const char* clk_version()
{
    return "clk: clocks from the chip's clock generator";
}
