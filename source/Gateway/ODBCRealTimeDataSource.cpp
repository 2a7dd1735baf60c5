#include "Gateway/ODBCRealTimeDataSource.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "Gateway/GatewayTypes.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <map>
#include <set>

namespace Gateway {

namespace {

using EntityModel::Entity;

const TypeRef ODBCOptions_t("ODBCOptions");
const TypeRef ODBC_Options_t("ODBC Options");

QString optionText(const EntityModel::CompositeAttribute* entity, const EntityModel::AttributePath& path)
{
    return QString::fromStdString(EntityModel::getStringValue(entity, path));
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == '_';
}

/// The length of the keyword at `at` ("GROUP BY" with any blanks between), or 0 when another word is there.
int keywordAt(const QString& text, int at, const char* first, const char* second = nullptr)
{
    if (at > 0 && isWordCharacter(text[at - 1]))
        return 0;
    const QString word = QString::fromLatin1(first);
    if (text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return 0;
    int end = at + static_cast<int>(word.size());
    if (second) {
        int next = end;
        while (next < text.size() && text[next].isSpace())
            ++next;
        if (next == end)
            return 0;
        const QString more = QString::fromLatin1(second);
        if (text.mid(next, more.size()).compare(more, Qt::CaseInsensitive) != 0)
            return 0;
        end = next + static_cast<int>(more.size());
    }
    return end < text.size() && isWordCharacter(text[end]) ? 0 : end - at;
}

/// Runs the query, binding the room when it carries the room condition.
bool runQuery(QSqlQuery& query, const QString& text, const std::optional<QString>& room)
{
    if (!room)
        return query.exec(text);
    if (!query.prepare(text))
        return false;
    query.addBindValue(*room);
    return query.exec();
}

} // namespace

// The first "WHERE" of the text as such may be part of a longer word, a text or a sub-query, and a WHERE put after
// ORDER BY, or a condition put before the user's own OR without brackets, gives a query that fails or reads the rows
// of other rooms: so only the statement's own keywords count, and the user's condition is bracketed.
QString addWhereCondition(const QString& query, const QString& condition)
{
    int end = static_cast<int>(query.size());
    while (end > 0 && (query[end - 1].isSpace() || query[end - 1] == ';'))
        --end;
    const QString body = query.left(end);
    const QString tail = query.mid(end);

    // The statement's own keywords: none inside brackets, texts, quoted names or comments.
    int where = -1;
    int clauseEnd = -1;
    int depth = 0;
    bool endsInComment = false;
    QChar quote;
    for (int at = 0; at < body.size() && clauseEnd < 0; ++at) {
        const QChar c = body[at];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '[') {
            quote = ']';
        } else if (c == '-' && at + 1 < body.size() && body[at + 1] == '-') {
            const int line = body.indexOf('\n', at);
            endsInComment = line < 0;
            at = line < 0 ? static_cast<int>(body.size()) : line;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0) {
            if (where < 0 && keywordAt(body, at, "WHERE"))
                where = at;
            else if (keywordAt(body, at, "GROUP", "BY") || keywordAt(body, at, "ORDER", "BY") ||
                     keywordAt(body, at, "HAVING"))
                clauseEnd = at;
        }
    }
    const QString rest = clauseEnd < 0 ? QString() : " " + body.mid(clauseEnd);
    const int conditionEnd = clauseEnd < 0 ? static_cast<int>(body.size()) : clauseEnd;
    if (where >= 0) {
        const QString old = body.mid(where + 5, conditionEnd - where - 5).trimmed();
        return body.left(where + 5) + " (" + old + ") AND " + condition + rest + tail;
    }
    QString head = body.left(conditionEnd);
    while (!head.isEmpty() && head.back().isSpace())
        head.chop(1);
    if (endsInComment && clauseEnd < 0)
        head += '\n'; // after the comment, not in it
    return head + " WHERE " + condition + rest + tail;
}

ODBCRealTimeDataSource::ODBCRealTimeDataSource(IntegrationKit::RoomHelper* roomHelper)
    : RealTimeDataSource(roomHelper, nullptr)
{
}

ODBCRealTimeDataSource::~ODBCRealTimeDataSource() = default;

void ODBCRealTimeDataSource::initialiseOptions(EntityModel::Entity* options)
{
    RealTimeDataSource::initialiseOptions(options);
    odbcOptions_ = nullptr;
}

EntityModel::Entity* ODBCRealTimeDataSource::getOptions(std::string& error, bool reload)
{
    Entity* login = getOptionsEntity();
    if (!odbcOptions_ && login && login->findAttribute(ODBCOptions_t)) {
        EntityModel::EntityLink& link = login->link(ODBCOptions_t);
        if (!link.getEntity() && getDataFactory())
            link.insert(getDataFactory()->createNewEntity(ODBC_Options_t));
        odbcOptions_ = link.getEntity();
    }
    // The rooms are listed afresh; the room query's failure is reported and keeps the rooms listed before.
    if (odbcOptions_ && reload) {
        if (getRoomHelper())
            getRoomHelper()->reloadRooms(*odbcOptions_, [&] { return queryDatabaseRooms(error); });
        else
            queryDatabaseRooms(error);
    }
    return odbcOptions_;
}

bool ODBCRealTimeDataSource::openODBCConnection(std::string& error)
{
    // The options are found or made, but their rooms are not listed afresh here: a run of a stored source would
    // otherwise rewrite the rooms the user chose (dropping one the database no longer lists, or every one when the
    // rooms do not come from the database) before it reads them, and a source whose getOptions lists its rooms through
    // this connection, as the vendors' do, would come back here without end. The options page lists them afresh.
    if (!odbcOptions_) {
        std::string ignored;
        getOptions(ignored, false);
    }
    const QString name = optionText(getOptionsEntity(), "ODBC Connection Name");
    if (name.isEmpty() && requiresConnectionName()) {
        error = "Need to specify an ODBC Connection Name.";
        return false;
    }
    connection_ = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                               : QSqlDatabase::addDatabase("QODBC", name);
    if (!connection_.isValid()) {
        error = connection_.lastError().text().toStdString();
        if (error.empty())
            error = "The ODBC driver of Qt is not installed.";
        return false;
    }
    connection_.setDatabaseName(name);
    connection_.setUserName(optionText(getOptionsEntity(), "Username"));
    connection_.setPassword(getOptionsEntity() && getOptionsEntity()->findAttribute(Password_t)
                                ? QString::fromStdString((*getOptionsEntity())[Password_t].passwordVal())
                                : QString());
    if (connection_.isOpen())
        connection_.close(); // opened again with this source's user and password
    if (!connection_.open()) {
        error = connection_.lastError().text().toStdString();
        return false;
    }
    return true;
}

bool ODBCRealTimeDataSource::queryDatabaseRooms(std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    if (!EntityModel::getBoolValue(odbcOptions_, "Select Room From Database"))
        return true;
    const QString text = optionText(odbcOptions_, "SQL Query");
    if (text.isEmpty())
        return false;
    QSqlQuery query(connection_);
    if (!query.exec(text)) {
        error += query.lastError().text().toStdString();
        return false;
    }
    const QString nameField = optionText(odbcOptions_, "Location Name Field");
    const QString idField = optionText(odbcOptions_, "Location ID Field");
    const QString parentField = optionText(odbcOptions_, "Parent ID Field");
    while (query.next()) {
        const QSqlRecord row = query.record();
        const QString name = nameField.isEmpty() ? QString() : row.value(nameField).toString();
        const QString id = idField.isEmpty() ? QString() : row.value(idField).toString();
        const QString parent = parentField.isEmpty() ? QString() : row.value(parentField).toString();
        if ((name.isEmpty() && id.isEmpty()) || !getRoomHelper())
            continue;
        getRoomHelper()->addRoom(*odbcOptions_, name, id, parent);
    }
    return true;
}

// With rooms from the database a run discovers only the rooms chosen among them: with none chosen it would find nothing
// and still succeed, so the page asks for a choice, or says that the room query gives no room to choose.
bool ODBCRealTimeDataSource::validateOptions(std::string& error)
{
    error.clear();
    if (!EntityModel::getBoolValue(odbcOptions_, "Select Room From Database") || !getRoomHelper())
        return true;
    if (!getRoomHelper()->getChosenRooms(*odbcOptions_).empty())
        return true;
    const EntityModel::Attribute* rooms = odbcOptions_->findAttribute(TypeRef("Rooms"));
    const int offered = rooms && rooms->isDefined() ? static_cast<int>(rooms->intVal()) : 0;
    error = offered == 0 ? "The room query gives no room to choose: check its SQL Query, and that its Location Name "
                           "Field or Location ID Field names a column of its result."
                         : "Choose the rooms to discover under Rooms: none of the " + std::to_string(offered) +
                               (offered == 1 ? " room" : " rooms") + " that the room query gives is chosen.";
    return false;
}

bool ODBCRealTimeDataSource::changesOfferedOptions(const EntityModel::Attribute& option) const
{
    static const std::set<std::string> roomQuery{"Select Room From Database", "SQL Query", "Location Name Field",
                                                 "Location ID Field", "Parent ID Field"};
    return option.getOwnerEntity() == odbcOptions_ && roomQuery.contains(option.getType().getName());
}

void ODBCRealTimeDataSource::getDiscoveryOptions(std::vector<EntityModel::Entity*>& queries)
{
    std::string ignored;
    if (Entity* options = getOptions(ignored, true); options && options->findAttribute(TypeRef("DiscoveryQueries")))
        queries = options->link(TypeRef("DiscoveryQueries")).getEntities();
}

void ODBCRealTimeDataSource::getMonitoringOptions(std::vector<EntityModel::Entity*>& queries)
{
    std::string ignored;
    if (Entity* options = getOptions(ignored, true); options && options->findAttribute(TypeRef("MonitorQueries")))
        queries = options->link(TypeRef("MonitorQueries")).getEntities();
}

bool ODBCRealTimeDataSource::validateQueries(const char* list, const char* kind, std::string& error)
{
    std::string ignored;
    const Entity* options = odbcOptions_ ? odbcOptions_ : getOptions(ignored, false);
    if (!options || !options->findAttribute(TypeRef(list)))
        return true;
    bool valid = true;
    int place = 0;
    for (const Entity* query : options->link(TypeRef(list)).getEntities()) {
        ++place;
        if (optionText(query, "SQL Query").isEmpty()) {
            // A query left without a name is named as the page lists it, with its place, not by its ID.
            const std::string name = EntityModel::getStringValue(query, TypeRef("Name"));
            error += (name.empty() ? std::string(kind) + " " + std::to_string(place) : name) + " has no Query defined.";
            valid = false;
        }
    }
    return valid;
}

bool ODBCRealTimeDataSource::validateDiscoveryOptions(std::string& error)
{
    return validateQueries("DiscoveryQueries", "ODBC Discovery Query", error);
}

bool ODBCRealTimeDataSource::validateMonitoringOptions(std::string& error)
{
    return validateQueries("MonitorQueries", "ODBC Monitor Query", error);
}

EntityModel::Entity* ODBCRealTimeDataSource::addQuery(const char* list, const char* type)
{
    std::string ignored;
    Entity* options = odbcOptions_ ? odbcOptions_ : getOptions(ignored, false);
    if (!options || !getDataFactory())
        return nullptr;
    return &options->link(TypeRef(list)).insert(getDataFactory()->createNewEntity(TypeRef(type)));
}

EntityModel::Entity* ODBCRealTimeDataSource::addNewDiscoveryOption()
{
    return addQuery("DiscoveryQueries", "ODBC Discovery Query");
}

EntityModel::Entity* ODBCRealTimeDataSource::addNewMonitoringOption()
{
    return addQuery("MonitorQueries", "ODBC Monitor Query");
}

QString ODBCRealTimeDataSource::getSummary()
{
    std::string ignored;
    getOptions(ignored, false);
    return getDiscoverySummary(nullptr) + getMonitoringSummary() + "<table>" +
           summaryRow("ODBC Connection Name", optionText(getOptionsEntity(), "ODBC Connection Name")) + "</table>";
}

IntegrationKit::RealTimeDataSource::PageLook ODBCRealTimeDataSource::loginPage() const
{
    const QString database = getName() == "ODBC" ? tr("the database") : tr("the %1 database").arg(getName());
    return {tr("Database"),
            tr("The ODBC data source name of %1, and the user and password that its driver is given.").arg(database),
            {"Name", "ODBC Connection Name", "Username", "Password"}};
}

IntegrationKit::RealTimeDataSource::PageLook ODBCRealTimeDataSource::optionsPage() const
{
    if (getName() != "ODBC")
        return RealTimeDataSource::optionsPage();
    return {tr("Rooms"),
            tr("With Select Room From Database, tick under Rooms those that the room query (SQL Query) lists; "
               "else the devices lie in Room Name."),
            {}};
}

QString ODBCRealTimeDataSource::getLabel(bool withType) const
{
    QString label = RealTimeDataSource::getLabel(false);
    if (label.isEmpty())
        label = optionText(getOptionsEntity(), "ODBC Connection Name");
    if (withType)
        label += (label.isEmpty() ? "(" : " (") + getName() + ")";
    return label;
}

QString ODBCRealTimeDataSource::readRecordField(const EntityModel::Entity& query, const QSqlRecord& row,
                                                const char* option)
{
    const EntityModel::Attribute* attribute = query.findAttribute(TypeRef(option));
    if (!attribute)
        return {};
    const QString column = QString::fromStdString(attribute->toString());
    if (column.isEmpty() || !row.contains(column) || row.isNull(column))
        return {};
    return row.value(column).toString();
}

std::vector<QString> ODBCRealTimeDataSource::roomsToRun() const
{
    std::vector<QString> rooms;
    if (EntityModel::getBoolValue(odbcOptions_, "Select Room From Database")) {
        if (getRoomHelper() && odbcOptions_)
            for (const auto& [name, id] : getRoomHelper()->getChosenRooms(*odbcOptions_))
                rooms.push_back(name);
    } else if (odbcOptions_ && odbcOptions_->findAttribute(TypeRef("Room Name"))) {
        rooms.push_back(optionText(odbcOptions_, "Room Name"));
    }
    return rooms;
}

bool ODBCRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* /*interruptor*/, std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    bool succeeded = true;
    for (const QString& room : roomsToRun()) {
        if (!room.isEmpty())
            addDiscoveredGroup({.name = room, .uniqueId = room, .groupType = "Room"}, false);
        if (!odbcOptions_->findAttribute(TypeRef("DiscoveryQueries")))
            continue;
        for (const Entity* query : odbcOptions_->link(TypeRef("DiscoveryQueries")).getEntities()) {
            const QString type = optionText(query, "Type");
            if (type == "Group")
                succeeded = discoverODBCGroups(room, *query, error) && succeeded;
            else if (type == "Device")
                succeeded = discoverODBCDevices(room, *query, error) && succeeded;
        }
    }
    return succeeded;
}

bool ODBCRealTimeDataSource::runRoomQuery(QSqlQuery& rows, const EntityModel::Entity& query, const QString& room,
                                          std::string& error)
{
    // Group, device and monitor queries alike take the room condition through addWhereCondition: a WHERE appended
    // to the end of a group query that has one already would not run, and a condition put in front of the user's
    // own without brackets would let an OR in it reach the rows of other rooms.
    QString text = optionText(&query, "SQL Query");
    const QString filter = optionText(&query, "Room Filter Field");
    std::optional<QString> bound;
    if (!filter.isEmpty()) {
        text = addWhereCondition(text, "(" + filter + " = ?)");
        bound = room;
    }
    if (runQuery(rows, text, bound))
        return true;
    error += rows.lastError().text().toStdString();
    return false;
}

bool ODBCRealTimeDataSource::discoverODBCGroups(const QString& room, const EntityModel::Entity& query,
                                                std::string& error)
{
    if (optionText(&query, "SQL Query").isEmpty())
        return true;
    QSqlQuery rows(connection_);
    if (!runRoomQuery(rows, query, room, error))
        return false;
    while (rows.next()) {
        const QString name = readRecordField(query, rows.record(), "Name Field");
        if (name.isEmpty())
            continue;
        addDiscoveredGroup({.name = name,
                            .uniqueId = name,
                            .groupType = optionText(&query, "Group Type"),
                            .parentGroup = room,
                            .parentGroupType = optionText(&query, "Owner Type"),
                            .room = room},
                           false);
    }
    return true;
}

bool ODBCRealTimeDataSource::discoverODBCDevices(const QString& room, const EntityModel::Entity& query,
                                                 std::string& error)
{
    if (optionText(&query, "SQL Query").isEmpty())
        return true;
    QSqlQuery rows(connection_);
    if (!runRoomQuery(rows, query, room, error))
        return false;
    std::set<QString> seen;
    while (rows.next()) {
        const QSqlRecord row = rows.record();
        const QString uniqueId = readRecordField(query, row, "ID Field");
        if (!uniqueId.isEmpty() && !seen.insert(uniqueId).second)
            continue;
        const auto field = [&](const char* option) { return readRecordField(query, row, option); };
        PropertyMap values;
        values["Device Type"] = optionText(&query, "Device Type");
        values["Equipment Type"] = optionText(&query, "Equipment Type");
        values["Manufacturer"] = field("Manufacturer Field");
        values["Model"] = field("Model Field");
        const auto setIf = [&](const char* key, const QString& value, const QString& suffix = {}) {
            if (!value.isEmpty())
                values[key] = value + suffix;
        };
        const auto unit = [&](const char* option) { return " " + optionText(&query, option); };
        if (const QString slot = field("U Location Field"); !slot.isEmpty())
            values["Location"] = "Slot " + slot;
        setIf("Height", field("Height Field"), unit("Height Unit"));
        setIf("Width", field("Width Field"), unit("Width Unit"));
        setIf("Depth", field("Depth Field"), unit("Depth Unit"));
        setIf("Location", field("Location Field"));
        setIf("Orientation", field("Orientation Field"));
        setIf("X Location", field("X Location Field"), unit("Location Unit"));
        setIf("Z Location", field("Z Location Field"), unit("Location Unit"));
        setIf("Mount Location", field("Mount Location Field"));
        setIf("Location", field("Blade Slot Field"));
        setIf("Weight", field("Weight Field"), unit("Weight Unit"));
        setIf("Name Plate Power", field("Name Plate Power Field"), unit("Power Unit"));
        QString ownerName = field("Owner Name Field");
        QString ownerType = optionText(&query, "Owner Type");
        if (ownerName.isEmpty()) {
            ownerName = room;
            ownerType = "Room";
        }
        auto device = std::make_unique<Device>();
        device->initDevice(field("Hardware ID Field"), field("Name Field"), field("IP Address Field"), uniqueId,
                           std::move(values), getLabel(false));
        // A row without a unique ID is a device of its own, even where another such row gives the same name; rows of
        // one unique ID are one device.
        addDiscoveredDevice({std::move(device), ownerName, ownerType, room, {}},
                            uniqueId.isEmpty() ? IntegrationKit::DiscoveredItems::SameKey::Keep
                                               : IntegrationKit::DiscoveredItems::SameKey::Merge);
    }
    return true;
}

bool ODBCRealTimeDataSource::monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* stop,
                                            std::string& error)
{
    if (!openODBCConnection(error))
        return false;
    for (const QString& room : roomsToRun()) {
        if (!odbcOptions_->findAttribute(TypeRef("MonitorQueries")))
            continue;
        for (const Entity* query : odbcOptions_->link(TypeRef("MonitorQueries")).getEntities()) {
            QSqlQuery rows(connection_);
            if (!runRoomQuery(rows, *query, room, error))
                continue;
            const QString timeField = optionText(query, "Time Field");
            const QString valueField = optionText(query, "Value Field");
            std::map<QString, std::map<std::int64_t, double>> values;
            int unreadable = 0;
            while (rows.next()) {
                const QSqlRecord row = rows.record();
                std::int64_t time = 0; // the start of the run
                if (!timeField.isEmpty() && row.contains(timeField) && !row.isNull(timeField)) {
                    const QVariant stamp = row.value(timeField);
                    QDateTime when = stamp.toDateTime();
                    if (!when.isValid())
                        when = QDateTime::fromString(stamp.toString().trimmed(), Qt::ISODate);
                    if (!when.isValid()) {
                        ++unreadable; // a row whose time is not known is not recorded at some other time
                        continue;
                    }
                    time = when.toSecsSinceEpoch();
                }
                const QString id = readRecordField(*query, row, "Device ID Field");
                if (id.isEmpty() || valueField.isEmpty() || !row.contains(valueField) || row.isNull(valueField))
                    continue;
                values[id][time] = row.value(valueField).toDouble();
            }
            if (unreadable > 0) {
                const QString message = QString(" %1: %2 rows skipped, their time cannot be read.")
                                            .arg(QString::fromStdString(query->getName()))
                                            .arg(unreadable);
                addToLog(message.trimmed(), Log::LogLevel::Warning);
                error += message.toStdString();
            }
            if (values.empty())
                continue;
            const QString label = optionText(query, "Value Label");
            const QString unitType = optionText(query, "Unit Type");
            const QString unit = unitType == "Power"         ? optionText(query, "Power Unit")
                                 : unitType == "Temperature" ? optionText(query, "Temperature Unit")
                                 : unitType == "Flow Rate"   ? optionText(query, "Flow Rate Unit")
                                 : unitType == "Humidity"    ? QString("%")
                                                             : QString();
            for (Device* device : devices) {
                if (stop && stop->isInterrupted())
                    break;
                const auto found = values.find(device->getUniqueId());
                if (found == values.end())
                    continue;
                device->setMonitorUnits(label, unitType, unit, "No");
                for (const auto& [time, value] : found->second)
                    device->addMonitorTimeValue(label, value, time);
            }
        }
    }
    return true;
}

} // namespace Gateway
