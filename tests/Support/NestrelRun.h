#pragma once

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Support/ModelUnderTest.h"
#include "Support/Process.h"
#include "Ventrix/Store/ProjectStore.h"

#include <gtest/gtest.h>

// A model file that the Nestrel program solves, as a user would have it do. Link CFDGenerator, and name Nestrel among
// the PROGRAMS of the test folder:
//
//     NestrelRun duct(exampleText("heated-duct.xml"));
//     duct.solve({"-vtk", "-np", "2"});
//     verify("rise", duct.result("Outlet", "Air Temperature") - 18, ...);
//     duct["Heater"].setValue("Heat Dissipated", "2 kW");
//     duct.save();
//     duct.solve(); // goes on from the first solve, unless it is given "-restart"
namespace Support {

class NestrelRun final : public ModelUnderTest {
public:
    using Options = std::vector<std::string>;

    explicit NestrelRun(const std::string& xml) { writeFile(modelFile, xml); }

    const TempDir folder;
    const std::string modelFile = folder / "model.xml";
    const ProjectData::ProjectStore store{modelFile, "Baseline"};
    const std::string vtkFile = folder / "model/Baseline/model.vtk"; ///< after "-vtk"
    std::string output;                                              ///< of the last run

    /// For a `Process`, when the test acts during the solve. The program keeps away from the user's keys and
    /// preferences.
    std::vector<std::string> command(const Options& options = {}) const
    {
        std::vector<std::string> words = {"env",
                                          "KV_ORVIX_KEY_FILE=" + folder / "user/keys",
                                          "XDG_CONFIG_HOME=" + folder / "user",
                                          programPath("Nestrel"),
                                          "-model",
                                          modelFile};
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }

    /// Returns the exit code. Entities that were looked up before are gone.
    int run(const Options& options = {}) { return finish(Support::run(command(options))); }

    /// The same for a run that the test has started itself.
    int finish(const ProcessResult& result)
    {
        output = result.output;
        root_.reset();
        return result.exitCode;
    }

    /// Throws with the output unless the exit code is 0, and fails the test unless the solve has converged.
    void solve(const Options& options = {})
    {
        if (const int code = run(options))
            throw std::runtime_error("Nestrel ended with " + std::to_string(code) + ":\n" + output);
        EXPECT_EQ(status(), "Converged") << output;
    }

    /// Those of the last run, over all its time steps.
    int iterations() const
    {
        int count = 0;
        for (std::size_t at = 0; (at = output.find("Iteration=", at)) != std::string::npos; ++at)
            ++count;
        return count;
    }

    /// Writes the test's changes of the entities to the model file.
    void save() { EntityModel::EntitySaver(EntityModel::modelDataFactory()).saveEntity(modelRoot(), modelFile); }

private:
    EntityModel::Entity& modelRoot() const override
    {
        if (!root_)
            root_ = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(modelFile).root;
        return *root_;
    }

    mutable EntityModel::EntityPtr root_;
};

} // namespace Support
