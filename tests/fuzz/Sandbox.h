#pragma once

#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <functional>
#include <map>

namespace Fuzz {

/// The bytes of files, by their paths within a folder.
using Files = std::map<std::string, std::string>;
/// A program of the suite by its name, and its arguments.
using Command = std::vector<std::string>;

/// A folder of input files, in which a program runs with little time and memory.
class Sandbox {
public:
    explicit Sandbox(const Files& files);

    std::string operator/(const std::string& name) const { return folder() + '/' + name; }
    std::string folder() const { return root_ / "around/case"; }
    Files files() const;

    /// What a file holds, also when it is a zipped data file.
    std::string content(const std::string& name) const;
    /// A zipped data file stays one.
    void setContent(const std::string& name, const std::string& bytes) const;

    /// FUZZ_PROGRAMS names another folder of programs than this build's.
    Support::ProcessResult run(const Command& command) const;
    /// The same for a function, in a copy of this process. An exception gives the exit code 1.
    Support::ProcessResult call(const std::function<bool()>& function) const;

private:
    Support::TempDir root_;
};

/// What no input may cause: a crash, a sanitizer's report, a hang or a huge allocation. Empty for a run without any.
std::string faultOf(const Support::ProcessResult& result);

} // namespace Fuzz
