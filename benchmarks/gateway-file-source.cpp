// Times a file source's discovery and monitoring of 100,000 rows (or the count that the first argument gives) naming
// 10,000 devices through five chained derived columns, and reports the memory that the process reached.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "Gateway/FileRealTimeDataSource.h"
#include "Support/TempDir.h"

#include <fmt/core.h>

#include <chrono>
#include <fstream>

#include <sys/resource.h>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Path → Rack → Label → Kind, and Number from Label: each column reads the one before it.
constexpr const char* derivedColumns = R"(<Derived_Columns>
    <Derived_Column Name="Path" Operation="Extract" Column="Location" Extract_Options.Expression="Row [0-9]+/Rack [0-9]+"/>
    <Derived_Column Name="Rack" Operation="Split" Column="Path" Split_Options.Type="Text" Split_Options.Text="/"
                    Element_Number="1"/>
    <Derived_Column Name="Label" Operation="Concatenate">
      <Concatenate_Items><Concatenate_Item Type="Column" Column="Rack"/><Concatenate_Item Type="Text" Text="-A"/>
      </Concatenate_Items></Derived_Column>
    <Derived_Column Name="Kind" Operation="Map" Column="Label">
      <Map_Items><Map_Item Condition="^Rack" Type="Text" Text="Server"/></Map_Items></Derived_Column>
    <Derived_Column Name="Number" Operation="Extract" Column="Kind" Extract_Options.Expression="[A-Za-z]+"/>
  </Derived_Columns>)";

} // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::stoi(argv[1]) : 100000;
    constexpr int devices = 10000;
    Support::TempDir folder;
    {
        std::ofstream file(folder / "inventory.csv");
        file << "Name,Unique ID,Location,Value: Inlet (C)\n";
        for (int row = 0; row < rows; ++row)
            file << fmt::format("Server {0},id-{0},Hall 1/Row {1}/Rack {2:04},{3}.5\n", row % devices, row % devices / 100,
                                row % devices / 10, 18 + row % 9);
    }
    const EntityModel::DataFactory factory(EntityModel::dataDefinitionFilePaths(
        {"GatewayServer/config/GatewayDataDefinition", "MeasuredDataImportTool/config/MeasuredDataDefinition"}));
    EntityModel::EntityPtr options =
        EntityModel::EntityLoader(factory)
            .parseModel("<Data_Source><Name>Inventory</Name><Data_Source_Type>File</Data_Source_Type><Filename>" +
                        (folder / "inventory.csv") + "</Filename><Room_Name>Hall 1</Room_Name><FileOptions><File_Options>" +
                        derivedColumns +
                        R"(<Headings_Map Name="Name" Unique_ID="Unique ID" Group="Label" Device_Type="Number"/>)"
                        "</File_Options></FileOptions></Data_Source>")
            .root;
    Gateway::FileRealTimeDataSource source;
    source.setDataFactory(&factory);
    source.initialiseOptions(options.get());

    std::string error;
    auto start = std::chrono::steady_clock::now();
    if (!source.discoverDevices(nullptr, error) || !error.empty()) {
        fmt::print(stderr, "discovery failed: {}\n", error);
        return 1;
    }
    const double discovery = secondsSince(start);
    std::vector<Gateway::Device*> found;
    for (const auto& record : source.getDiscoveredItems().devices())
        found.push_back(record.device.get());

    start = std::chrono::steady_clock::now();
    if (!source.monitorDevices(found, nullptr, error)) {
        fmt::print(stderr, "monitoring failed: {}\n", error);
        return 1;
    }
    const double monitoring = secondsSince(start);
    std::size_t values = 0;
    for (const Gateway::Device* device : found)
        for (const auto& [name, series] : device->getMonitorSeries())
            values += series.samples.size();
    fmt::print("{} rows, {} devices found ({} groups), {} values kept\n", rows, found.size(),
               source.getDiscoveredItems().groups().size(), values);
    fmt::print("discovery {:.2f} s, monitoring {:.2f} s, peak memory {:.0f} MB\n", discovery, monitoring,
               peakKilobytes() / 1024.0);
    return found.size() == static_cast<std::size_t>(std::min(rows, devices)) ? 0 : 1;
}
