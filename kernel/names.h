// The process-wide registry of names: every simulated state is a Name,
// kept in one list sorted by byte order, found exactly or by '*' patterns.
//
// The list is what save, restore, reset and the listing commands walk
// (name_list(), then Name::next()). Beside it a hashed index maps each
// distinct text to its newest entry, so registering and exact lookups cost
// a hash instead of a walk. New entries join the list in one sorted batch
// when the order is next looked at, and a prefix search starts at its
// first candidate, found by halving.
//
// Not thread-safe and not reentrant: callers hold the simulator's interface
// lock or run on the simulation thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Name {
public:
    // Copies the text and links the entry in byte order, before any entry
    // of equal text. A null text registers nothing.
    explicit Name(const char* text);
    virtual ~Name();

    Name(const Name&) = delete;
    Name& operator=(const Name&) = delete;

    // The registered text ("" for an entry made with a null text).
    const char* name() const { return text_ ? text_ : ""; }
    // The following entry in byte order, or null at the end of the list.
    Name* next() const;
    bool registered() const { return where_ != 0; }

private:
    friend struct Name_registry;
    Name* next_ = nullptr;
    Name* prev_ = nullptr;
    Name* same_ = nullptr;  // the next older entry of equal text
    char* text_ = nullptr;  // in the registry's text store
    uint32_t hash_ = 0;
    uint32_t slot_ = 0;  // place among the entries waiting to join the list
    uint8_t where_ = 0;  // not registered, waiting to join the list, listed
};

// Head of the sorted list of every registered entry (null when empty).
Name* name_list();
// Number of registered entries.
std::size_t name_count();

// Exact lookup of the newest entry with this text; a text containing '*'
// is a pattern and gives its only match (null for none or several).
Name* find_name(const char* text);

// Exact lookup that also reports the place: the entry before the match, or
// when there is no match the last entry that sorts before the text (null
// when there is none).
Name* find_name_position(const char* text, Name** previous = nullptr);

// The one entry a pattern matches. With no match or several it gives null;
// several also set *ambiguous to 1 (it is cleared first).
Name* find_unique_wildcard_name(const char* pattern, int* ambiguous);

// Iterates the entries a pattern matches, in list order. A null previous
// starts a new search with this pattern; otherwise the search goes on after
// previous with the pattern of the last search started (the argument is then
// only tested for null). Null ends the iteration. One such iteration runs at
// a time in the process; Name_pattern offers independent ones.
Name* next_wildcard_name(const char* pattern, Name* previous);

// A glob pattern with '*' as the only wildcard (no '?', no escape). A run of
// '*' counts as one; a pattern without '*' matches only its own text.
class Name_pattern {
public:
    Name_pattern() = default;
    explicit Name_pattern(const char* pattern) { set(pattern); }

    void set(const char* pattern);
    bool has_wildcard() const { return wild_; }
    bool matches(const char* name) const;

    // First registered entry that matches, in list order, or null.
    Name* first() const;
    // Next match after previous (which must still be registered), or null.
    Name* next(const Name* previous) const;

private:
    Name* scan(Name* from) const;

    std::string prefix_;               // before the first '*'
    std::vector<std::string> middle_;  // between runs of '*', in order
    std::string tail_;                 // after the last '*'; empty: anything
    bool wild_ = false;
    bool valid_ = false;  // set() was given a non-null pattern
};
