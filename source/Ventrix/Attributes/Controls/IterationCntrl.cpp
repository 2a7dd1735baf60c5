#include "Ventrix/Attributes/Controls/IterationCntrl.h"

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/Record.h"

#include <stdexcept>

namespace Ventrix {

void IterationCntrl::describe(Record r)
{
    constexpr const char* intervalError = "Error reading Monitor Interval value!\n";

    r.title("Iterations");
    r.scanned("First Iteration=", "Error reading first iteration value!\n", currentIteration);
    r.scanned("Last Iteration=", "Error reading last iteration value!\n", lastIteration);
    r.optionalScanned("Autosave Interval=", "Error reading autosave interval value!\n", autosaveInterval);
    r.optionalScanned("Monitor Interval=", intervalError, historyInterval);
    r.optionalScanned("RowMonitor Interval=", intervalError, monitorPointInterval);
}

void IterationCntrl::read(std::istream& in)
{
    readRecord(*this, in);
}

void IterationCntrl::write(std::ostream& out) const
{
    writeRecord(*this, out);
}

void IterationCntrl::readFromFile(const std::string& path)
{
    FileSystem::Kvifstream file(path);
    if (!file)
        throw std::runtime_error("Failed to open file for iteration control!\n");
    if (seekToLine(file, "  Iterations"))
        read(file);
}

} // namespace Ventrix
