// Scopes and symbols: local renaming, the symbol list, and which local
// regions may share register addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"

namespace {

// Drops all messages; these tests judge by return values and by the scopes and symbols left
// behind.
void ignore(const char*, int, MCASM_MSG_SEVERITY, const char*) {}

// Gives each test a fresh scope tree and symbol list. The grammar is built by the first test that
// needs it and kept for the later ones, since TearDown does not free it.
class Scopes : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = mcasm_register_msg_callback(ignore);
        mcasm_options = &options_;
        if (!uword_grammar)
            init_uword_grammar();
        begin_file(&options_);
    }
    void TearDown() override
    {
        // The objects of the file are freed while the options and the callback are still in place;
        // both are taken away afterwards.
        free_file_objects();
        mcasm_options = nullptr;
        mcasm_register_msg_callback(previous_);
    }

    // Resolves a name the way an operand token does; the token may be renamed.
    std::string resolve(const char* name, std::string* renamed = nullptr)
    {
        Uword_token t;
        t.name = name;
        std::string r = t.resolve_name();
        if (renamed)
            *renamed = t.name;
        return r;
    }

    LocalRegion* local_at(const std::vector<size_t>& path)
    {
        // Each number picks a child, starting at the root: {1, 0} is the first child of the second
        // child. Subroutines take up a level as well. The cast is not checked, so the path must
        // end at a local block.
        Region* r = root_scope;
        for (size_t i : path)
            r = r->children.at(i);
        return static_cast<LocalRegion*>(r);
    }

    Mcasm_options options_;
    Mcasm_msg_callback previous_ = nullptr;
};

// Needs no fixture, as the function works on the name alone. The form is up to two dollar signs,
// an l, three digits, an exclamation mark and the base name.
TEST(Local_names, BaseNameOfTheLocalForm)
{
    struct {
        const char* name;
        const char* base;
    } cases[] = {{"l000!x", "x"},     {"$l012!x", "x"}, {"$$l999!abc", "abc"},  {"l00!x", nullptr},
                 {"lx00!x", nullptr}, {"x", nullptr},   {"$$$l000!x", nullptr}, {"l000x", nullptr}};
    for (const auto& c : cases) {
        // Null means that the name is not of the local form: two digits, a letter among the
        // digits, a third dollar sign or a missing exclamation mark each rule it out.
        const char* base = local_base_name(c.name);
        if (c.base)
            EXPECT_STREQ(base, c.base) << c.name;
        else
            EXPECT_EQ(base, nullptr) << c.name;
    }
}

TEST_F(Scopes, TwoLocalBlocksGiveTheSameNameTwoUniqueForms)
{
    // The block is left open on purpose: names resolve against the current scope, so x is renamed
    // only until .endlocal is parsed.
    ASSERT_EQ(parse_source_text(".local x, $t\nnop\n"), 1);
    std::string renamed;
    EXPECT_EQ(resolve("x", &renamed), "l000!x");
    EXPECT_EQ(renamed, "l000!x") << "the token takes the unique name";
    EXPECT_EQ(resolve("$t"), "$l000!t") << "a transfer register keeps its kind";
    ASSERT_EQ(parse_source_text(".endlocal\n"), 1);
    EXPECT_EQ(resolve("x"), "x") << "out of scope after .endlocal";
    ASSERT_EQ(parse_source_text(".local x\nnop\n.endlocal\n"), 1);
    // parse_source_text continues the file: the second block is l001!.
    EXPECT_EQ(local_at({1})->name, "l001!");
}

TEST_F(Scopes, InnerLocalHidesOuterUntilItEnds)
{
    ASSERT_EQ(parse_source_text(".local x\n.local x\n"), 1);
    EXPECT_EQ(resolve("x"), "l001!x");
    ASSERT_EQ(parse_source_text(".endlocal\n"), 1);
    EXPECT_EQ(resolve("x"), "l000!x");
}

TEST_F(Scopes, SynonymListFindsTheNewestOfEqualNames)
{
    add_synonym("b", "1");
    add_synonym("a", "first");
    add_synonym("a", "second");
    EXPECT_EQ(synonym_list.find("a")->value, "second");
    std::vector<std::string> order;
    synonym_list.for_each([&](Syn* s) { order.push_back(s->name + "=" + s->value); });
    // The list is sorted by name, so b comes last although it was added first. Among equal names
    // the newest comes first, and that is the one find() returns.
    EXPECT_EQ(order, (std::vector<std::string>{"a=second", "a=first", "b=1"}));
    add_synonym("c", "first");
    // Searches by value and goes on behind the entry passed in, with null meaning from the start.
    // It visits a and then c; the entry a=second is passed over because its value differs.
    Syn* s1 = find_synonyms_of("first", nullptr);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->name, "a");
    Syn* s2 = find_synonyms_of("first", s1);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->name, "c");
    EXPECT_EQ(find_synonyms_of("first", s2), nullptr);
}

// A synonym is found while it lives, whatever other names share its first
// letter; removed or cleared ones are gone, and so is the last of a letter.
TEST_F(Scopes, SynonymListFindsExactlyTheLivingNames)
{
    Synonym_list list;
    auto* ab = new Syn("ab", "1");
    auto* ac = new Syn("ac", "2");
    auto* empty = new Syn("", "3");
    list.insert(ab);
    list.insert(ac);
    list.insert(empty);
    EXPECT_EQ(list.find("ab"), ab);
    EXPECT_EQ(list.find("ac"), ac);
    EXPECT_EQ(list.find(""), empty);
    // A prefix of a stored name, a longer name and an unused letter must all miss; a match needs
    // the whole name.
    EXPECT_EQ(list.find("a"), nullptr);
    EXPECT_EQ(list.find("abc"), nullptr);
    EXPECT_EQ(list.find("b"), nullptr);
    // The byte 0xff is negative where char is signed, so it tests a lookup by first letter outside
    // the ASCII range, here with nothing stored under it.
    EXPECT_EQ(list.find("\xff"), nullptr);
    list.remove(ab);
    EXPECT_EQ(list.find("ab"), nullptr);
    EXPECT_EQ(list.find("ac"), ac);
    list.remove(ac);
    EXPECT_EQ(list.find("ac"), nullptr);
    // A name of a letter seen before is found again once inserted.
    auto* again = new Syn("ac", "4");
    list.insert(again);
    EXPECT_EQ(list.find("ac"), again);
    auto* high = new Syn("\xff"
                         "x",
                         "5");
    list.insert(high);
    EXPECT_EQ(list.find("\xff"
                        "x"),
              high);
    list.clear();
    EXPECT_EQ(list.find("ac"), nullptr);
    EXPECT_EQ(list.find(""), nullptr);
    auto* after = new Syn("ac", "6");
    list.insert(after);
    EXPECT_EQ(list.find("ac"), after);
}

TEST_F(Scopes, FindLocalRegionSearchesOutwards)
{
    ASSERT_EQ(parse_source_text(".local a\n.local b\n"), 1);
    // The current scope is the inner block of b, so l000!a is found one level further out. Dollar
    // signs in front of the name do not matter, and a number that no open block has gives null.
    EXPECT_EQ(current_scope->find_local_region("l000!a"), local_at({0}));
    EXPECT_EQ(current_scope->find_local_region("$$l001!b"), local_at({0, 0}));
    EXPECT_EQ(current_scope->find_local_region("l002!c"), nullptr);
    EXPECT_TRUE(local_at({0})->owns("$l000!a"));
    // Ownership covers the names of the block itself and not those of blocks inside it.
    EXPECT_FALSE(local_at({0})->owns("l001!b"));
}

TEST_F(Scopes, SequentialBlocksMayShareNestedOnesMayNot)
{
    ASSERT_EQ(parse_source_text(".local x\nnop\n.endlocal\n"
                                ".local x\n.local y\nnop\n.endlocal\n.endlocal\n"),
              1);
    // Sharing is asked about only after finish() has run over the closed tree; the other sharing
    // test keeps the same order.
    root_scope->finish();
    LocalRegion* first = local_at({0});
    LocalRegion* second = local_at({1});
    LocalRegion* nested = local_at({1, 0});
    EXPECT_TRUE(first->may_share_with(second));
    // Two blocks that follow each other are never active together, and that extends to whatever is
    // nested in the second. Nested blocks are active at once, so they are refused whichever of the
    // two is asked.
    EXPECT_TRUE(first->may_share_with(nested));
    EXPECT_FALSE(second->may_share_with(nested));
    EXPECT_FALSE(nested->may_share_with(second));
}

// An instruction that calls a fixed target, standing in for a branch.
class Call : public Uword {
public:
    Call(Uword* target) : Uword(Token_list{}, UK_BRANCH), target_(target) {}
    // Answers for target 1 alone, the number under which a plain branch gives its target. The
    // target is not owned by this object.
    Uword* branch_target(int n) override { return n == 1 ? target_ : nullptr; }

private:
    Uword* target_;
};

TEST_F(Scopes, ALocalBlockCannotShareWithTheLocalBlocksOfSubroutinesItCalls)
{
    // Builds the root's children {0} and {1} for the subroutines, each with one local block, and
    // {2} for m. The block m stays open so that the call appended below falls inside it.
    ASSERT_EQ(parse_source_text(".subroutine\n.local s\nnop\n.endlocal\n.endsub\n"
                                ".subroutine\n.local t\nnop\n.endlocal\n.endsub\n"
                                ".local m\n"),
              1);
    // The block m calls into the first subroutine.
    Uword* callee_body = first_instruction();
    ASSERT_NE(callee_body, nullptr);
    auto* call = new Call(callee_body);
    uword_list.append(call);
    ASSERT_EQ(parse_source_text(".endlocal\n"), 1);
    root_scope->finish();
    LocalRegion* in_called = local_at({0, 0});
    LocalRegion* in_other = local_at({1, 0});
    LocalRegion* caller = local_at({2});
    // While the called code runs, m still holds its registers, so a shared address would be
    // overwritten. The other subroutine is not reached from m, nor do the two subroutines call
    // each other, so those pairs may share.
    EXPECT_FALSE(caller->may_share_with(in_called));
    EXPECT_TRUE(caller->may_share_with(in_other));
    EXPECT_TRUE(in_called->may_share_with(in_other));
}

TEST_F(Scopes, SubroutineAndLocalTreeIsFreedWithTheFile)
{
    ASSERT_EQ(parse_source_text(".local x\n"), 1);
    free_file_objects();
    EXPECT_EQ(root_scope, nullptr);
    EXPECT_EQ(current_scope, nullptr);
    EXPECT_TRUE(synonym_list.empty());
    // Starts a new file after the tree is gone, which also gives TearDown something to free.
    begin_file(&options_);
    ASSERT_EQ(parse_source_text(".local x\n"), 1);
    EXPECT_EQ(local_at({0})->name, "l000!") << "numbering restarts for every file";
}

TEST_F(Scopes, ImportUsesArePrintedForTheListing)
{
    add_import("v");
    auto* imp = static_cast<Import*>(synonym_list.find("v"));
    // Each triple is written with colons and the triples are joined by commas inside angle
    // brackets, in the order in which they were added.
    imp->uses.push_back(Import_use{"common_code", 12, {{31, 28, 4}, {3, 0, 0}}});
    FILE* f = std::tmpfile();
    print_import_uses(f);
    std::rewind(f);
    char buf[128] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), ".%import_var v common_code 12 <31:28:4,3:0:0>\n");
}

}  // namespace
