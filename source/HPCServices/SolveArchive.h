#pragma once

#include <string>
#include <string_view>

// A solve archive is a zip file of one model version, its settings file and its store:
//
//     Baseline.modelversion
//     Baseline.settings
//     Baseline/Hall.project, Baseline/Hall.grid, ...
//
// Unpacked, its store is `ProjectStore(modelVersionFile, settings.versionFolder, settings.modelName)`.
//
// A version as the model store hands it out is taken as one too: its model file at the top (data-hall.room) stands for
// the model version, and is read as any model file is, with a settings file of its name when there is one.

namespace HPCServices {

inline constexpr std::string_view modelVersionExtension = ".modelversion";

/// By its name alone, so that a damaged archive is reported as one.
bool isNestrelZipFile(std::string_view path);

/// A model file, and the settings file that goes with it.
struct ExportedModelVersionFile {
    std::string modelVersionFile;
    std::string settingsFile; ///< empty when there is none

    /// Takes `settingsFile`, or when that is empty the one named after the model beside it, if it is there. Throws when
    /// a file that was named cannot be read.
    static ExportedModelVersionFile find(const std::string& modelFile, const std::string& settingsFile = {});
};

/// A solve archive. Every failure is thrown as std::runtime_error.
class ExportedNestrelZipFile {
public:
    /// A `settingsFile` holds over the one in the archive.
    explicit ExportedNestrelZipFile(std::string path, std::string settingsFile = {})
        : path_(std::move(path)), settingsFile_(std::move(settingsFile))
    {
    }

    /// That it can be opened, and holds one model version, or else one model file at its top.
    void check() const;
    /// Makes the folder. Nothing is unpacked from an archive with an entry that would lead out of it.
    ExportedModelVersionFile unpackModel(const std::string& folder) const;
    /// The files that `unpackModel` made in the folder, which is not unpacked again. Throws when they are not there.
    ExportedModelVersionFile unpackedModel(const std::string& folder) const;
    /// Makes the archive of all that the folder holds. A failure leaves an earlier file at its path as it was.
    void packModel(const std::string& folder) const;

private:
    std::string path_;
    std::string settingsFile_;
};

} // namespace HPCServices
