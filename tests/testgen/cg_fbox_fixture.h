// Test fixture of the uword tests: a generator chip of one engine with
// four threads, drawn from a seed of the test's own, and the source lines
// a uword writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "../kernel/kinds_capture.h"
#include "file_text.h"
#include "testgen/cg_chip.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/uword_chars.h"

// What print writes into the file it finds in sink, through a scratch file.
template <class Print>
std::string printed_through(FILE*& sink, Print print)
{
    FILE* f = std::tmpfile();
    sink = f;
    print();
    sink = nullptr;
    std::string text = file_text(f);
    std::fclose(f);
    return text;
}

class Cg_fbox_test : public ::testing::Test {
protected:
    // Callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void make_chip(unsigned seed, int chip_revision, int thread)
    {
        cg_rand().srand(seed);
        cg_make_run_dists();
        cg_characteristic_file().clear();
        chip_ = std::make_unique<Cg_chip>("t", 1, 4, false, false, 0, false, chip_revision);
        ASSERT_TRUE(chip_->complete) << cap_.take();
        fb_ = chip_->fboxes[0];
        fb_->cur_threads = Ctx(thread);
    }
    // The source lines a uword writes, through a scratch file.
    std::string source_of(Cg_uword* u)
    {
        return printed_through(fb_->out.file, [u] { u->print_source(); });
    }

    Kinds_capture cap_;
    std::unique_ptr<Cg_chip> chip_;
    Cg_fbox* fb_ = nullptr;
};
