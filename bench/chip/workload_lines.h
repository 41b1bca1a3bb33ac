// The console lines that set up the chip benches' workload: the chip with
// its memories, the image loaded, and all four contexts of every
// microengine started (each stage's abort flag set so that the pipelines
// start clean).
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> WorkloadLines(const std::string& image)
{
    std::vector<std::string> lines = {"chip", "mem_init sram 4k", "mem_init sdram 1M", "init",
                                      "load_uof_file " + image};
    for (int f = 0; f < 6; ++f) {
        const std::string p = "dep/s f" + std::to_string(f) + ".";
        lines.push_back(p + "art.enable = 1");
        for (int s = 0; s < 4; ++s)
            lines.push_back(p + "ctl.p" + std::to_string(s) + "_abort = 1");
        for (int c = 1; c < 4; ++c)
            lines.push_back(p + "ctl.thread_trigger_mask_" + std::to_string(c) + " = 1");
    }
    return lines;
}
