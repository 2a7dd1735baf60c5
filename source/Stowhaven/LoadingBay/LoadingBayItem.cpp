#include "Stowhaven/LoadingBay/LoadingBayItem.h"

#include "Stowhaven/Room/RoomTypes.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ModelServer {

using namespace EntityModel;

namespace {

/// A whole number that an int holds; anything else, a count of 1e30 from the store too, counts as 0.
qint64 integerOf(const QJsonValue& value)
{
    const double number = value.toDouble();
    return value.isDouble() && number == std::trunc(number) && number >= std::numeric_limits<int>::min() &&
                   number <= std::numeric_limits<int>::max()
               ? static_cast<qint64>(number)
               : 0;
}

} // namespace

QString LoadingBayItem::displayText() const
{
    return availableCount >= 2 ? name + "(" + QString::number(availableCount) + ")" : name;
}

void LoadingBayItem::setTextAttribute(const TypeRef& type, const QJsonValue& value)
{
    if (value.isString())
        textAttributes[type] = value.toString();
}

void LoadingBayItem::setNumericAttribute(const TypeRef& type, const QJsonValue& value)
{
    if (value.isDouble())
        numericAttributes[type] = value.toDouble();
}

void LoadingBayItem::setTextureFile(const TypeRef& type, const QJsonValue& value)
{
    if (value.isString())
        textureFiles[type] = value.toString();
}

LoadingBayItem parseLoadingBayItem(const QJsonObject& entry, int depth)
{
    LoadingBayItem item;
    for (const char* key : {"LoadingBayPath", "Unique_ID", "Manufacturer"}) {
        item.name += entry.value(key).toString();
        if (!entry.value(key).toString().isEmpty())
            item.name += " - ";
    }
    item.name += entry.value("Model").toString();
    item.id = entry.value("_id").toString();
    item.entityType = entry.value("EntityType").toString();
    // Taken apart in 64 bits and held to an int's range: two counts at an int's ends do not wrap round.
    item.availableCount = static_cast<int>(std::clamp<qint64>(
        integerOf(entry.value("Number_of_Items")) - integerOf(entry.value("UseCount")),
        std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    // The store keeps an item's file under "File Id"; older entries wrote it without the blank.
    item.fileId = entry.value("File Id").toString();
    if (item.fileId.isEmpty())
        item.fileId = entry.value("FileId").toString();
    item.libraryPath = entry.value("Library_Path").toString();
    item.locationId = entry.value("Location_ID").toString();
    item.setTextAttribute(Unique_ID_t, entry.value("Unique_ID"));
    const QJsonObject status = entry.value("Installation_Status_Type").toObject();
    item.setTextAttribute(Installation_Status_Behaviour_t, status.value("Behaviour"));
    item.setTextAttribute(Installation_Status_t, status.value("Name"));
    item.setTextAttribute(Installation_Status_ID_t, status.value("Status_ID"));
    item.setTextAttribute(Installation_Date_t, entry.value("Installation_Date"));
    item.setTextAttribute(Manufacturer_t, entry.value("Manufacturer"));
    item.setTextAttribute(Model_t, entry.value("Model"));
    item.setTextAttribute(Type_t, entry.value("Type"));
    item.setTextAttribute(Server_Name_t, entry.value("Server_Name"));
    item.setNumericAttribute(Depth_t, entry.value("Depth"));
    item.setNumericAttribute(Width_t, entry.value("Width"));
    item.setNumericAttribute(Height_t, entry.value("Height"));
    item.setNumericAttribute(Power_Utilisation_t, entry.value("Power Utilisation"));
    item.setNumericAttribute(Name_Plate_Power_t, entry.value("Name_Plate_Power"));
    item.setTextAttribute(Mount_Style_t, entry.value("Mount_Style"));
    item.setNumericAttribute(Weight_t, entry.value("Weight"));
    item.setTextAttribute(Asset_Number_t, entry.value("Asset_Number"));
    item.setNumericAttribute(Power_Cords_t, entry.value("Power_Cords"));
    item.setTextAttribute(Power_Definition_t, entry.value("Power_Definition"));
    item.setNumericAttribute(Cabinet_Power_Limit_t, entry.value("Cabinet_Power_Limit"));
    item.setTextAttribute(Utilisation_Definition_t, entry.value("Utilisation_Definition"));
    item.setTextAttribute(Budget_Definition_t, entry.value("Budget_Definition"));
    item.setNumericAttribute(Budget_Utilisation_t, entry.value("Budget_Utilisation"));
    item.setNumericAttribute(Power_Utilisation_t, entry.value("Power_Utilisation"));
    for (const char* texture :
         {"Texture_File", "Front_Texture_File", "Rear_Texture_File", "Front_And_Rear_Texture_File"})
        item.setTextureFile(TypeRef(texture), entry.value(texture));
    if (entry.contains("Custom_Attributes")) {
        const QJsonObject custom = entry.value("Custom_Attributes").toObject();
        for (auto member = custom.begin(); member != custom.end(); ++member)
            item.setTextAttribute(TypeRef(member.key().toStdString()), member.value());
    }
    if (item.entityType == "Cabinet" && depth < loadingBayNestingLimit)
        for (const QJsonValue& element : entry.value("ITEquipments").toArray())
            item.equipment.append(parseLoadingBayItem(element.toObject(), depth + 1));
    return item;
}

} // namespace ModelServer
