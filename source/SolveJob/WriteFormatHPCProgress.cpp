#include "SolveJob/WriteFormatHPCProgress.h"

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "SolveJob/LogRecorder.h"

#include <QProcess>

#include <algorithm>
#include <utility>

namespace CFDSolveJob {

using namespace Tools::Progress;

void WriteFormatHPCProgress::startDetached(const Command& command)
{
    QStringList words;
    for (const std::string& word : command)
        words << QString::fromStdString(word);
    const QString program = words.takeFirst();
    QProcess::startDetached(program, words);
}

void WriteFormatHPCProgress::write(std::span<const ProgressInfo> records)
{
    // Of the steps in a batch only the last is worth a command.
    const ProgressStep* pending = nullptr;
    const auto applyPending = [&] {
        if (const ProgressStep* step = std::exchange(pending, nullptr))
            setStep(step->getData(), *step);
    };

    for (const ProgressInfo& record : records) {
        if (!record.getText().empty())
            continue;
        if (const auto* error = record.as<Error>()) {
            postMessage("Error: " + error->getData());
        } else if (const auto* message = record.as<Message>()) {
            postMessage(message->getData());
        } else if (const auto* total = record.as<TotalProgressSteps>()) {
            pending = nullptr;
            solverSteps_ = total->getData();
            followsIterations_ = false;
            reportPercentage();
        } else if (const auto* added = record.as<AddToTotalProgressSteps>()) {
            solverSteps_ = added->getData();
            totalSteps_ += added->getData();
            reportPercentage();
        } else if (const auto* step = record.as<ProgressStep>()) {
            pending = step;
        } else if (const auto* increment = record.as<IncrementProgressSteps>()) {
            applyPending();
            setStep(currentStep_ + increment->getData(), *increment);
        } else if (record.as<Finished>()) {
            currentStep_ = totalSteps_;
            reportPercentage();
        } else if (const auto* custom = record.as<Custom>()) {
            handleSection(custom->getData());
        }
    }
    applyPending();
}

void WriteFormatHPCProgress::handleSection(std::string_view text)
{
    using Section = CFDProgress::ProgressLogSection;
    if (text.starts_with(Section::startMarker) && text.size() > Section::startMarker.size())
        sections_.emplace_back(text.substr(Section::startMarker.size()));
    else if (text.starts_with(Section::endMarker) && !sections_.empty() &&
             sections_.back() == text.substr(Section::endMarker.size()))
        sections_.pop_back();
}

// An iteration of the flow solution counts by its share of the total that the solver announced, in place of a
// calculator that would judge the progress from the residuals: the solver numbers its steps against that total
// itself, so the share is how far the solve has come. Once the flow solution reports on that scale, the steps of
// other records of the solve do not move the figure back and forth.
void WriteFormatHPCProgress::setStep(int step, const ProgressStepData& message)
{
    const auto* iteration = isSolving() ? CFDProgress::AdditionalCFDProgress::of(message) : nullptr;
    if (iteration && iteration->getProgresstype() == CFDProgress::AdditionalCFDProgressType::FlowSolution) {
        followsIterations_ = solverSteps_ > 0;
        if (followsIterations_)
            currentStep_ = static_cast<int>(std::int64_t{step} * totalSteps_ / solverSteps_);
    } else if (!iteration || !followsIterations_) {
        currentStep_ = step;
    }
    reportPercentage();
}

void WriteFormatHPCProgress::reportPercentage()
{
    if (!isSolving() || totalSteps_ <= 0)
        return;
    const int percentage = static_cast<int>(std::int64_t{100} * std::clamp(currentStep_, 0, totalSteps_) / totalSteps_);
    if (percentage <= lastPercentage_)
        return;
    lastPercentage_ = percentage;
    if (type_ == SchedulerType::HpcPack)
        launch_({"Job", "modify", jobId_, "/progress:" + std::to_string(percentage)});
    else if (type_ == SchedulerType::Lsf)
        launch_({"bpost", "-i", "2", "-d", "\"Progress : " + std::to_string(percentage) + '"', jobId_});
}

void WriteFormatHPCProgress::postMessage(const std::string& text) const
{
    if (jobId_.empty())
        return;
    if (type_ == SchedulerType::HpcPack) {
        constexpr int longest = 80;
        const QString whole = QString::fromStdString(text);
        const QString shown = whole.size() > longest ? whole.left(longest - 3) + "..." : whole;
        launch_({"Job", "modify", jobId_, "/progressmsg:" + shown.toStdString()});
    } else if (type_ == SchedulerType::Lsf) {
        launch_({"bpost", "-d", '"' + text + '"', jobId_});
    }
}

} // namespace CFDSolveJob
