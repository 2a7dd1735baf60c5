#pragma once

#include "CFDGenerator/ZoomIn.h"

#include <string>

namespace EntityModel {
class Entity;
}

namespace CFDSolveJob {

/// The zoom-in that a model's Solution Control describes in its group "Zoom In": the solved model that the room is cut
/// out of, the version of it whose results are taken, and where the room lies in it.
class ZoomInProject {
public:
    /// Of the zoom-in's Solution Control, which the task has found; `modelFolder` is that of the zoom-in's own model,
    /// from which a relative source path is taken. It is made on these, and not on the model's root and its geometry
    /// builder: what it describes is in the Solution Control, and the generator builds the room's part itself.
    ZoomInProject(const EntityModel::Entity& control, std::string modelFolder);

    /// The source's model file, as a full path. Throws when the model names none.
    std::string getSourceFile() const;
    /// The label of the source's version; empty for the one that its file opens on.
    std::string getSourceVersion() const;

    /// Reads the source's model file for the store of that version. Throws, saying why, when the file is missing or
    /// cannot be read, or has no such version.
    CFDGenerator::ZoomInSource source() const;

private:
    const EntityModel::Entity& control_;
    std::string modelFolder_;
};

} // namespace CFDSolveJob
