#pragma once

#include "EntityModel/Entity.h"
#include "Gateway/RealTimeDataSource.h"

#include <QString>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace EntityModel {
class Entity;
}

namespace Gateway {

class ServerNameList;

/// Registers the network types' sources in the registry, in place of the rows that name them without one. The
/// development-only types (Ping, WNet) are given sources only where the registry offers them.
void registerNetworkDataSources();

/// The community of the SNMP sources until their options name one: the setting "SNMP/Default Community" of the
/// gateway server's settings, "public" when it has none.
std::string defaultSNMPCommunity();
/// The community is the agents' password, kept in the clear in the gateway server's settings file: when the file
/// holds one, the other accounts' rights are taken from it (as from the server's data). False, with why, when they
/// could not be taken.
bool keepSNMPCommunityPrivate(std::string& why);
/// The bound in seconds of one SNMP request with its walk: the setting "SNMP/Walk Seconds" of the gateway server's
/// settings, from 1 to 86400; `SNMPQuery::defaultWalkSeconds` when it has none, or one out of that range.
double snmpWalkSeconds();

namespace NetworkOptions {
/// The text of an attribute of the entity; empty when the entity or the attribute is missing.
QString text(const EntityModel::Entity* entity, const char* attribute);
/// The clear text of a password attribute, for the one call that needs it.
QString password(const EntityModel::Entity* entity, const char* attribute);
/// "Room Name", or the entity's own name when that is empty.
QString roomName(const EntityModel::Entity* options);
/// Fills the list by "IP Definition Type" of `entity`: the "DNS Names", the directory's computers, or the range from
/// "Start IP Address" to "End IP Address". A range that cannot be walked, or a directory that cannot be searched,
/// appends its reason to `error`: the IPMI and ping sources pass it on, so that a discovery that found no host says
/// why rather than look like an empty network.
void fillHostList(const EntityModel::Entity* entity, ServerNameList& hosts, std::string& error);
/// Whether the source is given a "Name", by which the list of sources shows it; else why not.
bool validateName(const EntityModel::Entity* options, std::string& error);
/// Whether the hosts are named, by "IP Definition Type": DNS names, the directory, or a range of IPv4 addresses
/// that holds one at least; else why not.
bool validateHosts(const EntityModel::Entity* entity, std::string& error);
} // namespace NetworkOptions

/// Finds the SNMP agents among the hosts of its options and gives each the first template (in name order) whose
/// mapping OID it answers; monitoring reads the values that the templates name.
class SNMPRealTimeDataSource : public IntegrationKit::RealTimeDataSource {
    Q_OBJECT
public:
    SNMPRealTimeDataSource();
    ~SNMPRealTimeDataSource() override;

    bool requiresLoginPage() const override { return true; }
    /// Its first page, with only the values that it reads there.
    PageLook loginPage() const override;
    /// The hosts and the SNMP settings.
    PageLook optionsPage() const override;
    /// A source is listed by its name: one without is refused.
    bool validateLoginOptions(std::string& error) override;
    bool requiresOptionsPage() const override { return true; }
    /// The "SNMP Discovery Options" below the options entity, made when there is none.
    EntityModel::Entity* getOptions(std::string& error, bool refresh) override;
    /// The hosts must be named: DNS names, or a range of IPv4 addresses that holds one at least.
    bool validateOptions(std::string& error) override;
    bool validateDiscoveryOptions(std::string&) override { return false; }
    /// An address of the range that is none, refused at once.
    std::string refusedValue(const EntityModel::Attribute& option, const std::string& text) const override;
    void cloneTemplates(std::vector<EntityModel::Entity*>& templates) override;
    QString getSummary() override;
    QString getName() const override { return QStringLiteral("SNMP"); }
    bool isPrimaryDiscoveredDevice(const Gateway::Device* device) const override;

    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Gateway::Device*>& devices, IntegrationKit::Interruptor* interruptor,
                        std::string& error) override;

    void buildSNMPDevice(const ServerNameList& hosts, std::string& error);
    bool probeSNMPDevice(Gateway::Device& device, std::string& error);

private:
    EntityModel::Entity* snmpOptions();
    void readSettings();
    bool stopped() const;

    EntityModel::Entity* snmpOptions_ = nullptr;
    std::string version_;
    std::string community_;
    double timeout_ = 1.0;
    double walkSeconds_;
    std::map<std::string, EntityModel::EntityPtr> templates_;
    IntegrationKit::Interruptor* interruptor_ = nullptr;
};

/// Finds the cabinets of the SmarRack product (system name "SmartRackPro") among the hosts of the SNMP options and
/// the equipment of their tables. It only discovers.
class DigitalorSmarRackRealTimeDataSource : public IntegrationKit::RealTimeDataSource {
    Q_OBJECT
public:
    explicit DigitalorSmarRackRealTimeDataSource(IntegrationKit::RoomHelper* roomHelper = nullptr);

    bool requiresLoginPage() const override { return true; }
    /// Its first page, with only the values that it reads there.
    PageLook loginPage() const override;
    bool validateLoginOptions(std::string&) override { return true; }
    bool requiresOptionsPage() const override { return true; }
    EntityModel::Entity* getOptions(std::string& error, bool refresh) override;
    bool validateOptions(std::string&) override { return true; }
    bool validateDiscoveryOptions(std::string&) override { return true; }
    QString getSummary() override;
    QString getName() const override { return QStringLiteral("Digitalor SmarRack"); }
    QString getLabel(bool withType) const override { return getServerNameLabel(withType); }
    QString getVersion() const override { return version_; }
    bool canMonitor() const override { return false; }
    bool canFeedbackData() const override { return false; }

    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Gateway::Device*>&, IntegrationKit::Interruptor*, std::string&) override
    {
        return false;
    }

    /// The most items that one cabinet's table gives.
    static constexpr std::size_t mostCabinetItems = 1024;

private:
    bool isCabinet(Gateway::Device& device);
    /// Adds the cabinet's equipment, at most `mostCabinetItems` items; says in `error` when the cabinet lists more.
    void buildSmarRackCabinet(const Gateway::Device& cabinet, const QString& room, std::string& error);

    EntityModel::Entity* snmpOptions_ = nullptr;
    std::string version_snmp_ = "1";
    std::string community_;
    double timeout_ = 1.0;
    double walkSeconds_;
    IntegrationKit::Interruptor* interruptor_ = nullptr;
    QString version_;
};

/// A source whose login page gives all that it needs: it has no options entity and no discovery options of its own.
class LoginPageDataSource : public IntegrationKit::RealTimeDataSource {
public:
    bool requiresLoginPage() const override { return true; }
    bool validateLoginOptions(std::string&) override { return true; }
    EntityModel::Entity* getOptions(std::string&, bool) override { return nullptr; }
    bool validateOptions(std::string&) override { return optionsValid_; }
    bool validateDiscoveryOptions(std::string&) override { return false; }
    /// An address of the range that is none, refused at once.
    std::string refusedValue(const EntityModel::Attribute& option, const std::string& text) const override;

protected:
    /// `optionsValid` is what validating its options answers, since there are none to validate.
    explicit LoginPageDataSource(bool optionsValid) : optionsValid_(optionsValid) {}

private:
    bool optionsValid_;
};

/// Finds the servers that answer IPMI and reads their sensors, through ipmiutil.
class IPMIRealTimeDataSource : public LoginPageDataSource {
    Q_OBJECT
public:
    IPMIRealTimeDataSource() : LoginPageDataSource(true) {}

    QString getSummary() override;
    QString getName() const override { return QStringLiteral("IPMI"); }
    /// Its first page, with only the values that it reads there.
    PageLook loginPage() const override;
    /// A name, and hosts to ask.
    bool validateLoginOptions(std::string& error) override;

    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Gateway::Device*>& devices, IntegrationKit::Interruptor* interruptor,
                        std::string& error) override;
};

/// Finds the hosts that answer an ICMP echo. It only discovers.
class PingRealTimeDataSource : public LoginPageDataSource {
    Q_OBJECT
public:
    PingRealTimeDataSource() : LoginPageDataSource(false) {}

    QString getSummary() override;
    QString getName() const override { return QStringLiteral("Ping"); }
    /// Its first page, with only the values that it reads there.
    PageLook loginPage() const override;

    /// Adds the hosts that answer. Where this process may open no ICMP socket, the error text says so.
    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Gateway::Device*>&, IntegrationKit::Interruptor*, std::string&) override
    {
        return true;
    }

    /// One echo request to a dotted IPv4 address, answered within `timeoutMs`. `error` gets why none could be sent.
    static bool echo(const std::string& address, int timeoutMs, std::string& error);

private:
    /// In milliseconds, truncated when used. One millisecond is enough on a local network.
    double timeout_ = 1.0;
};

/// One entry of a browsed network: a container (workgroup, domain, network) or a server, by its remote name.
struct NetworkResource {
    enum class Kind { Container, Server, Other };
    Kind kind = Kind::Other;
    std::string remoteName;
};

/// Walks the browsed network a level at a time, so that the walk's recursion does not depend on how it is browsed.
class NetworkBrowser {
public:
    virtual ~NetworkBrowser() = default;
    /// The entries of a container ("" for the top); false when it cannot be opened.
    virtual bool open(const std::string& container, std::vector<NetworkResource>& entries) = 0;
};

/// Browses through Samba's client library: "smb://" and below.
std::unique_ptr<NetworkBrowser> makeSambaBrowser();

/// Lists the servers that network browsing shows. It only discovers.
class WNetRealTimeDataSource : public LoginPageDataSource {
    Q_OBJECT
public:
    /// Without a browser, Samba's.
    explicit WNetRealTimeDataSource(std::unique_ptr<NetworkBrowser> browser = {});
    ~WNetRealTimeDataSource() override;

    QString getSummary() override { return getDiscoverySummary(nullptr); }
    QString getName() const override { return QStringLiteral("WNet"); }
    /// Its first page, with only the values that it reads there.
    PageLook loginPage() const override;

    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Gateway::Device*>&, IntegrationKit::Interruptor* interruptor,
                        std::string&) override
    {
        interruptor_ = interruptor;
        return true;
    }

private:
    void enumerate(const std::string& container, const QString& room, int depth);
    bool stopped() const;

    std::unique_ptr<NetworkBrowser> browser_;
    IntegrationKit::Interruptor* interruptor_ = nullptr;
};

/// Stands for a sending system that pushes its data to the web-service interface: runs do nothing and succeed.
class PushRealTimeDataSource : public LoginPageDataSource {
    Q_OBJECT
public:
    PushRealTimeDataSource() : LoginPageDataSource(false) {}

    bool requiresValidPortNumber() const override { return false; }
    /// "Sending System Id" and "<br>" when the options have that attribute, then the version summary.
    QString getSummary() override;
    QString getName() const override { return QStringLiteral("WebServicePush"); }
    /// Its first page, with only the values that it reads there.
    PageLook loginPage() const override;
    bool canConfigure() const override { return false; }
    bool canDiscover() const override { return false; }
    bool canMonitor() const override { return false; }

    bool discoverDevices(IntegrationKit::Interruptor*, std::string&) override { return true; }
    bool monitorDevices(std::vector<Gateway::Device*>&, IntegrationKit::Interruptor*, std::string&) override
    {
        return true;
    }
};

} // namespace Gateway
