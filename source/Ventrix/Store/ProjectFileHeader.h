#pragma once

// The header is defined in Foundation because the files of CFDGeometry begin with it too.
#include "Foundation/Streams/ProjectFileHeader.h"

namespace Ventrix {

using CustomStreams::HeaderForm;
using CustomStreams::ProjectFileHeader;

} // namespace Ventrix
