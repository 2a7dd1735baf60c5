#pragma once

#include <string>

/// The edition of the program whose view of the definitions a run takes, in place of the program's own, for as long as
/// the run lasts. Process-wide, for one thread: a run sets it before its first job and gives it back after its last.
/// The suite's definitions are the same for every edition, so nothing reads it yet.
namespace EntityModel::HiddenContext {

/// Empty while no run overrides it.
const std::string& overriddenFlag();
/// Each call is undone by one `restoreHiddenContext`, the latest first.
void overrideHiddenContext(std::string context);
/// Puts back what the latest `overrideHiddenContext` replaced; nothing when there is none.
void restoreHiddenContext();

} // namespace EntityModel::HiddenContext
