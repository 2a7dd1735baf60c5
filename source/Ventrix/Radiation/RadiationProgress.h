#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace Tools {
class ToolProgress;
}

namespace Ventrix {

/// How a long calculation on one process reports its steps, and learns that it is to stop.
class RadiationProgress {
public:
    /// Either may be missing.
    explicit RadiationProgress(Tools::ToolProgress* receiver = nullptr, std::function<bool()> checkForCancel = {})
        : receiver_(receiver), checkForCancel_(std::move(checkForCancel))
    {
    }

    void message(const std::string& text) const;
    void start(const std::string& text, int stepCount) const;
    void step(int number) const;

    /// A look for a cancel costs a file access, so this looks only a few times a second.
    bool isCancelled();
    /// Without a new look.
    bool wasCancelled() const { return cancelled_; }

private:
    Tools::ToolProgress* receiver_;
    std::function<bool()> checkForCancel_;
    std::chrono::steady_clock::time_point nextLook_;
    bool cancelled_ = false;
};

} // namespace Ventrix
