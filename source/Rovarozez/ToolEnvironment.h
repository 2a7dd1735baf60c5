#pragma once

#include "Rovarozez/LoadedModel.h"
#include "SolveJob/JobEnvironment.h"

#include <map>

namespace CommandProcessor {

/// What the commands of a run share: the data definitions, the rules, the library and the models that they opened.
/// Nothing of a window is set up: no geometry editor, no library window and no CAD plug-ins with their search paths.
/// The library is the list of its files, and a 3D import reads its STL and OBJ files itself.
class ToolEnvironment {
public:
    /// Does nothing the second time. Throws when a file of the installation is missing.
    void initialiseDefinitions();
    void release();

    /// The one model of that file, however its path is spelt, switched to that version if it has it. Reads nothing.
    LoadedModel& loadModel(const std::string& fileName, const std::string& version);
    /// Null when no command has asked for that file.
    LoadedModel* findModel(const std::string& fileName) const;

    /// The files of the system's, the user's and the web library, listed at the first call. A folder may be missing.
    const std::vector<std::string>& libraryCatalogue();

private:
    std::optional<CFDSolveJob::CFDJob2InitializeGuard> job_;
    std::map<std::string, std::unique_ptr<LoadedModel>> models_; ///< by canonical path
    std::optional<std::vector<std::string>> libraryFiles_;
};

/// That of the process, initialised.
ToolEnvironment& toolEnvironment();

/// Reads the preferences that the user has for that program, unless they are in use. Throws for a damaged file.
void useUserPreferencesOf(const std::string& program);
void loadSuitePreferences();

} // namespace CommandProcessor
