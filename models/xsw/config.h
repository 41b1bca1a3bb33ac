// The plug-in's configuration text: "xsw_init" n entry-0 ... entry-(2n-1),
// n one of 1, 2 or 4, each entry chip/kind/peer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xsw {

struct Link_entry {
    std::string chip;  // prefix of the chip's ZE Rav states
    bool slave = false;
    std::string peer;  // prefix of a slave link's receive-side states; "BAD" for a master link
};

struct Config {
    int devices = 1;
    std::vector<Link_entry> links;  // 2 * devices
};

// The text used until the host configures the plug-in.
inline constexpr const char* default_config = "xsw_init 1 cpu0/m/cpu0 cpu1/m/cpu1";

// The parsed configuration, or nothing when the text is not a valid one:
// another keyword, a device count other than 1, 2 or 4, another number of
// entries than twice the count, or an entry without exactly three
// non-empty '/'-separated parts (runs of '/' count as one separator).
// Texts and entries may be of any length.
std::optional<Config> parse_config(std::string_view text);

}  // namespace xsw
