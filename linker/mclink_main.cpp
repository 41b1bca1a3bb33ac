// The mclink program: the linker library with its messages on standard
// output; the exit status is the link's result.
#include "linker/mclink.h"

int main(int argc, char* argv[])
{
    mclink_register_msg_callback(mclink_print_msg);
    return mclink_main(argc, argv);
}
