/*
 * Runs cardreset_main with a default Tool_env and returns its status.
 */
#include "utils/cardreset.h"

int main(int argc, char** argv)
{
    return utils::cardreset_main(argc, argv, utils::Tool_env{});
}
