// The debug manager's commands of the ZE Rav device simulation: the
// dialogs work on copies the commands make from the live buses, and the
// copies go back only after OK, bus by bus in bus order.
#include "gui/debug/session/debug_mgr.h"

#include "gui/board/devsim/sim_options_rules.h"
#include "gui/board/devsim/status_model.h"
#include "gui/shell/project/project.h"

// The result tells the caller whether the id belongs to this group, not whether anything was done:
// a handler that finds its conditions unmet returns silently and the answer is still true.
bool CDebugMgr::OnDeviceSimCommand(int id)
{
    switch (id) {
    case kCmdDevicesAndPorts: OnDevicesAndPorts(); return true;
    case kCmdPortIO: OnPortIO(); return true;
    case kCmdQzBusSimOptions:
    case kCmdQzBusOptionsButton: OnQzBusSimOptions(); return true;
    case kCmdResetStatistics: OnResetStatistics(); return true;
    default: return false;
    }
}

bool CDebugMgr::OnDeviceSimUpdate(CCmdUI& ui)
{
    switch (ui.id) {
    // Devices and Ports is the one dialog here that a running session disables; Port I/O and the
    // options sheet stay open to the user and are told of the session through their debugging
    // argument.
    case kCmdDevicesAndPorts: ui.Enable(project_ && !debugging_ && run_devices_and_ports); return true;
    case kCmdPortIO: ui.Enable(project_ && run_port_io); return true;
    case kCmdQzBusSimOptions:
    case kCmdQzBusOptionsButton: ui.Enable(project_ && run_qzbus_options); return true;
    // The statistics wait while the simulation runs.
    case kCmdResetStatistics:
        ui.Enable(IsSimulationDebugging() && active_ && !active_->IsRunning());
        return true;
    default: return false;
    }
}

void CDebugMgr::OnDevicesAndPorts()
{
    // Repeats the test of OnDeviceSimUpdate, so a command that arrives while its item is disabled
    // changes nothing.
    if (!project_ || debugging_ || !run_devices_and_ports)
        return;
    CQzBusMgr& mgr = project_->QzBusMgr();
    std::vector<std::unique_ptr<CQzBusConfigInfo>> configs;
    for (auto& bus : mgr.buses) {
        configs.push_back(std::make_unique<CQzBusConfigInfo>());
        configs.back()->InitFromBus(*bus);
    }
    if (!run_devices_and_ports(configs, project_->GetDirectory()))
        return;
    // A copy whose bus pointer is null has nowhere to go back to and is skipped.
    for (const auto& config : configs)
        if (config->bus)
            ApplyDeviceConfig(*config->bus, *config);
}

void CDebugMgr::OnPortIO()
{
    if (!project_ || !run_port_io)
        return;
    std::vector<std::unique_ptr<CQzBusConnections>> sets;
    for (auto& bus : project_->QzBusMgr().buses) {
        sets.push_back(std::make_unique<CQzBusConnections>());
        sets.back()->InitFromBus(*bus);
    }
    if (!run_port_io(sets, project_->DataStreamsMgr(), debugging_))
        return;
    for (const auto& set : sets)
        set->Apply();
}

void CDebugMgr::OnQzBusSimOptions()
{
    if (!project_ || !run_qzbus_options)
        return;
    CQzBusMgr& mgr = project_->QzBusMgr();
    CQzBusSheetOptions copy;
    // Without a status bar to name its rate units, as in a headless run, the sheet starts in
    // kRateMbps.
    InitSheetOptions(mgr, device_status ? device_status->RateUnits() : kRateMbps, copy);
    if (!run_qzbus_options(copy, debugging_))
        return;
    ApplySheetOptions(mgr, copy, device_status);
}

void CDebugMgr::OnResetStatistics()
{
    if (!IsSimulationDebugging() || !active_ || active_->IsRunning())
        return;
    // The engines' histories count their statistics again from now.
    for (CChip* chip : project_->ChipPointers())
        for (int e = 0; e < CChip::kEngines; ++e)
            chip->ThreadHistory().Engine(e).ResetStatistics();
    // The session's statistics and the device simulation's follow the engines'; the bar is
    // refreshed last, so that it reads counts that are already reset.
    GetSimDebugger().ResetStatistics();
    project_->QzBusMgr().ResetStatistics();
    if (device_status)
        device_status->Refresh();
}
