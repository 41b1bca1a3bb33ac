// The settings file as the board records read their templates and address
// lists from it: the input is the file. Every template of every kind is
// loaded into a record and every stored address list into a source; a
// value that does not decode is refused (the loading stops with its
// message) and the records' fields stay what the value types allow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "gui/board/config_info.h"
#include "gui/board/mac/mac_addr.h"
#include "gui/board/xsw_config.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("board_settings");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("settings.ini", data, size);
    CSettingsStore store("settings.ini");
    store.Load();
    AttachBoardSettings(&store);

    std::vector<std::string> names;
    if (GetTemplateNames("QZBI Configuration", names))
        for (const auto& n : names)
            CQzbiConfigInfo().LoadTemplate(n);
    if (GetTemplateNames("PCI Configuration", names))
        for (const auto& n : names) {
            CPciConfigInfo p;
            p.LoadTemplate(n);
            p.GetConfigSpaceLines("c");
        }
    if (GetTemplateNames("Sdram Configuration", names))
        for (const auto& n : names)
            CSdramConfigInfo().LoadTemplate(n);
    if (GetTemplateNames("SlowPort Configuration", names))
        for (const auto& n : names)
            CSramConfigInfo().LoadSlowPortTemplate(n);
    if (GetTemplateNames("Boot ROM Configuration", names))
        for (const auto& n : names)
            CSramConfigInfo().LoadBootRomTemplate(n);

    for (bool is_source : {true, false}) {
        CMacAddrSource s(is_source);
        s.LoadList();
        CRegKey key;
        if (key.Open(is_source ? "MAC Address List\\Source MAC Addresses"
                               : "MAC Address List\\Dest MAC Addresses") &&
            static_cast<int>(s.list.size()) != key.CountBinaryValues())
            fuzz::fail("a list of %zu entries from %d stored addresses", s.list.size(),
                       key.CountBinaryValues());
        s.mode = CMacAddrSource::kList;
        CMacAddr next;
        for (int i = 0; i < 3; ++i)
            s.GetNext(next);
    }

    CXswQzBusConfig x;
    x.LoadTemplateList();
    x.SelectTemplate("");

    AttachBoardSettings(nullptr);
    return 0;
}
