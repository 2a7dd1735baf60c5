// An extension library for steered-duct.xml. docs/solver-exchange.md is the guide.

#include <OrvixSDK/Extension.h>

using OrvixSDK::SolverEvent;

/// Doubles the heater's power, reports the outlet temperature, and counts the runs of a solution.
class HeaterDoubler : public OrvixSDK::EventHandler {
public:
    static constexpr auto name = "HeaterDoubler";

    void onEvent(SolverEvent event) override
    {
        if (startsRun(event)) {
            ++runs_;
            value("Heat Source", "Heater", "Heat Multiplier").set(2);
        } else if (event == SolverEvent::Finished && rank() == 0) {
            const float outlet = value("Vent", "Outlet", "Temperature").get();
            message("Run " + std::to_string(runs_) + " leaves the outlet at " + std::to_string(outlet) + " C");
        }
    }

    std::string saveState() override { return std::to_string(runs_); }
    void restoreState(const std::string& state) override { runs_ = std::stoi(state); }

private:
    int runs_ = 0;
};

ORVIXSDK_EXPORT_EVENT_HANDLERS(HeaterDoubler)
