#pragma once

#include "CFDGenerator/CaseBuilder.h"
#include "Foundation/FileSystem/File.h"
#include "Support/TempDir.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <gmock/gmock.h>

#include <sstream>

/// The smallest model with flow and heat: air passes a heater on its way through a duct.
struct HeatedDuct : testing::Test {
    using Side = CFDGenerator::Side;
    static constexpr CFDGenerator::Box box{{0, 0, 0}, {1.2, 0.4, 0.4}};

    Support::TempDir dir;
    ProjectData::ProjectStore store{dir / "Duct.room", "v1"};
    CFDGenerator::CaseBuilder builder{store, CFDGenerator::boxLayout(box, {12, 4, 4})};
    Ventrix::Project& model = builder.project();
    Ventrix::FaceRegion& inlet =
        builder.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.02, .temperature = 18});
    Ventrix::FaceRegion& outlet = builder.addOpening("Outlet", inside(box, Side::XHigh));
    Ventrix::VolumeRegion& heater = builder.addHeatSource("Heater", {{0.3, 0, 0}, {0.5, 0.2, 0.4}}, 100);

    HeatedDuct() { builder.addWalls("Duct"); }

    /// The run then makes exactly that many outer iterations.
    void neverConverge(int lastIteration)
    {
        model.GetIterationCntrl().lastIteration = lastIteration;
        builder.variable("Temperature").stopResidualSum = 0;
    }

    bool has(std::string_view suffix, int step = -1) const
    {
        return FileSystem::File::exists(store.getIndexedFileName(step, suffix));
    }
    std::string textOf(std::string_view suffix) const { return Support::readFile(store.getFileName(suffix)); }

    /// The store as the post-processor sees it.
    std::unique_ptr<Ventrix::Project> results() const
    {
        auto project = std::make_unique<Ventrix::Project>(store);
        project->SetViewOnly(true);
        project->SetReadForPostProcessing(true);
        project->Read();
        project->ReadProjectErrors();
        project->Init();
        return project;
    }

    static std::vector<double> temperaturesOf(Ventrix::Project& project)
    {
        return project.GetVariableCntrl().temperature()->visitValues(
            [](auto values) { return std::vector<double>(values.begin(), values.end()); });
    }

    /// The number after `label` in each line that starts with it.
    static std::vector<int> numbersAfter(std::string_view label, const std::string& text)
    {
        std::vector<int> numbers;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(label))
                numbers.push_back(std::stoi(line.substr(label.size())));
        return numbers;
    }
};
