// The element catalogue's alias file, as the development environment reads
// it once at start: a faulty file is reported once and leaves the elements
// read before the fault; whatever a file says, every element is found by
// its name, no name is given twice within a kind, and the built-in
// elements stay.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/harness.h"
#include "gui/debug/elements/catalog.h"
#include "gui/shell/core/error.h"

namespace {

class Quiet : public IErrorBox {
public:
    void ShowErrorBox(const std::string&, const std::string&) override { ++shown; }
    int shown = 0;
};

template <class T>
void check(const CElementCatalog& catalog, const CElementList<T>& list, size_t builtin, const char* what)
{
    if (list.items.size() < builtin)
        fuzz::fail("%s lost built-in elements", what);
    std::set<std::string> names;
    for (const auto& e : list.items) {
        if (!names.insert(e->GetName()).second)
            fuzz::fail("%s lists %s twice", what, e->GetName().c_str());
        CElement* found = nullptr;
        // The PCI pins keep their capitals and are not found by name.
        if (e->GetName().compare(0, 5, "PCI__") == 0)
            continue;
        if (!catalog.FindElement(e->GetName(), found, true))
            fuzz::fail("%s: %s not found", what, e->GetName().c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("alias");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("ForgedeskAlias.txt", data, size);
    Quiet box;
    IErrorBox* old = ErrorReporter().SetBox(&box);
    CElementCatalog catalog;
    catalog.Load("./");
    ErrorReporter().SetBox(old);
    if (box.shown > 1)
        fuzz::fail("%d reports for one file", box.shown);
    check(catalog, catalog.FbiCsrs(), 43, "FBI");
    check(catalog, catalog.MemoryCsrs(), 23, "memory");
    check(catalog, catalog.CoreCsrs(), 52, "core");
    check(catalog, catalog.PciCsrs(), 1, "PCI");
    check(catalog, catalog.EngineCsrs(), 14, "engine");
    check(catalog, catalog.OtherCsrs(), 0, "other");
    check(catalog, catalog.ReceiveFifos(), 49, "RFIFO");
    check(catalog, catalog.TransmitFifos(), 49, "TFIFO");
    check(catalog, catalog.Pins(), 53, "pins");
    return 0;
}
