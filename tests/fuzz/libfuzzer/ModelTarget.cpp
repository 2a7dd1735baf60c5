// A model file, read and checked as a solve checks it before generation.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "SolveJob/CheckersTask.h"
#include "SolveJob/JobEnvironment.h"
#include "Target.h"

namespace {

/// The parts belong to the process's builder, and must not outlive their model.
struct PartsOf {
    explicit PartsOf(const EntityModel::Entity& root) : root(root) {}
    ~PartsOf()
    {
        if (CFDSolveJob::roomGeometryBuilder().lookupPart(root))
            CFDSolveJob::roomGeometryBuilder().deletePart(root);
    }
    const EntityModel::Entity& root;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const CFDSolveJob::CFDJob2InitializeGuard job;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string model = FuzzTarget::freshFolder() + "/m.xml";
    FuzzTarget::writeBytes(model, FuzzTarget::bytesOf(data, size));
    return FuzzTarget::refusing([&] {
        const EntityModel::ModelFile file = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(model);
        const PartsOf parts(*file.root);
        CFDSolveJob::CheckersTask task(*file.root);
        task.collisionDetectionEnabled = true;
        task.buildParts();
        task.runCheckers();
    });
}
