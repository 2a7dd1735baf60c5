// A solve archive, checked and unpacked as Nestrel does before it removes anything, with its settings and model.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "HPCServices/SettingsFile.h"
#include "HPCServices/SolveArchive.h"
#include "SolveJob/JobEnvironment.h"
#include "Target.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const CFDSolveJob::CFDJob2InitializeGuard job;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = FuzzTarget::freshFolder();
    FuzzTarget::writeBytes(folder + "/m.zip", FuzzTarget::bytesOf(data, size));
    return FuzzTarget::refusing([&] {
        const HPCServices::ExportedNestrelZipFile archive(folder + "/m.zip");
        archive.check();
        const HPCServices::ExportedModelVersionFile files = archive.unpackModel(folder + "/m");
        if (!files.settingsFile.empty())
            HPCServices::SettingsFile::read(files.settingsFile);
        EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(files.modelVersionFile);
    });
}
