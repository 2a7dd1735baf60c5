// The files for other programs, and the true surfaces of the solids that some of them need.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Export/VTMDataConverter.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Radiation/SurfaceMeshMaker.h"

namespace CFDGenerator {

namespace {

constexpr const char* adjustsAreas = "Adjust Solid Object Surface Area";
constexpr const char* convectiveHtc = "Convective HTC";

void plan(const Part& part, CasePlan& plan)
{
    const Entity& control = part.getEntity();
    if (control.isYes(VTM_t) || control.isYes(adjustsAreas))
        plan.needGridKind(Ventrix::GridKind::MultiLevel, control,
                          control.isYes(VTM_t) ? "exports VTM" : "adjusts the areas of solids");
    const bool structured = plan.numerics.gridKind == Ventrix::GridKind::Structured;
    require(!structured || !control.isYes(VTM_t), "the VTM export needs the unstructured grid.");
    require(!structured || !control.isYes(adjustsAreas), "surface areas are adjusted on the unstructured grid only.");
    require(plan.physics.heat || !control.isYes(convectiveHtc), "the Convective HTC needs the temperature solved.");
}

void build(const Part& part, CaseAssembly& assembly)
{
    const Entity& control = part.getEntity();
    Ventrix::DataConverterList& converters = assembly.project().features().converters;
    for (const char* format : {"VTK", "VTM", "FVP"})
        if (control.isYes(format))
            if (auto* multiblock = dynamic_cast<Ventrix::VTMDataConverter*>(converters.add(format)))
                multiblock->includeAllData = control.isYes("Include All Data");

    Ventrix::ProjectSettings& settings = assembly.project().settings();
    settings.adjustSolidObjectSurfaceArea = control.isYes(adjustsAreas);
    // A design's terminals ask for it by a switch of their own.
    settings.convectiveHtcOutput = control.isYes(convectiveHtc) || control.isYes("Solid Objects.Output convective HTC");
    settings.convectiveHtcFreeStreamTemperature = static_cast<float>(
        control.optionalNumber("Free Stream Temperature").value_or(assembly.plan.physics.ambientTemperature));
}

/// They make one line of the terminal file, under the object's name.
void makeSurfacesTerminals(const Ventrix::CompositeRegion& object)
{
    for (const auto& member : object.GetMembers())
        if (member->asFace() && member->IsBlocked()) {
            member->partType = Ventrix::PartType::Terminal;
            member->SetName(object.name);
        }
}

void buildSolid(const Part& part, CaseAssembly& assembly)
{
    const Ventrix::Region* region = assembly.regionOf(part.getEntity());
    const Ventrix::CompositeRegion* object = region ? region->asComposite() : nullptr;
    if (!object)
        return;
    const Entity& control = *assembly.plan.control;
    if (control.isYes(convectiveHtc) || control.isYes("Solid Objects.Output convective HTC"))
        makeSurfacesTerminals(*object);

    const Ventrix::VolumeRegion* body = object->GetFirstVolumeMember();
    if (body && body->has(Ventrix::RegionAttributeType::Material) &&
        (control.isYes(VTM_t) || control.isYes(adjustsAreas)))
        Ventrix::SurfaceMeshMaker{
            .project = assembly.project(), .surface = {part.getTriangles(), positionTolerance}, .shiftsNodes = false}
            .storeSurface(object->index);
}

} // namespace

Translators exportTranslators()
{
    return {{.type = Solution_Control_t, .plan = plan, .build = build},
            {.type = Solid_Obstruction_t, .build = buildSolid},
            {.type = PCB_t, .build = buildSolid},
            {.type = Component_t, .build = buildSolid},
            {.type = Substrate_t, .build = buildSolid}};
}

} // namespace CFDGenerator
