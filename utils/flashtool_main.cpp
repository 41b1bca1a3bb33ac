/*
 * Runs flashtool with the default time-outs; its result becomes the exit status.
 */
#include "utils/flashtool.h"

int main(int argc, char** argv)
{
    return utils::flashtool_main(argc, argv, utils::Flash_env{});
}
