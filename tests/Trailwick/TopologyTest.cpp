#include "Support/Environment.h"
#include "Support/TempDir.h"

#include "EntityModel/Entity.h"
#include "Foundation/Machine/MachineDetails.h"
#include "Gateway/Network/NetworkSources.h"
#include "Trailwick/DiagnosticsReport.h"
#include "Trailwick/Html.h"
#include "Trailwick/ServiceCatalogue.h"
#include "Trailwick/ServiceDiagnostics.h"
#include "Trailwick/SuiteTopology.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace Trailwick;
using namespace Trailwick::TopologyTypes;
using EntityModel::Entity;

class Topology : public ::testing::Test {
protected:
    Topology() { builder.createDataFactory(Support::sourcePath("config/DiagnosticsDataDefinition.xml")); }

    std::size_t count(EntityModel::TypeRef type) const
    {
        std::size_t n = 0;
        for (const Entity* entity : builder.topology()->getSubtree())
            n += entity->is(type);
        return n;
    }

    SuiteTopologyBuilder builder;
    Support::TempDir dir;
};

TEST_F(Topology, HostsMatchByNameOrAddressAndInstallationsTakeTheProductNameOnce)
{
    builder.addThisComputer(MachineDetails::instance());
    const std::string self = MachineDetails::instance().computerName;
    Entity& root = builder.root();
    Entity* computer = builder.findOrAddComputer(root, self);
    EXPECT_EQ(builder.findOrAddComputer(root, "LocalHost"), computer);
    EXPECT_EQ(builder.findOrAddComputer(root, "127.0.0.1"), computer);
    EXPECT_TRUE(builder.isLocalHostName("LOCALHOST"));
    Entity* remote = builder.findOrAddComputer(root, "198.51.100.7");
    EXPECT_NE(remote, computer);
    EXPECT_EQ(builder.findOrAddComputer(root, "198.51.100.7"), remote);

    Entity* byVersion = builder.findOrAddInstallation(*computer, "", "17.1.0.42", "");
    EXPECT_EQ(textOf(*byVersion, Name), "17.1.0.42");
    EXPECT_EQ(builder.findOrAddInstallation(*computer, "Veltrane 2024", "17.1.0.42", ""), byVersion);
    EXPECT_EQ(textOf(*byVersion, Name), "Veltrane 2024");
    EXPECT_EQ(builder.findOrAddInstallation(*computer, "Veltrane 2025", "17.1.0.42", ""), byVersion);
    EXPECT_EQ(textOf(*byVersion, Name), "Veltrane 2024");
    EXPECT_EQ(byVersion->getName(), "Veltrane 2024");

    // A service on the computer is searched in the installations of its version, and found again by either key.
    Entity* service = builder.findOrAddService(*computer, "QuorvaneSolverQueue", "", "17.1");
    EXPECT_EQ(service->getAncestor(Installation), byVersion);
    EXPECT_EQ(service->getName(), "QuorvaneSolverQueue");
    EXPECT_EQ(builder.findOrAddService(*byVersion, "QuorvaneSolverQueue", "/x", ""), service);
    EXPECT_EQ(builder.findService(*computer, "QuorvaneSolverQueue", ""), service);
    service->findMember(Status)->setValue("-");
    EXPECT_EQ(builder.findService(*computer, "QuorvaneSolverQueue", ""), nullptr);

    // A client that owns the service it talks to gets no link; another installation's client does.
    Entity* other = builder.findOrAddInstallation(*computer, "Veltrane Other", "", "/opt/other/");
    Entity* linked = builder.linkRemoteService(*other, "SchedulerServer", "localhost", 23771, "2023.1.1", true);
    EXPECT_EQ(textOf(*linked, Status), "Running");
    EXPECT_EQ(textOf(*linked, Port), "23771");
    EXPECT_EQ(textOf(*linked, Version), "2023.1.1");
    EXPECT_EQ(membersOf(*other, Remote_Services), std::vector<Entity*>{linked});
    // A service of a version that a named installation holds goes there, and the installation keeps its name.
    Entity* store = builder.linkRemoteService(*other, "ModelStoreServer", "localhost", 0, "17.1.0.42", false);
    EXPECT_EQ(store->getAncestor(Installation), byVersion);
    EXPECT_EQ(textOf(*byVersion, Name), "Veltrane 2024");
    EXPECT_EQ(textOf(*store, Version), "17.1.0.42");
    Entity* log = builder.setDetailsSection(*linked, "Log", "a");
    EXPECT_EQ(builder.setDetailsSection(*linked, "Log", "b"), log);
    EXPECT_EQ(textOf(*membersOf(*linked, Details).front(), Section_Details), "b");
}

TEST_F(Topology, ASavedFileReadsBackAndAMergeTwiceAddsOnlyItsLinksAgain)
{
    Entity& root = builder.root();
    builder.setThisComputerName("alpha");
    Entity* a = builder.findOrAddComputer(root, "198.51.100.10");
    Entity* b = builder.findOrAddComputer(root, "198.51.100.11");
    Entity* installation = builder.findOrAddInstallation(*a, "Veltrane Orvix", "2023.1.1.0", "/opt/orvix/");
    builder.addInstalledApplication(*installation, "Helmstead");
    Entity* queue = builder.addComputerService(*b, "QuorvaneSolverQueue", 26692, "2023.1.1");
    builder.linkRemoteService(*installation, "QuorvaneSolverQueue", "198.51.100.11", 26692, "2023.1.1", true);
    builder.setDetailsSection(*queue, "Status", "<p>up</p>");
    builder.setDetailsSection(*a, "Disk Space", "<table></table>");
    const std::string file = dir / "two.xml";
    builder.saveTopology(file);
    EXPECT_EQ(Support::run({"/usr/bin/xmllint", "--noout", file}).exitCode, 0);

    SuiteTopologyBuilder target;
    target.createDataFactory(Support::sourcePath("config/DiagnosticsDataDefinition.xml"));
    target.setThisComputerName("elsewhere");
    target.loadTopology(file);
    const auto counts = [&] {
        std::map<std::string, int> n;
        for (const Entity* entity : target.topology()->getSubtree())
            ++n[entity->getType().getName()];
        return n;
    };
    const std::map<std::string, int> once = counts();
    EXPECT_EQ(once.at("Computer"), 2);
    EXPECT_EQ(once.at("Installation"), 2);
    EXPECT_EQ(once.at("Service"), 1);
    EXPECT_EQ(once.at("Application"), 1);
    EXPECT_EQ(once.at("Item Details"), 2);
    const auto links = [&] {
        for (Entity* entity : target.topology()->getSubtree())
            if (entity->is(Installation) && textOf(*entity, Name) == "Veltrane Orvix")
                return membersOf(*entity, Remote_Services);
        return std::vector<Entity*>{};
    };
    ASSERT_EQ(links().size(), 1u);
    EXPECT_EQ(links().front()->getName(), "QuorvaneSolverQueue");
    target.loadTopology(file);
    EXPECT_EQ(counts(), once);
    EXPECT_EQ(links().size(), 2u);

    // A damaged file merges nothing and says why; replacing by it keeps the topology there was.
    Support::writeFile(dir / "damaged.xml", "<Suite_Topology><Computer>");
    EXPECT_THROW(target.loadTopology(dir / "damaged.xml"), std::exception);
    EXPECT_EQ(counts(), once);
    EXPECT_THROW(target.replaceTopology(dir / "damaged.xml"), std::exception);
    EXPECT_EQ(counts(), once);
}

// A registered service is keyed by its program's name, and one that the "nssm" host runs by the first word of its
// service name: the services that the one host runs in a folder stay apart.
TEST_F(Topology, ARegisteredServiceRunByNssmIsKeyedByTheFirstWordOfItsName)
{
    builder.setThisComputerName("alpha");
    builder.root();
    struct Case {
        const char* serviceName;
        const char* image;
        const char* key;
        const char* executable;
    };
    const std::vector<Case> cases{
        {"ModelStoreServer 2023.1", "/opt/orvix/bin/nssm.exe", "ModelStoreServer", "nssm"},
        {"OrvixAccess", "/opt/orvix/bin/nssm", "OrvixAccess", "nssm"},
        {"Scheduler Service", "/opt/orvix/bin/SchedulerServer", "SchedulerServer", "SchedulerServer"},
        {"Gateway Service", "/opt/orvix/bin/NSSM", "NSSM", "NSSM"}};
    std::vector<Entity*> services;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serviceName);
        Entity* service = builder.addInstalledService(c.serviceName, c.image, "orvix");
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(textOf(*service, Service_Short_Name), c.key);
        EXPECT_EQ(service->getName(), c.key);
        EXPECT_EQ(textOf(*service, Service_Name), c.serviceName);
        EXPECT_EQ(textOf(*service, Executable_Name), c.executable);
        EXPECT_EQ(textOf(*service, Path), c.image);
        EXPECT_EQ(textOf(*service, Running_As_User), "orvix");
        EXPECT_EQ(textOf(*service, Status), "Installed");
        services.push_back(service);
    }
    Entity* installation = services.front()->getAncestor(Installation);
    ASSERT_NE(installation, nullptr);
    EXPECT_EQ(membersOf(*installation, Installed_Services), services) << "one installation, a service for each";
    // Registered again, each is found by its key.
    EXPECT_EQ(builder.addInstalledService("ModelStoreServer 2023.1", "/opt/orvix/bin/nssm", "orvix"), services[0]);
}

/// A browsed network written out: the entries of each container, and the containers opened.
class ScriptedBrowser : public Gateway::NetworkBrowser {
public:
    explicit ScriptedBrowser(std::map<std::string, std::vector<Gateway::NetworkResource>> tree,
                             std::vector<std::string>& opened)
        : tree_(std::move(tree)), opened_(opened)
    {
    }
    bool open(const std::string& container, std::vector<Gateway::NetworkResource>& entries) override
    {
        opened_.push_back(container);
        const auto found = tree_.find(container);
        if (found == tree_.end())
            return false;
        entries = found->second;
        return true;
    }

private:
    std::map<std::string, std::vector<Gateway::NetworkResource>> tree_;
    std::vector<std::string>& opened_;
};

// The scan walks the browsed network depth first, takes the servers without their backslashes, passes over what
// cannot be opened and a browser's loop, and probes no name of this computer.
TEST(NetworkScan, WalksContainersDepthFirstAndSkipsThisComputer)
{
    using Kind = Gateway::NetworkResource::Kind;
    std::vector<std::string> opened;
    DiagnosticsReport report;
    report.setNetworkBrowser(std::make_unique<ScriptedBrowser>(
        std::map<std::string, std::vector<Gateway::NetworkResource>>{
            {"", {{Kind::Container, "WORKGROUP"}, {Kind::Container, "UNREACHABLE"}, {Kind::Server, "\\\\top"}}},
            {"WORKGROUP",
             {{Kind::Server, "\\\\localhost"},
              {Kind::Server, ""},
              {Kind::Other, "LOOP"},
              {Kind::Server, "\\\\127.0.0.1"}}},
            {"LOOP", {{Kind::Other, "LOOP"}}}},
        opened));
    std::vector<std::string> names;
    report.enumerateNetworkComputers({}, names);
    EXPECT_EQ(names, (std::vector<std::string>{"localhost", "127.0.0.1", "top"}));
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "LOOP"), 7) << "the walk stops at its depth limit";
    EXPECT_NE(std::find(opened.begin(), opened.end(), "UNREACHABLE"), opened.end());

    // This computer's names are not probed: the scan adds no computer for them, and makes the root that a report
    // without a topology lacks.
    report.setNetworkBrowser(std::make_unique<ScriptedBrowser>(
        std::map<std::string, std::vector<Gateway::NetworkResource>>{
            {"", {{Kind::Server, "\\\\localhost"}, {Kind::Server, "\\\\127.0.0.1"}}}},
        opened));
    const Entity* root = report.scanNetwork();
    ASSERT_TRUE(root);
    std::size_t computers = 0;
    for (const Entity* entity : root->getSubtree())
        computers += entity->is(Computer);
    EXPECT_EQ(computers, 0u);
}

TEST(ServiceCatalogue, NamesTypesAndVersions)
{
    using namespace Trailwick::ServiceCatalogue;
    EXPECT_EQ(serverTypeFromDisplayName("OrvixSolver Server 2023.1 HF1"), 1);
    EXPECT_EQ(serverTypeFromDisplayName("OrvixSolver Server"), 1);
    EXPECT_EQ(serverTypeFromDisplayName("Quorvane Solver Queue"), 17);
    EXPECT_EQ(serverTypeFromDisplayName("OrvixSolver Server 2023.1"), std::nullopt);
    EXPECT_EQ(serverTypeFromDisplayName("orvixsolver server"), std::nullopt);
    EXPECT_EQ(serverTypeDisplayName(17), "Quorvane Solver Queue 2023.1 HF1");
    EXPECT_EQ(serverTypeServiceName(17), "QuorvaneSolverQueue2023.1 HF1");
    EXPECT_THROW(serverTypeDefaultPort(2), std::logic_error);
    EXPECT_EQ(applicationIconName("NoSuchProgram"), "");
    EXPECT_TRUE(isApplicationExecutable("QuorvaneSolver"));
    EXPECT_FALSE(isApplicationExecutable("quorvanesolver"));
    for (const char* server : {"QuorvaneSolverQueue", "GatewayServer", "SchedulerServer", "LibraryService",
                               "ModelStoreServer"})
        EXPECT_TRUE(isServerExecutable(server)) << server;
    EXPECT_FALSE(isServerExecutable("Helmstead"));
    for (const auto& [number, text] : std::vector<std::pair<int, std::string>>{
             {140000, "14.0.0"}, {150203, "15.2.3"}, {1150, "11.5.0"}, {1200, "0.12.0"}, {20230101, "2023.1.1"}})
        EXPECT_EQ(formatServerVersion(number), text) << number;
    EXPECT_EQ(formatServiceAddress("SolverServer", "H", 6692), "SolverServer@H:6692");
}

} // namespace

namespace {

TEST(StatusHtml, KeepsBareFormattingTagsAndTurnsTheRestIntoText)
{
    struct Case {
        const char* status;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{
             {"<p>Queue <b>up</b></p>", "<p>Queue <b>up</b></p>"},
             {"<table><tr><td>1</td></tr></table><br/>", "<table><tr><td>1</td></tr></table><br>"},
             {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
             {"<p onclick=\"x()\">a</p>", "&lt;p onclick=&quot;x()&quot;&gt;a</p>"},
             {"<img src=x onerror=y>", "&lt;img src=x onerror=y&gt;"},
             {"a & b", "a &amp; b"},
         })
        EXPECT_EQ(Trailwick::sanitiseStatusHtml(c.status), c.shown) << c.status;
}

} // namespace
