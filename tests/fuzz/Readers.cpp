#include "Readers.h"

#include "Foundation/Progress/ToolProgress.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/SolveRun.h"

#include <ctime>

namespace Fuzz {
namespace {

/// Cancels after a second of work: a run that can be stopped is long, and no hang.
class Impatience final : public Tools::ToolProgress {
public:
    bool isCancelled() const override { return std::clock() > end_; }

    void message(const std::string&) override {}
    void fatalError(const std::string&) override {}
    void totalProgressSteps(int) override {}
    void addToTotalProgressSteps(int) override {}
    void progressStep(int, const Additional*) override {}
    void incrementProgressSteps(int, const Additional*) override {}
    void finished(bool) override {}
    bool hadFatalError() const override { return false; }
    void setModelChanged() override {}
    void closeProgress() override {}
    void reset() override {}

private:
    std::clock_t end_ = std::clock() + CLOCKS_PER_SEC;
};

ProjectData::ProjectStore storeIn(const Sandbox& box)
{
    return {box / "m.xml", "Baseline"};
}

} // namespace

Reader program(Command command)
{
    return [command](const Sandbox& box) { return box.run(command); };
}

Support::ProcessResult solveStore(const Sandbox& box)
{
    return box.call([&] {
        Impatience progress;
        return Ventrix::solve(storeIn(box), {}, {}, &progress, false);
    });
}

Support::ProcessResult assembleStore(const Sandbox& box)
{
    return box.call([&] {
        Ventrix::Project project(storeIn(box));
        project.SetViewOnly(true);
        project.Read();
        project.Init();
        project.AssembleDistributedData();
        return true;
    });
}

} // namespace Fuzz
