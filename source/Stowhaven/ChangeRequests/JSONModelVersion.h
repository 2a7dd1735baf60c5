#pragma once

#include "EntityModel/EntityMap.h"
#include "Foundation/Qt/ToolLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <map>

namespace Geometry {
class GeometryEditor;
}

namespace ModelServer {

class ChangeRequestStore;

/// One change request of the model store, a JSON document: its header block "CR", its "ChangeNumber" and its list of
/// "changes" to a room. It hands out the header as text, and `applyChanges` merges the changes into a loaded room,
/// recording every step in a merge log under the change number. A change that fails leaves an error there and the
/// walk goes on; nothing is rolled back here, since the caller's undo step spans the whole merge.
class JSONModelVersion {
public:
    JSONModelVersion() = default;
    JSONModelVersion(const JSONModelVersion&) = default;
    JSONModelVersion& operator=(const JSONModelVersion&) = default;
    virtual ~JSONModelVersion() = default;

    /// Text that does not parse leaves an empty document; it is read up to its first NUL byte.
    void initFromData(const std::string& text);
    /// False, with nothing changed, when the file cannot be read.
    bool initFromFile(const std::string& path);
    /// Indented JSON; empty for an empty document.
    std::string getData() const;

    std::string getCRName() const;
    void updateCRName(const std::string& name);
    std::string getProject() const;
    std::string getUsername() const;
    std::string getDescription() const;
    std::string getAlternateCR() const;
    std::string getExternalID1() const;
    std::string getExternalID2() const;
    std::string getPreviousVersion() const;
    // Local "dd/MM/yyyy" and "hh:mm:ss". A missing or non-positive instant stands for now, and each reading writes the
    // instant back into the document.
    std::string getEntryDate() const;
    std::string getEntryTime() const;
    std::string getCompletionDate() const;
    std::string getCompletionTime() const;
    /// On a later calendar day than today.
    bool isCompletionDateInFuture() const;

    /// Merges the changes into the room below `root`. Without an editor nothing is placed on the floor; without a
    /// store nothing comes from the loading bay or the store's library; without a log nothing is recorded.
    void applyChanges(EntityModel::Entity* root, Geometry::GeometryEditor* editor, EntityModel::EntityMap& map,
                      ChangeRequestStore* client, Utilities::ToolLog* log);

    /// The readable description of one change, built from its JSON: the room under `root` gives only the units of
    /// bare numbers that an edit sets.
    std::string getChangeDescription(const QJsonObject& change, EntityModel::Entity* root) const;

    /// The loading-bay files whose items this merge took. They are deleted from the store once the merged version
    /// is stored, so that a failed upload loses nothing.
    const QStringList& takenLoadingBayFiles() const { return takenLoadingBayFiles_; }

private:
    using ExternalIds = std::map<std::string, std::string>;
    using EntityPtr = EntityModel::EntityPtr;
    using Entity = EntityModel::Entity;
    using TypeRef = EntityModel::TypeRef;

    /// One property of an "Edit Property" change, as `extractPropertyString` reads it.
    struct Property {
        QString objectKey;
        QString name;
        QString value;   ///< as text: for a number, six significant digits, for the log
        QString display; ///< as the user saw it
        bool numeric = false;
        double number = 0; ///< the number itself, which is what is set
    };

    /// What a change works on, for one call of `applyChanges`.
    struct Merge {
        Entity* root;
        Geometry::GeometryEditor* editor;
        EntityModel::EntityMap& map;
        ChangeRequestStore* client;
        ExternalIds externalIds;
    };

    void updateCRValue(const QString& key, const QJsonValue& value) const;
    std::string formattedInstant(const char* key, const char* format) const;

    void applyChange(const QJsonObject& change, Merge& merge);

    // Installs
    void installOnFloor(const QJsonObject& change, Merge& merge, const QString& itemKey, bool toRow);
    void installEquipmentToCabinet(const QJsonObject& change, Merge& merge);
    void installEquipmentToModuleSlot(const QJsonObject& change, Merge& merge);
    void installPowerStrip(const QJsonObject& change, Merge& merge);
    void addBreaker(const QJsonObject& change, Merge& merge);
    /// The loading bay, the store's library, the local library, then the default item; attached to `list` of
    /// `container`. Null when no source gave an item or the container refused it.
    Entity* installFromSources(Merge& merge, const QJsonObject& item, TypeRef type, Entity& container, TypeRef list,
                               bool markApproximated);
    void finishInstall(Entity& entity, const QJsonObject& item, Merge& merge);

    // Moves, deletions and the loading bay
    void moveOnFloor(const QJsonObject& change, Merge& merge, const QString& itemKey, bool toRow);
    void moveIntoSlot(Entity* item, Entity* target, TypeRef list, const QString& what);
    void moveBreaker(const QJsonObject& change, Merge& merge);
    void deleteItem(const QJsonObject& change, Merge& merge, const QString& itemKey);
    void decommissionItem(const QJsonObject& change, Merge& merge, const QString& itemKey);
    void moveToLoadingBay(const QJsonObject& change, Merge& merge, const QString& itemKey);

    // Property edits and power connections
    void editProperties(const QJsonObject& change, Merge& merge);
    bool applyPowerStripProperty(Entity& item, const QJsonObject& object, const Property& property, Merge& merge,
                                 QString& error);
    bool applyItemProperty(Entity& item, const QJsonObject& object, const Property& property, Merge& merge,
                           QString& error);
    void connectPowerStripToPowerSupply(Entity& strip, EntityModel::EntityMap& map, const QString& value, bool& ok);
    void connectPowerStripToBreaker(Entity& strip, EntityModel::EntityMap& map, const QString& value, bool& ok);
    bool connectEquipmentToPower(Entity& equipment, const EntityModel::EntityMap& map, const QString& objectKey,
                                 const QString& propertyName, const QString& value, QString& error);

    // External ids and look-ups
    void populateExternalIDMapWithRootEntity(Entity* root, ExternalIds& externalIds) const;
    void mapExternalIDToNewEntity(Entity* entity, const QJsonObject& item, ExternalIds& externalIds) const;
    Entity* mapEntity(const std::string& id, const EntityModel::EntityMap& map, ExternalIds& externalIds) const;
    Entity* getFloorWithID(const QString& id, Entity* root) const;
    Entity* getRowWithID(const QString& id, Entity* root) const;
    const TypeRef getFloorChildType(const TypeRef& type) const;

    // Items of the loading bay and the libraries
    EntityPtr loadFromLoadingBay(ChangeRequestStore* client, const QJsonObject& item, const TypeRef& type);
    EntityPtr convertJSONAssetToEntity(ChangeRequestStore* client, const QJsonObject& record);
    EntityPtr loadLibraryItemFromModelStore(ChangeRequestStore* client, const QString& libraryPath);
    EntityPtr validateLibraryPath(const TypeRef& type, const QString& manufacturer, const QString& model,
                                  QString& libraryPath, QString& libraryFilePath);

    // Values
    void copyValues(Entity* entity, const QJsonObject& item);
    void addValue(Entity* entity, const TypeRef& type, const QJsonValue& value);
    void addSIValue(Entity* entity, const TypeRef& type, const QJsonValue& value);
    bool extractPropertyString(const QJsonObject& object, Property& property, Entity* root) const;
    QString lookupInstallationStatus(Entity* root, const QString& statusId) const;
    /// The symbol of the SI unit in which a number of an edit of `item` is set ("W"); empty for a plain number, or
    /// when the room holds no such item or attribute. Nothing is logged.
    QString siSymbolOf(const QJsonObject& item, const Property& property, Entity* root) const;
    bool setPropertyValue(Entity* entity, const QString& name, const QString& value, QString& error);
    /// Whether `value`, set on that attribute, would name a file outside the room's folder; then the text that says
    /// so, else empty. A request is another user's word, and a file that the room names goes up with its next version.
    static QString refusedFileReference(const Entity& entity, const EntityModel::AttributePath& path,
                                        const QString& value);

    // The merge log
    std::string getEntityName(const QJsonObject& item) const;
    void addToLog(const QString& text) const;
    void addToLog(const std::string& text) const;
    void addErrorToLog(const QString& text) const;
    void addSummary(Entity* entity, const QString& action, const QString& detail);

    mutable QJsonDocument document_;
    mutable QJsonObject object_;
    mutable QJsonObject header_;
    Utilities::ToolLog* log_ = nullptr;
    QString changeNumber_;
    QStringList takenLoadingBayFiles_;
    /// Where the item of the install under way came from; its summary entry is counted once its values, and so its
    /// name, are set.
    QString installSource_;
    /// The room of the merge under way.
    Entity* mergeRoot_ = nullptr;
};

} // namespace ModelServer
