#pragma once

#include "EntityGUI/ObserverManager.h"

#include <QDockWidget>

#include <functional>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace DavoroDED {

class MyMainWindow;

/// A dock of entities that a search found, by name. Choosing one signals `selectionChanged`; entities that leave the
/// model leave the list.
class FindResultsDock : public QDockWidget, public Observer {
    Q_OBJECT
public:
    FindResultsDock(QWidget* parent, const QString& title, const QString& name);
    ~FindResultsDock() override;

    void setRootEntity(EntityModel::Entity* root) { root_ = root; }
    void setEntities(const EntityModel::Entities& entities);
    EntityModel::Entities entities() const;
    /// Null when none is chosen.
    EntityModel::Entity* selectedEntity() const;
    QListWidget* list() const { return list_; }

    void entitiesChanged(const ChangeSet& changes) override;

signals:
    void selectionChanged();

private:
    QListWidget* list_;
    EntityModel::Entity* root_ = nullptr;
};

} // namespace DavoroDED

namespace ObjectPanel {

/// An item of a library: a file whose first entity is the item.
struct LibraryItem {
    QString type;        ///< its entity type
    QString libraryPath; ///< "Components/Acme/X9"
    QString file;
};

/// The library items that the object panel offers, from a source that the program gives; `refresh` reads it again.
class ObjectPanelLibraryController : public QObject {
    Q_OBJECT
public:
    using Source = std::function<std::vector<LibraryItem>()>;

    static ObjectPanelLibraryController& instance();
    /// Starts the library; `offline` leaves the source unread until asked.
    static void initialise(bool offline);
    static void cleanUp();
    static void terminate();
    static bool isRunning();

    void setSource(Source source);
    /// What the panel says while the source has no item: where items come from.
    void setEmptyHint(QString hint) { emptyHint_ = std::move(hint); }
    const QString& emptyHint() const { return emptyHint_; }
    const std::vector<LibraryItem>& items() const { return items_; }
    void refresh();

signals:
    void itemsChanged();

private:
    Source source_;
    QString emptyHint_;
    std::vector<LibraryItem> items_;
    bool running_ = false;
};

/// The library items by type. Choosing one fills the find-results dock with the entities of the model that may own
/// it; "Add" puts a copy at the one chosen there, "Replace" puts one in place of the selected entity, keeping the
/// attributes that the preserver names. Each is one undo step.
class ObjectPanelWidget : public QWidget {
    Q_OBJECT
public:
    explicit ObjectPanelWidget(DavoroDED::MyMainWindow& window, QWidget* parent = nullptr);

    /// The dock of valid owners, which the editor installs.
    static inline DavoroDED::FindResultsDock* findResultsDock = nullptr;
    /// The attributes that a replacement takes from the entity that it replaces.
    static void setReplacePreserver(std::vector<std::string> attributes);

    QTreeWidget* items() const { return items_; }
    /// Shown in place of the items while the library has none.
    QLabel* emptyHint() const { return hint_; }
    /// Chooses an item by its library path; false when there is none.
    bool chooseItem(const QString& libraryPath);
    const LibraryItem* chosenItem() const;
    /// Fills the dock with the owners of the chosen item in the model of the window, as it now is.
    void showValidOwners();
    /// Each returns the new entity, or null with the reason shown.
    EntityModel::Entity* addChosenItem();
    EntityModel::Entity* replaceSelection();
    const QString& lastError() const { return lastError_; }

public slots:
    void slot_updateCurrentView();
    void slot_refresh();

private:
    EntityModel::EntityPtr loadChosen() const;
    EntityModel::Entity* failed(const QString& what, const QString& why);

    DavoroDED::MyMainWindow& window_;
    QTreeWidget* items_;
    QLabel* hint_;
    QPushButton* add_;
    QPushButton* replace_;
    QString lastError_;
};

/// The dock of the object panel.
class ObjectPanelDocker : public QDockWidget {
    Q_OBJECT
public:
    explicit ObjectPanelDocker(DavoroDED::MyMainWindow& window);

    ObjectPanelWidget* panel() const { return panel_; }
    /// Offers the panel in the menu too.
    void setToolsMenu(QMenu* menu);

private:
    ObjectPanelWidget* panel_;
};

} // namespace ObjectPanel
