#include "Ventrix/Parallel/Lifeline.h"

#include "Ventrix/Parallel/Mpi.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace Ventrix::Mpi {
namespace {

constexpr std::string_view endedText = "ended";

std::string contentOf(const std::string& file)
{
    std::string text;
    std::getline(std::ifstream(file), text);
    return text;
}

/// Aside and renamed, so that no reader sees half a count.
void replace(const std::string& file, std::string_view text)
{
    const std::string aside = file + ".new";
    {
        std::ofstream out(aside, std::ios::trunc);
        out << text << '\n';
        if (!out.flush())
            return; // the next beat tries again
    }
    std::error_code ignored;
    std::filesystem::rename(aside, file, ignored);
}

/// Sleeps a step; false when asked to stop.
bool pause(const std::stop_token& stop, std::chrono::milliseconds step)
{
    const auto until = std::chrono::steady_clock::now() + step;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min(step, std::chrono::milliseconds(50)));
    return !stop.stop_requested();
}

} // namespace

Lifeline::Lifeline(std::string file) : Lifeline(std::move(file), any(ranksOnThisComputer() < size()), {}) {}

Lifeline::Lifeline(std::string file, bool watches, Settings settings) : file_(std::move(file)), settings_(settings)
{
    if (!watches)
        return;
    if (isRoot()) {
        replace(file_, "0");
        thread_ = std::jthread([this](std::stop_token stop) { beat(stop); });
    }
    barrier(); // no rank looks before the first count is there
    if (!isRoot())
        thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
}

Lifeline::~Lifeline()
{
    if (!thread_.joinable())
        return;
    thread_.request_stop();
    thread_.join();
    if (isRoot())
        replace(file_, endedText);
}

void Lifeline::beat(std::stop_token stop) const
{
    for (long count = 1; pause(stop, settings_.beat); ++count)
        replace(file_, std::to_string(count));
}

void Lifeline::watch(std::stop_token stop) const
{
    using Clock = std::chrono::steady_clock;
    std::string last = contentOf(file_);
    for (auto heard = Clock::now(); pause(stop, settings_.beat);) {
        const std::string now = contentOf(file_);
        if (now == endedText)
            return;
        if (now != last || now.empty()) { // a file in the middle of its rename reads as empty
            last = now;
            heard = Clock::now();
        } else if (Clock::now() - heard > settings_.patience) {
            std::cerr << "Ventrix " << rank() << ": the first rank has not been heard of for "
                      << std::chrono::duration_cast<std::chrono::seconds>(settings_.patience).count()
                      << " s, and its computer is out of reach: this rank ends." << std::endl;
            std::_Exit(lostRankExitCode);
        }
    }
}

} // namespace Ventrix::Mpi
