#pragma once

#include "EntityGUI/ObserverManager.h"
#include "EntityModel/ChangeManager.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDockWidget;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace EntityModel {
class EntityError;
class UndoStack;
}

namespace GraphicalView {
class Shape3DGenerator;
}

namespace HPCServices {
class ModelFileLock;
}

namespace DavoroDED {

class EntityTree;
class PropertySheet;
class View3D;
using ToolMenu = QMenu;

/// The window of a model editor: the model's tree and the property sheet of its selection, docked, with File, Edit and
/// Tools; given a shape generator, the 3D view in the middle. A file that cannot be read or written leaves the model
/// and the files as they were and says why.
class MyMainWindow : public QMainWindow, public Observer {
    Q_OBJECT
public:
    MyMainWindow(EntityModel::DataFactory& factory, const QString& title, std::string templateFile,
                 bool restoreGeometry, QWidget* parent = nullptr);
    ~MyMainWindow() override;

    EntityModel::Entity* model() const { return root_.get(); }
    EntityModel::ChangeManager* changes() const { return changes_.get(); }
    /// Empty for a new model, and for one taken from an archive that is not its file (`modelArchive`).
    const QString& modelPath() const { return path_; }
    /// The version archive, as the model store hands one out, that the model was taken from; empty otherwise. The
    /// archive is never written: the model is saved into a file of its own.
    const QString& modelArchive() const { return archive_; }
    bool isModified() const { return modified_; }
    EntityTree* tree() const { return tree_; }
    PropertySheet* sheet() const { return sheet_; }
    QDockWidget* treeDock() const { return treeDock_; }
    QDockWidget* sheetDock() const { return sheetDock_; }
    QAction* action(const QString& name) const;
    ToolMenu* toolsMenu() const { return tools_; }
    /// The window keeps it and shows its view in the middle; a pick there selects in the tree and the sheet.
    void setShapeGenerator(GraphicalView::Shape3DGenerator* generator);
    GraphicalView::Shape3DGenerator* shapeGenerator() const { return generator_.get(); }
    /// Null until a shape generator is set.
    View3D* view() const { return view_; }
    /// Adds the actions of the Edit menu's registered connectors after Delete.
    void installEditActions();
    /// Makes the version with the label the current one; false, with the reason shown, when it cannot be.
    bool setCurrentVersion(const QString& label);
    /// The findings of a model, in groups. Given one, the window offers Tools > Check Model.
    using ModelCheck = std::function<std::vector<EntityModel::EntityError>(EntityModel::Entity& root)>;
    void setModelCheck(ModelCheck check);
    /// Brings the derived values of a model up to date; the window calls it before each save.
    using Calculation = std::function<void(EntityModel::Entity& root)>;
    void setDerivedDataCalculation(Calculation calculation) { calculate_ = std::move(calculation); }
    QDockWidget* findingsDock() const { return findingsDock_; }
    /// A row a finding: its severity, its entity's name and its message.
    QTreeWidget* findingsList() const { return findings_; }

    /// The text of the last failure, shown to the user too; empty after a success.
    const QString& lastError() const { return lastError_; }
    /// Whether the editor holds the lock file "<model>~" of the open model, which keeps Nestrel and Rovarozez off it.
    bool holdsModelLock() const;
    /// Why the open model's file cannot be saved over: the lock that another program holds. Empty when it can be.
    const QString& lockObstacle() const { return lockObstacle_; }
    /// Puts the docks back as the user left them; called once every dock is installed.
    void restoreLayout();

    /// Each returns whether it happened.
    bool newModel();
    bool openModel(const QString& path);
    /// ".equipmentversion" and the like, ending in "version", hold the current version alone.
    bool saveModel(const QString& path);

    void entitiesChanged(const ChangeSet& changes) override;

signals:
    void modelReplaced();
    /// After each edit, undo and redo of the model, and after a change of version.
    void modelEdited();

public slots:
    void slot_new();
    void slot_open();
    bool slot_save();
    bool slot_saveAs();
    void slot_undo();
    void slot_redo();
    void slot_delete();
    void slot_checkModel();
    /// Frames the whole model in the view.
    void slot_fitView();
    void slot_help();
    void slot_about();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    /// Whether unsaved edits may go: the user saves, discards or cancels.
    bool confirmDiscard();
    void setModel(EntityModel::ModelFile file, const QString& path);
    /// Of the model's file, or of its kind for a new model: "room", "equipment", "xml".
    QString ownExtension() const;
    void fail(const QString& what, const std::exception& error);
    void updateActions();
    void refreshViews();
    void showFinding(const QTreeWidgetItem* row);
    /// Takes the lock of the file at the path, releasing the one held before; the obstacle is kept when it fails.
    void lockModelFile(const QString& path);
    /// After an undo or a redo: modified unless the history is back where it was when the file was read or saved.
    void afterReplay();
    /// Undoes or redoes one step, as the history's own replay, which is no new edit.
    void replay(bool (EntityModel::UndoStack::*step)());
    void clearError();

    EntityModel::DataFactory& factory_;
    QString title_;
    std::string templateFile_;
    EntityModel::EntityPtr root_;
    std::unique_ptr<EntityModel::ChangeManager> changes_;
    bool zipped_ = false;
    QString path_;
    QString archive_;      ///< see `modelArchive`
    QString archiveEntry_; ///< the model's own file in it
    bool modified_ = false;
    // The depth of the undo history at which the model equals its file; none once an edit left that history.
    std::optional<std::size_t> savedDepth_;
    bool replaying_ = false;
    std::unique_ptr<HPCServices::ModelFileLock> lock_;
    QString lockObstacle_;
    QString lastError_;
    EntityTree* tree_;
    PropertySheet* sheet_;
    QDockWidget* treeDock_;
    QDockWidget* sheetDock_;
    ModelCheck check_;
    Calculation calculate_;
    QTreeWidget* findings_;
    QDockWidget* findingsDock_;
    QMenu* edit_;
    ToolMenu* tools_;
    std::unique_ptr<GraphicalView::Shape3DGenerator> generator_;
    View3D* view_ = nullptr;
};

} // namespace DavoroDED
