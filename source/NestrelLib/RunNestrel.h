#pragma once

namespace NestrelNS {

/// The whole run of the program, on the main thread. Returns its exit code.
int runNestrel(int argc, char** argv);

} // namespace NestrelNS
