#pragma once

#include "Foundation/FileSystem/ArgumentHandlers.h"
#include "NestrelLib/Launcher/ParentProcessListener.h"
#include "NestrelLib/Models/NestrelModel.h"

namespace NestrelNS {

/// An XML model that another program wrote, named on the command line or by a host over a socket. A copy in the working
/// folder is solved, read on top of a template that supplies what the file leaves out.
class TessalineModel final : public NestrelModel {
public:
    explicit TessalineModel(Tools::ToolProgress* progress);

    /// Throws when the exchange with the host fails.
    FileSystem::ArgumentList receiveArguments(const std::string& scrambledSocketName);

    void applySettings(const NestrelSettings& settings) override;
    void finish() override { parentWatch_.stop(); }

private:
    void prepareModelFile() override;
    bool read(CFDSolveJob::CFDJobReadWrite& job) override;
    bool zipsByDefault() const override { return true; }
    /// The file is only read: what is solved and saved is its copy in the working folder.
    FolderContent ownFolderContent() const override { return FolderContent::XmlModelRun; }
    bool writesModelFile() const override { return false; }
    bool holdsEarlierResults(const std::string& archive) const override;

    /// Null after an error.
    EntityModel::EntityPtr loadTemplate() const;
    void completeModel(EntityModel::Entity& root) const;
    void dumpModel(const EntityModel::Entity& root) const;

    std::string template_; ///< a file, or the name of one of the suite's
    std::string password_;
    std::string debugModelFile_;
    ParentProcessListener parentWatch_;
};

/// The template project that "-template" names: that file, or a template of the suite of that name (for an empty name,
/// the suite's "Equipment Model"). Empty when there is no such file.
std::string templateProjectFile(const std::string& name);

/// A line for each entity, indented by its depth, and one for the heat of a solid obstruction.
void dumpAttributeTree(const EntityModel::Entity& entity, std::ostream& out, int depth = 0);

} // namespace NestrelNS
