#pragma once

#include <QtCore/QObject>

namespace EntityModel {
class Entity;
}
namespace RoomConstructor {
class RoomGeometryBuilder;
}

namespace Quorvane {

/// Brings a simplified design thermal model into an open model: its boards, packages, terminals and heat sources, as
/// one undo step, each group of them centred on the part of the entity that holds it.
class QuorvaneImporter : public QObject {
public:
    QuorvaneImporter() = default;

    /// Throws std::runtime_error, after which the caller undoes what was made.
    void import(EntityModel::Entity* room, const QString& filePath, RoomConstructor::RoomGeometryBuilder* builder);

    bool centreOnOwners = true;

private:
    static QString tr(const char* text);
};

} // namespace Quorvane
