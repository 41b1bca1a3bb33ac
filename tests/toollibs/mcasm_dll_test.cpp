// libmcasm.so as a host loads it: by name at run time, with its two
// entry points and nothing else.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "assembler/common/messages.h"

namespace {

// The library calls back through its own function type.
using Callback = Mcasm_msg_callback;
using Main_fn = int (*)(int, char**);
using Register_fn = Callback (*)(Callback);

// The callback is a plain function pointer without a user argument, so what it receives has to be
// kept at file scope.
std::vector<std::string> received;
// The prefix records which of the two callbacks ran.
void first(const char*, int, MCASM_MSG_SEVERITY, const char* text)
{
    received.push_back(std::string("1:") + text);
}
void second(const char*, int, MCASM_MSG_SEVERITY, const char* text)
{
    received.push_back(std::string("2:") + text);
}

class Library : public ::testing::Test {
protected:
    void* handle = nullptr;
    Main_fn main_fn = nullptr;
    Register_fn register_fn = nullptr;

    void SetUp() override
    {
        // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols out of the global scope.
        handle = dlopen(KIT_BINARY_DIR "/toollibs/libmcasm.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        main_fn = reinterpret_cast<Main_fn>(dlsym(handle, "mcasm_main_dll"));
        register_fn = reinterpret_cast<Register_fn>(dlsym(handle, "mcasm_register_msg_callback_dll"));
        ASSERT_NE(main_fn, nullptr);
        ASSERT_NE(register_fn, nullptr);
        received.clear();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so either pointer may still be
        // null. The callback is removed while the library is still loaded.
        if (register_fn)
            register_fn(nullptr);
        if (handle)
            dlclose(handle);
    }
};

TEST_F(Library, ExportsOnlyItsEntryPoints)
{
    EXPECT_EQ(dlsym(handle, "mcasm_main"), nullptr);
    EXPECT_EQ(dlsym(handle, "run_back_end"), nullptr);
    // dlsym matches exact symbol names, so the mangled C++ spelling needs its own lookup beside
    // the plain one.
    EXPECT_EQ(dlsym(handle, "_Z12run_back_endPKcS0_S0_P13Mcasm_options"), nullptr);
}

TEST_F(Library, RegistrationReturnsThePreviousCallback)
{
    EXPECT_EQ(register_fn(first), nullptr);
    EXPECT_EQ(register_fn(second), first);
    char name[] = "mcasm";
    char* argv[] = {name, nullptr};
    // Zero is the failure result, and the message must come from the second callback alone.
    EXPECT_EQ(main_fn(1, argv), 0);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0], "2:Insufficient arguments presented on command line.\n");
    EXPECT_EQ(register_fn(nullptr), second);
    received.clear();
    EXPECT_EQ(main_fn(1, argv), 0);
    EXPECT_TRUE(received.empty());  // no callback: messages are dropped
}

}  // namespace
