#include "Ventrix/Radiation/FactorFiles.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Streams/ProjectFileHeader.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"

#include <fmt/ostream.h>

namespace Ventrix {

using namespace CustomStreams;
using Utilities::anyWord;

namespace {

constexpr const char* absorptionFileType = "AbsorptionFactor";
constexpr int absorptionFileVersion = 2;
constexpr const char* cannotWriteAbsorption = "Failed to open output file for absorption factor!\n";
constexpr const char* badSurfaceCount = "Error reading number of radiation surfaces for absorption factor!\n";
constexpr const char* badSurface = "Error reading radiation surface object number!\n";
constexpr const char* badAbsorptionFactor = "Error reading absorption factor value!\n";

struct StoredFactor {
    std::int32_t surface;
    std::int32_t padding;
    double factor;
};

template <class... Fields>
void scanNextLine(std::istream& in, const char* error, Fields&... fields)
{
    require(Utilities::scanLine(readLine(in), fields...) == sizeof...(fields), error);
}

/// Keeps a factor that is above `limit`.
void addFactor(FactorMap& factors, int key, int keyCount, double factor, double limit, const char* error)
{
    require(key >= 0 && key < keyCount && std::isfinite(factor), error);
    if (factor > limit)
        factors.set(key, factor);
}

RadiationSurface readViewFactorBlock(std::istream& in, int keyCount)
{
    RadiationSurface surface;
    auto &normal = surface.normal, &centre = surface.centre;
    scanNextLine(in, "Error reading radiation surface region number!\n", anyWord, surface.regionIndex);
    scanNextLine(in, "Error reading radiation surface area!\n", anyWord, surface.area);
    scanNextLine(in, "Error reading radiation surface normal!\n", anyWord, normal.x, normal.y, normal.z);
    normalizeVector(normal);
    scanNextLine(in, "Error reading radiation surface centre!\n", anyWord, centre.x, centre.y, centre.z);
    scanNextLine(in, "Error reading radiation surface emissivity!\n", anyWord, surface.emissivity);
    int count = 0;
    scanNextLine(in, "Error reading number of radiation surface regions!\n", anyWord, anyWord, anyWord, count);
    for (; count > 0; --count) {
        constexpr const char* error = "Error reading view factor value!\n";
        double factor = 0;
        int key = 0;
        scanNextLine(in, error, anyWord, anyWord, factor, anyWord, key);
        addFactor(surface.viewFactors, key, keyCount, factor, 0, error);
    }
    return surface;
}

std::vector<StoredFactor> readStoredFactors(std::istream& in, int version, int surfaceCount)
{
    std::vector<StoredFactor> factors;
    if (version >= 2) {
        std::int32_t count = 0;
        require(readBinary(in, count) && readBinaryArray(in, factors, count), badAbsorptionFactor);
        return factors;
    }
    std::vector<double> row;
    require(readBinaryArray(in, row, surfaceCount), badAbsorptionFactor);
    for (int j = 0; j < surfaceCount; ++j)
        factors.push_back({j, 0, row[j]});
    return factors;
}

} // namespace

// ---- View factors

void writeViewFactors(const std::string& path, const RadiationSurfaces& surfaces, const RegionNames& nameOf,
                      ViewFactorForm form)
{
    FileSystem::OutputFile file(path);
    require(bool(file), "Failed to open output file for view factor!\n");
    fmt::print(file, "Number Of Surfaces= {}{}\n", surfaces.size(), form.debug ? " Debug= Yes" : "");
    for (int position = 0; const RadiationSurface& surface : surfaces) {
        const auto &normal = surface.normal, &centre = surface.centre;
        fmt::print(file,
                   "  rNumber= {}  sNumber= {}   Name= {}\n    Area= {:g}\n    Normal: {:g}  {:g}  {:g}\n"
                   "    Centre: {:g}  {:g}  {:g}\n    Emissivity= {:g}\n    Number Of Surfaces= {}\n",
                   surface.regionIndex, position++, nameOf(surface.regionIndex), surface.area, normal.x, normal.y,
                   normal.z, centre.x, centre.y, centre.z, surface.emissivity, surface.viewFactors.size());
        for (const auto [key, factor] : surface.viewFactors)
            fmt::print(file, "      View Factor= {:g}   rNumber= {}   Name= {}\n", factor, key,
                       nameOf(form.keyedByRegion ? key : surfaces[key].regionIndex));
        if (form.debug) {
            for (const double value : surface.debugStatistics)
                fmt::print(file, "  {:g}", value);
            file << '\n';
        }
    }
    file.commit();
}

RadiationSurfaces readViewFactors(const std::string& path, std::optional<int> regionCount)
{
    FileSystem::Kvifstream file(path);
    int count = 0;
    const int fields = Utilities::scanLine(readLine(file), anyWord, anyWord, anyWord, count, anyWord);
    require(fields >= 4 && count >= 0, "Error reading number of radiation surfaces for view factor!\n");
    RadiationSurfaces surfaces;
    while (std::ssize(surfaces) < count) {
        surfaces.push_back(readViewFactorBlock(file, regionCount.value_or(count)));
        if (fields > 4) // the debug form
            readLine(file);
    }
    return surfaces;
}

void writeViewFactorsCsv(const std::string& path, const RadiationSurfaces& surfaces, const RegionNames& nameOf,
                         double threshold)
{
    FileSystem::Kvofstream file(path);
    file << "i,j,s_i,s_j,name_from,name_to,view_factor\n";
    for (std::size_t i = 0; i < surfaces.size(); ++i)
        for (const auto [j, factor] : surfaces[i].viewFactors)
            if (const int from = surfaces[i].regionIndex, to = surfaces[j].regionIndex; factor > threshold)
                fmt::print(file, "{},{},{},{},{},{},{:g}\n", i, j, from, to, nameOf(from), nameOf(to), factor);
}

// ---- Absorption factors

void writeAbsorptionFactorsBinary(const std::string& path, const RadiationSurfaces& surfaces)
{
    FileSystem::OutputFile file(path);
    require(bool(file), cannotWriteAbsorption);
    ProjectFileHeader{absorptionFileType, absorptionFileVersion, HeaderForm::Binary}.write(file);
    writeBinary(file, static_cast<std::int32_t>(surfaces.size()));
    for (const RadiationSurface& surface : surfaces) {
        writeBinary(file, surface.regionIndex);
        writeBinary(file, surface.emissivity);
        writeBinary(file, surface.normal);
        std::vector<StoredFactor> factors;
        for (const auto [key, factor] : surface.absorptionFactors)
            factors.push_back({key, 0, factor});
        writeBinary(file, static_cast<std::int32_t>(factors.size()));
        writeBinaryArray(file, factors);
    }
    file.commit();
}

RadiationSurfaces readAbsorptionFactorsBinary(const std::string& path, double pruneTolerance)
{
    FileSystem::KvifstreamBinary file(path);
    const int version = ProjectFileHeader::readVersion(file, absorptionFileType, HeaderForm::Binary);
    std::int32_t count = 0;
    require(readBinary(file, count) && count >= 0 && canHold(file, count, sizeof(double)), badSurfaceCount);
    RadiationSurfaces surfaces(count);
    for (RadiationSurface& surface : surfaces) {
        require(readBinary(file, surface.regionIndex) && readBinary(file, surface.emissivity) &&
                    (version < 1 || readBinary(file, surface.normal)),
                badSurface);
        for (const StoredFactor& stored : readStoredFactors(file, version, count))
            addFactor(surface.absorptionFactors, stored.surface, count, stored.factor, pruneTolerance,
                      badAbsorptionFactor);
    }
    return surfaces;
}

void writeAbsorptionFactorsText(const std::string& path, const RadiationSurfaces& surfaces)
{
    FileSystem::OutputFile file(path);
    require(bool(file), cannotWriteAbsorption);
    fmt::print(file, "Number Of Surfaces= {}\n", surfaces.size());
    for (int position = 0; const RadiationSurface& surface : surfaces) {
        const auto [x, y, z] = surface.normal;
        fmt::print(file, "    Surface Number= {}   Object Number= {} Emissivity= {:e} Normal= {:e}  {:e}  {:e}\n",
                   position++, surface.regionIndex, surface.emissivity, x, y, z);
        for (int j = 0; j < std::ssize(surfaces); ++j)
            fmt::print(file, "      Absorption Factor= {:e}   Surface Number= {} \n", surface.absorptionFactors[j], j);
    }
    file.commit();
}

RadiationSurfaces readAbsorptionFactorsText(const std::string& path, double pruneTolerance)
{
    FileSystem::Kvifstream file(path);
    int count = 0;
    scanNextLine(file, badSurfaceCount, anyWord, anyWord, anyWord, count);
    require(count >= 0 && canHold(file, count), badSurfaceCount);
    RadiationSurfaces surfaces(count);
    for (RadiationSurface& surface : surfaces) {
        auto& [x, y, z] = surface.normal;
        scanNextLine(file, badSurface, anyWord, anyWord, anyWord, anyWord, anyWord, surface.regionIndex, anyWord,
                     surface.emissivity, anyWord, x, y, z);
        for (int line = 0; line < count; ++line) {
            double factor = 0;
            int key = 0;
            scanNextLine(file, badAbsorptionFactor, anyWord, anyWord, factor, anyWord, anyWord, key);
            addFactor(surface.absorptionFactors, key, count, factor, pruneTolerance, badAbsorptionFactor);
        }
    }
    return surfaces;
}

bool absorptionFactorFileIsCurrent(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    return ProjectFileHeader::readVersion(file, absorptionFileType, HeaderForm::Binary) == absorptionFileVersion;
}

} // namespace Ventrix
