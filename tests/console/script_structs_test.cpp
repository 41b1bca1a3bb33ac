// Struct layouts in 32- and 64-bit memories, allocation of arrays and
// lists, member access and printing.
#include "tests/console/script_fixture.h"

#include <memory>

#include "console/script/script_structs.h"
#include "kernel/state/memory.h"

using script_test::Script;

namespace {

// Gives each test a fresh 32-bit sram and 64-bit sdram, so that both struct layouts can be
// exercised.
class Structs : public Script {
protected:
    void SetUp() override
    {
        // The base resets all state, so it has to run before the memories are created.
        Script::SetUp();
        sram = std::make_unique<Memory>(nullptr, "sram", 1024, 32, 10, 0);
        sdram = std::make_unique<Memory>(nullptr, "sdram", 1024, 64, 10, 0);
    }
    void TearDown() override
    {
        State::reset_all_state(0);  // script objects go before the memories
        sram.reset();
        sdram.reset();
    }
    // Returns one 32-bit half of a memory word; half may be 1 only for sdram, whose words have
    // two.
    uint32_t word(Memory& m, int addr, int half = 0)
    {
        int status = 0;
        Data d = m.read(addr, &status, 1);
        return d.raw_words()[half];
    }
    std::unique_ptr<Memory> sram, sdram;
};

// Offsets and sizes count 32-bit units. In the 64-bit layout b skips unit 1 to start on a word
// boundary, so c takes units 4 and 5 and the size is 6; in the 32-bit layout nothing is skipped
// and the size is 4.
TEST_F(Structs, LayoutsOfBothWordWidths)
{
    run("struct pair { int a; word b; int c[2]; };");
    Struct_def* d = find_struct("pair", 0);
    ASSERT_TRUE(d);
    int32_t s64 = 0, s32 = 0;
    ASSERT_TRUE(d->compute_size(LAYOUT_64, &s64));
    ASSERT_TRUE(d->compute_size(LAYOUT_32, &s32));
    Struct_member* a = d->find_member("a");
    Struct_member* b = d->find_member("b");
    Struct_member* c = d->find_member("c");
    EXPECT_EQ(a->offsets[LAYOUT_64], 0);
    EXPECT_EQ(b->offsets[LAYOUT_64], 2);  // aligned
    EXPECT_EQ(c->offsets[LAYOUT_64], 4);
    EXPECT_EQ(s64, 6);
    EXPECT_EQ(b->offsets[LAYOUT_32], 1);
    EXPECT_EQ(s32, 4);
    // An int array at an odd 64-bit offset straddles two words.
    run("struct odd { int x; int y[2]; };");
    Struct_def* o = find_struct("odd", 0);
    int32_t addr = 0;
    int half = 0;
    // y starts at unit 1, the second half of word 0; its next element is unit 2, which is word 1,
    // half 0.
    ASSERT_TRUE(o->find_member("y")->address(find_state("sdram"), 0, 0, &addr, &half));
    EXPECT_EQ(addr, 0);
    EXPECT_EQ(half, 1);
    ASSERT_TRUE(o->find_member("y")->address(find_state("sdram"), 0, 1, &addr, &half));
    EXPECT_EQ(addr, 1);
    EXPECT_EQ(half, 0);
}

TEST_F(Structs, ListsAndLinks)
{
    run("struct node { struct node *next; int v = 7; };");
    run("int head;");
    run("head = alloc_list(sram, node, 3);");
    // Nodes take two words each, link first, so they start at h, h + 2 and h + 4. The last link is
    // 0, and v gets its default of 7.
    int32_t h = var("head");
    EXPECT_EQ(word(*sram, h), static_cast<uint32_t>(h + 2));
    EXPECT_EQ(word(*sram, h + 2), static_cast<uint32_t>(h + 4));
    EXPECT_EQ(word(*sram, h + 4), 0u);
    EXPECT_EQ(word(*sram, h + 1), 7u);

    run("struct dl { struct dl *next; struct dl *prev; };");
    EXPECT_TRUE(has(run("head = alloc_list(sram, dl, 2);"),
                    "2 or more struct pointers exist in struct dl; forward link designation is "
                    "ambiguous.\n"));
    // Naming both members settles which one links forward and which one back.
    run("head = alloc_list(sram, dl, 3, next, prev);");
    // Read again, because the new list has its own address.
    h = var("head");
    EXPECT_EQ(word(*sram, h + 1), 0u);                        // first prev
    EXPECT_EQ(word(*sram, h + 3), static_cast<uint32_t>(h));  // second prev
    EXPECT_EQ(word(*sram, h + 2), static_cast<uint32_t>(h + 4));
}

TEST_F(Structs, PointersMembersAndNestedAllocation)
{
    run("struct inner { int x; int y; };");
    run("struct outer { int tag = 5; struct inner *arr = alloc_array(4); };");
    run("struct outer:sdram *p;");
    // Member defaults run for each element, including the nested alloc_array.
    run("p = alloc_array(sdram, outer, 2);");
    // Two separate arrays of 4 were made, one per instance.
    EXPECT_NE(eval("p->arr"), eval("(p + 1)->arr"));
    EXPECT_EQ(eval("p->tag"), 5);
    run("p->tag = 9;");
    EXPECT_EQ(eval("p->tag"), 9);
    // Pointer steps are scaled by the struct's size; outer is a tag and a pointer, so one element
    // is one sdram address.
    int32_t p = var("p");
    EXPECT_EQ(eval("p + 1"), p + 1);  // 2 halves: one 64-bit word
    run("p++;");
    EXPECT_EQ(var("p"), p + 1);
    EXPECT_TRUE(has(run("p * 2;"), "Illegal operation on a pointer.\n"));
    EXPECT_TRUE(has(run("p.tag;"), "left side of \".\" is a pointer to a struct (use \"->\" "
                                   "operator).\n"));
    EXPECT_TRUE(has(run("(*p).nosuch;"), "nosuch is not a member of outer.\n"));
    EXPECT_TRUE(has(run("struct outer *q;"), "Association to sram or sdram memory is required"));
}

// An int fills only half of an sdram word, so a store to it has to preserve the other half.
TEST_F(Structs, HalfWordsKeepTheirNeighbour)
{
    run("struct two { int lo; int hi; };");
    run("struct two:sdram *t;");
    run("t = alloc_array(sdram, two, 1);");
    Data d(64, 0);
    // Plants a value in the half that belongs to hi, to be found again after lo is written.
    d.raw_words()[1] = 0xABCD;
    int32_t t = var("t");
    sdram->write(t, d);
    EXPECT_EQ(eval("t->lo"), 0);
    run("t->lo = 17;");
    EXPECT_EQ(word(*sdram, t, 0), 17u);
    EXPECT_EQ(word(*sdram, t, 1), 0xABCDu);
}

TEST_F(Structs, RecursionAndPrinting)
{
    // A struct that contains itself by value has no finite size; the error is expected once an
    // allocation needs that size.
    run("struct loop { int a; struct loop self; };");
    EXPECT_TRUE(has(run("int z; z = alloc_array(sram, loop, 1);"),
                    "Recursive struct definition detected on struct, loop.\n"));
    // A pointer to its own type is allowed, as a pointer's size does not depend on the struct.
    run("struct show { const int a = 3; struct show *n = alloc_list( 2 ); word w[2]; };");
    // The listing is rebuilt from the definition rather than echoed: w gains the align mark and a
    // default of 0 that the input did not spell out.
    EXPECT_EQ(run("examine show"), "struct show\n\t{\n\tconst  int         a = 3;\n\tstruct show      *n = "
                                   "alloc_list( 2 );\n\talign  word        w[2] = 0;\n\t};\n");
    run("struct pt { int x = 1; int y = 2; };");
    run("struct pt:sram *pp;");
    run("pp = alloc_array(sram, pt, 1);");
    // Only the text up to the bracket is compared, since the address depends on the allocator.
    std::string out = run("*pp;");
    EXPECT_TRUE(has(out, "  struct pt at sram[")) << out;
    EXPECT_TRUE(has(out, "int x at sram[")) << out;
}

}  // namespace
