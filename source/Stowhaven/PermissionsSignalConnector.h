#pragma once

#include "EntityGUI/SignalConnector.h"

#include <QObject>

namespace ModelServer {

/// The editor's commands that make the selected cabinets read-only, read-write or hidden. Entities of other types in
/// the selection are left alone. Each command builds its own permissions, so nothing is kept between calls. The library
/// never constructs it: the equipment editor registers one in its Edit menu and keeps `EditorContext`'s selection.
class PermissionsSignalConnector : public QObject, public DavoroDED::SignalConnector {
    Q_OBJECT

public:
    PermissionsSignalConnector() : QObject(nullptr) {}

    /// For cabinets only; the name is not looked at.
    bool canConnect(const EntityModel::TypeRef& type, const std::string& name) const override;

public slots:
    void slot_setReadOnly();
    void slot_setReadWrite();
    void slot_setHidden();

private:
    /// A `ModelStorePermissions::CabinetPermission`; this header stays free of the entity model for moc's sake.
    void applyPermissions(int permission);
};

} // namespace ModelServer
