#include "EquipmentEditor/ServerMainApplication.h"
#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/ProgramHelp.h"

#include <exception>

int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv))
        return printUsage("Usage: QuorvaneSolver [MODEL]\n\nOpens, draws, checks, edits and saves equipment models, "
                          "which Nestrel -model solves;\nMODEL is an equipment model to open.\n");
    try {
        installStructuredExceptionHandling();
        ServerMainApplication application;
        return application.init(argc, argv);
    } catch (const std::exception&) {
        return 1;
    }
}
