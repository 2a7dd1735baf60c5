#include "Ventrix/Attributes/CarriedStates.h"

#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/AttributeLists.h"

namespace Ventrix {

void writeCarriedStates(const std::string& path, std::span<const RegionAttribute* const> attributes)
{
    FileSystem::OutputFile file(path);
    for (const RegionAttribute* attribute : attributes) {
        file << regionAttributeTypeName(attribute->typeCode) << ' ' << attribute->index << ' '
             << attribute->settingsVersion() << '\n';
        attribute->writeState(file);
    }
    file.commit();
}

void readCarriedStates(const std::string& path, const AttributeLists& attributes)
{
    FileSystem::Kvifstream file(path);
    for (std::string line, type; CustomStreams::getlineWithoutCR(file, line);) {
        int index = -1, version = 0;
        RegionAttribute* attribute = Utilities::scanLine(line, type, index, version) == 3
                                         ? attributes.find(regionAttributeTypeCode(type), index)
                                         : nullptr;
        if (!attribute)
            throw std::runtime_error("Error reading " + path + "!\n");
        attribute->readState(file, version);
        attribute->commitStep();
    }
}

} // namespace Ventrix
