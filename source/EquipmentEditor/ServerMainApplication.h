#pragma once

#include "ModelEditor/GeometryMainApplication.h"

#include <string>
#include <utility>
#include <vector>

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
    /// Names this program as the maker of saved files, and applies `applyPointLightSwitch`.
    void initialiseDataFactory() override;
    /// Where "KV_VELTRANEENABLEPOINTLIGHTSET" exists, whatever its value, the lights of a chassis are never hidden.
    static void applyPointLightSwitch(EntityModel::DataFactory& factory);
    void installFileFilters() override;
    QWidget* createMainWindow(bool restoreGeometry) override;
    /// The calendar of versions, the tree's selection handed to the model store's `EditorContext` as it changes, then
    /// the object panel.
    void installMainWindowExtensions(QWidget* window) override;
    std::string templateFile() const override;
    void cleanUp() override;

    /// The room builder, with the default setters, the view's polygon, cable and measure tools, the collision analysers
    /// and the Edit menu's actions on it.
    RoomConstructor::RoomGeometryBuilder* createGeometryBuilder() override;
    void installCollisionRules() override;
    /// After the geometry layer's checker, the equipment checkers, the calculators in the order that they run, the
    /// toolbar's links, the prechecks and the flow-network attachment filter.
    void installEntityCheckers(RoomConstructor::RoomGeometryBuilder* builder) override;
    /// The installed library and the user's, read again when either changes.
    void initialiseLibraries() override;
    void installShapeGenerator(QWidget* window, RoomConstructor::RoomGeometryBuilder* builder) override;
    void initialiseTemplates(const QString& installed, const QString& user) override;
    /// The object panel on the left and the dock of valid owners on the right, both hidden.
    virtual void installObjectPanel(QWidget* window);

    /// The types whose pick priority the view knows, highest first.
    static const std::vector<std::pair<int, std::vector<std::string>>>& pickPriorities();
};
