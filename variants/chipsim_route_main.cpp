// chipsim_route: the console simulator with the route build's built-in model.
#include "variants/builtin_model.h"

int main(int argc, char** argv)
{
    return variants::variant_main(argc, argv, variants::Build::ROUTE);
}
