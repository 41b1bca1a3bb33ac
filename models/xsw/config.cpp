/*
 * Parses the configuration text into a device count and its link entries with two splits: blanks
 * separate the words, slashes the parts of an entry. Any mismatch gives nullopt, never a partial
 * result.
 */
#include "models/xsw/config.h"

#include <cctype>

namespace xsw {

namespace {

std::vector<std::string_view> split(std::string_view s, bool (*sep)(char))
{
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && sep(s[i]))
            ++i;
        const size_t b = i;
        while (i < s.size() && !sep(s[i]))
            ++i;
        // Trailing separators leave i equal to b, and no empty part is added.
        if (i > b)
            parts.push_back(s.substr(b, i - b));
    }
    return parts;
}

bool is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool is_slash(char c)
{
    return c == '/';
}

}  // namespace

std::optional<Config> parse_config(std::string_view text)
{
    const std::vector<std::string_view> words = split(text, is_blank);
    if (words.size() < 2 || words[0] != "xsw_init")
        return std::nullopt;
    Config c;
    // Compared as text, so "01" is refused.
    if (words[1] == "1")
        c.devices = 1;
    else if (words[1] == "2")
        c.devices = 2;
    else if (words[1] == "4")
        c.devices = 4;
    else
        return std::nullopt;
    // Two devices need 2 + 4 = 6 words. The adaptors index the links by this count.
    if (words.size() != static_cast<size_t>(2 + 2 * c.devices))
        return std::nullopt;
    for (size_t k = 2; k < words.size(); ++k) {
        const std::vector<std::string_view> parts = split(words[k], is_slash);
        if (parts.size() != 3)
            return std::nullopt;
        Link_entry e;
        e.chip = parts[0];
        // Any kind other than "s" makes a master link.
        e.slave = parts[1] == "s";
        // A master link drives the switch's own buses beside the chip; it
        // has no peer.
        e.peer = e.slave ? std::string(parts[2]) : std::string("BAD");
        c.links.push_back(std::move(e));
    }
    return c;
}

}  // namespace xsw
