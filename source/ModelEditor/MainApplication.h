#pragma once

#include <memory>
#include <string>
#include <vector>

class QIcon;
class QString;
class QWidget;

namespace EntityModel {
class DataFactory;
}

namespace DavoroDED {

/// The start of a model editor. A program derives from it and overrides the hooks; `init` calls them in this order:
/// the icon paths, the definition files, the data factory, the file filters, the main window and its extensions, the
/// geometry, the model of the command line, the loop, `cleanUp`.
class MainApplication {
public:
    MainApplication();
    virtual ~MainApplication();
    MainApplication(const MainApplication&) = delete;
    MainApplication& operator=(const MainApplication&) = delete;

    /// Runs the program and returns its exit code. A missing definition file throws.
    virtual int init(int argc, char** argv);
    virtual void cleanUp();
    virtual void installIconPaths() {}
    virtual QIcon& getApplicationIcon();
    virtual QString getApplicationTitle();
    /// Appends the definition files that the editor needs first.
    virtual void getDataDefinitionFiles(std::vector<std::string>& files) = 0;
    virtual void initialiseDataFactory() {}
    virtual void installFileFilters() {}
    /// The window, not yet shown; the application owns it.
    virtual QWidget* createMainWindow(bool restoreGeometry);
    virtual void installMainWindowExtensions(QWidget* /*window*/) {}
    virtual void finaliseMainWindow(QWidget* window);
    /// What the editor draws, picks and checks, once the window is made; nothing here.
    virtual void installGeometry(QWidget* /*window*/) {}
    /// The folder of the template of a new model.
    virtual std::string templateFile() const { return {}; }

    EntityModel::DataFactory& dataFactory() const { return *factory_; }
    QWidget* mainWindow() const { return window_.get(); }
    /// Builds the factory and the window without the loop, for a caller that drives them itself.
    void start(int argc, char** argv);

private:
    std::unique_ptr<EntityModel::DataFactory> factory_;
    std::unique_ptr<QWidget> window_;
};

} // namespace DavoroDED
