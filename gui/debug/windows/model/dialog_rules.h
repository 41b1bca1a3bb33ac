// The rules of the debugging dialogs and of the Data Watch tree, without
// windows: the memory watch's expression and its refusals, the category a
// CSR page opens on, the contexts a register page keeps checked, the
// breakpoint properties' context choices, the labels of Go To Labels, and
// a watch item's break-on-change state.
#pragma once

#include <array>
#include <string>
#include <vector>

class CBuildMgr;

namespace dlgrules {

// ---- Add Memory Watch ---------------------------------------------------------

enum MemoryKind : int { kSdram = 0, kSram = 1, kScratchpad = 2 };
// "sdram", "sram" or "scratchpad", the address text in "[...]" unless it
// has a '[' already, and a bit text in "<...>" unless it has a '<'.
std::string MemoryWatchExpression(int kind, const std::string& address, const std::string& bits);
// The refusal of an expression ("Invalid address range", "Invalid bit
// range."), or empty when it parses.
std::string MemoryWatchError(const std::string& expression);
inline constexpr const char* kNoAddressRange = "You must specify an address range.";
inline constexpr const char* kInvalidAddressRange = "Invalid address range";
inline constexpr const char* kInvalidBitRange = "Invalid bit range.";
inline constexpr int kLargeArrayThreshold = 100;

// ---- Add Data Watch: the CSR page's categories --------------------------------

constexpr int kCategories = 9;
enum Category : int {
    kEngineCsrs = 0,
    kZeRavCsrs = 1,
    kMemoryCsrs = 2,
    kCoreCsrs = 3,
    kRfifo = 4,
    kTfifo = 5,
    kPciCsrs = 6,
    kOtherCsrs = 7,
    kPins = 8,
};
// The category shown when the remembered one has no elements in this
// mode: along 1, 6, 2, 3, 4, 5, 7, 8, 0, and once round again from 1.
int ChooseCategory(const std::array<bool, kCategories>& enabled, int remembered);

// ---- check boxes that keep at least one checked -------------------------------

// The boxes after the user set box index to on; unchecking the last
// checked box is refused.
std::array<bool, 4> KeepOneChecked(std::array<bool, 4> boxes, int index, bool on);
// With one context allowed, checking a box unchecks the other three.
std::array<bool, 4> SingleChoice(std::array<bool, 4> boxes, int index, bool on);
int ContextMask(const std::array<bool, 4>& boxes);

// ---- Breakpoint properties ----------------------------------------------------

inline constexpr const char* kSelectAtLeastOneContext = "You must select at least one context.";
inline constexpr const char* kSelectOneContext = "You must select one context.";

// ---- Go To Labels -------------------------------------------------------------

// The label names of the build's images, engine by engine, once each
// without regard to case (the first spelling kept), sorted as the list
// shows them.
std::vector<std::string> CollectLabels(CBuildMgr& build);
std::vector<std::string> SortedUnique(const std::vector<std::string>& names);
// The first entry that begins with the text, without regard to case;
// -1 for none.
int FindPrefix(const std::vector<std::string>& sorted, const std::string& text);
// The entries of picked that are not in list yet (without regard to
// case), appended in order.
void AddMissing(std::vector<std::string>& list, const std::vector<std::string>& picked);
bool SameText(const std::string& a, const std::string& b);

// ---- Data Watch: break on change ----------------------------------------------

enum BreakState : int { kNoBreak = 0, kSomeBreak = 1, kAllBreak = 2 };
// A watch item's state from its children's flags (no children: all).
int ParentBreakState(const std::vector<bool>& children);
// The tree image of a state: 0 none, 1 all set, 2 some set.
int BreakImage(int state);

}  // namespace dlgrules
