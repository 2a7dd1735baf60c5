#pragma once

#include <string>
#include <vector>

// What a process sets up once before it loads a model, and releases after its last. All on one thread.

namespace CFDSolveJob {

/// Adds the files to the editor's data factory, which is made when there is none, and registers the product headers,
/// the edit operation of a generation and the room model's updater with the loader, and the handler of a version's
/// results file. Throws, and adds nothing, when one is missing. The registrations are made again on each call.
void loadDataDefinitions(const std::vector<std::string>& files);
/// The makers whose model files a solve job reads, in the order that they are registered.
const std::vector<std::string>& productHeaders();
/// Clears the loader's updaters, and drops the factory if `loadDataDefinitions` made it. No entity of it may be left.
void releaseDataFactory();

/// The grid rules, the calculators, the checkers and the texts of their findings. Throws when there are no grid rules.
void initialiseSolveJobRules(const std::string& gridRulesFile, const std::string& helpFolder);
/// Beside the program, or in the development tree.
std::string installedHelpFolder();
/// Those of a job that brings none of its own.
const std::string& defaultGridRulesFile();

void initialiseJob(const std::vector<std::string>& definitionFiles, const std::string& gridRulesFile,
                   const std::string& helpFolder);
void releaseJob();

/// Keeps the environment for a scope. There is one at a time.
class CFDJob2InitializeGuard {
public:
    /// With the files that lie beside the program, or in the development tree.
    CFDJob2InitializeGuard();
    CFDJob2InitializeGuard(const std::vector<std::string>& definitionFiles, const std::string& gridRulesFile,
                           const std::string& helpFolder);
    /// Releases the environment, swallowing whatever the release throws.
    ~CFDJob2InitializeGuard();
    CFDJob2InitializeGuard(const CFDJob2InitializeGuard&) = delete;
    CFDJob2InitializeGuard& operator=(const CFDJob2InitializeGuard&) = delete;
};

} // namespace CFDSolveJob
