#include "NestrelLib/Modes/Nestrel.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/JobSettingsLog.h"

namespace NestrelNS {

using CFDSolveJob::CFDJobReadWrite;

namespace {

/// A model that was read is saved here, once its task has run, and a save that fails is the run's failure, in place
/// of a save left to the destructor of the read, whose failure would be swallowed: the run would end well with its
/// results in no file.
void save(CFDJobReadWrite& job)
{
    try {
        job.saveModel();
    } catch (const std::exception&) {
        // With the reason of memory that ran out too.
        throw std::runtime_error("Failed to save Model : " + Failure::of(std::current_exception()).message);
    }
}

} // namespace

Nestrel::Nestrel(std::unique_ptr<NestrelModel> model) : NestrelAbstract(model->toolProgress()), model_(std::move(model))
{
}

void Nestrel::logJobSettings() const
{
    sendMessage("Job Settings");
    CFDSolveJob::logJobSettings(toolProgress(), model_->jobSettings(), model_->modelPath(), {},
                                model_->outputArchive());
}

// The steps run in turn within this call, in place of each putting the next on the thread's event loop: none waits
// on an event of that loop, so each failure is told as it happens, the first one stays the run's code, and the
// results are packed after a failed read or solve as after a good one.
ExitCode Nestrel::process() noexcept
{
    const bool prepared = attempt([&] {
        if (!model_->prepare())
            throw NestrelErrorException(ExitCode::ModelNotPrepared, "Failed to prepare Model");
    });
    if (prepared) {
        attempt([&] { solve(); });
        if (!modelFolderGone_)
            attempt([&] { model_->packResults(); });
        attempt([&] { model_->finish(); });
    }
    return firstFailure_.value_or(ExitCode::Success);
}

bool Nestrel::attempt(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (...) {
        const Failure failure = Failure::of(std::current_exception());
        if (!failure.message.empty())
            sendError(failure.message);
        firstFailure_ = firstFailure_.value_or(failure.code);
        return false;
    }
}

void Nestrel::solve()
{
    const std::unique_ptr<CFDJobReadWrite> job = model_->load();
    if (!job)
        throw NestrelErrorException(ExitCode::ModelNotRead);
    std::exception_ptr taskFailure;
    try {
        runCFDTask(*job);
    } catch (...) {
        taskFailure = std::current_exception();
    }
    // A folder that went explains why the task failed, and nothing may be saved at its path.
    model_->requireFolder();
    if (taskFailure) {
        attempt([&] { std::rethrow_exception(taskFailure); });
        // An archive's working folder that was deleted took the model's version with it, and left nothing to pack: the
        // archive stays as it was sent.
        modelFolderGone_ = !FileSystem::Directory::exists(FileSystem::Path::stripLastToken(job->modelPath()));
        if (modelFolderGone_)
            return;
    }
    // After a failure the model holds its errors and the log.
    if (const std::string change = model_->modelFileChange(); !change.empty())
        keepEditedModel(*job, change);
    save(*job);
    // The model holds the results now, or its archive says that they wait to be packed: the record of the store that
    // told a later run that the solver had ended there has done its work.
    FileSystem::SavedTogether::forget(job->projectStore().getLastSaveFileName());
}

/// Another program, an editor that did not heed the lock, wrote the model during the run: that stays, and the run's
/// model goes beside it.
void Nestrel::keepEditedModel(CFDJobReadWrite& job, const std::string& change) const
{
    const std::string text = "The model file " + job.modelPath() + " was " + change +
                             " by another program during the run, and is left as it is: this run did not save into it";
    const std::string store = job.projectStore().getStoreDirectoryName();
    const std::string beside = model_->besideModelFile();
    try {
        job.saveModelFileAs(beside);
    } catch (const std::exception& error) {
        throw NestrelErrorException(ExitCode::Exception, text + ", and saving its model beside it as " + beside +
                                                             " failed: " + error.what() + ". Its solver data are in " +
                                                             store + '.');
    }
    throw NestrelErrorException(ExitCode::Exception, text + ". Its model with its results is saved beside it, in " +
                                                         beside + ", and its solver data are in " + store + '.');
}

void Nestrel::runCFDTask(CFDJobReadWrite& job)
{
    const CFDSolveJob::CFDJobSettings& settings = model_->jobSettings();
    if (!HPCServices::isSupportedSolutionType(model_->applicationType(), settings.solutionType))
        throw std::runtime_error("Unsupported Solution Type and application combination");

    CFDSolveJob::CFDTask task(job, settings, toolProgress());
    task.setBeforeEarlierResultsGo([&] { model_->saveBeforeEarlierResultsGo(job); });
    task.setOnceSolved([&] { model_->keepSolveForNextRun(); });
    if (task.run()) {
        const CFDGenerator::ModelStatus status = task.modelStatus();
        unsettled_ = status.hasResults && !status.converged && !status.diverged;
        return;
    }
    const bool onlyCancelled = isCancelled() && !toolProgress()->hadFatalError();
    if (!onlyCancelled)
        throw NestrelErrorException(ExitCode::TaskFailed);
}

} // namespace NestrelNS
