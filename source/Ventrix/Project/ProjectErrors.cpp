// The project's list of errors, its files, and what the runners ask about a finished solve.

#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Text/Strings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/ProjectErrorFile.h"

#include <algorithm>
#include <filesystem>

namespace Ventrix {
namespace {

std::string errorListPath(const ProjectData::ProjectStore& store)
{
    return store.getFileName("projectError");
}

Utilities::DataStreamKind errorListFormat(const ProjectSettings& settings)
{
    return settings.binaryOutput ? Utilities::DataStreamKind::Binary : Utilities::DataStreamKind::Text;
}

/// Every rank finds the faults of the whole model.
void addMissing(std::vector<ProjectError>& errors, std::span<const ProjectError> more)
{
    for (const ProjectError& error : more)
        if (std::ranges::count(errors, error) == 0)
            errors.push_back(error);
}

/// A run that failed says so in its list of errors; one that diverged, only in the "error" file.
std::optional<std::string> runTimeErrorOf(const ProjectData::ProjectStore& store)
{
    if (const auto list = ProjectErrorFile::read(errorListPath(store)))
        for (const ProjectError& error : list->errors)
            if (error.kind == ProjectError::runTimeFailure)
                return error.message;
    const auto text = FileSystem::readWholeFile(store.getErrorFileName());
    return text ? std::optional(std::string(Utilities::trimRight(*text))) : std::nullopt;
}

} // namespace

int Project::GetNumberOfCriticalErrors() const
{
    return static_cast<int>(std::ranges::count(errors_, ProjectError::Severity::Error, &ProjectError::severity));
}

void Project::WriteErrorLog(const std::string& message, int first, int count)
{
    const std::string logPath = store_.getLogFileName();
    runState_.runTimeErrorMessage = message + ". See " + logPath + " for details.";
    if (!IsWritingProcess())
        return;

    FileSystem::Kvofstream log(logPath);
    log << message << ":\n";
    for (int i = std::max(first, 0); i < std::min(first + count, GetNumberOfErrors()); ++i)
        log << errors_[i].message << ' ' << errors_[i].details << '\n';
    FileSystem::Kvofstream(store_.getErrorFileName()) << runState_.runTimeErrorMessage << '\n';
}

void Project::WriteProjectErrors() const
{
    ProjectErrorFile{errorListFormat(settings_), errors_}.write(errorListPath(store_));
}

void Project::ReadProjectErrors()
{
    errors_ = ProjectErrorFile::read(errorListPath(store_)).value_or(ProjectErrorFile()).errors;
}

void Project::MergeDistributedProjectErrors(int domainCount) const
{
    std::optional<ProjectErrorFile> merged;
    for (int rank = 0; rank < domainCount; ++rank) {
        const auto part = ProjectErrorFile::read(errorListPath(store_.domainStore(rank)));
        if (part && merged)
            addMissing(merged->errors, part->errors);
        else if (part)
            merged = part;
    }
    merged.value_or(ProjectErrorFile{errorListFormat(settings_)}).write(errorListPath(store_));
}

void Project::MergeDistributedLogs(int domainCount) const
{
    FileSystem::Kvofstream log(store_.getLogFileName(), std::ios::app);
    for (int rank = 0; rank < domainCount; ++rank)
        if (const auto text = FileSystem::readWholeFile(store_.domainStore(rank).getLogFileName()))
            log << "Log From Partition : " << rank << '\n' << *text << '\n';
}

bool Project::HasRunTimeError(const ProjectStore& store)
{
    return runTimeErrorOf(store).has_value();
}

std::string Project::GetRunTimeErrorMessage(const ProjectStore& store)
{
    return runTimeErrorOf(store).value_or("");
}

bool Project::HasLeftStaleErrorFields(const ProjectStore& store, const std::string& path)
{
    const auto list = ProjectErrorFile::read(errorListPath(store));
    return list && std::ranges::any_of(list->errors, [&](const ProjectError& error) {
               std::error_code failed;
               return error.kind == ProjectError::runTimeFailure && !error.details.empty() &&
                      (error.details == path || std::filesystem::equivalent(error.details, path, failed));
           });
}

bool Project::HasCompleteCore(int step) const
{
    return std::ranges::all_of(std::array{store_.getProjectFileName(), store_.getVariablesFileName(),
                                          store_.getGridFileName(), store_.getRegionsFileName(),
                                          store_.getAttributesFileName(), store_.getBoundariesFileName(),
                                          store_.getFieldsFileName(step)},
                               FileSystem::File::exists);
}

} // namespace Ventrix
