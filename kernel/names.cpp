#include "kernel/names.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

// The list and its index. Keys point into the text of the entry they map to
// (the newest of equal names), so a key is re-pointed when that entry goes.
// std::string_view compares as unsigned bytes, the order strcmp gives.
struct Name_registry {
    using Index = std::map<std::string_view, Name*>;

    Name* head = nullptr;
    Name* tail = nullptr;
    std::size_t count = 0;
    Index index;

    static Name_registry& get()
    {
        // Never destroyed: states with static storage may unregister during
        // exit, after other statics are gone.
        static Name_registry* r = new Name_registry;
        return *r;
    }

    // Links n before pos (at the tail when pos is null).
    void link_before(Name* n, Name* pos)
    {
        n->next_ = pos;
        n->prev_ = pos ? pos->prev_ : tail;
        if (n->prev_)
            n->prev_->next_ = n;
        else
            head = n;
        if (pos)
            pos->prev_ = n;
        else
            tail = n;
        n->linked_ = true;
        ++count;
    }

    void unlink(Name* n)
    {
        if (n->prev_)
            n->prev_->next_ = n->next_;
        else
            head = n->next_;
        if (n->next_)
            n->next_->prev_ = n->prev_;
        else
            tail = n->prev_;
        n->next_ = n->prev_ = nullptr;
        n->linked_ = false;
        --count;
    }

    void insert(Name* n)
    {
        std::string_view key(n->text_.get());
        auto it = index.lower_bound(key);
        if (it != index.end() && it->first == key) {
            // Newest of equal names comes first.
            link_before(n, it->second);
            auto node = index.extract(it);
            node.key() = key;
            node.mapped() = n;
            index.insert(std::move(node));
            return;
        }
        link_before(n, it == index.end() ? nullptr : it->second);
        index.emplace_hint(it, key, n);
    }

    // False when n is not on the list (nothing is changed then).
    bool remove(Name* n)
    {
        if (!n->linked_)
            return false;
        std::string_view key(n->text_.get());
        auto it = index.find(key);
        if (it == index.end())
            return false;
        if (it->second == n) {
            Name* older = n->next_;
            if (older && std::strcmp(older->text_.get(), n->text_.get()) == 0) {
                auto node = index.extract(it);
                node.key() = std::string_view(older->text_.get());
                node.mapped() = older;
                index.insert(std::move(node));
            } else {
                index.erase(it);
            }
        } else {
            // An older duplicate: it must be in the run of equal names.
            Name* e = it->second;
            while (e && e != n && std::strcmp(e->text_.get(), n->text_.get()) == 0)
                e = e->next_;
            if (e != n)
                return false;
        }
        unlink(n);
        return true;
    }

    static Name* prev_of(const Name* n) { return n->prev_; }

    Name* find(std::string_view key) const
    {
        auto it = index.find(key);
        return it == index.end() ? nullptr : it->second;
    }

    // First entry whose text is not below key.
    Name* first_not_below(std::string_view key) const
    {
        auto it = index.lower_bound(key);
        return it == index.end() ? nullptr : it->second;
    }
};

Name::Name(const char* text)
{
    if (!text)
        return;
    std::size_t n = std::strlen(text);
    text_.reset(new char[n + 1]);
    std::memcpy(text_.get(), text, n + 1);
    Name_registry::get().insert(this);
}

Name::~Name()
{
    if (!text_)
        return;
    if (!Name_registry::get().remove(this))
        std::fputs("ERROR:  List screw-up detected in ~Name routine\n", stderr);
}

Name* name_list()
{
    return Name_registry::get().head;
}

std::size_t name_count()
{
    return Name_registry::get().count;
}

Name* find_name_position(const char* text, Name** previous)
{
    if (previous)
        *previous = nullptr;
    if (!text)
        return nullptr;
    const Name_registry& r = Name_registry::get();
    if (Name* n = r.find(text)) {
        if (previous)
            *previous = Name_registry::prev_of(n);
        return n;
    }
    if (previous) {
        Name* above = r.first_not_below(text);
        *previous = above ? Name_registry::prev_of(above) : r.tail;
    }
    return nullptr;
}

Name* find_name(const char* text)
{
    if (!text)
        return nullptr;
    if (std::strchr(text, '*'))
        return find_unique_wildcard_name(text, nullptr);
    return Name_registry::get().find(text);
}

Name* find_unique_wildcard_name(const char* pattern, int* ambiguous)
{
    if (ambiguous)
        *ambiguous = 0;
    if (!pattern)
        return nullptr;
    // A private matcher, so a lookup inside a running next_wildcard_name
    // iteration does not disturb it.
    Name_pattern p(pattern);
    Name* first = p.first();
    if (!first)
        return nullptr;
    if (p.next(first)) {
        if (ambiguous)
            *ambiguous = 1;
        return nullptr;
    }
    return first;
}

Name* next_wildcard_name(const char* pattern, Name* previous)
{
    static Name_pattern search;
    if (!pattern)
        return nullptr;
    if (!previous) {
        search.set(pattern);
        return search.first();
    }
    return search.next(previous);
}

void Name_pattern::set(const char* pattern)
{
    prefix_.clear();
    middle_.clear();
    tail_.clear();
    wild_ = false;
    valid_ = pattern != nullptr;
    if (!pattern)
        return;
    const char* star = std::strchr(pattern, '*');
    if (!star) {
        prefix_ = pattern;
        return;
    }
    wild_ = true;
    prefix_.assign(pattern, star);
    const char* p = star;
    for (;;) {
        while (*p == '*')
            ++p;
        const char* end = std::strchr(p, '*');
        if (!end) {
            tail_ = p;  // empty when the pattern ends in '*'
            return;
        }
        middle_.emplace_back(p, end);
        p = end;
    }
}

bool Name_pattern::matches(const char* name) const
{
    if (!valid_ || !name)
        return false;
    if (!wild_)
        return prefix_ == name;
    if (std::strncmp(name, prefix_.c_str(), prefix_.size()) != 0)
        return false;
    const char* p = name + prefix_.size();
    // Taking each middle segment at its leftmost occurrence never loses a
    // match: any later occurrence leaves less room for what follows.
    for (const std::string& seg : middle_) {
        const char* at = std::strstr(p, seg.c_str());
        if (!at)
            return false;
        p = at + seg.size();
    }
    if (tail_.empty())
        return true;
    std::size_t rest = std::strlen(p);
    return rest >= tail_.size() && std::memcmp(p + rest - tail_.size(), tail_.data(), tail_.size()) == 0;
}

Name* Name_pattern::scan(Name* from) const
{
    for (Name* n = from; n; n = n->next()) {
        // The list is sorted: past the last name carrying the prefix there
        // is nothing more to find.
        if (!prefix_.empty() && std::strncmp(n->name(), prefix_.c_str(), prefix_.size()) > 0)
            return nullptr;
        if (matches(n->name()))
            return n;
    }
    return nullptr;
}

Name* Name_pattern::first() const
{
    if (!valid_)
        return nullptr;
    if (!wild_)
        return Name_registry::get().find(prefix_);
    if (prefix_.empty())
        return scan(name_list());
    return scan(Name_registry::get().first_not_below(prefix_));
}

Name* Name_pattern::next(const Name* previous) const
{
    if (!valid_ || !previous)
        return nullptr;
    return scan(previous->next());
}
