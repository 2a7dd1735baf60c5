#pragma once

#include "Foundation/Streams/DataStream.h"
#include "Ventrix/Settings/ProjectError.h"

#include <optional>
#include <string>
#include <vector>

namespace Ventrix {

/// The "projectError" file, from which the runners learn what a solve has found.
struct ProjectErrorFile {
    Utilities::DataStreamKind format = Utilities::DataStreamKind::Binary;
    std::vector<ProjectError> errors;

    /// Nothing when the file is missing or damaged.
    static std::optional<ProjectErrorFile> read(const std::string& path);
    /// A file that cannot be made is skipped; one that comes out incomplete throws.
    void write(const std::string& path) const;
};

} // namespace Ventrix
