#pragma once

#include "OrvixSDK/Extension.h"
#include "Tarvollen/CSVText.h"
#include "Tarvollen/SolverManager.h"

#include <chrono>
#include <functional>
#include <map>

namespace SolverExchange::CSV {

/// Exchanges the model's values with another program through files. Only the first rank touches them, and all ranks
/// take the answer. docs/solver-exchange.md has the protocol.
class CSVEventHandler final : public OrvixSDK::EventHandler {
public:
    static constexpr auto name = eventHandlerName;

    explicit CSVEventHandler(ExchangeSettings settings = {});

    void onEvent(OrvixSDK::SolverEvent event) override;
    std::string saveState() override;
    void restoreState(const std::string& state) override;

private:
    using Clock = std::chrono::steady_clock;
    using Attribute = OrvixSDK::Model::IAttribute;

    void start();
    void listValues();
    bool isDue(OrvixSDK::SolverEvent event);
    void exchange(OrvixSDK::SolverEvent event);
    void writeRequest(OrvixSDK::SolverEvent event);
    void beat();

    /// Empty when the solve is cancelled first.
    std::vector<Row> awaitAnswer();
    std::string lookForAnswer(int attempt);
    void takeAnswer(const std::vector<Row>& answer);
    std::function<void()> changeFor(const Row& row);
    void handleReadFailure(const std::string& reason);

    /// Runs a step on the first rank, and gives its result, or throws its failure, on all.
    std::string onFirstRank(const std::function<std::string()>& step);
    std::string path(const char* fileName) const { return settings_.solverExchangeDirectory + '/' + fileName; }

    ExchangeSettings settings_;
    std::vector<std::pair<std::string, Attribute*>> values_; ///< in the order of the model
    std::map<std::string, Attribute*> valuesByName_;
    std::int64_t sequence_ = 0; ///< of the latest request; it goes on in a continued run
    std::int64_t syncEvents_ = 0;
    std::string clientState_;

    Clock::time_point nextBeat_;
    Clock::time_point clientLastSeen_;
    std::string clientBeat_;
};

} // namespace SolverExchange::CSV
