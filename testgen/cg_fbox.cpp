#include "testgen/cg_fbox.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"

Cg_fbox::Cg_fbox(Cg_chip* owner, const char* prefix, int idx, bool amba, int thread_count,
                 int quota, int segment_count)
    : chip(owner),
      name(amba ? sim_format("%s_amba", prefix) : sim_format("%s_%d", prefix, idx)),
      index(idx),
      is_amba(amba),
      threads(thread_count),
      uword_quota(quota),
      segments(segment_count)
{
    const auto& run = cg_run_dists().uword_kinds;
    kind_dist = run ? run->clone() : std::make_unique<Distribution>(25, uword_kind_names.data());
}

void Ctx::add_ctx(int t)
{
    if (t < 0 || t > 3) {
        sim_error("Invalid value specified in Ctx::add_ctx()\n");
        return;
    }
    mask_ |= 1u << t;
}

bool Ctx::ctx_match(int t) const
{
    if (t < 0 || t > 3) {
        sim_error("Unexpected ctx spec in Ctx::ctx_match()\n");
        return false;
    }
    return mask_ & (1u << t);
}

int Ctx::value() const
{
    switch (mask_) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 15: return 5;
    default:
        sim_error("Ctx::value() called inappropriately.\n");
        return 0;
    }
}

const char* Ctx::text() const
{
    static std::string buf;
    if (mask_ == 0)
        return "**INVALID context**";
    buf.clear();
    for (int t = 0; t < 4; ++t)
        if (mask_ & (1u << t))
            buf += sim_format("ctx_%d ", t);
    return buf.c_str();
}

void Cg_fbox::print(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = sim_vformat(format, ap);
    va_end(ap);
    out.write(text);
}

void Cg_fbox::comment(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = sim_vformat(format, ap);
    va_end(ap);
    std::string line = ";" + std::string(static_cast<size_t>(out.indent), '\t') + text;
    if (out.file)
        std::fputs(line.c_str(), out.file);
    else
        std::fputs(line.c_str(), stdout);
}

void Cg_fbox::set_indentation(int delta)
{
    int n = out.indent + delta;
    if (n < 0) {
        sim_error("Negative indentation encountered in Cg_fbox::set_indentation() routine.\n ");
        n = 0;
    }
    out.indent = n > 31 ? 31 : n;
}

uint32_t Cg_fbox::journal_tag(uint32_t value, int thread) const
{
    // The bus-master stream's entries carry 28, the tag of a thread 0 of
    // an engine numbered 7.
    if (is_amba)
        return value - 0x20000000u;
    return (value & 0x07FFFFFFu) | static_cast<uint32_t>(4 * index + thread) << 27;
}

void Cg_fbox::journal_add(int thread, uint32_t value)
{
    if (thread < 0 || thread > 3 || !chip)
        return;
    journal_entries[thread].push_back(journal_tag(value, thread));
    ++chip->journaled_writes;
    if (Cg_memory* sram = chip->memory(Cg_chip::SRAM); sram && chip->journal_next >= 0) {
        const uint32_t a = static_cast<uint32_t>(chip->journal_next);
        uint32_t before = 0;
        sram->read(a, 15, &before);
        journal_words[thread].push_back({a, before});
        sram->write(1, a, static_cast<uint32_t>(chip->journaled_writes), 255);
        ++chip->journal_next;
        if (chip->journal_next > chip->journal_end)
            chip->journal_next = chip->journal_base;
    }
}

void Cg_fbox::journal_remove(int thread)
{
    if (thread < 0 || thread > 3 || journal_entries[thread].empty() || !chip)
        return;
    journal_entries[thread].pop_back();
    // The discarded entry's SRAM word goes with it; the count stays.
    if (!journal_words[thread].empty()) {
        auto [a, before] = journal_words[thread].back();
        journal_words[thread].pop_back();
        if (Cg_memory* sram = chip->memory(Cg_chip::SRAM))
            sram->write(-1, a, before, 255);
    }
    --chip->journal_next;
    if (chip->journal_next < chip->journal_base)
        chip->journal_next = chip->journal_end;
}
