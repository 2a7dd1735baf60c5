#pragma once

namespace Ostrevan {

/// The exit codes of the program.
enum class ExitCode {
    Success = 0,
    Failed = 1,     ///< bad arguments or options, or something that this program cannot make
    NoInput = 2,    ///< the model, the options or a definition could not be read
    NotWritten = 3, ///< a file that was asked for could not be written
};

/// The whole program: reads its arguments and does the one job that they ask for.
ExitCode runOstrevan(int argc, char** argv);

} // namespace Ostrevan
