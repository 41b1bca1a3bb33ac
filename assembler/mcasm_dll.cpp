// The two entry points of the assembler library (libmcasm.so): a host runs
// the assembler in its own process with a command-line style vector and
// receives every message through its callback. They are the library's only
// exported names (the shared library hides everything else).
#include "assembler/common/messages.h"
#include "assembler/driver.h"

#define MCASM_DLL_EXPORT extern "C" __attribute__((visibility("default")))

MCASM_DLL_EXPORT int mcasm_main_dll(int argc, char** argv)
{
    return mcasm_main(argc, argv);
}

MCASM_DLL_EXPORT Mcasm_msg_callback mcasm_register_msg_callback_dll(Mcasm_msg_callback callback)
{
    return mcasm_register_msg_callback(callback);
}
