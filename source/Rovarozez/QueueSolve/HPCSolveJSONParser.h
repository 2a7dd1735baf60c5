#pragma once

#include "HPCClient/HPCJobSettings.h"

#include <QJsonObject>

#include <memory>
#include <optional>

namespace CommandProcessor {

/// Turns the options of "Solve In Queue" into the settings of one queue solve; one kind for each kind of queue.
class HPCSolveJSONParserAbstract {
public:
    virtual ~HPCSolveJSONParserAbstract() = default;
    /// A new record from the options; throws "Invalid option" for a generation core count that is no number or "auto".
    virtual HPCServices::HPCJobSettings parse() const = 0;
    /// Values for the queue's preference entity, before the connection is made.
    virtual std::vector<HPCServices::OptionValue> connectionOptionValues() const = 0;
};

/// The options that every queue understands.
class HPCSolveJSONParserBase : public HPCSolveJSONParserAbstract {
public:
    explicit HPCSolveJSONParserBase(const QJsonObject& options) : options(options) {}

    HPCServices::HPCJobSettings parse() const override;
    std::vector<HPCServices::OptionValue> connectionOptionValues() const override { return {}; }
    /// "copyToServer", true when absent.
    virtual bool copyToServer() const;
    /// "numberOfCores", else "numProcessors"; none when neither is there.
    virtual std::optional<int> numberOfCores() const;

protected:
    /// "copyToServer" under "Copy to Server", as the name of "Yes" or "No".
    void addCopyToServer(HPCServices::HPCJobSettings& settings, bool fallback) const;

    QJsonObject options;
};

/// The integrated solver (type 11): its one option only where the suite's preferences allow all of them.
class HPCSolveJSONParserOrvixIntegrated : public HPCSolveJSONParserBase {
public:
    HPCSolveJSONParserOrvixIntegrated(const QJsonObject& options, bool allOptionsAllowed)
        : HPCSolveJSONParserBase(options), allOptionsAllowed_(allOptionsAllowed)
    {
    }
    HPCServices::HPCJobSettings parse() const override;

private:
    bool allOptionsAllowed_;
};

/// The suite's solver server and queue (21, 22): "priority" and "copyToServer" (false when absent).
class HPCSolveJSONParserOrvixSolverServer : public HPCSolveJSONParserBase {
public:
    using HPCSolveJSONParserBase::HPCSolveJSONParserBase;
    HPCServices::HPCJobSettings parse() const override;
};

/// A cloud service (101): "coreType".
class HPCSolveJSONParserRescale : public HPCSolveJSONParserBase {
public:
    using HPCSolveJSONParserBase::HPCSolveJSONParserBase;
    HPCServices::HPCJobSettings parse() const override;
};

/// A cluster's job scheduler (201): "jobTemplate" and "copyToServer" (true when absent).
class HPCSolveJSONParserMSHPCPack : public HPCSolveJSONParserBase {
public:
    using HPCSolveJSONParserBase::HPCSolveJSONParserBase;
    HPCServices::HPCJobSettings parse() const override;
};

/// A cluster's batch system (301): "lsfQueue".
class HPCSolveJSONParserIBMLSF : public HPCSolveJSONParserBase {
public:
    using HPCSolveJSONParserBase::HPCSolveJSONParserBase;
    HPCServices::HPCJobSettings parse() const override;
};

/// The solver on this machine (-1): "copyToServer" (false when absent).
class HPCSolveJSONParserOrvixEmbeddedLocal : public HPCSolveJSONParserBase {
public:
    using HPCSolveJSONParserBase::HPCSolveJSONParserBase;
    HPCServices::HPCJobSettings parse() const override;
};

/// The parser of that connection type; throws "Unsupported Connection Type" for another. Whether the integrated
/// solver takes all its options is the suite preferences' to say: without such a setting it takes none.
std::unique_ptr<HPCSolveJSONParserAbstract> createHPCSolveJSONParser(int connectionType, const QJsonObject& options,
                                                                     bool integratedAllOptions = false);

} // namespace CommandProcessor
