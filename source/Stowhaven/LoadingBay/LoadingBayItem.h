#pragma once

#include "EntityModel/TypeRef.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

namespace ModelServer {

/// One entry of the model store's loading bay, as the store describes it: what the item is, how many pieces are left,
/// the file of its entity and the values that a new entity takes from it.
class LoadingBayItem {
public:
    QString name; ///< path, unique id, manufacturer and model, joined by " - "
    QString id;
    QString entityType;
    int availableCount = 0; ///< "Number_of_Items" less "UseCount"; may be negative
    QString fileId;
    QString libraryPath;
    QString locationId;
    QMap<EntityModel::TypeRef, QString> textAttributes;
    QMap<EntityModel::TypeRef, double> numericAttributes;
    QMap<EntityModel::TypeRef, QString> textureFiles;
    QVector<LoadingBayItem> equipment; ///< of a cabinet

    /// The name, with the count in brackets when more than one piece is left.
    QString displayText() const;
    void setTextAttribute(const EntityModel::TypeRef& type, const QJsonValue& value);
    void setNumericAttribute(const EntityModel::TypeRef& type, const QJsonValue& value);
    void setTextureFile(const EntityModel::TypeRef& type, const QJsonValue& value);
};

/// Equipment within equipment is read this deep, and no deeper: the store's JSON is data, and cabinets nested without
/// end in it would exhaust the stack of the program that reads them.
inline constexpr int loadingBayNestingLimit = 16;

/// Never fails: what is missing or of another kind keeps its default, and equipment nested deeper than the limit is
/// left out.
LoadingBayItem parseLoadingBayItem(const QJsonObject& entry, int depth = 0);

} // namespace ModelServer
