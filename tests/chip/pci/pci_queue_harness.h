// A PCI unit block evaluated with its queue modules alone (inbound,
// outbound and prefetch data queues, the ARM-side outbound and inbound
// logic), so a test drives their boundary states by hand and checks them
// edge by edge. The frame is the unit's own: clocked passes read entry
// values and write at the end, combinational passes repeat until nothing
// changes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "chip/pci/pci_core.h"
#include "chip/pci/pci_model.h"

namespace chip_test {

class Pci_queue_harness : public testing::Test {
protected:
    // The modules that run; a test drives the outputs of those that don't.
    enum { IBQ = 1, OBQ = 2, PFDQ = 4, AFOQ = 8, AFIQ = 16 };
    explicit Pci_queue_harness(int modules = IBQ | OBQ | PFDQ) : modules_(modules) {}

    void SetUp() override
    {
        static int serial = 0;
        pci_core_register(core_, "qh" + std::to_string(++serial));
        pci_core_reset(core_);
        s()._DISABLE_DISPLAY = 0;  // every message, I included
    }

    Pci_sigs& s() { return cur_->s; }
    Pci_core& core() { return *cur_; }

    void clocked()
    {
        Pci_ctx c{*cur_, cur_->s, cur_->s, in_};
        c.pending = pending_;
        if (modules_ & IBQ)
            pci_ibq_clock(c);
        if (modules_ & OBQ)
            pci_obq_clock(c);
        if (modules_ & PFDQ)
            pci_pfdq_clock(c);
        if (modules_ & AFOQ)
            pci_afoq_clock(c);
        if (modules_ & AFIQ)
            pci_afiq_clock(c);
        c.apply();
        Pci_sigs& S = cur_->s;
        S._last_K__CORE_CLK_H_OUT = S.K__CORE_CLK_H_OUT;
        S._last_C__ICORE_CLK_H_OUT = S.C__ICORE_CLK_H_OUT;
        S._last_B__PCI_CLK_H_OUT = S.B__PCI_CLK_H_OUT;
    }
    // Inputs the test changed settle before the edge sees them.
    void edge(uint32_t& clock, uint32_t level)
    {
        settle();
        clock = level;
        clocked();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 100; ++i) {
            Pci_ctx c{*cur_, cur_->s, cur_->s, in_};
            if (modules_ & IBQ)
                pci_ibq_comb(c);
            if (modules_ & OBQ)
                pci_obq_comb(c);
            if (modules_ & PFDQ)
                pci_pfdq_comb(c);
            if (modules_ & AFOQ)
                pci_afoq_comb(c);
            if (modules_ & AFIQ)
                pci_afiq_comb(c);
            if (!c.changed)
                return;
        }
        ADD_FAILURE() << "queue modules did not settle";
    }
    // Clock edges one at a time, each followed by the settle loop.
    void pci_rise() { edge(s().B__PCI_CLK_H_OUT, 1); }
    void pci_fall() { edge(s().B__PCI_CLK_H_OUT, 0); }
    void core_rise()
    {
        s().C__ICORE_CLK_H_OUT = 0;
        edge(s().K__CORE_CLK_H_OUT, 1);
    }
    void core_fall()
    {
        s().C__ICORE_CLK_H_OUT = 1;
        edge(s().K__CORE_CLK_H_OUT, 0);
    }
    // One full cycle of a clock: rising edge, then falling edge.
    void pci_clock()
    {
        pci_rise();
        pci_fall();
    }
    void core_clock()
    {
        core_rise();
        core_fall();
    }
    // A PCI-side request held for one PCI cycle as the protocol engine
    // holds its registered outputs: from just after a rising edge up to and
    // including the next one.
    void pci_cycle_with(uint32_t& request)
    {
        pci_rise();
        request = 1;
        settle();
        pci_fall();
        pci_rise();
        request = 0;
        settle();
        pci_fall();
    }
    // Both domains for n PCI cycles, two core cycles in each.
    void run(int n)
    {
        for (int i = 0; i < n; ++i) {
            core_clock();
            pci_clock();
            core_clock();
        }
    }
    // Both resets held, then let go, and both domains running.
    void reset()
    {
        s().c__pcore_rst_r_l = 0;
        s().pcore__c__pcore_rst_p_l = 0;
        settle();
        run(3);
        s().c__pcore_rst_r_l = 1;
        s().pcore__c__pcore_rst_p_l = 1;
        run(4);
    }

    // What the unit's messages printed while f ran.
    template <class F>
    std::string printed(F f)
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    int modules_;
    Pci_core core_;
    Pci_core* cur_ = &core_;  // the block the clocks drive
    Pci_inputs in_;
    Pci_write pending_[PCI_MAX_PENDING];
};

inline bool contains(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

}  // namespace chip_test
