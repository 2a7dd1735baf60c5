#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Project/AttributeFactory.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <fmt/format.h>

namespace Ventrix {
namespace {

struct NumberedWord {
    std::string word;
    int number = 0;
};

NumberedWord readNumberedWord(std::istream& in, const char* error)
{
    NumberedWord line;
    if (Utilities::scanLine(CustomStreams::readLine(in), line.word, line.number) != 2)
        throw std::runtime_error(error);
    return line;
}

bool isGroup(const Sensor& sensor)
{
    return sensor.dataType == SensorDataType::Group;
}

bool isSingle(const Sensor& sensor)
{
    return !isGroup(sensor);
}

} // namespace

void Project::ReadAttributes(const std::string& path)
{
    FileSystem::InputFile file(path);
    if (!file)
        throw std::runtime_error("Failed to open attribute file!\n");
    ReadAttributes(file);
}

void Project::ReadAttributes(std::istream& in)
{
    for (Region* region : regions_->allRegions) {
        region->ClearAttributes();
        if (FaceRegion* face = region->asFace())
            face->faceEnvironments.clear();
    }
    attributes_.clear();
    readAttributeSections(attributes_, in);
    flowNetworks_->linkModels();
}

void Project::WriteAttributes(const std::string& path) const
{
    FileSystem::OutputFile file(path, FileSystem::OutputFile::zippedIf(settings_.binaryOutput));
    if (!file)
        throw std::runtime_error("Failed to open output attribute file!\n");
    WriteAttributes(file);
    file.commit();
}

void Project::WriteAttributes(std::ostream& out) const
{
    writeAttributeSections(attributes_, out);
}

void Project::ReadBoundaries(const std::string& path)
{
    FileSystem::InputFile file(path);
    if (!file)
        throw std::runtime_error("Failed to open boundary file!\n");
    ReadBoundaries(file);
}

void Project::ReadBoundaries(std::istream& in)
{
    const int regionCount = readNumberedWord(in, "Error reading number of boundaries!\n").number;
    for (int i = 0; i < regionCount; ++i) {
        const int regionNumber = readNumberedWord(in, "Error reading region number!\n").number;
        CustomStreams::readLine(in); // the names are there for the eye
        Region* region = regions_->region(regionNumber);

        const int attributeCount = readNumberedWord(in, "Error reading number of attributes!\n").number;
        for (int j = 0; j < attributeCount; ++j) {
            const auto [typeName, index] = readNumberedWord(in, "Error reading attribute number!\n");
            CustomStreams::readLine(in);
            RegionAttribute* attribute = attributes_.find(regionAttributeTypeCode(typeName), index);
            if (region && attribute)
                region->attach(*attribute);
            else if (index >= 0) // -1 is how a record says "none"; anything else names what a writer got wrong
                reportWarning(fmt::format("{} {} of region {} is ignored: the model has no such {}.", typeName, index,
                                          regionNumber, region ? "attribute" : "region"));
        }
    }
}

void Project::WriteBoundaries() const
{
    regions_->writeBoundaries(store_.getBoundariesFileName(), settings_.binaryOutput);
}

RegionAttribute& Project::AddRegionAttribute(std::unique_ptr<RegionAttribute> attribute, bool reuseEqual)
{
    return reuseEqual ? attributes_.addOrShare(std::move(attribute)) : attributes_.add(std::move(attribute));
}

Environment& Project::AddEnvironment(std::unique_ptr<Environment> environment, bool reuseEqual)
{
    return static_cast<Environment&>(AddRegionAttribute(std::move(environment), reuseEqual));
}

Material& Project::AddMaterial(std::unique_ptr<Material> material, bool reuseEqual)
{
    return static_cast<Material&>(AddRegionAttribute(std::move(material), reuseEqual));
}

std::unique_ptr<Environment> Project::CreateEnvironment(std::string_view name) const
{
    return Environment::create(CustomStreams::stripCarriageReturns(name), *this);
}

// Groups come last, so that they see the new values of their members.

void Project::UpdateSensors()
{
    regions_->updateSensors(isSingle);
    regions_->updateSensors(isGroup);
}

void Project::UpdateSensorsWithHistory()
{
    regions_->updateAndRecordSensors(isSingle);
    regions_->updateAndRecordSensors(isGroup);
}

void Project::SaveAttributeStates(const Renumbering& renumbering)
{
    attributes_.forEach([&](RegionAttribute& attribute) { attribute.saveState(renumbering); });
}

void Project::RestoreAttributeStates()
{
    attributes_.forEach([](RegionAttribute& attribute) { attribute.restoreState(); });
}

} // namespace Ventrix
