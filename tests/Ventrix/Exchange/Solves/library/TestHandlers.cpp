// Handlers that steer the solves of the tests.

#include "OrvixSDK/Extension.h"

namespace {

using OrvixSDK::SolverEvent;

/// Acts on the last rank alone, at the start of the third iteration.
class OnLastRank : public OrvixSDK::EventHandler {
    void onEvent(SolverEvent event) final
    {
        std::int32_t ranks = 0;
        check(solver(), solver().getNumberOfRanks(ranks));
        if (event == SolverEvent::IterationStart && ++iterations_ == 3 && rank() == ranks - 1)
            act();
    }
    virtual void act() = 0;

    int iterations_ = 0;
};

struct Stopper : OnLastRank {
    static constexpr auto name = "Stopper";
    void act() override { requestStop(); }
};

struct Failer : OnLastRank {
    static constexpr auto name = "Failer";
    void act() override { throw std::runtime_error("The plant has tripped"); }
};

/// Halves the third and the fourth time step, and keeps the times at which the steps end.
struct TimeStepper : OrvixSDK::EventHandler {
    static constexpr auto name = "TimeStepper";

    void onEvent(SolverEvent event) override
    {
        if (event != SolverEvent::TimeStepEnd)
            return;
        const float time = control("Results.Time").get(OrvixSDK::Model::ValueIndex::IterationStart);
        times += std::to_string(static_cast<int>(10 * time)) + ' ';
        control("Transient.Definition.Time Step").set(time >= 2 && time < 3 ? 0.5f : 1);
    }
    std::string saveState() override { return times; }

    std::string times; ///< in tenths of a second
};

/// Shares a text and a sum at the start, from the last rank, and keeps what the first rank received.
struct Sharer : OrvixSDK::EventHandler {
    static constexpr auto name = "Sharer";

    void onEvent(SolverEvent event) override
    {
        if (event != SolverEvent::Initialize)
            return;
        std::int32_t ranks = 0;
        check(solver(), solver().getNumberOfRanks(ranks));
        const bool isRoot = rank() == ranks - 1;
        // The root's texts are the shorter ones, so the others must be cut to them.
        std::string empty = isRoot ? "" : "left over", text = isRoot ? "ab" : "longer than the root's";
        for (std::string* shared : {&empty, &text}) {
            OrvixSDK::Tools::StringRef into(*shared);
            check(solver(), solver().broadcast(ranks - 1, into));
        }
        double sum = rank() + 1;
        check(solver(), solver().allReduceSum(sum));
        received =
            "'" + empty + "' '" + text + "' " + std::to_string(static_cast<int>(sum)) + " of " + std::to_string(ranks);
    }
    std::string saveState() override { return received; }

    std::string received;
};

/// Keeps the iterations at whose end it was told that the next is none, and the last that it saw end.
struct LastIterationWatcher : OrvixSDK::EventHandler {
    static constexpr auto name = "LastIterationWatcher";

    void onEvent(SolverEvent event) override
    {
        if (event != SolverEvent::IterationEnd)
            return;
        last = static_cast<int>(control("Results.Iteration").get(OrvixSDK::Model::ValueIndex::IterationStart));
        if (control("Results.IsLastIteration").get() != 0)
            told += std::to_string(last) + ' ';
    }
    std::string saveState() override { return told + "of " + std::to_string(last); }

    std::string told;
    int last = 0;
};

} // namespace

ORVIXSDK_EXPORT_EVENT_HANDLERS(Stopper, Failer, TimeStepper, Sharer, LastIterationWatcher)
