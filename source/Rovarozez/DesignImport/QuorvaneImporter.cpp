#include "Rovarozez/DesignImport/QuorvaneImporter.h"

#include "EntityModel/EntityFetcher.h"
#include "EntityModel/UndoStack.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneEntityBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneEntityWrites.h"
#include "Rovarozez/DesignImport/QuorvaneObjectTree.h"
#include "Rovarozez/DesignImport/QuorvaneTypes.h"
#include "Rovarozez/DesignImport/QuorvaneXMLDomModelReader.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Quorvane {

using namespace EntityModel;
using Geometry::Bound;

QString QuorvaneImporter::tr(const char* text)
{
    return QCoreApplication::translate("Quorvane::QuorvaneImporter", text);
}

void QuorvaneImporter::import(Entity* room, const QString& filePath, RoomConstructor::RoomGeometryBuilder* builder)
{
    const QuorvaneModelDocument document = QuorvaneXMLDomModelReader().read(filePath);
    if (document.root.isNull())
        throw std::runtime_error(tr("Failed to import : %1").arg(filePath).toStdString());

    if (Entity* control = room ? EntityFetcher::getSolutionControl(room) : nullptr) {
        setChoice(*control, Solid_Objects_t / Allow_Temperature_Dependent_Power_t, Yes_t);
        setChoice(*control, Solid_Objects_t / Output_convective_HTC_t, Yes_t);
    }
    std::optional<UndoStackOpener> step;
    if (room)
        step.emplace(*room, "Import Quorvane Data");

    const QuorvaneObjects objects = buildObjectTree(document);
    // The room as it was: once the new entities are in it, its bound takes them in too and would pull them towards
    // where the design happens to put them, out of the room.
    std::optional<Bound> roomBefore;
    // Built afresh: a part that the builder keeps may be of an earlier state of the room.
    if (builder && room && centreOnOwners)
        roomBefore = builder->buildPart(*room).getBound();
    const Entities made = buildEntities(objects, room);
    if (!centreOnOwners)
        return;
    if (!builder)
        throw std::runtime_error("No geometry builder");

    // By owner, in the order in which the owners' first entities were made, so that a holder is centred before what
    // it holds, whatever the addresses of the owners.
    std::vector<std::pair<Entity*, Entities>> groups;
    for (Entity* entity : made) {
        Entity* owner = entity->getOwnerEntity();
        auto group = std::ranges::find(groups, owner, &std::pair<Entity*, Entities>::first);
        if (group == groups.end())
            group = groups.insert(groups.end(), {owner, {}});
        group->second.push_back(entity);
    }
    for (const auto& [holder, entities] : groups) {
        Entity& owner = holder ? *holder : *room;
        const Bound ownerBound = &owner == room && roomBefore ? *roomBefore : builder->buildPart(owner).getBound();
        Bound items;
        for (Entity* entity : entities)
            items.unite(builder->buildPart(*entity).getBound());
        if (!items.isValid() || !ownerBound.isValid())
            continue; // nothing to centre on, or nothing to centre
        const Geometry::Transform shift =
            Geometry::Transform::createTranslation(ownerBound.getCentre() - items.getCentre());
        for (Entity* entity : entities) {
            Geometry::Vec3 at{getStandardDoubleValue(entity, X_Location_t),
                              getStandardDoubleValue(entity, Y_Location_t),
                              getStandardDoubleValue(entity, Z_Location_t)};
            shift.transform(at);
            setNumber(*entity, X_Location_t, at.x);
            setNumber(*entity, Y_Location_t, at.y);
            setNumber(*entity, Z_Location_t, at.z);
        }
    }
}

} // namespace Quorvane
