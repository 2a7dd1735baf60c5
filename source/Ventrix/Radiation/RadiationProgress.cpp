#include "Ventrix/Radiation/RadiationProgress.h"

#include "Foundation/Progress/ToolProgress.h"

namespace Ventrix {

void RadiationProgress::message(const std::string& text) const
{
    if (receiver_)
        receiver_->message(text);
}

void RadiationProgress::start(const std::string& text, int stepCount) const
{
    if (!receiver_)
        return;
    receiver_->message(text);
    receiver_->enableTimeEstimates();
    receiver_->setSectionSteps(stepCount);
    step(0);
}

void RadiationProgress::step(int number) const
{
    if (receiver_)
        receiver_->reportScaledProgressStep(number);
}

bool RadiationProgress::isCancelled()
{
    constexpr std::chrono::milliseconds interval(200);
    if (cancelled_ || !checkForCancel_)
        return cancelled_;
    if (const auto now = std::chrono::steady_clock::now(); now >= nextLook_) {
        nextLook_ = now + interval;
        cancelled_ = checkForCancel_();
    }
    return cancelled_;
}

} // namespace Ventrix
