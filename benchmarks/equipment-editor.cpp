// Times the equipment editor on a board of 10,000 components (or as many as the argument says): opening the model,
// building and drawing its shapes, and a pick among them. Run it under a display (xvfb-run) to time Mesa's drawing.

#include "EquipmentEditor/ServerMainApplication.h"
#include "ModelEditor/MainWindow.h"
#include "ModelEditor/ShapeGenerator.h"
#include "ModelEditor/View3D.h"
#include "Support/TempDir.h"
#include "Yardstick.h"

#include <QApplication>
#include <QOpenGLContext>

#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <fstream>

namespace {

std::string boardXml(int components)
{
    const int side = int(std::ceil(std::sqrt(double(components))));
    const double pitch = 0.005, size = side * pitch + 0.01;
    std::string xml = fmt::format(
        "<Quorvane_Solver_Project><Test_Chamber Name='Chamber' Width='{0}' Height='0.1' Depth='{0}'>"
        "<Chassis Name='Box' X_Location='0.01' Y_Location='0.01' Z_Location='0.01' Width='{1}' Height='0.05' "
        "Depth='{1}'><PCB Name='Board' Y_Location='0.01' Width='{1}' Depth='{1}'>\n",
        size + 0.02, size);
    for (int c = 0; c < components; ++c)
        xml += fmt::format("<Component Name='U{}' X_Location='{}' Z_Location='{}' Width='0.003' Height='0.001' "
                           "Depth='0.003' Thermal_Design_Power='0.01'/>\n",
                           c, 0.005 + c % side * pitch, 0.005 + c / side * pitch);
    return xml + "</PCB></Chassis></Test_Chamber></Quorvane_Solver_Project>";
}

double seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

/// The peak of the resident memory, in MiB.
double peakMemory()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int components = argc > 1 ? std::stoi(argv[1]) : 10'000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QApplication qt(argc, argv);
    const Support::TempDir folder;
    const std::string model = folder / "board.xml";
    std::ofstream(model) << boardXml(components);

    const auto start = std::chrono::steady_clock::now();
    ServerMainApplication application;
    char name[] = "QuorvaneSolver";
    std::string path = model;
    char* arguments[] = {name, path.data(), nullptr};
    application.start(2, arguments);
    auto* window = static_cast<DavoroDED::MyMainWindow*>(application.mainWindow());
    if (!window->lastError().isEmpty()) {
        fmt::print(stderr, "{}\n", window->lastError().toStdString());
        return 1;
    }
    fmt::print("{} components, {} shapes, {} triangles\n", components, window->shapeGenerator()->items().size(),
               window->shapeGenerator()->triangleCount());
    fmt::print("{:<28} {:8.3f} s\n", "open, build the shapes", seconds(start));

    window->resize(1200, 800);
    window->show();
    DavoroDED::View3D& view = *window->view();
    const auto first = std::chrono::steady_clock::now();
    const QImage image = view.grabFramebuffer();
    fmt::print("{:<28} {:8.3f} s{}\n", "first drawing", seconds(first),
               view.context() && view.context()->isValid() ? "" : " (no GL here: run it under a display)");
    fmt::print("{:<28} {:8.3f} s\n", "drawing", Benchmark::medianSeconds(5, [&] { (void)view.grabFramebuffer(); }));
    fmt::print("{:<28} {:8.3f} s\n", "rebuild after an edit",
               Benchmark::medianSeconds(3, [&] { view.rebuild(window->model()); }));
    const QPoint middle(view.width() / 2, view.height() / 2);
    EntityModel::Entity* picked = nullptr;
    fmt::print("{:<28} {:8.3f} ms\n", "a pick",
               1000 * Benchmark::medianSeconds(21, [&] { picked = view.entityAt(middle); }));
    fmt::print("picked {}\n", picked ? picked->getName() : "nothing");
    fmt::print("{:<28} {:8.1f} MiB\n", "peak memory", peakMemory());
    application.cleanUp();
    return 0;
}
