/*
 * Walks the paths through the instruction list depth first. init sets the start, next_uword steps
 * along the current path, and next_path changes the deepest decision that still has an alternative
 * and replays from the start. The decisions live both in stack_ and as a status on the branch
 * words themselves, and the two must agree: next_uword reports a program error when they do not.
 * Address loads met on the way are filed under the decision they follow, which lets return_target
 * work out where a return leads on this path.
 */
#include "assembler/frontend/path.h"

#include <algorithm>
#include <climits>

// Loads recorded without a path; return_target turns to them only when the path itself holds no
// load for the register.
std::vector<Address_load> file_address_loads;

namespace {

// The last visit stamp handed out (words start unvisited at 0).
int path_stamp = 0;

// The increment comes before the return, so the first stamp is 1 and 0 stays free to mean
// unvisited. At the wrap the words are cleared first, since a stamp left from the earlier round
// could otherwise match a new one and look like a loop.
int next_path_stamp()
{
    // Once in two thousand million paths the stamps start over.
    if (path_stamp == INT_MAX) {
        for (Uword* u = uword_list.head; u; u = u->next)
            u->path_visit = 0;
        path_stamp = 0;
    }
    return ++path_stamp;
}

}  // namespace

static void add_unique(std::vector<Address_load>& list, const std::string& reg, const std::string& label)
{
    for (const Address_load& l : list)
        if (l.reg == reg && l.label == label)
            return;
    list.push_back(Address_load{reg, label});
}

void record_address_load(Path* path, const std::string& reg, const std::string& label)
{
    if (path)
        path->add_address_load(reg, label);
    else
        add_unique(file_address_loads, reg, label);
}

void Path::add_address_load(const std::string& reg, const std::string& label)
{
    // The innermost decision passed so far on this walk owns the load.
    if (open_ > 0)
        add_unique(stack_[static_cast<size_t>(open_) - 1].address_loads, reg, label);
    else
        add_unique(loads_, reg, label);
}

Path::~Path()
{
    clear_stack();
}

// The statuses go back to untried before the records are dropped: a later walk that meets a tried
// branch without a record stops with a program error.
void Path::clear_stack()
{
    for (Branch_point& bp : stack_)
        bp.branch->branch_status(BRANCH_UNTRIED);
    stack_.clear();
}

int Path::init(Uword* start)
{
    clear_stack();
    loads_.clear();
    // Every path of every walk gets a stamp of its own, so that the marks of
    // earlier walks never match and need no clearing (a clearing pass over
    // the file per walk made the swap checks quadratic in the file's size).
    start_ = start;
    id_ = next_path_stamp();
    diverge_ = -1;
    lead_in_ = 0;
    // A start in the second deferred slot gives a lead-in of 2: the branch and the first slot are
    // counted, the start is not.
    if (start) {
        Uword* owner = start->defer_shadow_owner();
        if (owner && owner->is_branch()) {
            for (Uword* u = owner; u && u != start; u = next_instruction(u))
                ++lead_in_;
        }
    }
    restart();
    return 1;
}

// stack_ is left alone here, because its records and the branch statuses steer the replay. open_
// drops to 0, so loads met before the first decision go to loads_. The caller must have set id_
// already, as the first word is marked with it.
void Path::restart()
{
    pending_ = false;
    pending_target_ = nullptr;
    pending_slots_ = 0;
    pending_extra_ = 0;
    loop_ = false;
    loads_.clear();
    open_ = 0;
    current_ = instruction_at_offset(start_, -lead_in_);
    if (current_) {
        current_->path_visit = id_;
        if (current_->kind == UK_LOAD_ADDR)
            record_address_load(this, current_->operand_text(1), current_->operand_text(2));
    }
    // Stepping through next_uword, not jumping to the start, puts the branch's decision on the
    // stack and leaves its jump pending with the right number of slots. The cycles spent on this
    // are then dropped.
    for (int i = 0; i < lead_in_ && current_; ++i) {
        int ignored = 0;
        if (!next_uword(&ignored))
            break;
    }
    cycles_ = 0;
    if (current_)
        current_->path_visit = id_;
}

// Counts n from 1, from the latest load backwards. If the register was loaded with A and then with
// B under the same decision, n = 1 finds B, n = 2 finds A and n = 3 finds nothing.
Uword* Path::return_target(Uword* rtn, int n)
{
    if (!rtn)
        return nullptr;
    const std::string reg = rtn->operand_text(1);
    int seen = 0;
    const Address_load* found = nullptr;
    auto scan = [&](const std::vector<Address_load>& list) {
        // Latest loads first: the register most likely holds the last one.
        for (auto it = list.rbegin(); it != list.rend() && !found; ++it) {
            if (it->reg != reg)
                continue;
            if (++seen == n)
                found = &*it;
        }
    };
    // Loads before the return: those of the decisions passed before it.
    int below = open_;
    for (int i = 0; i < open_; ++i)
        if (stack_[static_cast<size_t>(i)].branch == rtn)
            below = i;
    for (int i = below - 1; i >= 0 && !found; --i)
        scan(stack_[static_cast<size_t>(i)].address_loads);
    if (!found)
        scan(loads_);
    if (!found && seen == 0)
        scan(file_address_loads);
    // Running out of targets at a higher n is how next_path learns that a return is exhausted, so
    // only a first request without a single matching load is an error.
    if (!found) {
        if (n == 1 && seen == 0)
            mcasm_error_at(rtn->position(), "No initialized return address found in code for %s opcode.\n",
                           rtn->opcode_name());
        return nullptr;
    }
    Uword_label* label = find_label(found->label);
    if (label && label->alias)
        label = label->alias;
    return label ? label->defining : nullptr;
}

// Sorting and removing duplicates makes the text independent of the order of the loads, so two
// walks with the same loads in force compare equal.
std::string Path::load_signature() const
{
    std::vector<std::string> pairs;
    for (const Address_load& l : loads_)
        pairs.push_back(l.reg + "=" + l.label);
    for (int i = 0; i < open_; ++i)
        for (const Address_load& l : stack_[static_cast<size_t>(i)].address_loads)
            pairs.push_back(l.reg + "=" + l.label);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::string text;
    for (const std::string& p : pairs)
        text += p + ";";
    return text;
}

Uword* Path::target_of(Uword* branch, int n)
{
    if (branch->kind == UK_RTN)
        return return_target(branch, n);
    return branch->branch_target(n);
}

// The count covers the words left behind, not the one returned. A taken branch with latency 3 and
// one deferred slot gives 1 at the slot and 1 + 1 + 2 = 4 at the target.
Uword* Path::next_uword(int* cycles)
{
    if (id_ < 0) {
        mcasm_error("Path::next_uword() called before path was initialized.\n");
        return nullptr;
    }
    if (!current_)
        return nullptr;
    ++cycles_;
    bool conditional = false;
    if (current_->is_branch(&conditional)) {
        auto record = std::find_if(stack_.begin(), stack_.end(),
                                   [&](const Branch_point& bp) { return bp.branch == current_; });
        bool taken = false;
        switch (current_->branch_status()) {
        case BRANCH_UNTRIED:
            if (record != stack_.end()) {
                mcasm_error("Program error in Path::next_uword().\n");
                current_ = nullptr;
                return nullptr;
            }
            // A conditional branch falls through on its first visit, any other takes target 1 at
            // once. The push may move the records, so the iterator is fetched again.
            stack_.push_back(Branch_point{current_, 1, {}});
            record = stack_.end() - 1;
            open_ = static_cast<int>(stack_.size());
            taken = !conditional;
            current_->branch_status(taken ? BRANCH_TAKEN : BRANCH_FALL_THROUGH_TRIED);
            break;
        case BRANCH_FALL_THROUGH_TRIED:
            if (record == stack_.end()) {
                mcasm_error("Program error 1 in Path::next_uword().\n");
                current_ = nullptr;
                return nullptr;
            }
            // On a replay the record already exists; opening the stack just up to it keeps the
            // loads of later decisions out of this stretch.
            open_ = static_cast<int>(record - stack_.begin()) + 1;
            break;
        case BRANCH_TAKEN:
            if (record == stack_.end()) {
                mcasm_error("Program error in Path::next_uword().\n");
                current_ = nullptr;
                return nullptr;
            }
            open_ = static_cast<int>(record - stack_.begin()) + 1;
            taken = true;
            break;
        default:
            mcasm_error("Should not get here in Path::next_uword()\n");
            current_ = nullptr;
            return nullptr;
        }
        if (taken) {
            pending_ = true;
            pending_target_ = target_of(current_, record->target_number);
            // The jump waits until the slots are used up; until then the walk goes on in list
            // order.
            pending_slots_ = current_->defer_count();
            // Deferred slots fill the branch's bubbles; they never give cycles back.
            pending_extra_ = std::max(0, current_->branch_latency() - pending_slots_);
        }
    } else if (current_->is_kill() && !pending_) {
        // The thread ends here once its deferred slots have run.
        pending_ = true;
        pending_target_ = nullptr;
        pending_slots_ = current_->defer_count();
        pending_extra_ = 0;
    }
    Uword* next = next_instruction(current_);
    if (pending_) {
        if (pending_slots_ <= 0) {
            cycles_ += pending_extra_;
            next = pending_target_;
            pending_ = false;
        } else {
            --pending_slots_;
        }
    }
    if (!next) {
        current_ = nullptr;
        return nullptr;
    }
    // A word with this path's stamp was already walked on it, so the path ends here, and *cycles
    // is left as it was.
    if (next->path_visit == id_) {
        loop_ = true;
        current_ = nullptr;
        return nullptr;
    }
    next->path_visit = id_;
    current_ = next;
    if (next->kind == UK_LOAD_ADDR)
        record_address_load(this, next->operand_text(1), next->operand_text(2));
    if (cycles)
        *cycles = cycles_;
    return next;
}

Uword* Path::next_path()
{
    if (id_ < 0) {
        mcasm_error("Path::next_path() called before path was initialized.\n");
        return nullptr;
    }
    // A conditional branch with two targets is walked as fall-through, target 1, target 2, and is
    // then popped so that the decision below it advances. Loads of a changed decision are cleared,
    // as the replay records those of the new direction.
    while (!stack_.empty()) {
        Branch_point& top = stack_.back();
        // The record's own decision was passed: its loads and those below
        // count for its return targets.
        open_ = static_cast<int>(stack_.size());
        if (top.branch->branch_status() == BRANCH_FALL_THROUGH_TRIED) {
            top.branch->branch_status(BRANCH_TAKEN);
            top.address_loads.clear();
            break;
        }
        ++top.target_number;
        if (target_of(top.branch, top.target_number)) {
            top.address_loads.clear();
            break;
        }
        top.branch->branch_status(BRANCH_UNTRIED);
        stack_.pop_back();
    }
    if (stack_.empty()) {
        open_ = 0;
        return nullptr;
    }
    diverge_ = static_cast<int>(stack_.size()) - 1;
    // The replay passes words that the last path marked, so it needs a new stamp before restart or
    // it would stop at once as a loop.
    id_ = next_path_stamp();
    restart();
    return current_;
}
