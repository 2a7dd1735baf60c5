#pragma once

#include "Gateway/RealTimeDataSource.h"

#include <QSqlDatabase>

class QSqlQuery;
class QSqlRecord;

namespace Gateway {

/// Adds `condition` to the SQL text: with a WHERE of the statement's own (not one in a sub-query, a text or a longer
/// word) the old condition is bracketed and joined to it by AND; without one a WHERE is inserted before the
/// statement's GROUP BY, HAVING or ORDER BY, or at its end (before a closing ";").
QString addWhereCondition(const QString& query, const QString& condition);

/// The source of rooms, groups, devices and measured values in a database reached through an ODBC data source name.
/// The user's queries, in its "ODBCOptions", run once for each room; a room filter binds the room as a parameter.
/// One connection of each name is shared by the sources of the thread, which must be the thread that made it.
class ODBCRealTimeDataSource : public IntegrationKit::RealTimeDataSource {
    Q_OBJECT
public:
    explicit ODBCRealTimeDataSource(IntegrationKit::RoomHelper* roomHelper);
    ~ODBCRealTimeDataSource() override;

    void initialiseOptions(EntityModel::Entity* options) override;
    bool requiresLoginPage() const override { return true; }
    /// The database and its account.
    PageLook loginPage() const override;
    bool validateLoginOptions(std::string& error) override { return openODBCConnection(error); }
    bool requiresOptionsPage() const override { return true; }
    /// Where its rooms come from.
    PageLook optionsPage() const override;
    EntityModel::Entity* getOptions(std::string& error, bool reload) override;
    bool validateOptions(std::string& error) override;
    /// The values of the room query: the rooms it gives are listed again.
    bool changesOfferedOptions(const EntityModel::Attribute& option) const override;
    bool requiresDiscoveryOptionsPage() const override { return true; }
    void getDiscoveryOptions(std::vector<EntityModel::Entity*>& queries) override;
    bool validateDiscoveryOptions(std::string& error) override;
    EntityModel::Entity* addNewDiscoveryOption() override;
    bool requiresMonitoringOptionsPage() const override { return true; }
    void getMonitoringOptions(std::vector<EntityModel::Entity*>& queries) override;
    bool validateMonitoringOptions(std::string& error) override;
    EntityModel::Entity* addNewMonitoringOption() override;
    QString getSummary() override;
    QString getName() const override { return QStringLiteral("ODBC"); }
    QString getLabel(bool withType) const override;
    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* stop,
                        std::string& error) override;

    /// Replaces `error` with the reason when the connection cannot be opened.
    bool openODBCConnection(std::string& error);
    bool queryDatabaseRooms(std::string& error);
    bool discoverODBCGroups(const QString& room, const EntityModel::Entity& query, std::string& error);
    bool discoverODBCDevices(const QString& room, const EntityModel::Entity& query, std::string& error);
    static QString readRecordField(const EntityModel::Entity& query, const QSqlRecord& row, const char* option);

protected:
    /// Whether an empty "ODBC Connection Name" is refused before the driver is asked.
    virtual bool requiresConnectionName() const { return true; }
    /// The rooms to run the queries for: the chosen ones, or the one "Room Name"; none when it is absent.
    std::vector<QString> roomsToRun() const;
    QSqlDatabase& connection() { return connection_; }
    EntityModel::Entity* odbcOptions() const { return odbcOptions_; }

private:
    /// Runs the query's SQL, with the room condition when it has a room filter; appends the failure to `error`.
    bool runRoomQuery(QSqlQuery& rows, const EntityModel::Entity& query, const QString& room, std::string& error);
    bool validateQueries(const char* list, const char* kind, std::string& error);
    EntityModel::Entity* addQuery(const char* list, const char* type);

    EntityModel::Entity* odbcOptions_ = nullptr;
    QSqlDatabase connection_;
};

} // namespace Gateway
