/*
 * Runs cardfs_main with a default Tool_env and returns its status.
 */
#include "utils/cardfs.h"

int main(int argc, char** argv)
{
    return utils::cardfs_main(argc, argv, utils::Tool_env{});
}
