/*
 * Tallies bank changes for one placement as references arrive, then compares them with the most
 * changes that reordering the same references could give.
 */
#include "chip/sdram/eval_mem_entry.h"

#include <algorithm>
#include <functional>

uint32_t Eval_mem_entry::cur_address = 0;
uint32_t Eval_mem_entry::cur_length = 0;
int32_t Eval_mem_entry::max_rating = 0;

void Eval_mem_entry::init(bool two_bits, int position)
{
    *this = Eval_mem_entry{};
    s = position;
    mask = (two_bits ? 3u : 1u) << position;
    upper_mask = ~0u << position;
}

void Eval_mem_entry::record_ref()
{
    const uint32_t a = cur_address;
    const uint32_t end = a + cur_length;
    // At position 3, a reference from 6 to 9 differs in bit 3, so it counts as an intra crossing
    // and no bank is credited.
    if (((end ^ a) & upper_mask) == 0) {
        const int32_t bank = static_cast<int32_t>((a & mask) >> s);
        if (bank != last_bank)
            ++crossings;
        ++refs_per_bank[bank & 3];
    } else {
        ++intra_crossings;
    }
    // The next reference is compared with the bank where this one ended.
    last_bank = static_cast<int32_t>((end & mask) >> s);
}

void Eval_mem_entry::compute_rating()
{
    const int n = (mask >> s) == 3 ? 4 : 2;
    int32_t c[4] = {0, 0, 0, 0};
    std::copy(refs_per_bank, refs_per_bank + n, c);
    std::sort(c, c + n, std::greater<int32_t>());
    theoretical = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            // Counts 5 and 3 pair off 3 times, adding 6.
            const int32_t m = std::min(c[i], c[j]);
            c[i] -= m;
            c[j] -= m;
            theoretical += 2 * m;
        }
    rating = theoretical + crossings - 2 * intra_crossings;
    if (rating > max_rating)
        max_rating = rating;
}
