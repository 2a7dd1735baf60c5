#pragma once

#include "Tarvollen/SolverManager.h"

namespace SolverExchange {

/// The exchange log. It is opened for every line, so it is whole however the solver ends.
class Logger final : public LoggerAbstract {
public:
    /// Starts the file anew. Lines above `level` are left out.
    Logger(std::string path, int level);
    void log(const std::string& text, int level) override;

private:
    std::string path_;
    int level_;
};

} // namespace SolverExchange
