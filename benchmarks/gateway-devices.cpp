// Shows a device list in the devices tab: 1,000 devices (or as many as the first argument says), each with 20
// measured curves of 1,000 points (or the second and third arguments). Prints the time to show the list, the time
// to select every device and draw its plots, and the process's peak memory.

#include "EntityGUI/EntityTree.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "Gateway/Views/DeviceTimeCurveView.h"
#include "Gateway/Views/DevicesView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <fmt/core.h>

#include <fstream>
#include <string>

namespace {

std::string deviceList(int devices, int curves, int points)
{
    std::string xml = "<Gateway_Project><Name>Benchmark</Name>";
    for (int d = 0; d < devices; ++d) {
        xml += fmt::format(R"(<Device id="D-{0}"><Name>Rack {0}</Name><Device_Type>Server</Device_Type>)", d);
        for (int c = 0; c < curves; ++c) {
            xml += fmt::format("<Measured_Curve><Name>Quantity {}</Name><Value_Curve>", c);
            for (int p = 0; p < points; ++p)
                xml += fmt::format("{}{:.4f},{:.2f}", p ? "," : "", 480000.0 + p / 60.0, 20 + (p + d + c) % 17 * 0.5);
            xml += "</Value_Curve></Measured_Curve>";
        }
        xml += "</Device>\n";
    }
    return xml + "</Gateway_Project>";
}

long peakKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int devices = argc > 1 ? std::stoi(argv[1]) : 1000;
    const int curves = argc > 2 ? std::stoi(argv[2]) : 20;
    const int points = argc > 3 ? std::stoi(argv[3]) : 1000;
    EntityModel::DataFactory factory(EntityModel::dataDefinitionFilePaths(
        {"GatewayServer/config/GatewayDataDefinition", "MeasuredDataImportTool/config/MeasuredDataDefinition"}));
    EntityModel::EntityEditor::initialise(&factory);
    const std::string xml = deviceList(devices, curves, points);
    const QString list = QString::fromStdString(xml);
    fmt::print("{} devices, {} curves of {} points: {:.0f} MB of list text\n", devices, curves, points,
               list.size() / 1e6);
    Gateway::DevicesView view(nullptr, &factory);
    view.resize(1200, 800);
    view.show();
    QElapsedTimer clock;
    clock.start();
    view.slot_receivedDeviceList(list);
    view.slot_repopulateView(); // at once: the 500 ms of coalescing are not the view's work
    QApplication::processEvents();
    fmt::print("{:<28} {:8.3f} s\n", "show the list", clock.nsecsElapsed() / 1e9);
    if (view.loadedEntities().empty()) {
        fmt::print("the list was not shown: {}\n", view.findChild<QLabel*>("WaitingLabel")->text().toStdString());
        return 1;
    }
    clock.restart();
    view.tree()->selectEntities(view.loadedEntities().front()->getChildren());
    QApplication::processEvents();
    fmt::print("{:<28} {:8.3f} s ({} plots)\n", "select all, draw the plots", clock.nsecsElapsed() / 1e9,
               view.curveViews().size());
    fmt::print("{:<28} {:8.0f} MB\n", "peak memory", peakKilobytes() / 1024.0);
    EntityModel::EntityEditor::initialise(nullptr);
    return view.repopulations() == 1 ? 0 : 1;
}
