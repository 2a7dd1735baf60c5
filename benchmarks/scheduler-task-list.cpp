// Times the tasks view's reload of a "TaskList" of 1,000 tasks (or the count that the first argument gives), each with
// a queue and two models, and reports the memory that the process reached.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "SchedulerModelGUI/TasksView.h"

#include <QApplication>

#include <fmt/core.h>

#include <chrono>
#include <cstdlib>

#include <sys/resource.h>

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    const int tasks = argc > 1 ? std::stoi(argv[1]) : 1000;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    EntityModel::DataFactory factory(
        EntityModel::dataDefinitionFilePaths({"SchedulerServer/config/SchedulerDataDefinition"}));
    EntityModel::EntityEditor::initialise(&factory);

    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><Entities version="1"><Scheduler id="s"><Tasks>)";
    for (int task = 0; task < tasks; ++task)
        xml += fmt::format(
            "<Task id=\"t{0}\"><Name>Task {0}</Name><Task_Type>Solve Model</Task_Type><User>ann</User>"
            "<ModelList>Undefined,Hall A,Hall B</ModelList><Solve_On_List><HPC_Queue id=\"q{0}\"><Name>Local</Name>"
            "</HPC_Queue></Solve_On_List><Solve_Model_Options><Solve_On>Local</Solve_On></Solve_Model_Options>"
            "<Select_Models><Model><Model_Name>Hall A</Model_Name></Model><Model><Model_Name>Hall B</Model_Name>"
            "</Model></Select_Models><Last_Run>Succeeded, 2026-12-29T20:00:00Z</Last_Run></Task>",
            task);
    xml += "</Tasks></Scheduler></Entities>";
    const long before = peakKilobytes();

    Scheduler::TasksView view(nullptr, &factory);
    view.resize(900, 600);
    view.show();
    for (int round = 1; round <= 3; ++round) {
        view.slot_receivedTaskList(QString::fromStdString(xml));
        const auto start = std::chrono::steady_clock::now();
        view.slot_repopulateView(); // the load that the timer would start
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fmt::print("reload {}: {} tasks ({:.1f} MB of XML) in {:.3f} s\n", round, view.shownTasks().size(),
                   static_cast<double>(xml.size()) / 1e6, seconds);
    }
    fmt::print("peak memory {:.1f} MB, {:.1f} MB above the text\n", static_cast<double>(peakKilobytes()) / 1024,
               static_cast<double>(peakKilobytes() - before) / 1024);
    EntityModel::EntityEditor::initialise(nullptr);
    return view.shownTasks().size() == static_cast<std::size_t>(tasks) ? 0 : 1;
}
