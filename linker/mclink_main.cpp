// The mclink program: the linker library with its messages on standard
// output; the exit status is the link's result.
#include <cstdio>

#include "linker/mclink.h"
#include "platform/help.h"

int main(int argc, char* argv[])
{
    mclink_register_msg_callback(mclink_print_msg);
    // "-h" is the linker's own switch ("--help" asks the same); asked for
    // alone it is an answer, not a failed link.
    if (platform::help_asked(argc, argv)) {
        const char* const usage[] = {argv[0], "-h"};
        mclink_main(2, usage);
        platform::print_manual_pointer(stdout, "mclink");
        return 0;
    }
    return mclink_main(argc, argv);
}
