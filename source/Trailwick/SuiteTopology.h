#pragma once

#include "EntityModel/DataFactory.h"
#include "Foundation/BuildBanner.h"

#include <memory>
#include <string>

struct MachineDetails;

/// The suite topology: which computers run which installations, what each holds, which services every program talks
/// to, and sections of details, as a tree of entities of config/DiagnosticsDataDefinition.xml.
namespace Trailwick {

namespace TopologyTypes {
using EntityModel::TypeRef;
inline const TypeRef Suite_Topology{"Suite Topology"};
inline const TypeRef Computers{"Computers"};
inline const TypeRef Computer{"Computer"};
inline const TypeRef Name{"Name"};
inline const TypeRef IP_Address{"IP Address"};
inline const TypeRef Operating_System{"Operating System"};
inline const TypeRef Processor_ID{"Processor ID"};
inline const TypeRef Processor_Speed{"Processor Speed"};
inline const TypeRef RAM{"RAM"};
inline const TypeRef Graphics_Card{"Graphics Card"};
inline const TypeRef Installations{"Installations"};
inline const TypeRef Installation{"Installation"};
inline const TypeRef Details{"Details"};
inline const TypeRef Version{"Version"};
inline const TypeRef Install_Location{"Install Location"};
inline const TypeRef Installed_By{"Installed By"};
inline const TypeRef Install_Date{"Install Date"};
inline const TypeRef Installed_Applications{"Installed Applications"};
inline const TypeRef Installed_Services{"Installed Services"};
inline const TypeRef Remote_Services{"Remote Services"};
inline const TypeRef Application{"Application"};
inline const TypeRef Path{"Path"};
inline const TypeRef Service{"Service"};
inline const TypeRef Service_Short_Name{"Service Short Name"};
inline const TypeRef Service_Name{"Service Name"};
inline const TypeRef Executable_Name{"Executable Name"};
inline const TypeRef Running_As_User{"Running As User"};
inline const TypeRef Status{"Status"};
inline const TypeRef Port{"Port"};
inline const TypeRef Use_Secure_HTTP{"Use Secure HTTP"};
inline const TypeRef Item_Details{"Item Details"};
inline const TypeRef Section_Name{"Section Name"};
inline const TypeRef Section_Details{"Section Details"};
inline const TypeRef Installed{"Installed"};
inline const TypeRef Running{"Running"};
} // namespace TopologyTypes

/// This build's release, against which "-onlyCurrentVersion" compares installations.
inline constexpr const char* currentReleaseVersion = releaseVersion.data();

/// Owns the topology tree and is the only code that creates, matches, merges, saves and loads it. Texts match exactly
/// unless a rule says otherwise; lookups scan in list order.
class SuiteTopologyBuilder {
public:
    using Entity = EntityModel::Entity;

    SuiteTopologyBuilder() = default;
    virtual ~SuiteTopologyBuilder() = default;

    void createDataFactory(const std::string& definitionFile);
    const EntityModel::DataFactory& dataFactory() const { return *factory_; }

    Entity* topology() const { return root_.get(); }
    /// Makes the root when there is none.
    Entity& root();
    void clearTopology() { root_.reset(); }
    /// Writes the topology as XML, aside and renamed. Throws when it cannot be written; nothing without a topology.
    void saveTopology(const std::string& path) const;
    /// The file's topology in place of the current one. A file that does not load throws and keeps the current one.
    Entity* replaceTopology(const std::string& path);
    /// Merges the file into the current topology. Throws, changing nothing, when it does not load.
    void loadTopology(const std::string& path);

    const std::string& thisComputerName() const { return computerName_; }
    void setThisComputerName(std::string name) { computerName_ = std::move(name); }
    void addThisComputer(const MachineDetails& machine);
    bool isLocalHostName(const std::string& host) const;

    Entity* getComputer(const std::string& host) { return findOrAddComputer(root(), host); }
    Entity* findOrAddComputer(Entity& root, const std::string& host);
    Entity* findOrAddInstallation(Entity& computer, const std::string& name, const std::string& version,
                                  const std::string& location);
    Entity* addInstallation(const std::string& name, const std::string& location, const std::string& installedBy,
                            const std::string& installDate);
    Entity* findOrAddInstallationForFolder(Entity& computer, const std::string& folder);
    Entity* addInstalledApplication(Entity& installation, const std::string& name);
    Entity* findOrAddService(Entity& parent, const std::string& shortName, const std::string& path,
                             const std::string& version);
    Entity* findService(Entity& parent, const std::string& shortName, const std::string& version) const;
    Entity* addInstalledService(const std::string& serviceName, const std::string& imagePath,
                                const std::string& account);
    Entity* linkRemoteService(Entity& client, const std::string& serviceName, const std::string& host, int port,
                              const std::string& version, bool running);
    Entity* addComputerService(Entity& computer, const std::string& serviceName, int port, const std::string& version);
    /// Scans the installation's folder for the suite's programs and shortcuts; the version and its id are in-out.
    void readInstallationVersion(Entity& installation, std::string& version, std::string& versionId);
    Entity* setDetailsSection(Entity& entity, const std::string& sectionName, const std::string& text);
    Entity* findOrAddDetailsItem(Entity& entity, const std::string& sectionName);

private:
    Entity& append(Entity& owner, EntityModel::TypeRef list, EntityModel::TypeRef type);

    std::unique_ptr<EntityModel::DataFactory> factory_;
    EntityModel::EntityPtr root_;
    std::string computerName_;
};

/// The text of an attribute, empty when it is missing or unset.
std::string textOf(const EntityModel::Entity& entity, EntityModel::TypeRef attribute);
/// The members of a list, none when the entity has no such list.
std::vector<EntityModel::Entity*> membersOf(const EntityModel::Entity& entity, EntityModel::TypeRef list);
/// Sets every plain value of `from` that is set and not empty on `to`, under the same attribute type.
void copyAttributeValues(const EntityModel::Entity& from, EntityModel::Entity& to);

} // namespace Trailwick
