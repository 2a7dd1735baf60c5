#pragma once

#include "Sandbox.h"

// The ways in which input is taken in.
namespace Fuzz {

using Reader = std::function<Support::ProcessResult(const Sandbox&)>;

Reader program(Command command);

// What the solver does with the store of "m.xml". With no program to start, they are many times quicker.
Support::ProcessResult solveStore(const Sandbox& box);
Support::ProcessResult assembleStore(const Sandbox& box);

} // namespace Fuzz
