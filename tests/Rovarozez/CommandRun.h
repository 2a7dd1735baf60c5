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

    /// With the folder `name` read-only, as root too: mounted so in a namespace of its own.
    std::string runReadOnly(int code, const std::string& name, const Texts& commands) const
    {
        writeCommands(commands);
        Texts words = {"unshare", "-m", "sh", "-c", R"(mount --bind -o ro "$0" "$0" && exec "$@")", path(name)};
        const Texts run = commandLine({"salle é/run.json"});
        words.insert(words.end(), run.begin(), run.end());
        const Support::ProcessResult result = Support::Process(words).wait();
        EXPECT_EQ(result.exitCode, code) << result.output;
        return result.output;
    }

    /// What a program prints, without its last line end.
    static std::string printed(const Texts& words)
    {
        const Support::ProcessResult result = Support::run(words);
        EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(words) << '\n' << result.output;
        std::string found = result.output;
        if (found.ends_with('\n'))
            found.pop_back();
        return found;
    }
    /// What xmllint finds in a saved model.
    std::string xpath(const std::string& file, const std::string& expression) const
    {
        return printed({"xmllint", "--xpath", expression, path(file)});
    }
    /// Python's answer, with the folder of the files as the current one.
    std::string python(const std::string& script, const Texts& arguments = {}) const
    {
        Texts words = {"env", "-C", path(""), "/usr/bin/python3", "-c", script};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return printed(words);
    }

    const Support::TempDir root;
    std::string program = Support::programPath("Rovarozez");
};
