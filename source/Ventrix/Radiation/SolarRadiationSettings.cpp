#include "Ventrix/Radiation/SolarRadiationSettings.h"

#include "Ventrix/Settings/SettingsText.h"

#include <cmath>

namespace Ventrix {

namespace {

/// A key on a line of its own, and then a line that is true unless it is "No". An empty prefix matches any key.
bool describeSwitch(const SettingsText& text, std::string_view key, std::string_view prefix, bool& value)
{
    if (!prefix.empty() && !text.comesNext(prefix))
        return false;
    text.record().heading(key);
    text.choice(yesNo(value), true);
    return true;
}

} // namespace

void SolarRadiationSettings::describe(const SettingsText& text)
{
    if (!text.onOff("Solar Radiation", active) || !active ||
        !text.optionalValue("Intensity=", "Error reading solar radiation intensity!\n", intensity))
        return;
    auto& [x, y, z] = direction;
    text.record().separatedBy("  ").scanned("Direction:", "Error reading solar radiation direction!\n", x, y, z);
    text.record().require(std::hypot(x, y, z) >= 1e-6, "Length of solar direction vector below threshold!\n");
    text.optionalValue("Diffuse Intensity=", "Error reading solar radiation diffuse intensity!\n", diffuseIntensity,
                       "Diffuse");
    text.optionalValue("Face Subdivision:", "Error reading solar radiation face subdivision!\n", faceSubdivision,
                       "Face");

    if (describeSwitch(text, "Ignore Reflected Radiation", "Ignore", ignoreReflectedRadiation)) {
        describeSwitch(text, "Allow Sky Radiation", {}, allowSkyRadiation);
        if (allowSkyRadiation)
            text.value("Sky Temperature:", "Error reading sky temperature!\n", skyTemperature);
    }
    describeSwitch(text, "Use Intensity Field Method", "Use In", useIntensityFieldMethod);
    if (useIntensityFieldMethod) {
        text.optionalValue("Solution Type:", "Error solar radiation solution type!\n", solutionType, "Soluti");
        text.optionalValue("Max Number Of Iterations=", "Error solar radiation max number of iterations!\n",
                           maxNumberOfIterations, "Max Nu");
    }
    describeSwitch(text, "Use Back Tracing Method", "Use Back", useBackTracingMethod);
    if (useBackTracingMethod)
        text.optionalValue("Target Surface Type=", "Error reading solar radiation target surface type!\n",
                           targetSurfaceType, "Target Surface");
    describeSwitch(text, "Include Semi-Transparent Objects", "Include", includeSemiTransparentObjects);
    describeSwitch(text, "Allow External Thin Boundary Dissipation", "Allow External",
                   allowExternalThinBoundaryDissipation);
}

} // namespace Ventrix
