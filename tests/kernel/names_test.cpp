/*
 * Exercises a process-wide registry that a Name enters when constructed and leaves when destroyed.
 * Tests register entries through the fixture, then look at the registry as an ordered list, by
 * exact text, by place and by star pattern. The expected order is strcmp order with the newest of
 * equal texts first. Fixed cases pin down single rules; two randomised tests then compare the
 * results with fnmatch and with a simple model list. The registry is shared by the whole process,
 * so each fixture test has to leave it empty.
 */
#include "kernel/names.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Names registered by one test and gone when it ends, so tests of this
// process-wide registry do not see each other's entries.
class Names : public ::testing::Test {
protected:
    // The fixture owns the entry, and the returned pointer is borrowed: it is good until drop() or
    // TearDown(). Growth of owned_ moves the unique_ptrs but not the Names, so earlier pointers
    // stay valid.
    Name* add(const std::string& text)
    {
        owned_.push_back(std::make_unique<Name>(text.c_str()));
        return owned_.back().get();
    }
    // Destroying the Name is what takes it out of the registry. n must come from add() and not
    // have been dropped yet, because erase() needs a real element and not end().
    void drop(Name* n)
    {
        owned_.erase(std::find_if(owned_.begin(), owned_.end(), [n](const auto& p) { return p.get() == n; }));
    }
    // Copies the texts, so the result can still be compared after entries are dropped. Equal texts
    // look alike here; tests that care which entry is which compare pointers instead.
    static std::vector<std::string> walk()
    {
        std::vector<std::string> out;
        for (Name* n = name_list(); n; n = n->next())
            out.emplace_back(n->name());
        return out;
    }
    // A null previous entry starts a search, and passing the last match back continues it. Matches
    // come in list order, which is why callers can compare with a sorted vector.
    static std::vector<std::string> matches(const char* pattern)
    {
        std::vector<std::string> out;
        for (Name* n = next_wildcard_name(pattern, nullptr); n; n = next_wildcard_name(pattern, n))
            out.emplace_back(n->name());
        return out;
    }
    void TearDown() override
    {
        // The entries must go before the two checks. Left to the fixture's destructor, they would
        // still be registered while the list is expected to be empty.
        owned_.clear();
        EXPECT_EQ(name_list(), nullptr);
        EXPECT_EQ(name_count(), 0u);
    }
    // Kept in order of registration, which has nothing to do with the order of the registry's
    // list.
    std::vector<std::unique_ptr<Name>> owned_;
};

// strcmp compares bytes as unsigned char, so 0xC3 sorts above 'z' even where plain char is signed.
bool strcmp_less(const std::string& a, const std::string& b)
{
    return std::strcmp(a.c_str(), b.c_str()) < 0;
}

TEST_F(Names, ListIsInStrcmpOrder)
{
    // Capitals before lower case, '.' before digits, bytes above 0x7F last.
    std::vector<std::string> texts = {"chip0.me1", "chip0.me10", "Chip0",   "chip0", "chip0.me2", "chip0.1",
                                      "a",         "\xc3\xa9",   "chip0_x", "B",     ""};
    // The texts go in unsorted, so the order seen by walk() has to come from the registry. Digits
    // are compared as bytes and not as numbers: "chip0.me10" belongs before "chip0.me2".
    for (const auto& t : texts)
        add(t);
    std::vector<std::string> sorted = texts;
    std::sort(sorted.begin(), sorted.end(), strcmp_less);
    EXPECT_EQ(walk(), sorted);
    EXPECT_EQ(name_count(), texts.size());
    // Checked apart from the sort, as a signed byte comparison would put this text first instead
    // of last.
    EXPECT_EQ(walk().back(), "\xc3\xa9");
}

TEST_F(Names, ExactLookupIsCaseSensitive)
{
    Name* upper = add("Sim.halt");
    Name* lower = add("sim.halt");
    EXPECT_EQ(find_name("Sim.halt"), upper);
    EXPECT_EQ(find_name("sim.halt"), lower);
    EXPECT_EQ(find_name("SIM.HALT"), nullptr);
    // A mere prefix of a registered text is not a match.
    EXPECT_EQ(find_name("sim.hal"), nullptr);
    EXPECT_EQ(find_name(nullptr), nullptr);
    EXPECT_EQ(walk(), (std::vector<std::string>{"Sim.halt", "sim.halt"}));
}

TEST_F(Names, NewestOfEqualNamesComesFirstAndOlderReappears)
{
    Name* before = add("x.a");
    Name* old1 = add("x.b");
    Name* after = add("x.c");
    Name* old2 = add("x.b");
    Name* newest = add("x.b");
    EXPECT_EQ(find_name("x.b"), newest);
    // Pointers are collected because three of the entries share the text "x.b" and their texts
    // could not show which is which.
    std::vector<Name*> order;
    for (Name* n = name_list(); n; n = n->next())
        order.push_back(n);
    EXPECT_EQ(order, (std::vector<Name*>{before, newest, old2, old1, after}));

    // Dropping an older one leaves the newest in front.
    drop(old2);
    EXPECT_EQ(find_name("x.b"), newest);
    // old2 is already gone, so the lookup has to fall back past it to old1.
    drop(newest);
    EXPECT_EQ(find_name("x.b"), old1);
    Name* prev = nullptr;
    // The previous entry is the one just ahead of the first "x.b" in the list, here "x.a".
    EXPECT_EQ(find_name_position("x.b", &prev), old1);
    EXPECT_EQ(prev, before);
    drop(old1);
    EXPECT_EQ(find_name("x.b"), nullptr);
    EXPECT_EQ(walk(), (std::vector<std::string>{"x.a", "x.c"}));
}

TEST_F(Names, FindNamePositionGivesThePlace)
{
    Name* b = add("b");
    Name* d = add("d");
    Name* f = add("f");
    // found is null for an absent text, but previous still tells where it would go: the last entry
    // below it, or null if none is. With b, d and f registered, "c" gives b and "z" gives f.
    struct Case {
        const char* text;
        Name* found;
        Name* previous;
    } cases[] = {
        {"b", b, nullptr},       {"d", d, b},       {"f", f, d},  // present
        {"a", nullptr, nullptr}, {"c", nullptr, b},               // absent
        {"e", nullptr, d},       {"z", nullptr, f}, {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Name* prev = reinterpret_cast<Name*>(&cases);  // must be overwritten
        EXPECT_EQ(find_name_position(c.text, &prev), c.found) << c.text;
        EXPECT_EQ(prev, c.previous) << c.text;
        // The second argument may be left out when the place is not wanted.
        EXPECT_EQ(find_name_position(c.text), c.found) << c.text;
    }
    // Starts non-null to show that a null text clears the pointer and does not leave it alone.
    Name* prev = b;
    EXPECT_EQ(find_name_position(nullptr, &prev), nullptr);
    EXPECT_EQ(prev, nullptr);
}

TEST_F(Names, WildcardTable)
{
    for (const char* t : {"ab", "axb", "abab", "abx", "ba", "a", "b", "xa"})
        add(t);
    // The expected texts stand in list order. A star may take nothing, so "a*b" matches "ab", but
    // the text after the last star must end the name, so "abx" fails. Pieces may not overlap:
    // "a*a*" needs two separate a's, which "abab" has and "a" has not.
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {"*", {"a", "ab", "abab", "abx", "axb", "b", "ba", "xa"}},
        {"a*b", {"ab", "abab", "axb"}},
        {"a**b", {"ab", "abab", "axb"}},
        {"a*", {"a", "ab", "abab", "abx", "axb"}},
        {"*a", {"a", "ba", "xa"}},
        {"*b*", {"ab", "abab", "abx", "axb", "b", "ba"}},
        {"a*a*", {"abab"}},
        {"*x*", {"abx", "axb", "xa"}},
        {"ab", {"ab"}},
        {"zz*", {}},
        {"c", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matches(c.pattern), c.expected) << c.pattern;
}

TEST_F(Names, UniqueWildcardTellsAmbiguityFromAbsence)
{
    Name* one = add("chip0.me0.pc");
    add("chip0.me1.pc");
    // 7 is neither answer, so a flag that was never written would show.
    int ambiguous = 7;
    EXPECT_EQ(find_unique_wildcard_name("chip0.me0.*", &ambiguous), one);
    EXPECT_EQ(ambiguous, 0);
    EXPECT_EQ(find_unique_wildcard_name("chip0.*.pc", &ambiguous), nullptr);
    EXPECT_EQ(ambiguous, 1);
    // Null is returned both for two matches and for none; the flag tells them apart. It was 1 from
    // the lookup before and must be reset to 0.
    EXPECT_EQ(find_unique_wildcard_name("chip1.*", &ambiguous), nullptr);
    EXPECT_EQ(ambiguous, 0);
    EXPECT_EQ(find_unique_wildcard_name(nullptr, &ambiguous), nullptr);
    // find_name takes patterns too, and answers null when more than one entry matches.
    EXPECT_EQ(find_name("chip0.*.pc"), nullptr);
    EXPECT_EQ(find_name("*me0*"), one);
}

TEST_F(Names, PatternWithoutStarYieldsTheExactEntryThenNull)
{
    add("ab");
    Name* exact = add("a");
    add("a.b");
    // "ab" and "a.b" begin with the pattern but do not match it, since without a star the whole
    // text has to be equal.
    EXPECT_EQ(next_wildcard_name("a", nullptr), exact);
    EXPECT_EQ(next_wildcard_name("a", exact), nullptr);
    EXPECT_EQ(next_wildcard_name(nullptr, nullptr), nullptr);
}

TEST_F(Names, ContinuationUsesThePatternOfTheStartedSearch)
{
    add("p.1");
    add("p.2");
    add("q.1");
    Name* first = next_wildcard_name("p.*", nullptr);
    // The search cannot go on from null: that would start a new one with the pattern given below.
    ASSERT_NE(first, nullptr);
    // A unique lookup in the middle of an iteration must not disturb it.
    EXPECT_NE(find_name("q.*"), nullptr);
    // With a previous entry given, the pattern argument is ignored and "p.*" stays in force;
    // "whatever" would match nothing here.
    Name* second = next_wildcard_name("whatever", first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->name(), "p.2");
    EXPECT_EQ(next_wildcard_name("whatever", second), nullptr);
}

TEST_F(Names, IndependentPatternsIterateTogether)
{
    for (const char* t : {"a.1", "a.2", "b.1", "b.2"})
        add(t);
    Name_pattern ones("*.1"), as("a.*");
    Name* x = ones.first();
    Name* y = as.first();
    std::vector<std::string> seen;
    // Both searches advance in turn, so shared state would mix them up. The first pass sees "a.1"
    // twice, once from each pattern; the second sees "b.1" and "a.2", after which both are null.
    while (x || y) {
        if (x) {
            seen.emplace_back(x->name());
            x = ones.next(x);
        }
        if (y) {
            seen.emplace_back(y->name());
            y = as.next(y);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a.1", "a.1", "b.1", "a.2"}));
}

TEST_F(Names, LongPatternsWithManyStarsWork)
{
    // Beyond the old limits of ten segments and 98 characters.
    std::string name, pattern;
    // Each star has a '.' to take. The name and the pattern both come to 170 characters: ten
    // pieces of 5 and twenty of 6.
    for (int i = 0; i < 30; ++i) {
        name += "seg" + std::to_string(i) + ".";
        pattern += "seg" + std::to_string(i) + "*";
    }
    Name* n = add(name);
    EXPECT_GT(pattern.size(), 98u);
    EXPECT_EQ(find_name(pattern.c_str()), n);
    // The first piece is tied to the start of the name, so a leading x must spoil the match.
    EXPECT_EQ(find_name(("x" + pattern).c_str()), nullptr);
}

// Randomised comparison with fnmatch, an independent glob matcher, over
// names and patterns of a small alphabet so that matches are frequent.
TEST_F(Names, MatchesAgreeWithFnmatch)
{
    // A fixed seed lets a failure be repeated.
    std::mt19937 rng(12345);
    const char name_chars[] = "ab.";
    // The star stands twice to make it two draws in five, so runs of stars come up as well.
    const char pattern_chars[] = "ab.**";
    // Lengths run from 0 to max_len inclusive. alphabet_size leaves out the array's terminating
    // null.
    auto random_text = [&](const char* alphabet, int alphabet_size, int max_len) {
        std::string s;
        int len = std::uniform_int_distribution<int>(0, max_len)(rng);
        for (int i = 0; i < len; ++i)
            s += alphabet[std::uniform_int_distribution<int>(0, alphabet_size - 1)(rng)];
        return s;
    };
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        texts.push_back(random_text(name_chars, 3, 8));
        add(texts.back());
    }
    // Repeated texts are kept, since each registered entry must be reported once.
    std::vector<std::string> sorted = texts;
    std::stable_sort(sorted.begin(), sorted.end(), strcmp_less);

    for (int i = 0; i < 400; ++i) {
        std::string pattern = random_text(pattern_chars, 5, 7);
        Name_pattern p(pattern.c_str());
        std::vector<std::string> expected;
        for (const auto& t : sorted) {
            // The star is the one special character in this alphabet. Without FNM_PERIOD it also
            // takes a leading '.', as the registry's star must.
            bool oracle = fnmatch(pattern.c_str(), t.c_str(), FNM_NOESCAPE) == 0;
            ASSERT_EQ(p.matches(t.c_str()), oracle) << "pattern '" << pattern << "' name '" << t << "'";
            if (oracle)
                expected.push_back(t);
        }
        // The line above tried the matcher on single texts; this tries the search over the list,
        // which must find the same entries in order.
        EXPECT_EQ(matches(pattern.c_str()), expected) << pattern;
    }
}

// New entries join the list in sorted batches when the order is looked at;
// whatever the mix of registering, dropping and looking, every view must
// be the one inserting each entry at once gives. The model keeps that
// eager list: a new entry goes before the first entry not below it.
TEST_F(Names, BatchedJoiningAgreesWithInsertingEachAtOnce)
{
    std::mt19937 rng(7);
    // Gives 0 to n - 1, so n must be at least 1; callers check for an empty model first.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Few letters, so that texts repeat and share long prefixes across the
    // eight-byte steps of the sort; now and then one longer than the text
    // store's pooled sizes, and bytes above 0x7F.
    const std::string letters = "a.b\xc3";
    auto random_text = [&]() {
        std::string s = pick(6) == 0 ? "chip0.me3.ctx2.registers." : "";
        // One text in ten gets 250 to 309 random characters, the others 0 to 19, plus the 25 of
        // the prefix when there is one.
        int len = pick(10) == 0 ? 250 + pick(60) : pick(20);
        for (int i = 0; i < len; ++i)
            s += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
        return s;
    };
    // Borrowed pointers in the order the registry should show; owned_ keeps the entries alive.
    std::vector<Name*> model;
    auto model_add = [&](Name* n) {
        // Stopping at an equal text, and not after it, puts the newest entry ahead of its equals.
        auto at = std::find_if(model.begin(), model.end(),
                               [&](Name* m) { return std::strcmp(m->name(), n->name()) >= 0; });
        model.insert(at, n);
    };
    // Compares pointers, so the order among equal texts counts too. A failed ASSERT leaves just
    // this lambda, not the test.
    auto check = [&](int round) {
        std::vector<Name*> listed;
        for (Name* n = name_list(); n; n = n->next())
            listed.push_back(n);
        ASSERT_EQ(listed, model) << "round " << round;
        ASSERT_EQ(name_count(), model.size());
    };
    for (int round = 0; round < 200; ++round) {
        // Batches of all sizes: one or two (placed one by one) up to
        // hundreds (merged in one walk).
        int adds = pick(4) == 0 ? pick(300) : pick(3);
        for (int i = 0; i < adds; ++i)
            model_add(add(random_text()));
        int drops = model.empty() ? 0 : pick(3);
        // The model is checked again on each pass, because the first drop may have taken its last
        // entry.
        for (int i = 0; i < drops && !model.empty(); ++i) {
            // Entries still waiting to join as well as listed ones.
            auto at = model.begin() + pick(static_cast<int>(model.size()));
            // The pointer is saved first, as erase() makes the iterator invalid.
            Name* n = *at;
            model.erase(at);
            drop(n);
        }
        std::string probe = random_text();
        switch (pick(4)) {
        case 0: check(round); break;
        case 1: {  // the exact index: the newest of the text, then the older ones
            std::vector<Name*> expected;
            for (Name* m : model)
                if (probe == m->name())
                    expected.push_back(m);
            std::vector<Name*> found;
            // The probe holds no star, so this search yields just the entries with that exact
            // text.
            Name_pattern p(probe.c_str());
            for (Name* n = p.first(); n; n = p.next(n))
                found.push_back(n);
            ASSERT_EQ(found, expected) << "round " << round;
            break;
        }
        case 2: {  // the place of a text
            // The first entry not below the probe is the newest equal one if the text is present;
            // otherwise it marks where the text would go.
            auto above = std::find_if(model.begin(), model.end(),
                                      [&](Name* m) { return std::strcmp(m->name(), probe.c_str()) >= 0; });
            bool present = above != model.end() && probe == (*above)->name();
            Name* previous = reinterpret_cast<Name*>(1);
            Name* found = find_name_position(probe.c_str(), &previous);
            ASSERT_EQ(found, present ? *above : nullptr) << "round " << round;
            // This also holds when nothing is at or above the probe: above is then end(), and the
            // entry before it is the last in the model.
            ASSERT_EQ(previous, above == model.begin() ? nullptr : *(above - 1)) << "round " << round;
            break;
        }
        default: {  // a prefix search
            // A probe of 7 characters gives 3 and a star, and the comparison below leaves the star
            // out. A probe of one character gives just "*", which matches every entry.
            std::string pattern = probe.substr(0, probe.size() / 2) + "*";
            std::vector<std::string> expected;
            for (Name* m : model)
                if (std::strncmp(m->name(), pattern.c_str(), pattern.size() - 1) == 0)
                    expected.emplace_back(m->name());
            ASSERT_EQ(matches(pattern.c_str()), expected) << "round " << round;
            break;
        }
        }
    }
    // The last round may have looked at something other than the full list.
    check(200);
}

}  // namespace
