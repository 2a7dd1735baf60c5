#pragma once

#include "CFDGenerator/GenerationOptions.h"
#include "EntityModel/EntityFetcher.h"

namespace HPCServices {

/// The JSON file that travels with an exported model version, and says how to solve it. The defaults are those of a
/// model that comes without one.
struct SettingsFile {
    static constexpr std::string_view extension = ".settings";

    std::string modelName; ///< the stem of the store's file names
    std::string versionLabel;
    std::string versionFolder;
    // These two may be relative to the folder of the model version.
    std::string initFromDirectory;
    std::string gridRulesFile;
    EntityModel::ProjectFlags applicationType = EntityModel::ProjectFlags::Room;
    Ventrix::SolutionType solutionType = Ventrix::SolutionType::Standard;
    std::optional<CFDGenerator::SkipMode> skipMode = CFDGenerator::SkipMode::None;
    std::optional<int> continueFromTimeStep;
    bool hasFlowNetworks = false;
    bool isSolverExchange = false;

    /// Throws "Failed to read file", with the reason; also when the model name or the version folder is a path.
    static SettingsFile read(const std::string& path);
    /// The same for the text of such a file, which `source` names in the messages.
    static SettingsFile parse(const std::string& text, const std::string& source);
    /// Throws when the file cannot be written whole.
    void write(const std::string& path) const;

    bool operator==(const SettingsFile&) const = default;
};

/// Whether it names one entry of a folder: not empty, without a separator, and neither "." nor "..".
bool isPlainName(std::string_view name);

} // namespace HPCServices
