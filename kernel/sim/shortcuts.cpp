/*
 * Keeps a table of named on/off shortcuts and switches them by name. Each row points at its flag
 * in shortcut_flags, so changes made through the table show up at once in code that reads the
 * flags directly. The environment list can only turn shortcuts off.
 */
#include "kernel/sim/shortcuts.h"

#include <cstdlib>
#include <string>

#include "kernel/messages.h"

Shortcut_flags shortcut_flags;

namespace {

// The one name yields both the row's text and the address of the flag member, so the two cannot
// drift apart.
#define KIT_SHORTCUT_ROW(name, on, skips) {#name, on, skips, &shortcut_flags.name},
const Shortcut_row rows[] = {KIT_SHORTCUTS(KIT_SHORTCUT_ROW)};
#undef KIT_SHORTCUT_ROW

constexpr std::size_t row_count = sizeof rows / sizeof rows[0];

bool separator(char c)
{
    return c == ',' || c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

const Shortcut_row* shortcut_rows()
{
    return rows;
}

std::size_t shortcut_count()
{
    return row_count;
}

const Shortcut_row* find_shortcut(std::string_view name)
{
    for (const Shortcut_row& r : rows)
        if (name == r.name)
            return &r;
    return nullptr;
}

void set_all_shortcuts(bool on)
{
    for (const Shortcut_row& r : rows)
        *r.flag = on;
}

void set_shortcut_defaults()
{
    for (const Shortcut_row& r : rows)
        *r.flag = r.on_by_default;
}

int turn_shortcuts_off(std::string_view list)
{
    int unknown = 0;
    std::size_t i = 0;
    while (i < list.size()) {
        if (separator(list[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < list.size() && !separator(list[end]))
            ++end;
        const std::string_view name = list.substr(i, end - i);
        i = end;
        if (name == "all") {
            set_all_shortcuts(false);
        } else if (const Shortcut_row* r = find_shortcut(name)) {
            *r->flag = false;
        } else {
            std::string known;
            for (const Shortcut_row& r : rows)
                known += std::string(known.empty() ? "" : ", ") + r.name;
            // The name is a view into the list with no terminating null, so its length is passed
            // along.
            sim_warning("SIM_SHORTCUTS_OFF: no shortcut is named \"%.*s\" (the names are all, %s).\n",
                        static_cast<int>(name.size()), name.data(), known.c_str());
            ++unknown;
        }
    }
    return unknown;
}

void shortcuts_from_environment()
{
    // Apply defaults before this call, since set_shortcut_defaults() overwrites every flag. An
    // unset variable changes nothing.
    if (const char* list = std::getenv("SIM_SHORTCUTS_OFF"))
        turn_shortcuts_off(list);
}
