#pragma once

namespace CommandProcessor {

/// The whole program. Returns 0 when every command file was read whole and every command completed, and otherwise 1.
int runRovarozez(int argc, char** argv);

} // namespace CommandProcessor
