#pragma once

#include "Support/ModelUnderTest.h"
#include "Support/Process.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

using Support::readFile;
using Support::writeFile;
using testing::HasSubstr;
using testing::Not;

/// An entry of a command file. Apostrophes in the options stand for quotes.
inline std::string command(const std::string& name, std::string options = {})
{
    std::ranges::replace(options, '\'', '"');
    return R"({"name": ")" + name + R"(", "options": {)" + options + "}}";
}

/// Runs the program without a display and under a locale without UTF-8, in a folder whose name needs it.
class CommandRun : public testing::Test {
protected:
    using Texts = std::vector<std::string>;

    std::string path(const std::string& name) const { return root / ("salle é/" + name); }
    void write(const std::string& name, std::string_view text) const { writeFile(path(name), text); }
    std::string read(const std::string& name) const { return readFile(path(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

    void writeCommands(const Texts& commands, const std::string& name = "run.json") const
    {
        std::string list;
        for (const std::string& entry : commands)
            list += (list.empty() ? "" : ",") + entry;
        write(name, '[' + list + ']');
    }

    /// The current folder is the one above `path`.
    Texts commandLine(const Texts& arguments) const
    {
        Texts words = {"env", "-C", root.path(), "-u", "DISPLAY", "-u", "QT_QPA_PLATFORM", "LC_ALL=C", "no_proxy=*"};
        words.insert(words.end(), {"XDG_CONFIG_HOME=" + root / "user", "KV_ORVIX_KEY_FILE=" + root / "user/keys",
                                   "OMPI_MCA_mpi_yield_when_idle=1", program, "-testing", "-notimestamps"});
        words.insert(words.end(), arguments.begin(), arguments.end());
        return words;
    }

    /// Returns the output.
    std::string expectExit(int code, const Texts& arguments) const
    {
        const Support::ProcessResult result = Support::Process(commandLine(arguments)).wait();
        EXPECT_EQ(result.exitCode, code) << result.output;
        return result.output;
    }

    std::string run(int code, const Texts& commands, Texts arguments = {}) const
    {
        writeCommands(commands);
        arguments.push_back("salle é/run.json");
        return expectExit(code, arguments);
    }

    const Support::TempDir root;
    std::string program = Support::programPath("Rovarozez");
};
