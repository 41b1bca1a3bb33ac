// chipsim_ext: the console simulator with the ext build's built-in model.
#include "variants/builtin_model.h"

int main(int argc, char** argv)
{
    return variants::variant_main(argc, argv, variants::Build::EXT);
}
