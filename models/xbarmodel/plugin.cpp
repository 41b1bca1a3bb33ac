// The bus-switch plug-in: the simulator loads it as a foreign model. The
// host hands it the configuration text, registers its hooks, and from then
// on the devices run once per fbus cycle: clocked and evaluated before the
// chips' time slot, fed with the chips' pins after it.
#include <memory>
#include <string>
#include <vector>

#include "kernel/dira/dira.h"
#include "models/xbarmodel/links.h"
#include "models/xsw/adaptors.h"
#include "models/xsw/config.h"
#include "models/xsw/device.h"

namespace {

// One simulated system per process.
struct Model {
    std::string config = xsw::default_config;
    bool initialised = false;
    std::unique_ptr<xsw::System> system;
    std::vector<xbarmodel::Chip_link> links;
    std::vector<xsw::Link_io> io;
};

Model& model()
{
    static Model m;
    return m;
}

void print_cycle_prefix()
{
    DIRA_printf("fbus:%d> ", static_cast<int>(DIRA_clock_cycle(DIRA_CLK_FBUS)));
}

void device_message(const char* text, bool cycle_prefix)
{
    if (cycle_prefix)
        print_cycle_prefix();
    DIRA_printf("%s", text);
}

const char* const xsw_buses[] = {"txsel", "fps", "fdat", "eop", "sop", "txasis", "rdybus", "rdyctl", "fbe_l"};
const int xsw_bus_widths[] = {4, 3, 32, 1, 1, 1, 8, 8, 4};

int initialize()
{
    Model& m = model();
    // The links' bus clients exist for the rest of the process and the
    // simulator refuses to add them twice, so a model that stands keeps
    // standing: a new configuration needs a new simulator process.
    if (m.initialised) {
        print_cycle_prefix();
        DIRA_printf("The XSW model is already initialised; its configuration cannot change "
                    "in this simulator\n");
        return 0;
    }
    const std::optional<xsw::Config> cfg = xsw::parse_config(m.config);
    if (!cfg) {
        print_cycle_prefix();
        DIRA_printf("Invalid XSW configuration string \"%s\"\n", m.config.c_str());
        DIRA_stop_execution();
        return 0;
    }
    xsw::set_message_sink(device_message);
    DIRA_printf("Configuring for %d XSW%s\n", cfg->devices, cfg->devices == 1 ? "" : "s");
    bool ok = true;
    std::vector<bool> slave;
    for (const xsw::Link_entry& e : cfg->links) {
        m.links.emplace_back(e);
        slave.push_back(e.slave);
        xsw::Link_io io;
        io.slave = e.slave;
        m.io.push_back(io);
    }
    for (const xsw::Link_entry& e : cfg->links) {
        if (e.slave)
            continue;
        for (int b = 0; b < 9; ++b) {
            const std::string name = e.chip + ".xsw." + xsw_buses[b];
            if (DIRA_add_bus(name.c_str(), DIRA_CLK_FBUS, xsw_bus_widths[b]) != 1) {
                print_cycle_prefix();
                DIRA_printf("ERROR: Could not create bus %s\n", name.c_str());
                ok = false;
            }
        }
    }
    m.system = std::make_unique<xsw::System>(cfg->devices, slave);
    m.initialised = true;
    for (xbarmodel::Chip_link& l : m.links)
        ok = l.bind() && ok;
    return ok ? 1 : 0;
}

int pre_sim()
{
    Model& m = model();
    if (!DIRA_start_of_cycle(DIRA_CLK_FBUS) || !m.system)
        return 1;
    m.system->step();
    xsw::drive_adaptor(*m.system, m.io);
    const bool enabled = m.system->device(0).csr.enable();
    bool ok = true;
    for (size_t k = 0; k < m.links.size(); ++k)
        ok = m.links[k].write(m.io[k], enabled) && ok;
    return ok ? 1 : 0;
}

int post_sim()
{
    Model& m = model();
    if (!DIRA_start_of_cycle(DIRA_CLK_FBUS) || !m.system)
        return 1;
    bool ok = true;
    for (size_t k = 0; k < m.links.size(); ++k)
        ok = m.links[k].sample(m.io[k]) && ok;
    xsw::sample_adaptor(*m.system, m.io);
    return ok ? 1 : 0;
}

int exit_hook()
{
    DIRA_output_to_console("foreign_model_exit called\n");
    return 1;
}

}  // namespace

extern "C" {

// Takes the text the next initialisation parses; the last one given wins.
// The length of the text plus one, or 0 for no text.
__attribute__((visibility("default"))) int32_t ConfigureXbarmodel(const char* text)
{
    if (!text)
        return 0;
    model().config = text;
    return static_cast<int32_t>(model().config.size() + 1);
}

// The initialise, pre-sim, post-sim and exit hooks. The model has no reset
// of its own, so the caller's reset location is not among them.
__attribute__((visibility("default"))) void GetForeignModelFunctions(DIRA_FOREIGN_MODEL_FN* init,
                                                                     DIRA_FOREIGN_MODEL_FN* pre,
                                                                     DIRA_FOREIGN_MODEL_FN* post,
                                                                     DIRA_FOREIGN_MODEL_FN* exit)
{
    if (init)
        *init = initialize;
    if (pre)
        *pre = pre_sim;
    if (post)
        *post = post_sim;
    if (exit)
        *exit = exit_hook;
}

}  // extern "C"
