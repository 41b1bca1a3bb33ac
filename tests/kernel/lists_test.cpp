/*
 * Checks three kinds of list: doubly and singly linked lists whose links sit inside the elements,
 * and a list whose separate nodes point at elements owned elsewhere. The first two have no list
 * object; the caller holds the head, and where used the tail, and the operations update those
 * variables. The tests build a list through mixed insertions, take it apart again and compare the
 * order and the ends. Refused operations must print an exact text and leave the list as it was.
 * Garbage lists, which keep unused elements for reuse, are tested per element type.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/ilist.h"
#include "kernel/node_list.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The element inherits its own next and prev links, so it can be on one list at a time. The number
// serves to recognise it when a list is read back.
struct D : Dlist_elem<D> {
    explicit D(int v = 0) : v(v) {}
    int v;
};

// The singly linked counterpart has no way back to its predecessor, so removing an element means
// finding the one before it or being given it.
struct S : Slist_elem<S> {
    explicit S(int v = 0) : v(v) {}
    int v;
};

// Values head to tail, checking the back links agree with the forward ones.
std::vector<int> values(D* head, D* tail)
{
    std::vector<int> out;
    D* prev = nullptr;
    for (D* e = head; e; e = e->next) {
        EXPECT_EQ(e->prev, prev);
        out.push_back(e->v);
        prev = e;
    }
    // The last element visited must be the tail. For an empty list the loop does not run and both
    // pointers must be null.
    EXPECT_EQ(prev, tail);
    return out;
}

std::vector<int> values(S* head)
{
    std::vector<int> out;
    for (S* e = head; e; e = e->next)
        out.push_back(e->v);
    return out;
}

class Dlist : public ::testing::Test {
protected:
    Dlist()
    {
        for (int i = 0; i <= 10; ++i)
            e[i].v = i;
    }
    // The elements live in the fixture and the lists merely link them, so a test can name an
    // element by its index and nothing has to be freed.
    D e[11];
    D* head = nullptr;
    D* tail = nullptr;
};

TEST_F(Dlist, BuildsOneToTenThenReversesAndRemoves)
{
    EXPECT_EQ(e[2].insert_head(head, tail), 1);
    EXPECT_EQ(e[1].insert_head(head, tail), 1);
    EXPECT_EQ(e[5].insert_after(head, tail, &e[2]), 1);
    EXPECT_EQ(e[3].insert_before(head, tail, &e[5]), 1);
    EXPECT_EQ(e[4].insert_at(head, tail, 4), 1);
    EXPECT_EQ(e[8].insert_tail(head, tail), 1);
    EXPECT_EQ(e[9].insert_tail(head, tail), 1);
    // Negative positions count from the end, and the new element ends up at that position. So -1
    // appends 10, and -4 puts 7 in front of 8, 9 and 10.
    EXPECT_EQ(e[10].insert_at(head, tail, -1), 1);
    EXPECT_EQ(e[7].insert_at(head, tail, -4), 1);
    EXPECT_EQ(e[6].insert_after(head, tail, &e[5]), 1);
    EXPECT_EQ(values(head, tail), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(D::count(head), 10);
    EXPECT_EQ(D::find_at(head, tail, 3), &e[3]);
    EXPECT_EQ(D::find_at(head, tail, -3), &e[8]);

    // The list is now 10 down to 1. After 4 is gone, -5 counts 1, 2, 3, 5, 6 from the tail and
    // hits 6; position 5 then counts 10, 9, 8, 7, 5 from the head and hits 5.
    EXPECT_EQ(D::reverse(head, tail), 1);
    EXPECT_EQ(e[4].remove(head, tail), 1);
    EXPECT_EQ(D::remove_at(head, tail, -5), &e[6]);
    EXPECT_EQ(D::remove_at(head, tail, 5), &e[5]);
    EXPECT_EQ(D::remove_head(head, tail), &e[10]);
    EXPECT_EQ(D::remove_head(head, tail), &e[9]);
    EXPECT_EQ(D::remove_tail(head, tail), &e[1]);
    EXPECT_EQ(D::remove_tail(head, tail), &e[2]);
    EXPECT_EQ(values(head, tail), (std::vector<int>{8, 7, 3}));
    EXPECT_EQ(head, &e[8]);
    EXPECT_EQ(tail, &e[3]);
    EXPECT_EQ(D::count(head), 3);
    // Removed elements are free again.
    EXPECT_EQ(e[6].next, nullptr);
    EXPECT_EQ(e[6].prev, nullptr);
}

TEST_F(Dlist, RemoveGivesTheSuccessor)
{
    for (int i = 1; i <= 3; ++i)
        e[i].insert_tail(head, tail);
    // This starts as a non-null pointer, so the null seen after the last element is removed must
    // have been written by remove.
    D* after = &e[0];
    EXPECT_EQ(e[2].remove(head, tail, &after), 1);
    EXPECT_EQ(after, &e[3]);
    EXPECT_EQ(e[3].remove(head, tail, &after), 1);
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(values(head, tail), (std::vector<int>{1}));
}

TEST_F(Dlist, RefusalsPrintTheirTextAndChangeNothing)
{
    e[1].insert_tail(head, tail);
    e[2].insert_tail(head, tail);
    e[3].insert_tail(head, tail);
    // The list holds three elements, so insertion accepts positions 1 to 4 from either end, while
    // find and remove accept 1 to 3. The texts for -5 and -4 show the position without its sign.
    // An element that is not linked is still refused as its own neighbour.
    struct Case {
        const char* what;
        std::function<bool()> op;  // true when the op reported failure
        const char* text;
    } cases[] = {
        {"head of linked", [&] { return e[2].insert_head(head, tail) == 0; },
         "Head insert list operation failed because element was already on a list.\n"},
        {"tail of linked", [&] { return e[2].insert_tail(head, tail) == 0; },
         "Tail insert list operation failed because element was already on a list.\n"},
        {"after itself", [&] { return e[4].insert_after(head, tail, &e[4]) == 0; },
         "Insert list operation failed because element was already on a list.\n"},
        {"before linked", [&] { return e[1].insert_before(head, tail, &e[3]) == 0; },
         "Insert list operation failed because element was already on a list.\n"},
        {"at of linked", [&] { return e[3].insert_at(head, tail, 2) == 0; },
         "Cannot insert element onto list because element is already on a list.\n"},
        {"at 0", [&] { return e[4].insert_at(head, tail, 0) == 0; },
         "\"0\" is an invalid list position from which to insert an element in the list.\n"},
        {"at 5", [&] { return e[4].insert_at(head, tail, 5) == 0; },
         "Cannot insert elem into list position, 5because list is only 3long.\n"},
        {"at -5", [&] { return e[4].insert_at(head, tail, -5) == 0; },
         "Cannot insert elem into list position, 5because list is only 3long.\n"},
        {"remove at 0", [&] { return D::remove_at(head, tail, 0) == nullptr; },
         "Invalid list position specified during list remove list operation.\n"},
        {"remove at 4", [&] { return D::remove_at(head, tail, -4) == nullptr; },
         "Remove list operation failed because specified position is larger than list size.\n"},
        {"find at 0", [&] { return D::find_at(head, tail, 0) == nullptr; },
         "Invalid list position specified when finding a list element operation.\n"},
        {"find at -4", [&] { return D::find_at(head, tail, -4) == nullptr; },
         "Element at specified list position, 4, does not exist.\n"},
        {"gc of linked", [&] { return e[2].gc_push() == 0; },
         "Garbage collection list operation failed because element was on a list.\n"},
        {"reverse bad tail",
         [&] {
             // A separate variable holds the wrong tail, because reverse takes the tail by
             // reference and the fixture's own must stay correct for the later rows.
             D* t = &e[2];
             return D::reverse(head, t) == 0;
         },
         "List reversal operation failed because tail ptr was inconsistent with list.\n"},
        {"remove free", [&] { return e[5].remove(head, tail) == 0; },
         "Remove list operation failed because element was not found on list specified by head ptr.\n"},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        bool refused = c.op();
        EXPECT_EQ(GetCapturedStdout(), c.text) << c.what;
        EXPECT_TRUE(refused) << c.what;
        // The order is checked after each refusal, so a row that damaged the list is named here
        // and does not blur the ones after it.
        EXPECT_EQ(values(head, tail), (std::vector<int>{1, 2, 3})) << c.what;
    }
}

TEST_F(Dlist, OnlyElementIsNotInsertedTwice)
{
    // Its links are empty; the list's own head and tail give it away.
    e[1].insert_head(head, tail);
    CaptureStdout();
    EXPECT_EQ(e[1].insert_tail(head, tail), 0);
    // This call ends the capture, without which a later CaptureStdout would fail. The text itself
    // does not matter here.
    GetCapturedStdout();
    EXPECT_EQ(values(head, tail), (std::vector<int>{1}));
}

TEST_F(Dlist, InsertAtOneBeyondTheEndAppends)
{
    e[1].insert_tail(head, tail);
    e[2].insert_tail(head, tail);
    // With two elements, 3 is one past the end and appends. The list then has three, so -4 is one
    // place before the head.
    EXPECT_EQ(e[3].insert_at(head, tail, 3), 1);
    EXPECT_EQ(e[0].insert_at(head, tail, -4), 1);
    EXPECT_EQ(values(head, tail), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Dlist, EmptyListEdges)
{
    EXPECT_EQ(D::remove_head(head, tail), nullptr);
    EXPECT_EQ(D::remove_tail(head, tail), nullptr);
    CaptureStdout();
    EXPECT_EQ(D::remove_at(head, tail, 1), nullptr);
    EXPECT_EQ(D::find_at(head, tail, 1), nullptr);
    EXPECT_EQ(GetCapturedStdout(), "Remove list operation failed because list was empty.\n"
                                   "Element at specified position does not exist; list is empty.\n");
    // Reversing an empty list counts as success, unlike removing from it or searching it by
    // position.
    EXPECT_EQ(D::reverse(head, tail), 1);
    EXPECT_EQ(D::count(nullptr), 0);
}

struct Gd : Dlist_elem<Gd> {
    // Counts destructor calls, which is how the test sees that gc_free_all really destroys the
    // elements and does not just unlink them.
    static int destroyed;
    ~Gd() { ++destroyed; }
};
int Gd::destroyed = 0;

TEST(DlistGarbage, ReusesNewestFirstAndFreesAll)
{
    // The elements come from new because gc_free_all deletes what is still on the garbage list.
    // After b is popped and c pushed, that is c and a, hence the count of 2. b has left the list,
    // so the test deletes it.
    Gd* a = new Gd;
    Gd* b = new Gd;
    Gd* c = new Gd;
    EXPECT_EQ(a->gc_push(), 1);
    EXPECT_EQ(b->gc_push(), 1);
    EXPECT_EQ(Gd::gc_pop(), b);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(c->gc_push(), 1);
    Gd::gc_free_all();
    EXPECT_EQ(Gd::destroyed, 2);
    EXPECT_EQ(Gd::gc_pop(), nullptr);
    delete b;
}

class Slist : public ::testing::Test {
protected:
    Slist()
    {
        for (int i = 0; i <= 10; ++i)
            e[i].v = i;
    }
    S e[11];
    S* head = nullptr;
    S* tail = nullptr;
};

TEST_F(Slist, HeadOnlyBuildsOneToTenThenReversesAndRemoves)
{
    EXPECT_EQ(e[2].insert_head(head), 1);
    EXPECT_EQ(e[1].insert_head(head), 1);
    EXPECT_EQ(e[5].insert_after(head, &e[2]), 1);
    EXPECT_EQ(e[3].insert_after(head, &e[2]), 1);
    EXPECT_EQ(e[4].insert_at(head, 4), 1);
    EXPECT_EQ(e[8].insert_tail(head), 1);
    EXPECT_EQ(e[9].insert_tail(head), 1);
    // The list has seven elements here, so position 8 is one past the end and appends.
    EXPECT_EQ(e[10].insert_at(head, 8), 1);
    EXPECT_EQ(e[7].insert_at(head, 6), 1);
    EXPECT_EQ(e[6].insert_after(head, &e[5]), 1);
    EXPECT_EQ(values(head), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // From 10 down to 1, position 5 is 6. With 6 gone, 7 stands directly before 5, which is what
    // remove_after requires of its reference element.
    EXPECT_EQ(S::reverse(head), 1);
    EXPECT_EQ(S::remove_at(head, 5), &e[6]);
    EXPECT_EQ(e[5].remove_after(head, &e[7]), 1);
    EXPECT_EQ(e[4].remove(head), 1);
    EXPECT_EQ(S::remove_head(head), &e[10]);
    EXPECT_EQ(S::remove_head(head), &e[9]);
    EXPECT_EQ(S::remove_tail(head), &e[1]);
    EXPECT_EQ(S::remove_tail(head), &e[2]);
    EXPECT_EQ(values(head), (std::vector<int>{8, 7, 3}));
    EXPECT_EQ(S::find_at(head, 3), &e[3]);
    EXPECT_EQ(S::count(head), 3);
}

TEST_F(Slist, HeadAndTailFormKeepsTheTail)
{
    for (int i : {2, 3})
        e[i].insert_tail(head, tail);
    e[1].insert_head(head, tail);
    // Position 4 is one past three elements, so this insertion has to move the tail, as does
    // inserting after the tail below.
    e[4].insert_at(head, tail, 4);
    EXPECT_EQ(tail, &e[4]);
    e[5].insert_after(head, tail, &e[4]);
    EXPECT_EQ(tail, &e[5]);
    EXPECT_EQ(values(head), (std::vector<int>{1, 2, 3, 4, 5}));

    // Removing the last element moves the tail back to its predecessor.
    S* after = &e[0];
    EXPECT_EQ(e[5].remove(head, tail, &after), 1);
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(tail, &e[4]);
    // The caller names the predecessor, and since e[4] was last, that predecessor becomes the new
    // tail.
    EXPECT_EQ(e[4].remove_after(head, tail, &e[3]), 1);
    EXPECT_EQ(tail, &e[3]);
    EXPECT_EQ(S::remove_tail(head, tail), &e[3]);
    EXPECT_EQ(tail, &e[2]);
    EXPECT_EQ(S::remove_at(head, tail, 2), &e[2]);
    EXPECT_EQ(tail, &e[1]);

    e[2].insert_tail(head, tail);
    e[3].insert_tail(head, tail);
    EXPECT_EQ(S::reverse(head, tail), 1);
    EXPECT_EQ(values(head), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(head, &e[3]);
    EXPECT_EQ(tail, &e[1]);
    // Removing the last remaining element must clear the tail as well as the head, or the tail
    // would still point at an unlinked element.
    EXPECT_EQ(S::remove_head(head, tail), &e[3]);
    EXPECT_EQ(S::remove_head(head, tail), &e[2]);
    EXPECT_EQ(S::remove_head(head, tail), &e[1]);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(tail, nullptr);
}

TEST_F(Slist, RefusalsPrintTheirTextAndChangeNothing)
{
    for (int i = 1; i <= 3; ++i)
        e[i].insert_tail(head, tail);
    // e[2] is on the list but is not its last element, so the list walked from the head disagrees
    // with this tail.
    S* wrong_tail = &e[2];
    // e[3] is last and has a null next, so its link alone does not show that it is on a list, yet
    // inserting it again is refused. remove_after also refuses a null reference for e[2], which is
    // not the head. Unlike the doubly linked form, find_at rejects negative positions.
    struct Case {
        const char* what;
        std::function<bool()> op;
        const char* text;
    } cases[] = {
        {"head of linked", [&] { return e[1].insert_head(head) == 0; },
         "Head insert list operation failed because element was already on a list.\n"},
        {"tail of last", [&] { return e[3].insert_tail(head) == 0; },
         "Tail insert list operation failed because element was already on a list.\n"},
        {"at 0", [&] { return e[4].insert_at(head, 0) == 0; },
         "Invalid list position specified from which to insert an element in the list.\n"},
        {"at 5", [&] { return e[4].insert_at(head, tail, 5) == 0; },
         "Cannot insert elem into list position, 5because list is only 3long.\n"},
        {"remove missing", [&] { return e[4].remove(head) == 0; },
         "Remove list operation failed because element was not found on list specified by head ptr.\n"},
        {"remove_after wrong", [&] { return e[3].remove_after(head, &e[1]) == 0; },
         "ref_obj ptr passed in remove_after does not preceed \"this\" element."},
        {"remove_after not head", [&] { return e[2].remove_after(head, nullptr) == 0; },
         "ref_obj ptr passed in remove_after does not preceed \"this\" element."},
        {"remove at 0", [&] { return S::remove_at(head, 0) == nullptr; },
         "Remove list operation failed because invalid list position was specified.\n"},
        {"remove at 4", [&] { return S::remove_at(head, tail, 4) == nullptr; },
         "Remove list operation failed because specified position is larger than list size.\n"},
        {"remove tail bad", [&] { return S::remove_tail(head, wrong_tail) == nullptr; },
         "Remove list operation failed because element was not found on list specified by head ptr.\n"},
        {"reverse bad", [&] { return S::reverse(head, wrong_tail) == 0; },
         "List reversal operation failed because tail ptr was inconsistent with list.\n"},
        {"find at -1", [&] { return S::find_at(head, -1) == nullptr; },
         "Invalid list position specified when finding a list element operation.\n"},
        {"find at 4", [&] { return S::find_at(head, 4) == nullptr; },
         "Element at specified list position, 4, does not exist.\n"},
    };
    for (const Case& c : cases) {
        CaptureStdout();
        bool refused = c.op();
        EXPECT_EQ(GetCapturedStdout(), c.text) << c.what;
        EXPECT_TRUE(refused) << c.what;
        EXPECT_EQ(values(head), (std::vector<int>{1, 2, 3})) << c.what;
        EXPECT_EQ(tail, &e[3]) << c.what;
        // The refused calls received this variable as their tail and must not have corrected or
        // cleared it.
        EXPECT_EQ(wrong_tail, &e[2]) << c.what;
    }
}

struct Gs : Slist_elem<Gs> {};

TEST(SlistGarbage, PopsInReverseOrderOfPush)
{
    // These are local objects, so both must be popped before the test ends; otherwise the garbage
    // list would keep pointers to dead elements. The type of their own keeps them apart from the
    // other tests' garbage.
    Gs a, b;
    EXPECT_EQ(a.gc_push(), 1);
    EXPECT_EQ(b.gc_push(), 1);
    EXPECT_EQ(Gs::gc_pop(), &b);
    EXPECT_EQ(Gs::gc_pop(), &a);
    EXPECT_EQ(Gs::gc_pop(), nullptr);
}

TEST(NodeList, InsertBeforeHeadAndAppend)
{
    int a = 1, b = 2, c = 3;
    Node_list<int> l;
    auto* nb = l.insert_before(nullptr, &b);  // no node: appends
    l.push_back(&c);
    // The insertion goes in front of the current head, so the head must move to the new node.
    // Walking both ways afterwards checks the next and prev links.
    auto* na = l.insert_before(nb, &a);
    EXPECT_EQ(l.head(), na);
    EXPECT_EQ(l.count(), 3);
    std::vector<int> seen;
    for (auto* n = l.head(); n; n = n->next)
        seen.push_back(*n->elem);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    seen.clear();
    for (auto* n = l.tail(); n; n = n->prev)
        seen.push_back(*n->elem);
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));

    // An inner node, then the ends.
    EXPECT_EQ(l.remove_node(nb), &b);
    EXPECT_EQ(l.head()->next, l.tail());
    EXPECT_EQ(l.pop_tail(), &c);
    EXPECT_EQ(l.pop_head(), &a);
    EXPECT_EQ(l.pop_head(), nullptr);
    EXPECT_EQ(l.pop_tail(), nullptr);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.head(), nullptr);
    EXPECT_EQ(l.tail(), nullptr);
}

TEST(NodeList, RemovingTheOnlyNodeEmptiesTheList)
{
    int a = 1;
    Node_list<int> l;
    // push_back returns the new node, which is the handle remove_node needs. Being both head and
    // tail, it must reset both ends.
    EXPECT_EQ(l.remove_node(l.push_back(&a)), &a);
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.head(), nullptr);
    EXPECT_EQ(l.tail(), nullptr);
    // Usable again afterwards.
    l.push_back(&a);
    EXPECT_EQ(l.count(), 1);
}

TEST(NodeList, ClearLeavesTheElements)
{
    std::string texts[3] = {"a", "b", "c"};
    Node_list<std::string> l;
    for (auto& t : texts)
        l.push_back(&t);
    // Clearing drops the nodes but not the strings, which belong to the array. The list must then
    // accept new elements as if it were fresh.
    l.clear();
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.head(), nullptr);
    EXPECT_EQ(texts[2], "c");
    l.push_back(&texts[0]);
    EXPECT_EQ(l.head(), l.tail());
}

}  // namespace
