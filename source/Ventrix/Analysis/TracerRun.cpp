#include "Ventrix/Analysis/TracerRun.h"

#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Store/ProjectStore.h"

namespace Ventrix {

namespace {

std::string progressFileOf(const ModelContext& project)
{
    return project.GetStore().getFileName("aaprogress");
}

} // namespace

void TracerRun::startProgressFile(const ModelContext& project)
{
    FileSystem::Kvofstream file(progressFileOf(project));
    ProjectFileHeader{"AdditionalAnalysisProgress", 1}.write(file);
}

bool TracerRun::isCancelled(ModelContext& project)
{
    return project.CheckForCancel() && !project.settings().runAdditionalAnalysisOnCancel;
}

TracerRun::TracerRun(SolutionMatrix& matrix, Tools::ToolProgress* progress, const IterationLimits& limits, Title title,
                     int solveCount)
    : tracer(matrix, limits), project_(matrix.GetProject()), progress_(progress), iterationLimit_(limits.maxIterations),
      name_(title.name), file_(FileSystem::Kvofstream(progressFileOf(project_), std::ios::app))
{
    const int steps = solveCount * iterationLimit_;
    if (progress_) {
        progress_->message(std::string(title.message));
        progress_->setSectionSteps(steps);
    }
    file_ << "BeginAnalysis: " << title.name << ' ' << steps << '\n' << title.message << std::endl;
}

TracerRun::~TracerRun()
{
    file_ << "EndAnalysis:" << std::endl;
}

void TracerRun::reportStep(int step)
{
    if (progress_)
        progress_->reportScaledProgressStep(step);
    file_ << "  " << step << std::endl;
}

bool TracerRun::solveNext(bool reversed, const std::function<void()>& addSources)
{
    tracer.restart(reversed);
    bool converged = false;
    for (int iteration = 1; iteration <= iterationLimit_ && !converged; ++iteration) {
        tracer.assemble(addSources);
        converged = tracer.solve();
        reportStep(solvesDone_ * iterationLimit_ + iteration);
        if (isCancelled(project_))
            return false;
    }
    // A marker that used up its iterations still gives its shares, but they are those of a field that has not
    // settled: the run says so, once for all the solves of the analysis, where saying nothing would present them as
    // sound.
    if (!converged && !std::exchange(hasWarned_, true))
        project_.reportWarning("The analysis " + name_ + " has not converged.");
    reportStep(++solvesDone_ * iterationLimit_);
    return true;
}

} // namespace Ventrix
