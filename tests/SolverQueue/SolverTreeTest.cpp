#include "QueueService.h"

#include <QJsonArray>
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace Support;

/// A process as /proc gives it: its parent, its start (which tells a reused number apart), its state and name.
struct Task {
    pid_t parent = 0;
    std::string start;
    char state = '?';
    std::string name;
};

std::map<pid_t, Task> allTasks()
{
    std::map<pid_t, Task> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string number = entry.path().filename();
        if (number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        Task task;
        task.name = line.substr(line.find('(') + 1, line.rfind(')') - line.find('(') - 1);
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        rest >> task.state >> task.parent;
        for (int index = 4; index < 22 && rest >> field; ++index)
            task.start = field; // the 22nd field is the start time
        tasks[std::stoi(number)] = task;
    }
    return tasks;
}

/// Every process below `root`.
std::map<pid_t, Task> descendants(pid_t root)
{
    const std::map<pid_t, Task> tasks = allTasks();
    std::map<pid_t, Task> below;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, task] : tasks)
            if ((task.parent == root || below.count(task.parent)) && below.emplace(pid, task).second)
                grew = true;
    }
    return below;
}

/// Whether a process of this queue's runs: its environment names the queue's data folder (the queue's children
/// inherit it, and so do theirs).
bool runsWithEnvironment(pid_t pid, const std::string& marker)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return environment.find(marker + '\0') != std::string::npos;
}

using SolverTree = QueueService;

TEST_F(SolverTree, AQueueKilledWithTwentyJobsRunningLeavesNoSolverBehind)
{
    // On eight cores at most, as many of the twenty run as those allow: the computer is shared.
    start(std::thread::hardware_concurrency() > 8 ? "0-7" : "");
    for (int index = 0; index < 20; ++index)
        makeEndlessArchive("crowd" + std::to_string(index));
    Process client({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py", std::to_string(port), "crowd",
                    work.path(), "20"});
    ASSERT_TRUE(client.waitForOutput("READY")) << client.output() << service->output();
    const std::string output = client.output();
    const std::string line = output.substr(0, output.find("READY"));
    const QJsonArray running =
        QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(line.rfind('{')))).object()["running"].toArray();
    ASSERT_GE(running.size(), 1) << output;

    const std::map<pid_t, Task> tree = descendants(service->id());
    std::map<std::string, int> kinds;
    for (const auto& [pid, task] : tree)
        ++kinds[task.name];
    EXPECT_EQ(kinds["Nestrel"], running.size()) << output;
    std::cerr << running.size() << " jobs running; below the queue:";
    for (const auto& [name, count] : kinds)
        std::cerr << " " << count << " " << name;
    std::cerr << "\n";

    service->signal(SIGKILL);
    service->wait();
    client.signal(SIGKILL);
    client.wait();
    // Each solver ends as soon as it learns that its queue is gone; on a busy computer that may take a while, so
    // the test waits for them all to end, up to a minute, and names those that never did.
    const std::string marker = "XDG_DATA_HOME=" + data();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * Support::sanitizerSlowdown);
    std::vector<std::string> left;
    do {
        left.clear();
        for (const auto& [pid, task] : allTasks()) {
            if (task.state == 'Z')
                continue; // ended, and not yet reaped by its new parent
            const auto was = tree.find(pid);
            if ((was != tree.end() && was->second.start == task.start) || runsWithEnvironment(pid, marker))
                left.push_back(task.name + " " + std::to_string(pid) + " under " + std::to_string(task.parent));
        }
        if (!left.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (!left.empty() && std::chrono::steady_clock::now() < deadline);
    EXPECT_THAT(left, testing::IsEmpty()) << "these run on after their queue was killed";
}

} // namespace
