// The element model around a built project: the catalogue the debug
// manager would own, and the build's images as the engines' debug
// information.
#pragma once

#include "gui/debug/elements/catalog.h"
#include "gui/debug/elements/element_services.h"
#include "gui/shell/core/strings.h"

#include "../gui_session/session_fixture.h"

class ElementFixture : public SessionFixture {
protected:
    CElementCatalog catalog;

    void SetUp() override
    {
        SessionFixture::SetUp();
        catalog.Load(dir);
        ElementServices().catalog = &catalog;
        ElementServices().engine_debug_data = [this](const CChip& chip, int engine,
                                                     CMicrostoreDebugData*& data) {
            return build->GetEngineImageData(chip, engine, data);
        };
    }

    void TearDown() override
    {
        ElementServices().catalog = nullptr;
        ElementServices().engine_debug_data = nullptr;
        ElementServices().project = nullptr;
        ElementServices().debugger = nullptr;
        ElementServices().announce_breakpoints = true;
        SessionFixture::TearDown();
    }
};
