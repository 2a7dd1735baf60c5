#pragma once

#include <chrono>
#include <string>
#include <thread>

namespace Ventrix::Mpi {

/// Ends the ranks on other computers once the first rank is gone. When a computer is cut off, the launcher gives up
/// the ranks on it but can no longer tell them: they would wait in MPI for ever. So the first rank counts up in a file
/// of the shared folder, and each rank on another computer ends itself, with the code `lostRankExitCode`, when that
/// count stands still for `patience`. The first rank writes "ended" at its end, after which the others wait as long as
/// they need.
class Lifeline {
public:
    struct Settings {
        std::chrono::milliseconds beat{2000};
        std::chrono::milliseconds patience{30000};
    };

    /// Collective. Watches only when the ranks run on more than one computer (in MPI's own reckoning).
    explicit Lifeline(std::string file);
    Lifeline(std::string file, bool watches, Settings settings);
    ~Lifeline();
    Lifeline(const Lifeline&) = delete;
    Lifeline& operator=(const Lifeline&) = delete;

    static constexpr int lostRankExitCode = 3;

private:
    void beat(std::stop_token stop) const;
    void watch(std::stop_token stop) const;

    const std::string file_;
    const Settings settings_;
    std::jthread thread_;
};

} // namespace Ventrix::Mpi
