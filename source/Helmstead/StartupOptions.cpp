#include "Helmstead/StartupOptions.h"

#include "Foundation/Text/UpperCase.h"

namespace Helmstead {

StartupOptions parseStartupOptions(const std::vector<std::string>& arguments)
{
    using Utilities::EncodingHelpers::equalsIgnoreCase;
    StartupOptions options;
    for (const std::string& argument : arguments) {
        if (equalsIgnoreCase(argument, "-show"))
            options.mode = Mode::Show;
        else if (equalsIgnoreCase(argument, "-test"))
            options.testMode = true;
        else if (equalsIgnoreCase(argument, "-stop"))
            options.mode = Mode::Stop;
        else if (equalsIgnoreCase(argument, "-terminate"))
            options.mode = Mode::Terminate;
        else if (equalsIgnoreCase(argument, "-isRunning"))
            options.mode = Mode::IsRunning;
        else if (equalsIgnoreCase(argument, "-kq"))
            options.siblingProduct = true;
    }
    return options;
}

} // namespace Helmstead
