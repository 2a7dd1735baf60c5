#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class ServiceConnection;
class ServiceMessage;

/// Who may make which request of a server: one table a server, written once, from which its dispatch takes every
/// answer. A request that the server answers but that has no row is refused, whoever asks; a name that the server does
/// not answer at all is logged and dropped, as it always was.
namespace Authorization {

/// Who calls, as the server sees the connection's identity (`PeerIdentity`), never its hello. The first that fits:
enum class Caller : unsigned {
    Owner,         ///< the account that owns what the request names (a job), or the server's own account
    Administrator, ///< root, or a member of the administrators' group that the settings name
    LocalAccount,  ///< another account of this computer, as the kernel names it
    ProvedRemote,  ///< a peer from another computer that proved its account with the server's key
    Unproved       ///< a peer from another computer that proved nothing
};
inline constexpr std::array<Caller, 5> callers{Caller::Owner, Caller::Administrator, Caller::LocalAccount,
                                               Caller::ProvedRemote, Caller::Unproved};
/// "owner", "administrator", "local account", "remote, proved", "remote, unproved".
QString nameOf(Caller caller);

using Callers = unsigned;
constexpr Callers bit(Caller caller)
{
    return 1u << static_cast<unsigned>(caller);
}
inline constexpr Callers none = 0;
inline constexpr Callers owner = bit(Caller::Owner);
inline constexpr Callers administrator = bit(Caller::Administrator);
inline constexpr Callers localAccount = bit(Caller::LocalAccount);
inline constexpr Callers provedRemote = bit(Caller::ProvedRemote);
inline constexpr Callers unproved = bit(Caller::Unproved);
/// The owner and the administrators.
inline constexpr Callers administration = owner | administrator;
/// Every account, of this computer or proved from another.
inline constexpr Callers accounts = owner | administrator | localAccount | provedRemote;
inline constexpr Callers everyone = accounts | unproved;

/// Whose is what a request names.
enum class Subject {
    Server, ///< the server's: its owner is the server's own account
    Named   ///< a thing that the request names (a job): its owner is the server's to find, none when there is none
};

/// The largest frame of a request, unless its row says otherwise, and that of any frame from a peer that proved
/// nothing.
inline constexpr std::uint32_t defaultLargestFrame = 1u << 20;
inline constexpr std::uint32_t largestUnprovedFrame = 64u << 10;

/// Answers a refused request in the form its callers wait for (a result of 0, say). The default sends "Error:".
using Refuse = std::function<void(ServiceConnection& connection, const ServiceMessage& request, const QString& why)>;

struct Row {
    std::string request;
    Callers allowed = none;
    Subject subject = Subject::Server;
    std::uint32_t largestFrame = defaultLargestFrame;
    Refuse refuse = nullptr;
};

class Table {
public:
    Table() = default;
    Table(std::initializer_list<Row> rows);

    /// Adds the rows; a request that has one already takes the new one.
    void add(const Table& other);
    const Row* find(const std::string& request) const;
    bool allows(const std::string& request, Caller caller) const;
    std::vector<std::string> requests() const;
    bool empty() const { return rows_.empty(); }
    /// The largest frame of the request from a peer that has proved its account or not: its row's (the most of any
    /// row when the name has not arrived yet), no more than a name for a request without a row or one refused to
    /// every peer that proved nothing, and never more than `largestUnprovedFrame` from such a peer.
    std::uint32_t largestFrame(const std::string* request, bool proved) const;

    /// The table as a Markdown table: a row a request, a column a caller, "yes" or "-".
    QString markdown() const;

private:
    std::map<std::string, Row> rows_;
    std::uint32_t largest_ = defaultLargestFrame;
};

/// What a server sends unasked, as a Markdown table: a row a notice, with the request that reads the same data, and a
/// column a caller, "yes" or "-" as that request's row says.
QString noticesMarkdown(const Table& table, const std::map<std::string, std::string>& notices);

/// The default answer to a refusal: "Error:" with the text.
void refuseWithError(ServiceConnection& connection, const ServiceMessage& request, const QString& why);

} // namespace Authorization
