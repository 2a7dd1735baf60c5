#pragma once

#include "EntityGUI/PropertySheet.h"
#include "Gateway/RealTimeDataSource.h"

class QListWidget;

namespace IntegrationKit {

/// The rooms of a data source's options as a check list in the property sheets, and the room helper that the data
/// sources of Helmstead receive. Ticking a room chooses it, through the entity editor.
class RoomSelectionPropertyEditor : public RoomHelper {
public:
    /// Makes every property sheet edit the options' "Rooms" with a check list.
    static void install();
    /// The check list for one row of a sheet.
    static DavoroDED::PropertyEditor* makeEditor(QWidget* parent, const EntityModel::Attribute& rooms);
    /// "Name, Name" of the chosen rooms, as the sheet shows the row.
    static std::string getValueString(const EntityModel::Attribute& rooms);
};

} // namespace IntegrationKit
