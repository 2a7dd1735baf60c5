#pragma once

#include "CFDGenerator/Calculators.h"
#include "CFDGenerator/Checkers.h"
#include "CFDGenerator/Generator.h"
#include "CFDGenerator/PostProcessor.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Support/ModelUnderTest.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/SolveRun.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

// A model that is generated, solved and post-processed in this process. Link CFDGenerator:
//
//     GeneratedModel duct(exampleText("heated-duct.xml"));
//     duct.solve();
//     verify("rise", duct.result("Outlet", "Air Temperature") - 18, ...);
namespace Support {

class GeneratedModel : public ModelUnderTest {
public:
    using Findings = std::vector<EntityModel::EntityError>;

    explicit GeneratedModel(const std::string& xml)
        : root(EntityModel::EntityLoader(EntityModel::modelDataFactory()).parseModel(xml).root)
    {
        root->setModelFolder(folder.path());
    }

    EntityModel::EntityPtr root;
    TempDir folder;
    ProjectData::ProjectStore store{folder / "Model"};
    CFDGenerator::GenerationOptions options;
    Tools::ToolProgress* progress = nullptr; ///< of the generation
    CFDGenerator::GenerationResult generation;
    int iterations = 0;     ///< of the last solve, over all its time steps
    std::string solverOutput; ///< what the last solve printed, its warnings among it
    bool converged = false; ///< the last solve, unless it was transient

    /// Builds the parts anew, and runs the calculators.
    Geometry::Part& part()
    {
        Geometry::Part& model = builder_.buildPart(*root);
        for (const auto& calculator : CFDGenerator::makeCalculators())
            calculator->calculateDerivedData(model);
        return model;
    }

    Findings check()
    {
        part();
        Findings findings;
        const CFDGenerator::CollisionRules rules = CFDGenerator::roomCollisionRules();
        for (const auto& checker : CFDGenerator::makeCheckers(builder_, rules))
            checker->checkEntities({root.get()}, findings);
        return findings;
    }

    const Findings& generate()
    {
        generation = CFDGenerator::generate(part(), store, options, progress);
        return generation.findings;
    }

    /// A line for each finding of that type.
    static std::string textOf(const Findings& findings, EntityModel::TypeRef type = EntityModel::Critical_t)
    {
        EntityModel::EntityError all(nullptr, "All");
        all.addErrors(findings);
        return all.getErrorsOfType(type);
    }

    enum class Convergence { Required, Optional };

    /// All stages. Throws when the model is refused or the solve fails, and fails the test when a steady solve does not
    /// converge. Returns whether it was transient, or has converged.
    bool solve(Convergence convergence = Convergence::Required)
    {
        for (const std::string& faults : {textOf(check()), textOf(generate())})
            if (!faults.empty())
                throw std::runtime_error(faults);
        runSolver();
        converged = postProcess();
        if (convergence == Convergence::Required) {
            EXPECT_TRUE(converged) << "The solve has not converged";
        }
        return converged;
    }

    void runSolver()
    {
        std::ostringstream output;
        std::streambuf* const screen = std::cout.rdbuf(output.rdbuf());
        const bool solved = Ventrix::solve(store, "", "", nullptr, false);
        std::cout.rdbuf(screen);
        solverOutput = output.str();
        if (!solved || Ventrix::Project::HasRunTimeError(store))
            throw std::runtime_error("The solve failed: " + Ventrix::Project::GetRunTimeErrorMessage(store));
        iterations = 0;
        for (std::size_t at = 0; (at = output.view().find("Iteration=", at)) != std::string::npos; ++at)
            ++iterations;
        std::cout << "Solved in " << iterations << " iterations\n";
    }

    /// Returns whether the solve was transient, or has converged.
    bool postProcess()
    {
        Ventrix::Project project(store);
        project.SetViewOnly(true);
        project.SetReadForPostProcessing(true);
        project.Read();
        project.Init();
        CFDGenerator::PostProcessor results(project, part());
        if (!project.isTransient()) {
            results.extractMonitorData();
            return project.IsSolutionConverged();
        }
        for (bool isFirst = true; const auto [step, time] : project.GetTransientCntrl().GetObjectResultsOutputTimes())
            if (project.ReadTransientResults(step))
                results.extractMonitorData({{step, time, std::exchange(isFirst, false)}});
        return true;
    }

private:
    EntityModel::Entity& modelRoot() const override { return *root; }

    RoomConstructor::RoomGeometryBuilder builder_;
};

} // namespace Support
