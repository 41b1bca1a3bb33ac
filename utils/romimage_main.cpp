/*
 * Runs the image builder with messages on standard error and returns its status.
 */
#include "utils/romimage.h"

int main(int argc, char** argv)
{
    return utils::romimage_main(argc, argv, stderr);
}
