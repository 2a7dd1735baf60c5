// A command file of Rovarozez, read and checked. Its commands are not run: they may write wherever they are told.

#include "Rovarozez/CommandList.h"
#include "Rovarozez/CommandProgress.h"
#include "Rovarozez/ToolEnvironment.h"
#include "Target.h"

#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CommandProcessor::toolEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = FuzzTarget::freshFolder() + "/run.json";
    FuzzTarget::writeBytes(file, FuzzTarget::bytesOf(data, size));
    return FuzzTarget::refusing([&] {
        static const CommandProcessor::CommandRegistry registry = CommandProcessor::buildCommandRegistry();
        std::ostringstream console;
        CommandProcessor::CommandProgress progress(console);
        CommandProcessor::CommandList list;
        if (CommandProcessor::readCommandFile(list, registry, file, progress)) {
            std::string error;
            CommandProcessor::validateCommands(list, error);
        }
    });
}
