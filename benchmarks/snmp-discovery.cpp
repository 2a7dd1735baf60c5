// Times an SNMP source's discovery of a /24 of silent loopback addresses (127.77.0.0 to 127.77.0.255, or as many as the
// first argument gives) with one template and a time-out of 0.2 s: every host costs the template's test and the probe,
// each a full time-out with its retries.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "Gateway/GatewayTypes.h"
#include "Gateway/Network/NetworkSources.h"

#include <fmt/core.h>

#include <chrono>
#include <string>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::stoi(argv[1]) : 256;
    const EntityModel::DataFactory factory(EntityModel::dataDefinitionFilePaths(
        {"GatewayServer/config/GatewayDataDefinition", "MeasuredDataImportTool/config/MeasuredDataDefinition"}));
    EntityModel::EntityPtr source = factory.createNewEntity(Gateway::Data_Source_t, "Silent");
    EntityModel::Entity& snmp = source->link(EntityModel::TypeRef("SNMPDiscoveryOptions"))
                                    .insert(factory.createNewEntity(EntityModel::TypeRef("SNMP Discovery Options")));
    snmp.setValue(EntityModel::TypeRef("Start IP Address"), "127.77.0.0");
    snmp.setValue(EntityModel::TypeRef("End IP Address"),
                  fmt::format("127.77.{}.{}", (count - 1) / 256, (count - 1) % 256));
    snmp.setValue(EntityModel::TypeRef("SNMP Timeout"), "0.2");
    EntityModel::EntityPtr tmpl = factory.createNewEntity(EntityModel::TypeRef("SNMP Template"), "PDU");
    tmpl->setValue(EntityModel::TypeRef("Template Mapping ObjectId"), "1.3.6.1.4.1.318.1.1.12");
    std::vector<EntityModel::Entity*> templates{tmpl.get()};

    Gateway::SNMPRealTimeDataSource discovery;
    discovery.setDataFactory(&factory);
    discovery.initialiseOptions(source.get());
    discovery.cloneTemplates(templates);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    discovery.discoverDevices(nullptr, error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("{} silent hosts, one template, 0.2 s time-out: {:.1f} s ({:.3f} s a host), {} devices\n", count,
               seconds, seconds / count, discovery.getDiscoveredItems().devices().size());
    return 0;
}
