/*
 * Runs the converter with standard output as its stream; its result becomes the exit status.
 */
#include "utils/listconv.h"

int main(int argc, char** argv)
{
    return utils::listconv_main(argc, argv, stdout);
}
