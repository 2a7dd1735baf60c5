#include "SolveJob/Launch/MPIInstallation.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/DynamicLibraryLinker.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/FileMetaData.h"
#include "Foundation/FileSystem/Path.h"
#include "SolveJob/Launch/ProcessDefinition.h"

#include <QProcess>
#include <fmt/format.h>

#include <regex>
#include <stdexcept>

namespace Utilities::ProcessHelpers {
namespace {

using namespace FileSystem;

bool usesDefaultMPI()
{
    return hasEnvironmentVariable("KV_ORVIX_MPI_USE_DEFAULT");
}

/// It stays open: an MPI library does not expect to be unloaded.
const DynamicLibraryLinker& loadLibrary(const std::string& name)
{
    static std::map<std::string, DynamicLibraryLinker> loaded;
    DynamicLibraryLinker& library = loaded[name];
    library.open(name);
    return library;
}

/// The first number such as 4.1.4 in a text, or nothing.
std::string releaseIn(const std::string& text)
{
    std::smatch release;
    std::regex_search(text, release, std::regex(R"(\d+(\.\d+)+)"));
    return release.str();
}

/// Empty when it does not tell. The standard allows this question before MPI is started.
std::string releaseOfLibrary(const std::string& path)
{
    constexpr std::size_t longestAnswer = 1 << 16; // far above any product's MPI_MAX_LIBRARY_VERSION_STRING
    const auto ask = reinterpret_cast<int (*)(char*, int*)>(loadLibrary(path).getSymbol("MPI_Get_library_version"));
    std::string answer(longestAnswer, '\0');
    int length = 0;
    return ask && ask(answer.data(), &length) == 0 ? releaseIn(answer.c_str()) : std::string();
}

std::string releaseOfLauncher(const std::string& path)
{
    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.start(QString::fromStdString(path), {"--version"});
    launcher.waitForFinished();
    return releaseIn(launcher.readAll().toStdString());
}

/// The first of that release in or below a folder of the product, or else in one of PATH; empty when there is none.
/// Under another product's launcher each rank would take itself for the only one. Files here carry no version
/// resources by which the launcher's build could be held against the library's, so the two are matched by the release
/// that each reports of itself: the library through MPI's own question, the launcher through its --version.
std::string findLauncher(const MPIInstallationInfo& product, const std::string& release)
{
    std::string found;
    const auto take = [&](const std::string& path) {
        if (found.empty() && equalsIgnoringCase(Path::getLastToken(path), product.launcherName) && isExecutable(path) &&
            (release.empty() || releaseOfLauncher(path) == release))
            found = Path::removeRedundentRelativeSegments(path);
        return true;
    };
    for (const std::string& folder : product.launcherDirectories)
        if (found.empty() && Directory::exists(folder))
            fileCrawler(folder, {.onFile = take});
    // A relative entry would run whatever lies in the folder of the model.
    for (const std::string& folder : split(getEnvironmentVariable("PATH"), ':'))
        if (Path::isAbsolutePath(folder))
            take(Path::join(folder, product.launcherName));
    return found;
}

} // namespace

MPIInstallationInfo openMPIInstallationInfo()
{
    return {"Open MPI", "libmpi.so.40", {{40, 0, 0, 0}}}; // the library's own number, since release 3
}

MPIInstallationInfo microsoftMPIInstallationInfo()
{
    MPIInstallationInfo product{"Microsoft MPI", "libmsmpi.so", {{7, 0, 0, 0}}};
    product.launcherDirectories = {getEnvironmentVariable("MSMPI_BIN")};
    return product;
}

MPIInstallationInfo intelMPIInstallationInfo()
{
    MPIInstallationInfo product{"Intel MPI", "libimpi.so", {{2021, 0, 0, 0}}};
    const auto addRoot = [&](const std::string& variable) {
        const std::optional<std::string> root = getOptionalEnvironmentVariable(variable);
        if (!root)
            return;
        const std::string bin = Path::join(*root, "bin");
        product.launcherDirectories.push_back(bin);
        product.libraryDirectories.insert(product.libraryDirectories.end(), {bin + "/release", bin});
    };
    if (hasEnvironmentVariable("DEVROOT"))
        addRoot("IMPIDIR");
    addRoot("I_MPI_ROOT");
    return product;
}

std::string locateMPILibrary(const MPIInstallationInfo& product)
{
    if (usesDefaultMPI())
        return product.libraryName;
    for (const std::string& folder : product.libraryDirectories)
        if (std::string path = Path::join(folder, product.libraryName); File::exists(path))
            return path;
    const DynamicLibraryLinker& library = loadLibrary(product.libraryName);
    return library.isOpen() ? library.getPath() : std::string();
}

std::string locateMPILauncher(const std::string& libraryPath, const MPIInstallationInfo& product)
{
    if (usesDefaultMPI() || libraryPath.empty())
        return product.launcherName;
    const FileMetaData library(libraryPath);
    const std::string installed = library.getProductVersion().toString(), minimum = product.minimumVersion.toString();
    if (!library.hasMetaData())
        throw std::runtime_error(fmt::format(
            "Error : MPI failure - Unable to locate {0} of {1}. Check installation of Microsoft MPI. Check the "
            "installation of {1} ,or contact support. Note : a version {2} or newer is required. ",
            product.libraryName, product.displayName, minimum));
    if (library.getProductVersion() < product.minimumVersion && !hasEnvironmentVariable("KV_ORVIX_MPI_NO_VERS_CHECK"))
        throw std::runtime_error(fmt::format("Error : MPI failure - Installed {0} version {1} is not supported. Update "
                                             "to {0} version {2} or newer, or contact support.",
                                             product.displayName, installed, minimum));
    std::string launcher = findLauncher(product, releaseOfLibrary(libraryPath));
    if (launcher.empty())
        throw std::runtime_error(
            fmt::format("Error : MPI failure - unable to locate {0} for {1} ( library version: {2}). Check the "
                        "installation of {1}, or contact support. Note : a version {3} or newer is required. ",
                        product.launcherName, product.displayName, installed, minimum));
    return launcher;
}

} // namespace Utilities::ProcessHelpers
