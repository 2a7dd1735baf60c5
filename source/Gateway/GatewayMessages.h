#pragma once

// The messages between a gateway client and the gateway server. Requests without payload are texts (format 0);
// the others are lists of byte strings (format 1), items in the order given, a "block" being one item that holds entity
// XML. Answers go to every client, so an answer is known only by its name.
namespace Gateway::Message {

inline constexpr const char* serviceName = "GatewayServer";
inline constexpr int defaultPort = 8332;
/// Where the server hears sending systems' pushes unless "Web Services Port Number" says otherwise.
inline constexpr int defaultWebServicesPort = 20852;

// To the server.
inline constexpr const char* getDataSourceList = "GetDataSourceList"; ///< none → "DataSourceList"
inline constexpr const char* getDeviceList = "GetDeviceList";         ///< none → "DeviceList"
inline constexpr const char* movedEntity = "MovedEntity";             ///< entity ID; ID of its new owner
inline constexpr const char* modifiedEntities = "ModifiedEntities";   ///< block: the modified entities
inline constexpr const char* getSNMPTemplates = "GetSNMPTemplates";
inline constexpr const char* updatedSNMPTemplates = "UpdatedSNMPTemplates";
inline constexpr const char* getWebServiceOptions = "GetWebServiceOptions";
inline constexpr const char* updatedWebServiceOptions = "UpdatedWebServiceOptions";
inline constexpr const char* getStorageOptions = "GetStorageOptions";
inline constexpr const char* updatedStorageOptions = "UpdatedStorageOptions";
inline constexpr const char* createDeviceGroup = "CreateDeviceGroup"; ///< owner ID; block: the group; selected IDs
inline constexpr const char* deleteDevices = "DeleteDevices";         ///< device IDs
inline constexpr const char* importFile = "ImportFile";               ///< file name; parent ID
inline constexpr const char* reloadFromModelStore = "ReloadFromModelStore"; ///< parent ID
inline constexpr const char* createTemperatureSensor = "CreateTemperatureSensor"; ///< serial; name; curve; make; model
inline constexpr const char* createHumiditySensor = "CreateHumiditySensor";       ///< the same
inline constexpr const char* addNewDataSource = "AddNewDataSource";   ///< block: the "Data Source"
inline constexpr const char* deleteDataSource = "DeleteDataSource";   ///< data source ID
inline constexpr const char* updatedDataSource = "UpdatedDataSource"; ///< data source ID; block: the "Data Source"
inline constexpr const char* runDataSourceDiscover = "RunDataSourceDiscover"; ///< data source ID
inline constexpr const char* runDataSourceMonitor = "RunDataSourceMonitor";   ///< data source ID
inline constexpr const char* runDataSourceFeedback = "RunDataSourceFeedback"; ///< data source ID
inline constexpr const char* getDataSourceStatus = "GetDataSourceStatus";     ///< data source ID
inline constexpr const char* getRoomDeviceList = "GetRoomDeviceList"; ///< room names → "RoomDeviceList"

// To the clients.
inline constexpr const char* deviceList = "DeviceList";         ///< block: the project's device tree
inline constexpr const char* roomDeviceList = "RoomDeviceList"; ///< block: the devices of the rooms asked for
inline constexpr const char* dataSourceList = "DataSourceList"; ///< block: the data sources
inline constexpr const char* liveUpdate = "LiveUpdate";
inline constexpr const char* roomList = "RoomList";
inline constexpr const char* snmpTemplates = "SNMPTemplates";
inline constexpr const char* webServiceOptions = "WebServiceOptions";
inline constexpr const char* storageOptions = "StorageOptions";
inline constexpr const char* dataSourceStatus = "DataSourceStatus"; ///< data source ID; status, HTML
inline constexpr const char* synchroniseAcknowledged = "SynchroniseAcknowledged";

} // namespace Gateway::Message
