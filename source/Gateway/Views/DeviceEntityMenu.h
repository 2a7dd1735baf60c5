#pragma once

#include "EntityModel/Entity.h"

#include <QMenu>

namespace EntityModel {
class DataFactory;
}

namespace Gateway {

/// The context menu of the devices: group, export, reload from the model store, import into a group, delete. It
/// changes nothing itself; each entry ends in a signal. It keeps the ID of the entity it was filled for, never the
/// entity, which the devices view replaces with every list.
class DeviceEntityMenu : public QMenu {
    Q_OBJECT

public:
    DeviceEntityMenu(QWidget* parent, EntityModel::DataFactory* factory);

    /// Fills the menu for the entity; null leaves it empty.
    void fill(const EntityModel::Entity* entity);
    /// The ID of the entity of the last fill; empty before the first.
    const std::string& currentId() const { return currentId_; }

    static QString gatewayFilter() { return "OrvixGateway Files  (*.gateway)"; }
    /// The name that a save dialog gave under that filter, with ".gateway" where it holds none: the import's dialog
    /// lists, and the gateway imports, only files of that suffix.
    static QString gatewayFileName(const QString& name, const QString& selectedFilter);

signals:
    void createNewGroup(const QString& newGroup);
    void deleteDevices();
    void importFile(const QString& parentId, const QString& filename);
    void exportFile(const QString& filename);
    void reloadFromModelStore(const QString& parentId);

public slots:
    void slot_group();
    void slot_delete();
    void slot_export();
    void slot_import();
    void slot_reloadFromModelStore();

private:
    std::string currentId_;
    EntityModel::DataFactory* factory_;
};

} // namespace Gateway
