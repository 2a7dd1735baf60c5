#include "CFDGenerator/CaseFingerprints.h"

#include "CFDGenerator/Fingerprint.h"
#include "CFDGenerator/GridLayout.h"
#include "CFDGenerator/GridRules.h"
#include "EntityModel/Entity.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Text/Version.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <sstream>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

void addFile(Fingerprint& print, const std::string& path)
{
    if (FileSystem::File::isDirectory(path))
        return;
    print.add(FileSystem::readWholeFile(path).value_or(""));
}

void addValues(Fingerprint& print, const EntityModel::CompositeAttribute& group)
{
    for (const auto& member : group.attributes()) {
        if (member->isHidden() || member->isReadOnly() || member->getDefinition().isOwning())
            continue;
        print.add(member->getType().getName());
        if (const auto* inner = member->getComposite())
            addValues(print, *inner);
        else
            print.add(member->toFileText());
        if (member->getKind() == EntityModel::Kind::FileName && member->isDefined()) {
            // The store may hold the whole path, which changes when the model moves.
            const std::string path = member->getRootOwner().resolvePath(member->toString());
            addFile(print.add(path), path);
        }
    }
}

} // namespace

std::uint64_t modelFingerprint(const EntityModel::Entity& root, const GenerationOptions& options)
{
    Fingerprint print;
    for (const EntityModel::Entity* entity : root.getSubtree()) {
        const EntityModel::Entity* owner = entity->getOwnerEntity();
        addValues(print.add(entity->getType().getName()).add(entity->getID()).add(owner ? owner->getID() : ""),
                  *entity);
    }
    addFile(print, GridRules(options.gridRulesFile).path());
    const int choices[] = {static_cast<int>(options.solutionType), static_cast<int>(options.fileFormat)};
    return print.addValues(std::span<const int>(choices)).add(Utilities::programVersion().toString()).value();
}

std::uint64_t gridFingerprint(const GridLayout& layout, Ventrix::GridKind kind)
{
    Fingerprint print;
    for (const auto& nodes : layout.nodes)
        print.addValues(std::span(nodes));
    for (const RefinedZone& zone : layout.zones)
        print.addValues(std::span(&zone.box, 1)).addValues(std::span(&zone.levels, 1));
    print.addValues(std::span(&kind, 1));
    return print.value();
}

std::uint64_t structureFingerprint(const Project& project)
{
    Fingerprint print;
    for (const Variable* variable : project.GetVariableCntrl().variables)
        print.add(variable->name);
    for (const Region* region : project.GetRegionCntrl().allRegions) {
        print.addValues(std::span<const int>(region->regionId));
        if (const FaceRegion* surface = region->asFace())
            print.addValues(std::span(surface->faces)).addValues(std::span(surface->cells));
        if (const VolumeRegion* volume = region->asVolume())
            print.addValues(std::span(volume->cells));
        for (const RegionAttribute* attribute : region->attributes())
            print.addValues(std::span(&attribute->typeCode, 1));
    }
    return print.value();
}

std::uint64_t attributesFingerprint(const Project& project)
{
    std::ostringstream text;
    project.attributes().forEach([&](const RegionAttribute& attribute) { attribute.writeSettings(text); });
    return Fingerprint().add(text.view()).value();
}

} // namespace CFDGenerator
