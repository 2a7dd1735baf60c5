#include "Foundation/Progress/Progress.h"

#include <stdexcept>

namespace Tools::Progress {
namespace {

template <class... Messages>
std::unique_ptr<ProgressAbstract> createOneOf(Kind kind)
{
    std::unique_ptr<ProgressAbstract> message;
    ((kind == Messages::kind ? message.reset(new Messages) : void()), ...);
    return message;
}

} // namespace

const AdditionalProgressNone& AdditionalProgressNone::instance()
{
    static const AdditionalProgressNone none;
    return none;
}

std::unique_ptr<AdditionalProgressAbstract> AdditionalProgressNone::clone() const
{
    return std::make_unique<AdditionalProgressNone>();
}

ProgressStepData::ProgressStepData(int step, const AdditionalProgressAbstract* additional)
    : ProgressData(step), additional_(additional ? additional->clone() : nullptr)
{
}

const AdditionalProgressAbstract& ProgressStepData::getAdditionalData() const
{
    if (additional_)
        return *additional_;
    return AdditionalProgressNone::instance();
}

bool ProgressStepData::isEqual(const ProgressAbstract& other) const
{
    return getId() == other.getId() &&
           getAdditionalData().isEqual(static_cast<const ProgressStepData&>(other).getAdditionalData());
}

std::unique_ptr<ProgressAbstract> createProgress(Kind kind)
{
    return createOneOf<Error, Warning, Message, Informational, LogInformational, Debug_L1, Debug_L2, Debug_L3, Debug_L4,
                       Debug_L5, TotalProgressSteps, AddToTotalProgressSteps, ProgressStep, IncrementProgressSteps,
                       Finished, ExitCode, MemoryUsage, DisableTimeEstimates, EnableTimeEstimates, Custom>(kind);
}

std::unique_ptr<ProgressAbstract> createLogProgress(LogLevel level, const std::string& text)
{
    auto message = createProgress(static_cast<Kind>(level));
    if (message)
        setProgressText(*message, text);
    return message;
}

std::unique_ptr<ProgressAbstract> createDebugProgress(DebugLevel level, const std::string& text)
{
    if (level < DebugLevel::L1 || level > DebugLevel::L5)
        return nullptr;
    return createLogProgress(static_cast<LogLevel>(static_cast<int>(LogLevel::Debug_L1) + static_cast<int>(level) - 1),
                             text);
}

const std::string& getProgressText(const ProgressAbstract& message)
{
    if (const auto* withText = dynamic_cast<const ProgressData<std::string>*>(&message))
        return withText->getData();
    throw std::logic_error("Invalid Progress Type");
}

void setProgressText(ProgressAbstract& message, const std::string& text)
{
    if (auto* withText = dynamic_cast<ProgressData<std::string>*>(&message))
        withText->getData() = text;
}

TimePoint currentTime()
{
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

} // namespace Tools::Progress
