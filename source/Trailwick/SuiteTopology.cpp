#include "Trailwick/SuiteTopology.h"

#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Machine/MachineDetails.h"
#include "Trailwick/HostName.h"
#include "Trailwick/ServiceCatalogue.h"
#include "Trailwick/VersionText.h"

#include <QDir>

#include <fmt/format.h>
#include <QFileInfo>


#include <fstream>
#include <map>

namespace Trailwick {

using namespace TopologyTypes;
using EntityModel::Entity;

std::string textOf(const Entity& entity, EntityModel::TypeRef attribute)
{
    const EntityModel::Attribute* found = entity.findMember(attribute);
    return found && found->isSet() ? found->toString() : std::string();
}

std::vector<Entity*> membersOf(const Entity& entity, EntityModel::TypeRef list)
{
    const EntityModel::Attribute* found = entity.findMember(list);
    const EntityModel::EntityLink* link = found ? found->getLink() : nullptr;
    return link ? link->getEntities() : std::vector<Entity*>{};
}

namespace {

void set(Entity& entity, EntityModel::TypeRef attribute, const std::string& text)
{
    if (EntityModel::Attribute* found = entity.findMember(attribute))
        found->setValue(text);
}

void appendReference(Entity& client, Entity& service)
{
    EntityModel::Attribute* found = client.findMember(Remote_Services);
    EntityModel::EntityLink* link = found ? found->getLink() : nullptr;
    if (!link)
        return;
    std::vector<Entity*> targets = link->getEntities();
    targets.push_back(&service);
    link->setTargets(targets);
}

bool beginsWith(const std::string& text, const std::string& start)
{
    return text.starts_with(start);
}

} // namespace

void copyAttributeValues(const Entity& from, Entity& to)
{
    for (auto it = from.beginAttributes(); it != from.endAttributes(); ++it) {
        const EntityModel::Attribute& attribute = **it;
        if (attribute.getComposite() || attribute.getLink() || !attribute.isSet())
            continue;
        const std::string text = attribute.toString();
        if (!text.empty())
            set(to, attribute.getType(), text);
    }
}

void SuiteTopologyBuilder::createDataFactory(const std::string& definitionFile)
{
    factory_ = std::make_unique<EntityModel::DataFactory>(definitionFile);
}

Entity& SuiteTopologyBuilder::root()
{
    if (!root_)
        root_ = factory_->createNewEntity(Suite_Topology);
    return *root_;
}

Entity& SuiteTopologyBuilder::append(Entity& owner, EntityModel::TypeRef list, EntityModel::TypeRef type)
{
    return owner.link(list).insert(factory_->createNewEntity(type), -1);
}

void SuiteTopologyBuilder::saveTopology(const std::string& path) const
{
    if (root_)
        EntityModel::EntitySaver(*factory_).saveEntity(*root_, path, {.zipped = false});
}

Entity* SuiteTopologyBuilder::replaceTopology(const std::string& path)
{
    // Read whole before the topology is let go: a file that fails keeps the one there was.
    EntityModel::EntityPtr loaded = EntityModel::EntityLoader(*factory_).loadModel(path).root;
    if (!loaded || !loaded->is(Suite_Topology))
        throw EntityModel::ModelError(path + " holds no suite topology");
    root_ = std::move(loaded);
    return root_.get();
}

void SuiteTopologyBuilder::addThisComputer(const MachineDetails& machine)
{
    computerName_ = machine.computerName;
    Entity* computer = findOrAddComputer(root(), computerName_);
    set(*computer, Operating_System, machine.operatingSystem);
    set(*computer, Processor_ID, machine.processorType);
    set(*computer, Processor_Speed, machine.processorSpeed);
    set(*computer, RAM, machine.memory);
    set(*computer, Graphics_Card, machine.videoAdapter);
}

bool SuiteTopologyBuilder::isLocalHostName(const std::string& host) const
{
    return HostName::sameTextIgnoringCase(host, "LOCALHOST") || HostName::sameTextIgnoringCase(host, computerName_);
}

Entity* SuiteTopologyBuilder::findOrAddComputer(Entity& root, const std::string& host)
{
    const std::string name = HostName::asComputerName(host);
    const std::string address = HostName::ipAddress(host);
    const std::vector<Entity*> computers = membersOf(root, Computers);
    for (Entity* computer : computers)
        if (textOf(*computer, Name) == name)
            return computer;
    for (Entity* computer : computers)
        if (textOf(*computer, IP_Address) == address)
            return computer;
    Entity& computer = append(root, Computers, Computer);
    set(computer, Name, name);
    set(computer, IP_Address, address);
    return &computer;
}

Entity* SuiteTopologyBuilder::findOrAddInstallation(Entity& computer, const std::string& name,
                                                    const std::string& version, const std::string& location)
{
    const std::vector<Entity*> installations = membersOf(computer, Installations);
    Entity* found = nullptr;
    for (Entity* installation : installations)
        if (textOf(*installation, Name) == name) {
            found = installation;
            break;
        }
    if (!found)
        for (Entity* installation : installations) {
            const std::string own = textOf(*installation, Version);
            if (!own.empty() && beginsWith(version, own)) {
                found = installation;
                break;
            }
        }
    if (!found)
        for (Entity* installation : installations) {
            const std::string own = textOf(*installation, Install_Location);
            if (!own.empty() && own == location) {
                found = installation;
                break;
            }
        }
    if (found) {
        // A product's display name is taken once and never replaced.
        const std::string current = EntityModel::getStringValue(found, Name, "");
        const auto isProduct = [](const std::string& text, bool anywhere) {
            for (const char* product : {"Veltrane", "QuorvaneSolver -"})
                if (anywhere ? text.find(product) != std::string::npos : text.starts_with(product))
                    return true;
            return false;
        };
        if (current != name && !isProduct(current, true) && isProduct(name, false))
            set(*found, Name, name);
        return found;
    }
    Entity& installation = append(computer, Installations, Installation);
    set(installation, Name, name.empty() ? version : name);
    set(installation, Version, version);
    set(installation, Install_Location, location);
    return &installation;
}

Entity* SuiteTopologyBuilder::addInstallation(const std::string& name, const std::string& location,
                                              const std::string& installedBy, const std::string& installDate)
{
    Entity* installation = findOrAddInstallation(*getComputer(computerName_), name, "", location);
    set(*installation, Install_Location, location);
    set(*installation, Installed_By, installedBy);
    set(*installation, Install_Date, installDate);
    return installation;
}

Entity* SuiteTopologyBuilder::findOrAddInstallationForFolder(Entity& computer, const std::string& folder)
{
    const auto same = [](const std::string& a, const std::string& b) {
        return FileSystem::Path::stripTrailingSlash(a) == FileSystem::Path::stripTrailingSlash(b);
    };
    for (Entity* installation : membersOf(computer, Installations)) {
        const std::string location = textOf(*installation, Install_Location);
        if (same(folder, location) || (!location.empty() && folder.starts_with(location)))
            return installation;
    }
    Entity& installation = append(computer, Installations, Installation);
    set(installation, Name, FileSystem::Path::getLastToken(FileSystem::Path::stripTrailingSlash(folder)));
    set(installation, Install_Location, folder);
    return &installation;
}

Entity* SuiteTopologyBuilder::addInstalledApplication(Entity& installation, const std::string& name)
{
    for (Entity* application : membersOf(installation, Installed_Applications))
        if (textOf(*application, Name) == name)
            return application;
    Entity& application = append(installation, Installed_Applications, Application);
    set(application, Name, name);
    return &application;
}

namespace {

Entity* matchService(const std::vector<Entity*>& services, const std::string& shortName, bool skipFoundOnDisk)
{
    const auto usable = [&](Entity* service) { return !skipFoundOnDisk || textOf(*service, Status) != "-"; };
    for (Entity* service : services)
        if (textOf(*service, Service_Short_Name) == shortName && usable(service))
            return service;
    for (Entity* service : services)
        if (textOf(*service, Executable_Name) == shortName && usable(service))
            return service;
    return nullptr;
}

bool isCandidate(const Entity& installation, const std::string& version)
{
    const std::string own = textOf(installation, Version);
    return version.empty() || own == version || own.starts_with(version);
}

} // namespace

Entity* SuiteTopologyBuilder::findOrAddService(Entity& parent, const std::string& shortName, const std::string& path,
                                               const std::string& version)
{
    Entity* target = nullptr;
    if (parent.is(Installation)) {
        if (Entity* found = matchService(membersOf(parent, Installed_Services), shortName, false))
            return found;
        target = &parent;
    } else if (parent.is(Computer)) {
        for (Entity* installation : membersOf(parent, Installations)) {
            if (!isCandidate(*installation, version))
                continue;
            if (Entity* found = matchService(membersOf(*installation, Installed_Services), shortName, false))
                return found;
            if (!version.empty() ||
                (textOf(*installation, Version).empty() && textOf(*installation, Name).empty()))
                target = installation;
        }
        if (!target)
            target = &append(parent, Installations, Installation);
    } else {
        return nullptr;
    }
    Entity& service = append(*target, Installed_Services, Service);
    set(service, Service_Short_Name, shortName);
    if (!path.empty())
        set(service, Path, path);
    return &service;
}

Entity* SuiteTopologyBuilder::findService(Entity& parent, const std::string& shortName,
                                          const std::string& version) const
{
    if (parent.is(Installation))
        return matchService(membersOf(parent, Installed_Services), shortName, true);
    if (parent.is(Computer))
        for (Entity* installation : membersOf(parent, Installations))
            if (isCandidate(*installation, version))
                if (Entity* found = matchService(membersOf(*installation, Installed_Services), shortName, true))
                    return found;
    return nullptr;
}

Entity* SuiteTopologyBuilder::addInstalledService(const std::string& serviceName, const std::string& imagePath,
                                                  const std::string& account)
{
    Entity* computer = getComputer(computerName_);
    const std::string folder = FileSystem::Path::stripLastToken(imagePath) + "/";
    Entity* installation = findOrAddInstallationForFolder(*computer, folder);
    const std::string executable = FileSystem::Path::getLastToken(FileSystem::Path::stripExtension(imagePath));
    const std::string key = executable == "nssm" ? serviceName.substr(0, serviceName.find(' ')) : executable;
    Entity* service = findOrAddService(*installation, key, imagePath, "");
    set(*service, Service_Name, serviceName);
    set(*service, Executable_Name, executable);
    set(*service, Path, imagePath);
    set(*service, Running_As_User, account);
    set(*service, Version, getFileVersionString(imagePath));
    set(*service, Status, Installed.getName());
    return service;
}

Entity* SuiteTopologyBuilder::linkRemoteService(Entity& client, const std::string& serviceName,
                                                const std::string& host, int port, const std::string& version,
                                                bool running)
{
    // A loopback address, or one of this computer's own, names this computer as its name does: a service reached at
    // 127.0.0.1 would otherwise be drawn on a second computer beside this one.
    const bool local = isLocalHostName(host) || HostName::isLocalHost(host);
    Entity* computer = findOrAddComputer(root(), local ? computerName_ : host);
    Entity* scope = computer;
    if (local) {
        Entity* installation = client.is(Installation) ? &client : client.getAncestor(Installation);
        if (installation)
            scope = installation;
    }
    Entity* service = findService(*scope, serviceName, version);
    if (!service && local && scope != computer)
        service = findService(*computer, serviceName, version);
    if (!service) {
        service = findOrAddService(*computer, serviceName, "", version);
        if (!version.empty()) {
            set(*service, Version, version);
            // An installation made for the service is named by its version; one that has a name keeps it.
            Entity* installation = service->getAncestor(Installation);
            if (installation && textOf(*installation, Name).empty()) {
                set(*installation, Name, version);
                set(*installation, Version, version);
            }
        }
    }
    if (port > 0)
        set(*service, Port, std::to_string(port));
    if (running)
        set(*service, Status, Running.getName());
    if (!version.empty() && textOf(*service, Version).empty())
        set(*service, Version, version);
    Entity* thisComputer = nullptr;
    for (Entity* candidate : membersOf(root(), Computers))
        if (textOf(*candidate, Name) == computerName_)
            thisComputer = candidate;
    const bool ownedByClient = service->getOwnerEntity() == &client;
    const bool underThisComputer = thisComputer && service->isWithin(*thisComputer);
    if (!(underThisComputer && ownedByClient))
        appendReference(client, *service);
    return service;
}

Entity* SuiteTopologyBuilder::addComputerService(Entity& computer, const std::string& serviceName, int port,
                                                 const std::string& version)
{
    Entity* installation = findOrAddInstallation(computer, "", version, "");
    Entity* service = findOrAddService(*installation, serviceName, "", "");
    set(*service, Port, std::to_string(port));
    if (!version.empty() && textOf(*service, Version).empty())
        set(*service, Version, version);
    return service;
}

void SuiteTopologyBuilder::readInstallationVersion(Entity& installation, std::string& version, std::string& versionId)
{
    const std::string location = textOf(installation, Install_Location);
    if (location.empty())
        return;
    const QDir folder(QString::fromStdString(location));
    const auto productVersion = [&] {
        if (const std::optional<ReleaseNumbers> numbers =
                parseVersionFile(location + "/shared/EntityModel/ProductVersion.json")) {
            versionId = versionIdOf(numbers->major, numbers->minor, numbers->servicePack);
            version = fmt::format("{}.{}.{}.{}", numbers->major, numbers->minor, numbers->servicePack,
                                  numbers->build);
        }
    };
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const std::string name = entry.toStdString();
        if (name.starts_with('.'))
            continue;
        const std::string path = location + name;
        const bool executable = QFileInfo(folder.filePath(entry)).isExecutable();
        const auto fallback = [&] {
            if (version.empty())
                productVersion();
        };
        if (executable && ServiceCatalogue::isApplicationExecutable(name)) {
            Entity* application = addInstalledApplication(installation, name);
            set(*application, Path, path);
            set(*application, Version, getProgramVersionString(path));
            fallback();
        } else if (executable && ServiceCatalogue::isServerExecutable(name)) {
            Entity* service = findOrAddService(installation, name, path, "");
            set(*service, Path, path);
            set(*service, Version, getProgramVersionString(path));
            set(*service, Status, "-");
            fallback();
        } else if (ServiceCatalogue::isWebServiceShortcut(name)) {
            Entity* service = findOrAddService(installation, FileSystem::Path::stripExtension(name), path, "");
            set(*service, Path, path);
            std::ifstream in(path);
            std::string first, second;
            std::getline(in, first);
            std::getline(in, second);
            if (second.starts_with("URL=")) {
                const std::size_t colon = second.rfind(':');
                if (colon != std::string::npos)
                    set(*service, Port, second.substr(colon + 1));
                if (second.find("https") != std::string::npos)
                    set(*service, Use_Secure_HTTP, "Yes");
            }
            if (version.empty())
                productVersion();
            set(*service, Version, version);
        }
    }
}

Entity* SuiteTopologyBuilder::findOrAddDetailsItem(Entity& entity, const std::string& sectionName)
{
    if (!entity.findMember(Details))
        return nullptr;
    for (Entity* item : membersOf(entity, Details))
        if (textOf(*item, Section_Name) == sectionName)
            return item;
    Entity& item = append(entity, Details, Item_Details);
    set(item, Section_Name, sectionName);
    return &item;
}

Entity* SuiteTopologyBuilder::setDetailsSection(Entity& entity, const std::string& sectionName,
                                                const std::string& text)
{
    Entity* item = findOrAddDetailsItem(entity, sectionName);
    if (item)
        set(*item, Section_Details, text);
    return item;
}

void SuiteTopologyBuilder::loadTopology(const std::string& path)
{
    EntityModel::EntityPtr loaded = EntityModel::EntityLoader(*factory_).loadModel(path).root;
    if (!loaded || !loaded->is(Suite_Topology))
        throw EntityModel::ModelError(path + " holds no suite topology");
    Entity& merged = root();
    std::map<const Entity*, Entity*> services;
    std::vector<std::pair<const Entity*, Entity*>> lists; // loaded client, merged client
    for (Entity* computer : membersOf(*loaded, Computers)) {
        Entity* mergedComputer = findOrAddComputer(merged, computer->getName());
        copyAttributeValues(*computer, *mergedComputer);
        for (Entity* installation : membersOf(*computer, Installations)) {
            Entity* mergedInstallation = findOrAddInstallation(*mergedComputer, textOf(*installation, Name),
                                                               textOf(*installation, Version), "");
            copyAttributeValues(*installation, *mergedInstallation);
            lists.emplace_back(installation, mergedInstallation);
            for (Entity* application : membersOf(*installation, Installed_Applications)) {
                Entity* mergedApplication = addInstalledApplication(*mergedInstallation, textOf(*application, Name));
                copyAttributeValues(*application, *mergedApplication);
                lists.emplace_back(application, mergedApplication);
            }
            for (Entity* service : membersOf(*installation, Installed_Services)) {
                Entity* mergedService = findOrAddService(*mergedInstallation, textOf(*service, Service_Short_Name),
                                                         textOf(*service, Path), "");
                copyAttributeValues(*service, *mergedService);
                services[service] = mergedService;
                lists.emplace_back(service, mergedService);
                for (Entity* item : membersOf(*service, Details))
                    copyAttributeValues(*item, *findOrAddDetailsItem(*mergedService, textOf(*item, Section_Name)));
            }
        }
        for (Entity* item : membersOf(*computer, Details))
            copyAttributeValues(*item, *findOrAddDetailsItem(*mergedComputer, textOf(*item, Section_Name)));
    }
    // Links are appended again, as they come: a file merged twice links twice.
    for (const auto& [client, mergedClient] : lists)
        for (Entity* target : membersOf(*client, Remote_Services))
            if (const auto found = services.find(target); found != services.end())
                appendReference(*mergedClient, *found->second);
}

} // namespace Trailwick
