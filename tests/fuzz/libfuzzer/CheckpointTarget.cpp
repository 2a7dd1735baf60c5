// A checkpoint archive, unpacked and checked as a continued solve does before it replaces anything, and the store
// that it brings then read.

#include "SolveJob/CheckPointArchive.h"
#include "Target.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Store/CheckPointStore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = FuzzTarget::freshFolder();
    FuzzTarget::copyFolder(FuzzTarget::preparedFolder() + "/solved", folder);
    const std::string archive = folder + "/m/Baseline.1.checkpoint";
    FuzzTarget::writeBytes(archive, FuzzTarget::bytesOf(data, size));
    return FuzzTarget::refusing([&] {
        const ProjectData::ProjectStore store(folder + "/m.xml", "Baseline");
        const CFDSolveJob::CheckPointArchive unpacked(archive, ProjectData::CheckPointStore(store, folder + "/m"));
        Ventrix::Project project(unpacked.unpackedStore());
        project.SetViewOnly(true);
        project.Read();
        project.Init();
    });
}
