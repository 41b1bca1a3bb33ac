/*
 * Runs cardterm_main with a default Tool_env and returns its status.
 */
#include "utils/cardterm.h"

int main(int argc, char** argv)
{
    return utils::cardterm_main(argc, argv, utils::Tool_env{});
}
