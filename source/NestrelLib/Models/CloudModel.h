#pragma once

#include "HPCServices/SolveArchive.h"
#include "NestrelLib/Models/NestrelModel.h"

namespace NestrelNS {

/// A model file, which is solved where it lies, or a solve archive, which is unpacked into the working folder and
/// packed again.
class CloudModel : public NestrelModel {
public:
    using NestrelModel::NestrelModel;

    void applySettings(const NestrelSettings& settings) override;

private:
    void prepareModelFile() override;
    bool zipsByDefault() const override { return isArchive(); }
    FolderContent ownFolderContent() const override { return isArchive() ? FolderContent::ArchiveRun : FolderContent::ModelInPlace; }
    bool writesModelFile() const override { return !isArchive(); }

    bool isArchive() const;
    /// An exported model version, rather than a model file of a program.
    bool isModelVersion() const;
    void findModelVersion();
    void unpack();
    void recordUnpacked() const;
    /// The files in the working folder when it holds the results of an earlier run of this archive, which that run did
    /// not pack into it.
    std::optional<HPCServices::ExportedModelVersionFile> unpackedResults(const HPCServices::ExportedNestrelZipFile& archive) const;
    void readSettingsFile();

    std::string settingsFile_;
    std::string template_;
};

} // namespace NestrelNS
