#pragma once

#include "SolveJob/CFDJobReadWrite.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/JobEnvironment.h"
#include "Support/ModelUnderTest.h"

#include <functional>

namespace Support {

/// Keeps the texts of a job, and counts the outer iterations that it reports.
class JobObserver final : public Tools::ToolProgressBase {
public:
    bool isCancelled() const override { return cancelWhen && cancelWhen(); }
    bool hadFatalError() const override { return !errors.empty(); }
    void setModelChanged() override {}
    void closeProgress() override {}
    void reset() override {}

    std::string texts; ///< a line each
    std::string errors;
    int iterations = 0; ///< those that a continued solve replays among them
    std::function<bool()> cancelWhen;

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override
    {
        using namespace Tools::Progress;
        for (const ProgressInfo& record : records) {
            if (isUserText(record.kind()))
                texts += getProgressText(*record.getProgress()) + '\n';
            if (const auto* error = record.as<Error>())
                errors += error->getData() + '\n';
            if (const auto* step = record.as<ProgressStep>(); step && step->hasAdditionalData())
                ++iterations;
        }
    }
};

/// A model file in a folder of its own, loaded, for solve jobs in this process. One lives at a time. Link SolveJob.
class SolvedModel : public ModelUnderTest {
public:
    explicit SolvedModel(std::string_view xml)
    {
        writeFile(job.modelPath(), xml);
        job.loadModel();
    }

    /// Runs one task with a fresh observer, which keeps its `cancelWhen`.
    bool run(CFDSolveJob::SolveTask task = CFDSolveJob::SolveTask::Solve)
    {
        observer.texts = observer.errors = {};
        observer.iterations = 0;
        settings.solveTask = task;
        return CFDSolveJob::CFDTask(job, settings, &observer).run();
    }

    const TempDir dir;
    const CFDSolveJob::CFDJob2InitializeGuard environment;
    CFDSolveJob::CFDJobReadWrite job{dir / "model.xml"};
    CFDSolveJob::CFDJobSettings settings;
    JobObserver observer;

private:
    EntityModel::Entity& modelRoot() const override { return *job.modelRoot(); }
};

} // namespace Support
