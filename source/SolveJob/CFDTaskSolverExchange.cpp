// The task that makes a model's exchange data, and tries its link, without a solve.

#include "CFDGenerator/Generator.h"
#include "CFDGenerator/Translators/SolverExchange.h"
#include "SolveJob/CFDTask.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/Project/Project.h"

namespace CFDSolveJob {

bool CFDTask::generateSolverExchange()
{
    const StageTimer timer = timeGroup("GenerateSolverExchange");
    // A model without a solver exchange has none to make: the task says so and succeeds, where a generation of it
    // would make a whole case for nothing.
    if (!CFDGenerator::hasSolverExchange(rootEntity())) {
        sendWarning("The model has no solver exchange.");
        return true;
    }
    // The exchange names regions and attributes by their numbers, so it takes a whole case to make it.
    buildModelPart(false);
    runCalculators();
    if (!generateCFD())
        return false;

    Ventrix::Project project(workingStore());
    Ventrix::SolverExchangeCntrl& exchange = project.GetSolverExchange();
    exchange.readFile(project.GetStore().getFileName(exchange.fileSuffix));
    exchange.initialise(&progress_);
    exchange.processEvent(Ventrix::SolverEvent::SolverExchangeGeneration);
    exchange.terminate();
    return true;
}

} // namespace CFDSolveJob
