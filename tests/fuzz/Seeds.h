#pragma once

#include "Sandbox.h"

// The valid inputs that the fuzzer starts from.
namespace Fuzz {

/// Solves "m.xml", or the archive, for a few iterations. A solve that the time limit can stop is long, and no hang.
Command nestrel(const Command& options = {}, const std::string& model = "m.xml");

/// The names of small models that between them use most features.
const std::vector<std::string>& modelNames();
std::string seedText(const std::string& name);
/// "m.xml", and the files beside it that it names.
Files seedFiles(const std::string& modelName);

/// "m.xml" and its store after a run with those options. Each is made once.
const Files& solved(const std::string& modelName, const Command& options = {});
/// The same with iterations left to do.
const Files& readyToContinue(const std::string& modelName, const Command& options = {});

} // namespace Fuzz
