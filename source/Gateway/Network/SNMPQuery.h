#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Gateway {

/// An SNMP object identifier: its sub-identifiers, each an unsigned 32-bit number.
using SNMPOid = std::vector<std::uint32_t>;
/// A numeric value with the identifier of the variable that gave it.
using SNMPNumericValue = std::pair<std::string, double>;

/// Asks one agent for values over SNMP version 1 or 2c: a short-lived session, built, asked a few questions and
/// destroyed within one discovery or monitoring pass. Every request, with the walk of its subtree, holds one lock of
/// the process, because the library's synchronous requests share its state.
class SNMPQuery {
public:
    /// `version` "2c" selects version 2c, anything else version 1; `timeout` in seconds, for each try.
    SNMPQuery(const std::string& address, const std::string& version, const std::string& community, double timeout);
    virtual ~SNMPQuery();
    SNMPQuery(const SNMPQuery&) = delete;
    SNMPQuery& operator=(const SNMPQuery&) = delete;

    bool isOpen() const { return session_ != nullptr; }

    /// What ends a request with its walk before its subtree ends: `stop`, asked while each answer is awaited, and a
    /// bound of `seconds` on the whole request, from when it takes the lock. A request that is stopped, or reaches
    /// the bound, keeps what it collected and says so in its error text; once stopped, later requests send nothing.
    void setWalkLimits(std::function<bool()> stop, double seconds);

    /// The value at `request` and then every value below `root`, in the agent's order; appends texts (OCTET STRING,
    /// INTEGER, float, double) and messages. True when at least one value was collected. `continuation` is the walk's
    /// own step: callers pass false and the same identifier twice.
    bool getSNMPStringValue(const SNMPOid& request, const SNMPOid& root, std::vector<std::string>& texts,
                            std::string& error, bool continuation = false);
    /// The same with numbers (INTEGER, float, double, and the leading number of an OCTET STRING) and the variables'
    /// identifiers. A text that starts with no number gives no value.
    bool getSNMPNumericValue(const SNMPOid& request, const SNMPOid& root, std::vector<SNMPNumericValue>& values,
                             std::string& error, bool continuation = false);

    std::string getSysDescr(std::string& error);
    std::string getSysName(std::string& error);
    /// The first text at the identifier `oid` ("1.3.6..." with or without a leading dot); empty when there is none.
    std::string getStringValue(const std::string& oid, std::string& error);

    /// Sub-identifiers that hold no number, or one beyond 32 unsigned bits, become 0.
    static SNMPOid parseOID(std::string_view text);
    /// The session's time-out for each try, in microseconds.
    static long timeoutMicroseconds(double seconds);
    /// The folder of the MIB files: in the development setting the net-snmp tools' beside the development tree
    /// (KV_ORVIX_DEV_ROOT), else "mibs" beside the program. The first query of a process takes it for good.
    static std::string mibDirectory();

    /// The most requests, and bytes of collected values, that one request with its walk takes.
    static constexpr std::size_t mostWalkSteps = 10000;
    static constexpr std::size_t mostWalkBytes = std::size_t{4} << 20;
    /// The bound of one request with its walk, in seconds, unless `setWalkLimits` gives another.
    static constexpr double defaultWalkSeconds = 120;

private:
    enum class Form { Text, Numeric };
    struct Sink;
    struct Answer;
    bool request(const SNMPOid& request, const SNMPOid& root, Sink& sink, std::string& error, bool continuation);
    /// Sends the PDU and waits for its answer as the library's synchronous request does, but in slices, asking the
    /// stop and the deadline after each. `cut` is set when either ended the wait.
    int exchange(void* pdu, void** response, std::chrono::steady_clock::time_point deadline, bool& cut);
    bool stopped() const;

    void* session_ = nullptr;
    /// The answer awaited. It lives as long as the session, since a request left unanswered stays in the session's
    /// list, and its late answer, or its end, is handed to this.
    std::unique_ptr<Answer> answer_;
    std::function<bool()> stop_;
    double walkSeconds_ = defaultWalkSeconds;
};

} // namespace Gateway
