// Intrusive lists: an element type E keeps its own links by deriving from
// Dlist_elem<E> (doubly linked, owner keeps head and tail) or Slist_elem<E>
// (singly linked, owner keeps a head, and optionally a tail). Positions count
// from 1 at the head, and for doubly linked lists from -1 at the tail.
//
// Lists own nothing; removal only unlinks. Each element type also has one
// process-wide garbage list of spent elements kept for reuse. Refusals are
// written to standard output and leave the list unchanged. Not thread-safe.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace ilist_detail {

// Writes the text as it stands, so a percent sign in it is never taken for a format.
inline void say(const char* text)
{
    std::fputs(text, stdout);
}

inline void say_insert_beyond(int pos, int len)
{
    std::printf("Cannot insert elem into list position, %dbecause list is only %dlong.\n", pos, len);
}

inline void say_find_beyond(int pos)
{
    std::printf("Element at specified list position, %d, does not exist.\n", pos);
}

}  // namespace ilist_detail

// E must derive from Dlist_elem<E>, because self() casts this to E without a check. The owner's
// head and tail go by reference into each operation that may move them, and both are null for an
// empty list. An element alone on a list has two null links, so only a comparison with head and
// tail shows that it is linked.
template <class E>
class Dlist_elem {
public:
    // Null at the end of a list and also on an element that is on no list. The garbage list chains
    // through next alone and leaves prev null.
    E* next = nullptr;
    E* prev = nullptr;

    Dlist_elem() = default;
    // A copy is a new element: it is on no list.
    Dlist_elem(const Dlist_elem&) {}
    // Keeps the target's own links, so new contents can be assigned to an element while it stays
    // in its place on a list.
    Dlist_elem& operator=(const Dlist_elem&) { return *this; }

    int insert_head(E*& head, E*& tail)
    {
        if (on_list(head, tail)) {
            ilist_detail::say("Head insert list operation failed because element was already on a list.\n");
            return 0;
        }
        // pos is passed by value, so link_before can overwrite head and still use the old one. On
        // an empty list head is null, which means "at the tail" and gives the same one-element
        // list.
        link_before(head, tail, head);
        return 1;
    }

    int insert_tail(E*& head, E*& tail)
    {
        if (on_list(head, tail)) {
            ilist_detail::say("Tail insert list operation failed because element was already on a list.\n");
            return 0;
        }
        // A null position means after the current tail.
        link_before(head, tail, nullptr);
        return 1;
    }

    // Links after ref; at the head when ref is null.
    int insert_after(E*& head, E*& tail, E* ref)
    {
        if (on_list(head, tail) || ref == self()) {
            ilist_detail::say("Insert list operation failed because element was already on a list.\n");
            return 0;
        }
        // When ref is the tail its next is null, which link_before takes as an append, so
        // inserting after B in A, B gives A, B, e.
        link_before(head, tail, ref ? ref->next : head);
        return 1;
    }

    // Links before ref; at the tail when ref is null.
    int insert_before(E*& head, E*& tail, E* ref)
    {
        // An unlinked element given as its own ref passes the first test, but linking it before
        // itself would make its next point to itself. Hence the second test.
        if (on_list(head, tail) || ref == self()) {
            ilist_detail::say("Insert list operation failed because element was already on a list.\n");
            return 0;
        }
        link_before(head, tail, ref);
        return 1;
    }

    // Makes the element the pos-th from the head (pos > 0) or the |pos|-th
    // from the tail (pos < 0).
    int insert_at(E*& head, E*& tail, int pos)
    {
        // Tested before the position, so an element that is already linked is refused whatever pos
        // is.
        if (on_list(head, tail)) {
            ilist_detail::say("Cannot insert element onto list because element is already on a list.\n");
            return 0;
        }
        if (pos == 0) {
            ilist_detail::say("\"0\" is an invalid list position from which to insert an "
                              "element in the list.\n");
            return 0;
        }
        // These two positions have no neighbour at |pos| - 1 to look up, and they are the only
        // ones that work on an empty list.
        if (pos == 1 || pos == -1) {
            link_before(head, tail, pos == 1 ? head : nullptr);
            return 1;
        }
        // The neighbour at |pos| - 1 from the same end.
        int n = pos > 0 ? pos : -pos;
        // In A, B, C with pos 3, one step from A gives B and the element goes before C. With pos
        // -2, no step is taken from the tail, so it goes before C and becomes second from the end.
        // With pos 4 the walk ends on C, whose null next means append; with pos 5 it runs off the
        // list and the insertion is refused.
        E* ref = walk(pos > 0 ? head : tail, n - 2, pos > 0);
        if (!ref) {
            // The message shows the distance without its sign: -6 on a list of three is reported
            // as 6.
            ilist_detail::say_insert_beyond(n, count(head));
            return 0;
        }
        link_before(head, tail, pos > 0 ? ref->next : ref);
        return 1;
    }

    // Returns the old head with its links cleared, ready to go onto another list, or null without
    // a message when the list is empty.
    static E* remove_head(E*& head, E*& tail)
    {
        E* e = head;
        if (e)
            e->unlink(head, tail);
        return e;
    }

    static E* remove_tail(E*& head, E*& tail)
    {
        E* e = tail;
        if (e)
            e->unlink(head, tail);
        return e;
    }

    // Unlinks the element; *successor (when given) receives the element that
    // followed it.
    int remove(E*& head, E*& tail, E** successor = nullptr)
    {
        // Only the head or the tail of a list can have a null link, so an element that has one and
        // is neither cannot be on this list. The caller must pass the head and tail of the list
        // that holds the element.
        if (self() != head && self() != tail && (!prev || !next)) {
            // Not on this list: unlinking would follow empty links.
            ilist_detail::say("Remove list operation failed because element was not found on "
                              "list specified by head ptr.\n");
            return 0;
        }
        // Must be read before unlink, which clears next. *successor is written only on success,
        // and becomes null when the tail was removed.
        E* after = next;
        unlink(head, tail);
        if (successor)
            *successor = after;
        return 1;
    }

    static E* remove_at(E*& head, E*& tail, int pos)
    {
        if (!head) {
            ilist_detail::say("Remove list operation failed because list was empty.\n");
            return nullptr;
        }
        if (pos == 0) {
            ilist_detail::say("Invalid list position specified during list remove list operation.\n");
            return nullptr;
        }
        // Positions 1 and -1 take no step and give the head and the tail. In a list of three, -3
        // takes two steps back and gives the head.
        E* e = walk(pos > 0 ? head : tail, (pos > 0 ? pos : -pos) - 1, pos > 0);
        if (!e) {
            ilist_detail::say("Remove list operation failed because specified position is larger "
                              "than list size.\n");
            return nullptr;
        }
        e->unlink(head, tail);
        return e;
    }

    // Only looks the element up and leaves it linked, which is why head and tail are taken by
    // value.
    static E* find_at(E* head, E* tail, int pos)
    {
        if (!head) {
            ilist_detail::say("Element at specified position does not exist; list is empty.\n");
            return nullptr;
        }
        if (pos == 0) {
            ilist_detail::say("Invalid list position specified when finding a list element operation.\n");
            return nullptr;
        }
        int n = pos > 0 ? pos : -pos;
        E* e = walk(pos > 0 ? head : tail, n - 1, pos > 0);
        if (!e)
            ilist_detail::say_find_beyond(n);
        return e;
    }

    // Elements from e to the end of its list (0 for null).
    static int count(const E* e)
    {
        int n = 0;
        for (; e; e = e->next)
            ++n;
        return n;
    }

    // Swaps the two links of each element in one pass and then swaps head and tail. An empty list
    // with a null tail succeeds and stays empty.
    static int reverse(E*& head, E*& tail)
    {
        // Checked before anything is touched, so a bad tail changes nothing.
        E* last = head;
        while (last && last->next)
            last = last->next;
        if (last != tail) {
            ilist_detail::say(
                "List reversal operation failed because tail ptr was inconsistent with list.\n");
            return 0;
        }
        for (E* e = head; e;) {
            // The way forward has to be saved, since next is overwritten on the following line. In
            // A, B, C the element B ends with next A and prev C, while A gets a null next and
            // becomes the tail.
            E* following = e->next;
            e->next = e->prev;
            e->prev = following;
            e = following;
        }
        E* old_head = head;
        head = tail;
        tail = old_head;
        return 1;
    }

    // The garbage list is a stack: the element pushed last is the first that gc_pop returns. One
    // that still has a link is refused, because overwriting next would cut the list it is on.
    int gc_push()
    {
        if (next || prev) {
            ilist_detail::say("Garbage collection list operation failed because element was on a list.\n");
            return 0;
        }
        next = garbage_;
        garbage_ = self();
        return 1;
    }

    // Returns null when nothing is kept. The element is not constructed anew: it still has the
    // contents it was pushed with, so the caller must set its fields again.
    static E* gc_pop()
    {
        E* e = garbage_;
        if (e) {
            garbage_ = e->next;
            // Without this the element would look linked, and the insert methods would refuse it.
            e->next = nullptr;
        }
        return e;
    }

    // Destroys every element on the garbage list (they came from new).
    static void gc_free_all()
    {
        // Each element is popped before it is deleted, so garbage_ never points to a destroyed
        // one.
        while (E* e = gc_pop())
            delete e;
    }

protected:
    // Not virtual, so it is protected: deleting an element through a pointer to this base would
    // skip the destructor of E, and this way it does not compile.
    ~Dlist_elem() = default;

private:
    E* self() { return static_cast<E*>(this); }

    // A set link means the element is on some list, not necessarily this one. The comparisons
    // catch the only element of this list, which has no links.
    bool on_list(E* head, E* tail) { return next || prev || self() == head || self() == tail; }

    // Links before pos, or at the tail when pos is null.
    void link_before(E*& head, E*& tail, E* pos)
    {
        E* e = self();
        e->next = pos;
        // Has to come before pos->prev is overwritten below. On an empty list both pos and tail
        // are null, so the element gets no links and becomes head and tail at once.
        e->prev = pos ? pos->prev : tail;
        if (e->prev)
            e->prev->next = e;
        else
            head = e;
        if (pos)
            pos->prev = e;
        else
            tail = e;
    }

    void unlink(E*& head, E*& tail)
    {
        // Where a neighbour is missing, the owner's pointer is updated in its place; removing the
        // only element therefore sets head and tail to null.
        if (prev)
            prev->next = next;
        else
            head = next;
        if (next)
            next->prev = prev;
        else
            tail = prev;
        // Cleared last, after both neighbours have been joined. The insert methods and gc_push
        // accept the element again only because of this.
        next = prev = nullptr;
    }

    // Gives from itself for 0 steps and null when the list ends first; callers take null as "no
    // such position".
    static E* walk(E* from, int steps, bool forward)
    {
        while (from && steps-- > 0)
            from = forward ? from->next : from->prev;
        return from;
    }

    // A static member of the template, so each element type has its own list, and inline, so all
    // source files that include this header share it.
    static inline E* garbage_ = nullptr;
};

// The public methods come in two forms that share one private routine: the head-only form passes a
// null tail pointer, the other the address of the owner's tail. A list kept with a tail must be
// changed through the second form each time, or its tail goes stale. With no link backwards,
// remove and remove_tail walk from the head to find the predecessor; remove_after spares that walk
// when the caller knows it.
template <class E>
class Slist_elem {
public:
    E* next = nullptr;

    Slist_elem() = default;
    Slist_elem(const Slist_elem&) {}
    Slist_elem& operator=(const Slist_elem&) { return *this; }

    // ---- insertion (head-only and head-and-tail forms) ----

    int insert_head(E*& head) { return insert_head_(head, nullptr); }
    int insert_head(E*& head, E*& tail) { return insert_head_(head, &tail); }

    // Without a tail each append walks the whole list to find its end.
    int insert_tail(E*& head) { return insert_tail_(head, nullptr); }
    int insert_tail(E*& head, E*& tail) { return insert_tail_(head, &tail); }

    // Links after ref; at the head when ref is null.
    int insert_after(E*& head, E* ref) { return insert_after_(head, nullptr, ref); }
    int insert_after(E*& head, E*& tail, E* ref) { return insert_after_(head, &tail, ref); }

    // Makes the element the pos-th from the head (pos >= 1).
    int insert_at(E*& head, int pos) { return insert_at_(head, nullptr, pos); }
    int insert_at(E*& head, E*& tail, int pos) { return insert_at_(head, &tail, pos); }

    // ---- removal ----

    static E* remove_head(E*& head) { return remove_head_(head, nullptr); }
    static E* remove_head(E*& head, E*& tail) { return remove_head_(head, &tail); }

    static E* remove_tail(E*& head) { return remove_tail_(head, nullptr); }
    static E* remove_tail(E*& head, E*& tail) { return remove_tail_(head, &tail); }

    // The type of the second argument picks the form: an E* variable is the owner's tail, an E**
    // is the place for the successor.
    int remove(E*& head, E** successor = nullptr) { return remove_(head, nullptr, successor); }
    int remove(E*& head, E*& tail, E** successor = nullptr) { return remove_(head, &tail, successor); }

    // Unlinks the element given the one before it (null: it is the head).
    int remove_after(E*& head, E* pred, E** successor = nullptr)
    {
        return remove_after_(head, nullptr, pred, successor);
    }
    int remove_after(E*& head, E*& tail, E* pred, E** successor = nullptr)
    {
        return remove_after_(head, &tail, pred, successor);
    }

    static E* remove_at(E*& head, int pos) { return remove_at_(head, nullptr, pos); }
    static E* remove_at(E*& head, E*& tail, int pos) { return remove_at_(head, &tail, pos); }

    // ---- whole list ----

    static int reverse(E*& head) { return reverse_(head, nullptr); }
    static int reverse(E*& head, E*& tail) { return reverse_(head, &tail); }

    static E* find_at(E* head, int pos)
    {
        if (!head) {
            ilist_detail::say("Element at specified position does not exist; list is empty.\n");
            return nullptr;
        }
        // There is no way back from the tail, so negative positions are refused here as well as 0.
        if (pos <= 0) {
            ilist_detail::say("Invalid list position specified when finding a list element operation.\n");
            return nullptr;
        }
        E* e = walk(head, pos - 1);
        if (!e)
            ilist_detail::say_find_beyond(pos);
        return e;
    }

    static int count(const E* e)
    {
        int n = 0;
        for (; e; e = e->next)
            ++n;
        return n;
    }

    int gc_push()
    {
        if (next) {
            ilist_detail::say("Garbage collection list operation failed because element was on a list.\n");
            return 0;
        }
        next = garbage_;
        garbage_ = self();
        return 1;
    }

    static E* gc_pop()
    {
        E* e = garbage_;
        if (e) {
            garbage_ = e->next;
            e->next = nullptr;
        }
        return e;
    }

    // Deletes the elements, so whatever was pushed must have come from new.
    static void gc_free_all()
    {
        while (E* e = gc_pop())
            delete e;
    }

protected:
    ~Slist_elem() = default;

private:
    E* self() { return static_cast<E*>(this); }

    // The last element of a list has an empty link too; the cheap checks
    // against head and tail catch it for the only or the last element.
    bool on_list(E* head, E** tail) { return next || self() == head || (tail && self() == *tail); }

    static E* walk(E* from, int steps)
    {
        while (from && steps-- > 0)
            from = from->next;
        return from;
    }

    static E* last_of(E* head)
    {
        // Returns null for an empty list, which link_after takes as "at the head".
        while (head && head->next)
            head = head->next;
        return head;
    }

    // Links after pred (at the head when pred is null).
    void link_after(E*& head, E** tail, E* pred)
    {
        E* e = self();
        if (pred) {
            e->next = pred->next;
            pred->next = e;
        } else {
            e->next = head;
            head = e;
        }
        // A null next after linking means the element is now the last one. This one test covers
        // both an append and the first insertion into an empty list.
        if (tail && (!e->next))
            *tail = e;
    }

    int insert_head_(E*& head, E** tail)
    {
        if (on_list(head, tail)) {
            ilist_detail::say("Head insert list operation failed because element was already on a list.\n");
            return 0;
        }
        link_after(head, tail, nullptr);
        return 1;
    }

    int insert_tail_(E*& head, E** tail)
    {
        // Without a tail, on_list cannot recognise the last element of a longer list, since its
        // next is null and it is not the head. The walk finds it, and the comparison with last
        // refuses it.
        E* last = tail ? *tail : last_of(head);
        if (on_list(head, tail) || self() == last) {
            ilist_detail::say("Tail insert list operation failed because element was already on a list.\n");
            return 0;
        }
        link_after(head, tail, last);
        return 1;
    }

    int insert_after_(E*& head, E** tail, E* ref)
    {
        // Linking an element after itself would make it its own successor, so it is refused even
        // when it is on no list.
        if (on_list(head, tail) || ref == self()) {
            ilist_detail::say("Insert list operation failed because element was already on a list.\n");
            return 0;
        }
        link_after(head, tail, ref);
        return 1;
    }

    int insert_at_(E*& head, E** tail, int pos)
    {
        if (on_list(head, tail)) {
            ilist_detail::say("Cannot insert element onto list because element is already on a list.\n");
            return 0;
        }
        if (pos <= 0) {
            ilist_detail::say("Invalid list position specified from which to insert an element "
                              "in the list.\n");
            return 0;
        }
        // Stays null for position 1, which inserts at the head. In A, B position 3 takes one step
        // to B and appends after it; position 4 takes two steps, finds null and is refused.
        E* pred = nullptr;
        if (pos > 1) {
            pred = walk(head, pos - 2);
            if (!pred) {
                ilist_detail::say_insert_beyond(pos, count(head));
                return 0;
            }
        }
        link_after(head, tail, pred);
        return 1;
    }

    static E* remove_head_(E*& head, E** tail)
    {
        E* e = head;
        if (!e)
            return nullptr;
        head = e->next;
        e->next = nullptr;
        // When the last element goes, the tail must go too, or the next tail insertion would link
        // behind the removed element.
        if (tail && !head)
            *tail = nullptr;
        return e;
    }

    static E* remove_tail_(E*& head, E** tail)
    {
        if (!head)
            return nullptr;
        // The walk is needed even when the tail is known, because the element before it becomes
        // the new tail.
        E* pred = nullptr;
        E* e = head;
        while (e->next) {
            pred = e;
            e = e->next;
        }
        // Checked before anything is unlinked, so a tail that does not match the end of the list
        // leaves both unchanged.
        if (tail && e != *tail) {
            ilist_detail::say("Remove list operation failed because element was not found on "
                              "list specified by head ptr.\n");
            return nullptr;
        }
        unlink_after(head, tail, pred, e);
        return e;
    }

    // Unlinks e, whose predecessor is pred (null: e is the head).
    static void unlink_after(E*& head, E** tail, E* pred, E* e)
    {
        if (pred)
            pred->next = e->next;
        else
            head = e->next;
        // When the last element goes, its predecessor becomes the tail; that is null if the
        // element was also the head.
        if (tail && *tail == e)
            *tail = pred;
        e->next = nullptr;
    }

    int remove_(E*& head, E** tail, E** successor)
    {
        E* pred = nullptr;
        E* e = head;
        // Searches the list itself instead of trusting the element's link, so an element of
        // another list is found missing and refused.
        while (e && e != self()) {
            pred = e;
            e = e->next;
        }
        if (!e) {
            ilist_detail::say("Remove list operation failed because element was not found on "
                              "list specified by head ptr.\n");
            return 0;
        }
        E* after = next;
        unlink_after(head, tail, pred, e);
        if (successor)
            *successor = after;
        return 1;
    }

    int remove_after_(E*& head, E** tail, E* pred, E** successor)
    {
        // One comparison replaces the search: pred must point straight at this element, and a null
        // pred is accepted only when the element is the head.
        if (pred ? pred->next != self() : head != self()) {
            ilist_detail::say("ref_obj ptr passed in remove_after does not preceed \"this\" element.");
            return 0;
        }
        E* after = next;
        unlink_after(head, tail, pred, self());
        if (successor)
            *successor = after;
        return 1;
    }

    static E* remove_at_(E*& head, E** tail, int pos)
    {
        if (!head) {
            ilist_detail::say("Remove list operation failed because list was empty.\n");
            return nullptr;
        }
        if (pos <= 0) {
            ilist_detail::say("Remove list operation failed because invalid list position was "
                              "specified.\n");
            return nullptr;
        }
        // Position 3 takes one step to the second element and removes the one after it. One place
        // past the end, pred is the last element and its next is null; further out pred itself is
        // null. Both are refused below.
        E* pred = pos > 1 ? walk(head, pos - 2) : nullptr;
        E* e = pos > 1 ? (pred ? pred->next : nullptr) : head;
        if (!e) {
            ilist_detail::say("Remove list operation failed because specified position is larger "
                              "than list size.\n");
            return nullptr;
        }
        unlink_after(head, tail, pred, e);
        return e;
    }

    static int reverse_(E*& head, E** tail)
    {
        // Done before any link is changed. For an empty list last_of gives null, so the tail has
        // to be null as well.
        if (tail && last_of(head) != *tail) {
            ilist_detail::say(
                "List reversal operation failed because tail ptr was inconsistent with list.\n");
            return 0;
        }
        E* done = nullptr;
        E* e = head;
        E* old_head = head;
        // done is the part already reversed. For A, B, C it is A, then B, A, then C, B, A, and the
        // old head A becomes the tail.
        while (e) {
            E* following = e->next;
            e->next = done;
            done = e;
            e = following;
        }
        head = done;
        if (tail)
            *tail = old_head;
        return 1;
    }

    static inline E* garbage_ = nullptr;
};
