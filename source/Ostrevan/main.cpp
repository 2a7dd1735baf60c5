// Ostrevan draws pictures, plots, charts and drawings of a model, and writes its reports.

#include "Foundation/Faults/StructuredExceptions.h"
#include "Ostrevan/OstrevanRun.h"

#include <iostream>

int main(int argc, char** argv)
{
    try {
        installStructuredExceptionHandling();
        return static_cast<int>(Ostrevan::runOstrevan(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "Unhandled exception: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "Unknown exception\n";
    }
    return static_cast<int>(Ostrevan::ExitCode::Failed);
}
