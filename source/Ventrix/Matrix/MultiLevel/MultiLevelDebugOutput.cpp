// The momentum equations of watched faces. A debug file that cannot be written is no reason to stop a run.

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {

namespace {

std::string debugFileOf(const ModelContext& project)
{
    return project.GetStore().getFileName("debug");
}

} // namespace

void MultiLevelSolutionMatrix::WatchFace(int face)
{
    if (face < 0 || face >= grid.faceCount() || !grid.graph().isInnerFace(face))
        throw std::out_of_range("Only an inner face has a momentum equation to watch!\n");
    const auto [low, high] = grid.faceCells(face);
    FaceEquationInfo& info = faceEquationInfos[face];
    info = {.faceIndex = face, .direction = grid.faceDirection(face), .lowCell = low, .highCell = high};
    info.area = grid.faceArea(face);
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide})
            info.blocked[axis][side] = !openSides.isOpen(low, axis, side) || !openSides.isOpen(high, axis, side);
}

void MultiLevelSolutionMatrix::StoreFaceEquationValues(FaceEquationStage stage)
{
    const auto slot = static_cast<int>(stage);
    for (auto& [face, info] : faceEquationInfos) {
        if (slot >= FaceEquationInfo::storedStages || info.direction != currentVariable->direction ||
            !grid.isFaceOpen(face))
            continue;
        info.momentumSu = info.stageSu[slot] = faceSu[face];
        info.momentumAp = info.stageAp[slot] = faceAp[face];
        info.velocity = faceVelocity[face];
        info.openAreaFraction = grid.openAreaFractions()[face];
        if (const Variable* pressure = project.GetVariableCntrl().pressure();
            pressure && stage == FaceEquationStage::Pressure) {
            info.pressureSu = info.stageSu[slot] - info.stageSu[slot - 1];
            info.lowPressure = static_cast<float>(pressure->value(info.lowCell));
            info.highPressure = static_cast<float>(pressure->value(info.highCell));
        }
    }
}

void MultiLevelSolutionMatrix::WriteEquationInformation() const
{
    FileSystem::Kvofstream out(debugFileOf(project));
    out << "Equation Information= \n\n";
}

void MultiLevelSolutionMatrix::WriteDebugIteration() const
{
    FileSystem::Kvofstream out(debugFileOf(project), std::ios::app);
    out << "Iteration= " << project.GetIterationCntrl().currentIteration - 1 << '\n';
    for (const auto& [face, info] : faceEquationInfos)
        info.write(out);
}

} // namespace Ventrix
