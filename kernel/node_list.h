// A doubly linked list of nodes the list allocates itself, each pointing at
// an element that carries no links of its own. The list owns its nodes,
// never the elements.
#pragma once

#include <cstdint>

template <class T>
class Node_list {
public:
    struct Node {
        Node* next;
        Node* prev;
        T* elem;
    };

    Node_list() = default;
    ~Node_list() { clear(); }
    Node_list(const Node_list&) = delete;
    Node_list& operator=(const Node_list&) = delete;

    Node* head() const { return head_; }
    Node* tail() const { return tail_; }
    int32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Appends the element; returns its node.
    Node* push_back(T* elem) { return insert_before(nullptr, elem); }

    // Links the element before pos (appends when pos is null); returns its
    // node.
    Node* insert_before(Node* pos, T* elem)
    {
        Node* n = new Node{pos, pos ? pos->prev : tail_, elem};
        if (n->prev)
            n->prev->next = n;
        else
            head_ = n;
        if (pos)
            pos->prev = n;
        else
            tail_ = n;
        ++count_;
        return n;
    }

    // Unlinks and deletes a node of this list; returns its element.
    T* remove_node(Node* n)
    {
        if (n->prev)
            n->prev->next = n->next;
        else
            head_ = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            tail_ = n->prev;
        T* elem = n->elem;
        delete n;
        --count_;
        return elem;
    }

    T* pop_head() { return head_ ? remove_node(head_) : nullptr; }
    T* pop_tail() { return tail_ ? remove_node(tail_) : nullptr; }

    // Deletes every node; the elements are left alone.
    void clear()
    {
        Node* n = head_;
        while (n) {
            Node* next = n->next;
            delete n;
            n = next;
        }
        head_ = tail_ = nullptr;
        count_ = 0;
    }

private:
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int32_t count_ = 0;
};
