// Every lane of every link busy: full cells back to back, each lane's cells
// for a changing output port and virtual queue, after a CSR write from link
// 0 that enables every device. Computed from the cycle number alone, so that driving
// it allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "models/xsw/adaptors.h"

namespace xsw_test {

class Busy_traffic {
public:
    static constexpr uint32_t cell_words = 19;  // header, route, 16 body bytes, one idle

    // The pins of every link for cycle t (t counts from 0) with n devices.
    static void drive(std::vector<xsw::Link_io>& io, int devices, uint32_t t)
    {
        // The enable (select 3, 0x40) goes to input segment 0 of every
        // device: link 0's lanes b with b mod (4/n) = 0.
        uint32_t lanes = 0;
        for (int b = 0; b < 4; b += 4 / devices)
            lanes |= 0xFFu << (8 * b);
        for (size_t k = 0; k < io.size(); ++k) {
            xsw::Link_io& l = io[k];
            // A slave link's chip asks for 16 words, then pauses before
            // its next request.
            l.slave_ready_control = t % 22 < 16 ? 0 : 1;
            l.ready_control = 15;
            l.poll_ready_bus = 0xFF;  // every chip port ready
            l.ready_bus = 0;
            if (t < 4) {
                l.tx_data = k != 0 ? 0 : t == 1 ? 0x18181818u & lanes : t == 2 ? 0x40404040u & lanes : 0;
                l.tx_start = t == 1;
                l.tx_end = t == 2;
                l.gpio = t == 0 || t == 1;
                continue;
            }
            const uint32_t c = t - 4, n = c / cell_words, w = c % cell_words;
            uint32_t word = 0;
            for (uint32_t b = 0; b < 4; ++b) {
                const uint32_t seed = n * 5 + static_cast<uint32_t>(k) * 3 + b;
                uint32_t byte = 0;
                if (w == 0)
                    byte = 0xC0 | (seed & 15);
                else if (w == 1)
                    byte = (seed & 7) << 5;
                else if (w < cell_words - 1)
                    byte = (seed + w) & 0xFF;
                word |= byte << (8 * b);
            }
            l.tx_data = word;
            l.tx_start = w == 0;
            l.tx_end = w == cell_words - 2;
            // Valid one cycle ahead: idle only in the cycle before a header.
            l.gpio = w != cell_words - 2;
        }
    }
};

}  // namespace xsw_test
