#pragma once

#include "SolveJob/CFDJobReadWrite.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/JobEnvironment.h"
#include "Support/JobObserver.h"
#include "Support/ModelUnderTest.h"

namespace Support {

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
