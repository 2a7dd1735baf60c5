#pragma once

#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/FileSnapshot.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "HPCServices/ModelFileLock.h"
#include "NestrelLib/CommandLine/NestrelSettings.h"
#include "NestrelLib/Models/WorkingFolder.h"
#include "SolveJob/CFDJobReadWrite.h"

#include <functional>

namespace NestrelNS {

/// The model of a run: where its files are, and what is done with them before and after the solve. The driver calls
/// `prepare`, `load`, `packResults` and `finish`, once each and in that order. The file that the run was given is
/// locked from its preparation for as long as this object lives, so that neither another run nor Rovarozez saves over
/// it.
class NestrelModel : public CFDSolveJob::ProgressBaseObject {
public:
    explicit NestrelModel(Tools::ToolProgress* progress) : progress_(progress) {}

    /// Takes what it needs of the command line.
    virtual void applySettings(const NestrelSettings& settings);

    /// Makes the model file ready to be read. False after one error that says why not.
    bool prepare();
    /// Null after an error that says why the model cannot be read.
    std::unique_ptr<CFDSolveJob::CFDJobReadWrite> load();
    /// Packs the working folder into an archive and removes it, if the run is to. A cancel does not stop it. Throws
    /// `NestrelErrorException`; an earlier archive is then as it was, unless only the removal failed.
    void packResults();
    /// Once the solver has ended well: the working folder of an archive now holds results that a later run of the
    /// same archive goes on from and packs, rather than solve it again, also when this run is killed before it packs.
    void keepSolveForNextRun() const;
    virtual void finish() {}
    /// Run once the run holds its model and its working folder, and before anything beside the model changes: until
    /// then, what lies beside the model may be another run's.
    void setOnceHeld(std::function<void()> step) { onceHeld_ = std::move(step); }
    /// Run when the run is refused because another program holds its model or its working folder.
    void setOnHeldByAnother(std::function<void()> step) { onHeldByAnother_ = std::move(step); }

    /// Empty while the folder of the model is where it was when the run took the model; otherwise what became of it.
    std::string folderChange() const;
    /// Throws NestrelErrorException when the folder was moved or deleted, after giving back the locks there.
    void requireFolder() const;

    /// Empty unless the model file that the run saves into was changed, replaced or removed since it was read: then what
    /// became of it, for a message ("was changed").
    std::string modelFileChange() const;
    /// Saves the model, which no longer holds the results of the solution that is about to be overwritten, into the
    /// file that the run was given, unless another program has written that since the run read it.
    void saveBeforeEarlierResultsGo(CFDSolveJob::CFDJobReadWrite& job);
    /// A name beside the model file at which no file is, for the results of a run that may not save into it.
    std::string besideModelFile() const;

    /// The file that the run was given, as an absolute path.
    const std::string& modelPath() const { return inputFile_; }
    /// Empty when the results go back where they came from.
    const std::string& outputArchive() const { return outputArchive_; }
    const CFDSolveJob::CFDJobSettings& jobSettings() const { return jobSettings_; }
    EntityModel::ProjectFlags applicationType() const { return applicationType_; }
    Tools::ToolProgress* toolProgress() const override { return progress_; }

protected:
    /// With the working folder known. Throws the text of the error.
    virtual void prepareModelFile() = 0;
    virtual bool read(CFDSolveJob::CFDJobReadWrite& job);
    virtual bool zipsByDefault() const = 0;
    /// Whether the run saves its results into the file that it was given.
    virtual bool writesModelFile() const = 0;
    /// What the run leaves in its working folder.
    virtual FolderContent ownFolderContent() const = 0;
    /// Whether an archive that is in the place of the one that the run packs, without having been asked for, holds the
    /// results of an earlier run of this model, which this run's may replace. Here: one that holds no model version.
    virtual bool holdsEarlierResults(const std::string& archive) const;

    bool packsResults() const;
    /// Takes the model, and the working folder that it shares with every model of its name in its folder, then clears
    /// away what killed runs of it left. Throws when another program holds either, after a wait if that one may yet
    /// let go of it, and when the run could not write what it must.
    void lockModelFile();

    /// False after an error.
    bool readModelFile(CFDSolveJob::CFDJobReadWrite& job, const CFDSolveJob::ModelLoadOptions& options) const;
    void applySolutionControlModifications(EntityModel::Entity& solutionControl) const;
    const WorkingFolder& workingFolder() const { return workingFolder_.value(); }

    std::string modelFile_; ///< the one that is read and saved
    std::string modelName_; ///< of an exported version, whose store keeps the name of the model that it came from
    std::string versionLabel_;
    std::string versionFolder_;
    std::optional<FileSystem::FileSnapshot> unpackedArchive_; ///< the archive as the run unpacked it
    CFDSolveJob::CFDJobSettings jobSettings_;
    EntityModel::ProjectFlags applicationType_ = EntityModel::ProjectFlags::Room;

private:
    void refuseReadOnly() const;
    void refuseArchiveOfAnother() const;
    void refuseFolderOfAnother() const;
    void removeLeftovers() const;
    std::string resultArchive() const;
    void pack(const std::string& destination) const;

    Tools::ToolProgress* progress_;
    std::optional<FileSystem::FileSnapshot> readState_; ///< of the model file that the run saves into, when it was read
    std::string inputFile_;
    std::string outputArchive_;
    std::optional<WorkingFolder> workingFolder_;
    std::optional<HPCServices::ModelFileLock> lock_;
    std::optional<HPCServices::ModelFileLock> folderLock_;
    std::optional<FileSystem::FolderGuard> folder_; ///< the model's, from the moment that the run holds the model
    std::function<void()> onceHeld_;
    std::function<void()> onHeldByAnother_;
    ZipOutputMode zipOutputMode_ = ZipOutputMode::Default;
    std::vector<SolutionControlModification> modifications_;
};

} // namespace NestrelNS
