// The script built-in code_gen_hw_test reaches the hardware runner.
#include <gtest/gtest.h>

#include <memory>

#include "../testgen/fake_board.h"
#include "chip_model_fixture.h"
#include "console/script/script_builtins.h"

namespace {

using chip_test::Chip_model_test;

// Runs script text through the interpreter and checks what the called built-in did on a fake board
// given to the runner. The fixture puts the built-in into its script hook before the test body
// starts; the test then alternates script lines with checks of a script variable, the board and
// the printed output.
testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

// The built-in as chipsim installs it.
class Hw_builtin_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        script_device_hooks.run_code_gen_hw_test = run_code_gen_hw_test;
    }
};

TEST_F(Hw_builtin_test, ScriptRunsTheArrayChecksOnTheBoard)
{
    auto b = std::make_unique<Fake_board>();
    // Taken before the move below, after which b is empty and the node could not be read through
    // it.
    Fake_board* board = b.get();
    hw_runner_use_link(std::move(b));
    // The script text holds two backslashes before lab3, yet the board must see the bare name.
    run("int r; r = code_gen_hw_test(\"\", \"\\\\lab3\");");
    EXPECT_EQ(value("r"), 1u) << chip_test::output();
    EXPECT_EQ(board->node, "lab3");
    EXPECT_TRUE(said("Performing internal array integrity checks...\n"));
    run("r = code_gen_hw_test(\"missing_test\", \"lab3\");");
    EXPECT_EQ(value("r"), 0u);
    EXPECT_TRUE(said("Could not open file, missing_test_0.list\n"));
    run("r = code_gen_hw_test(1);");
    EXPECT_TRUE(said("First argument of \"code_gen_hw_test\" function call must be a text string.\n"));
    hw_runner_use_link(nullptr);
}

}  // namespace
