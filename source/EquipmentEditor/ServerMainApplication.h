#pragma once

#include "ModelEditor/GeometryMainApplication.h"

/// The editor of equipment models: which definitions, icons, file kinds and template it uses.
class ServerMainApplication : public GeometryMainApplication {
public:
    /// The name that the factory and the product headers know this program by.
    static constexpr const char* toolName = "QuorvaneSolver";
    static constexpr const char* libraryEditorHeader = "LibraryEditor";

    void installIconPaths() override;
    QIcon& getApplicationIcon() override;
    QString getApplicationTitle() override;
    /// Throws `std::logic_error` for a name that no tool's stem ends in.
    void getDataDefinitionFiles(std::vector<std::string>& files) override;
    void initialiseDataFactory() override;
    void installFileFilters() override;
    QWidget* createMainWindow(bool restoreGeometry) override;
    /// Tools > Check Model.
    void installMainWindowExtensions(QWidget* window) override;
    std::string templateFile() const override;
};
