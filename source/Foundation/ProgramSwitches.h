#pragma once

/// The environment switches that are fixed when a program starts.
struct ProgramSwitches {
    static const ProgramSwitches& instance();

    bool reportFaults;            ///< faults write their call stack to standard error
    bool plainSolverInput;        ///< the solver input file is not enciphered
    bool solverOutputToLog;       ///< the parallel solve's log takes the solver's standard output
    bool useSolverProgressFile;   ///< the runner follows the solver's progress file
    bool showSolverInformational; ///< the solver's informational messages are passed on
    bool showSolverDebug;         ///< and its debug messages
};
