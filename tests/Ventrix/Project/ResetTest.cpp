#include "Support/TempDir.h"
#include "Ventrix/Project/Project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using Ventrix::Project;
using Names = std::set<std::string>;

Names words(const std::string& text)
{
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), {}};
}

TEST(Reset, DeletesJustWhatItIsAskedTo)
{
    const Names all = words("m.fields m.convergence m.monitor m_0.fields m_0.turbfields m_1.fields m_1.turbfields "
                            "m_10.fields m_2_0.flownetwork m_2_1.flownetwork m_0_2.flownetwork m.influencezones");
    const Names others = words("mesh.txt m.xml m.timings m.0.checkpoint n_1.fields");
    const std::pair<std::function<bool(Project&)>, const char*> cases[] = {
        {[](Project& p) { return p.DeleteResults(); }, ""},
        {[](Project& p) { return p.DeleteResultsAndKeepHistory(); }, "m.convergence m.monitor"},
        {[](Project& p) { return p.DeleteTransientResults(false); },
         "m.fields m.convergence m.monitor m_2_0.flownetwork m.influencezones"},
        {[](Project& p) { return p.DeleteTransientResults(true, 1); },
         "m.fields m.convergence m.monitor m_0.fields m_0.turbfields m_1.fields m_1.turbfields m_2_0.flownetwork "
         "m_2_1.flownetwork m.influencezones"},
        // A steady run that goes on keeps its fields and histories, and none of the steps or the zones of influence.
        {[](Project& p) {
             p.SetRestartStatus(false);
             return p.ResetResults({.keepRadiationAndJouleData = true});
         },
         "m.fields m.convergence m.monitor m_2_0.flownetwork"},
        {[](Project& p) {
             p.GetTransientCntrl().SetTransient(true);
             return p.ResetResults({.keepInitialStep = true});
         },
         "m.fields m_0.fields m_0.turbfields m_2_0.flownetwork m.influencezones"}};

    for (const auto& [deletion, kept] : cases) {
        const Support::TempDir dir;
        for (const Names& names : {all, others})
            for (const std::string& name : names)
                Support::writeFile(dir / ("m/" + name), "");
        Project project{ProjectData::ProjectStore(dir / "m")};
        EXPECT_TRUE(deletion(project));

        Names left, expected = words(kept);
        expected.insert(others.begin(), others.end());
        for (const auto& entry : std::filesystem::directory_iterator(dir / "m"))
            left.insert(entry.path().filename());
        EXPECT_EQ(left, expected);
    }
}

} // namespace
