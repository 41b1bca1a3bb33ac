#include "kernel/names.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

// The registry keeps three views of its entries:
//  - an exact index, open addressing on the text's hash, holding the newest
//    entry of each text; older entries of that text hang off it through
//    Name::same_;
//  - the list in byte order, which a new entry joins only when someone
//    looks at the order (the list, a neighbour, a prefix search): until
//    then it waits among the pending entries, and all that waited are
//    sorted once and merged in one pass. A chip registers thousands of
//    names before anyone lists one, so start-up sorts once instead of
//    inserting one by one;
//  - an array of the listed entries in list order for prefix searches,
//    rebuilt from the list when a removal made it stale.
// Texts live in the registry's own blocks of a multiple of 16 bytes,
// zero-padded, carved from large chunks, with freed texts kept for reuse by
// size, so that registering costs no heap
// allocation of its own and a script that makes and drops names keeps a
// bounded store.
struct Name_registry {
    enum Where : uint8_t { NOWHERE = 0, PENDING = 1, LISTED = 2 };

    Name* head = nullptr;
    Name* tail = nullptr;
    std::size_t count = 0;

    // Zeroed by calloc: a fresh large block comes from the system already
    // cleared, so the index's first quarter megabyte costs no writes.
    struct Free_slots {
        void operator()(Name** p) const { std::free(p); }
    };
    std::unique_ptr<Name*[], Free_slots> slots;  // the exact index; null marks a free slot
    std::size_t slot_mask = 0;       // capacity - 1 (capacity a power of two)
    std::size_t slots_used = 0;

    std::unique_ptr<Name*[]> pending;  // registration order; null for one removed since
    std::size_t pending_size = 0;
    std::size_t pending_capacity = 0;
    std::size_t pending_live = 0;

    std::unique_ptr<Name*[]> order;  // the listed entries, in list order
    std::size_t order_size = 0;
    std::size_t order_capacity = 0;
    bool order_stale = false;

    static Name_registry& get()
    {
        // Never destroyed: states with static storage may unregister during
        // exit, after other statics are gone.
        static Name_registry* r = new Name_registry;
        return *r;
    }

    // ---- texts ----------------------------------------------------------

    // Room for a chip's names from the start, so that the arrays are not
    // copied as they grow.
    static constexpr std::size_t INITIAL_SLOTS = 32 * 1024;

    static constexpr std::size_t TEXT_GRAIN = 16;
    static constexpr std::size_t TEXT_CLASSES = 16;  // blocks up to 256 bytes
    static constexpr std::size_t CHUNK = 64 * 1024;

    char* chunk_at = nullptr;
    std::size_t chunk_left = 0;
    char* free_texts[TEXT_CLASSES] = {};  // each freed block holds the next

    static std::size_t text_class(std::size_t bytes) { return (bytes + TEXT_GRAIN - 1) / TEXT_GRAIN - 1; }

    char* new_text(const char* text, std::size_t length)
    {
        std::size_t bytes = length + 1;
        std::size_t c = text_class(bytes);
        char* block;
        if (c >= TEXT_CLASSES) {
            block = new char[(c + 1) * TEXT_GRAIN];
        } else if (free_texts[c]) {
            block = free_texts[c];
            std::memcpy(&free_texts[c], block, sizeof(char*));
        } else {
            std::size_t size = (c + 1) * TEXT_GRAIN;
            if (chunk_left < size) {
                // The chunks stay for the life of the process, as the
                // registry does.
                chunk_at = new char[CHUNK];
                chunk_left = CHUNK;
            }
            block = chunk_at;
            chunk_at += size;
            chunk_left -= size;
        }
        // The padding past the text is zero: the last grain is cleared
        // whole, then the text copied over it.
        std::memset(block + c * TEXT_GRAIN, 0, TEXT_GRAIN);
        std::memcpy(block, text, bytes);
        return block;
    }

    void free_text(char* block)
    {
        std::size_t c = text_class(std::strlen(block) + 1);
        if (c >= TEXT_CLASSES) {
            delete[] block;
            return;
        }
        std::memcpy(block, &free_texts[c], sizeof(char*));
        free_texts[c] = block;
    }

    // ---- the exact index --------------------------------------------------

    // Eight bytes a step, the last step's missing bytes taken as zeros.
    static uint32_t hash_of(std::string_view text)
    {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
        const char* p = text.data();
        std::size_t left = text.size();
        for (;; p += 8, left -= 8) {
            uint64_t w = 0;
            std::memcpy(&w, p, left < 8 ? left : 8);
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
            if (left <= 8)
                break;
        }
        return static_cast<uint32_t>(h);
    }

    static bool same_text(const Name* n, uint32_t hash, std::string_view text)
    {
        return n->hash_ == hash && std::string_view(n->text_) == text;
    }

    // The slot holding text's entry, or the free slot where it would go.
    std::size_t slot_of(uint32_t hash, std::string_view text) const
    {
        std::size_t i = hash & slot_mask;
        while (slots[i] && !same_text(slots[i], hash, text))
            i = (i + 1) & slot_mask;
        return i;
    }

    void grow_index()
    {
        std::size_t capacity = slot_mask ? (slot_mask + 1) * 2 : INITIAL_SLOTS;
        std::unique_ptr<Name*[], Free_slots> old = std::move(slots);
        std::size_t old_capacity = old ? slot_mask + 1 : 0;
        slots.reset(static_cast<Name**>(std::calloc(capacity, sizeof(Name*))));
        if (!slots)
            throw std::bad_alloc();
        slot_mask = capacity - 1;
        for (std::size_t i = 0; i < old_capacity; ++i) {
            Name* n = old[i];
            if (!n)
                continue;
            std::size_t j = n->hash_ & slot_mask;
            while (slots[j])
                j = (j + 1) & slot_mask;
            slots[j] = n;
        }
    }

    Name* find(std::string_view key) const
    {
        if (!slots_used)
            return nullptr;
        return slots[slot_of(hash_of(key), key)];
    }

    // Empties slot i, moving later entries of its probe run back so that
    // every entry stays reachable from its home slot.
    void clear_slot(std::size_t i)
    {
        std::size_t j = i;
        for (;;) {
            j = (j + 1) & slot_mask;
            Name* n = slots[j];
            if (!n)
                break;
            std::size_t home = n->hash_ & slot_mask;
            // n may fill the hole when its home is not in (i, j].
            bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!stays) {
                slots[i] = n;
                i = j;
            }
        }
        slots[i] = nullptr;
        --slots_used;
    }

    // ---- pending entries and the ordered views ----------------------------

    template <class T>
    static void grow_array(std::unique_ptr<T[]>& array, std::size_t size, std::size_t& capacity)
    {
        std::size_t wanted = capacity ? capacity * 2 : INITIAL_SLOTS / 2;
        auto bigger = std::make_unique_for_overwrite<T[]>(wanted);
        std::copy(array.get(), array.get() + size, bigger.get());
        array = std::move(bigger);
        capacity = wanted;
    }

    void add_pending(Name* n)
    {
        if (pending_size == pending_capacity)
            grow_array(pending, pending_size, pending_capacity);
        n->slot_ = static_cast<uint32_t>(pending_size);
        n->where_ = PENDING;
        pending[pending_size++] = n;
        ++pending_live;
    }

    struct Key {
        uint64_t word;  // eight bytes of the text at the depth sorted, the first the highest
        Name* name;
        std::size_t seq;  // registration order: a higher one is newer
    };

    // The eight bytes of n's text at 8 * depth, the first byte highest, so
    // that words compare as the texts do byte by byte. Texts are stored
    // zero-padded to their block's end and a deeper word is read only of a
    // text that reaches it, so the read stays inside the block.
    static uint64_t word_at(const Name* n, std::size_t depth)
    {
        uint64_t w;
        std::memcpy(&w, n->text_ + 8 * depth, sizeof w);
        return __builtin_bswap64(w);
    }

    // Sorts by text, eight bytes a level: a level's words are compared as
    // integers and only runs of equal words whose texts go on are sorted
    // again a level deeper. Of equal texts the newer comes first.
    static void sort_keys(Key* a, std::size_t n, std::size_t depth)
    {
        for (std::size_t i = 0; i < n; ++i)
            a[i].word = word_at(a[i].name, depth);
        std::sort(a, a + n, [](const Key& p, const Key& q) {
            return p.word != q.word ? p.word < q.word : p.seq > q.seq;
        });
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && a[j].word == a[i].word)
                ++j;
            // A word whose last byte is not zero: the texts go on past it.
            if (j - i > 1 && (a[i].word & 0xFF) != 0)
                sort_keys(a + i, j - i, depth + 1);
            i = j;
        }
    }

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
        n->where_ = LISTED;
    }

    void rebuild_order()
    {
        order_size = 0;
        for (Name* n = head; n; n = n->next_) {
            if (order_size == order_capacity)
                grow_array(order, order_size, order_capacity);
            order[order_size++] = n;
        }
        order_stale = false;
    }

    // First listed entry whose text is not below key (null for none);
    // pending entries are not looked at.
    Name* listed_not_below(std::string_view key) const
    {
        Name** end = order.get() + order_size;
        Name** at = std::lower_bound(order.get(), end, key, [](const Name* n, std::string_view k) {
            return std::string_view(n->text_) < k;
        });
        return at == end ? nullptr : *at;
    }

    // Links every pending entry into the list, where inserting each at its
    // registration would have put it: before every entry of equal or
    // higher text already there (a pending entry is newer than any listed
    // one), the newer of equal pending texts first.
    void settle()
    {
        if (!pending_size)
            return;
        std::unique_ptr<Key[]> keys = std::make_unique_for_overwrite<Key[]>(pending_live);
        std::size_t k = 0;
        for (std::size_t i = 0; i < pending_size; ++i)
            if (Name* n = pending[i])
                keys[k++] = {0, n, i};
        pending_size = pending_live = 0;
        sort_keys(keys.get(), k, 0);
        if (order_stale)
            rebuild_order();
        if (k * 32 < order_size) {
            // A few: each found by halving the ordered array.
            for (std::size_t i = 0; i < k; ++i) {
                Name* n = keys[i].name;
                link_before(n, listed_not_below(n->text_));
            }
            order_stale = true;
        } else {
            // Many: one merging walk down the list.
            Name* at = head;
            for (std::size_t i = 0; i < k; ++i) {
                Name* n = keys[i].name;
                while (at && std::strcmp(at->text_, n->text_) < 0)
                    at = at->next_;
                link_before(n, at);
            }
            order_stale = true;
        }
    }

    // Brings the list, and the ordered array for prefix searches, up to
    // date.
    void settle_all()
    {
        settle();
        if (order_stale)
            rebuild_order();
    }

    static Name* prev_of(const Name* n) { return n->prev_; }
    static Name* older_of(const Name* n) { return n->same_; }

    // ---- registering and removing -----------------------------------------

    void insert(Name* n, std::string_view text)
    {
        n->hash_ = hash_of(text);
        if ((slots_used + 1) * 2 > slot_mask + 1)
            grow_index();
        std::size_t i = slot_of(n->hash_, text);
        if (slots[i]) {
            // The newest of equal names is the one found.
            n->same_ = slots[i];
            slots[i] = n;
        } else {
            slots[i] = n;
            ++slots_used;
        }
        add_pending(n);
        ++count;
    }

    // False when n is not registered (nothing is changed then).
    bool remove(Name* n)
    {
        if (n->where_ == NOWHERE || !slots_used)
            return false;
        std::string_view key(n->text_);
        std::size_t i = slot_of(n->hash_, key);
        if (!slots[i])
            return false;
        if (slots[i] == n) {
            if (n->same_)
                slots[i] = n->same_;
            else
                clear_slot(i);
        } else {
            Name* e = slots[i];
            while (e->same_ && e->same_ != n)
                e = e->same_;
            if (e->same_ != n)
                return false;
            e->same_ = n->same_;
        }
        n->same_ = nullptr;
        if (n->where_ == PENDING) {
            pending[n->slot_] = nullptr;
            if (--pending_live == 0)
                pending_size = 0;
        } else {
            if (n->prev_)
                n->prev_->next_ = n->next_;
            else
                head = n->next_;
            if (n->next_)
                n->next_->prev_ = n->prev_;
            else
                tail = n->prev_;
            order_stale = true;
        }
        n->next_ = n->prev_ = nullptr;
        n->where_ = NOWHERE;
        --count;
        return true;
    }
};

Name::Name(const char* text)
{
    if (!text)
        return;
    Name_registry& r = Name_registry::get();
    std::size_t n = std::strlen(text);
    text_ = r.new_text(text, n);
    r.insert(this, std::string_view(text_, n));
}

Name::~Name()
{
    if (!text_)
        return;
    Name_registry& r = Name_registry::get();
    if (!r.remove(this))
        std::fputs("ERROR:  List screw-up detected in ~Name routine\n", stderr);
    r.free_text(text_);
}

Name* Name::next() const
{
    Name_registry::get().settle();
    return next_;
}

Name* name_list()
{
    Name_registry& r = Name_registry::get();
    r.settle();
    return r.head;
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
    Name_registry& r = Name_registry::get();
    if (Name* n = r.find(text)) {
        if (previous) {
            r.settle();
            *previous = Name_registry::prev_of(n);
        }
        return n;
    }
    if (previous) {
        r.settle_all();
        Name* above = r.listed_not_below(text);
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
    Name_registry& r = Name_registry::get();
    r.settle_all();
    return scan(r.listed_not_below(prefix_));
}

Name* Name_pattern::next(const Name* previous) const
{
    if (!valid_ || !previous)
        return nullptr;
    // Without a wildcard only entries of the very text match, and those
    // follow one another in the list: the next is the next older one, found
    // without putting the list in order.
    if (!wild_)
        return Name_registry::older_of(previous);
    return scan(previous->next());
}
