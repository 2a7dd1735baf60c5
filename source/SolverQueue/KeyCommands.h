#pragma once

namespace SolverManager {

/// Whether the command line asks for one of the key commands, which start no service:
///
///     QuorvaneSolverQueue issue-key [HOST:]PORT   on the queue's computer: asks the queue there for a key for this
///                                                 account's peers on other computers, and prints it once
///     QuorvaneSolverQueue keep-key HOST[:PORT]    on another computer: reads that key from standard input and keeps
///                                                 it, enciphered, for this user's connections to that queue: only
///                                                 this account's own key, from no file that another may change
bool isKeyCommand(int argc, char** argv);
/// Runs it: 0 when done, else 1 with the reason on standard error.
int runKeyCommand(int argc, char** argv);

} // namespace SolverManager
