#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Gateway {

/// The hosts that a network data source walks in one discovery, in the order added: pairs of the IPv4 address in
/// dotted form and the host name (empty for the addresses of a range). Duplicates are kept.
class ServerNameList {
public:
    virtual ~ServerNameList() = default;

    /// The most addresses that one range may name: a /16.
    static constexpr unsigned long long maximumRange = 65536;

    /// Appends every address from `start` to `end`, both included; nothing when the end lies below the start. Texts
    /// that are not dotted IPv4 addresses, and ranges of more than `maximumRange` addresses, append nothing: false,
    /// with the reason appended to `error`. (Taken as 0.0.0.0, a mistyped or empty address would walk the network
    /// from its first address and find nothing, without a word.)
    bool addAddressRange(const std::string& start, const std::string& end, std::string& error);

    /// Appends one entry for each line of the text: its address by an IPv4 name look-up (empty when it resolves to
    /// none) and the line as its name. An empty text appends nothing.
    void resolveHostNames(const std::string& text);

    /// Appends every computer ("objectCategory=Computer") of the directory domain USERDNSDOMAIN, by its "cn" or
    /// "name". The search base is the root's defaultNamingContext (else its first namingContexts),
    /// the bind is Kerberos with the user's ticket where one is held, else anonymous. False, with the reason appended
    /// to `error`, when the directory cannot be searched. At most `mostComputers` are asked for; an answer that ends at
    /// that bound, or at the directory's own size limit, appends what it gave and says so in `error`.
    bool queryComputerNames(std::string& error);
    /// How long the directory may take to take the connection, and to answer each request of the query, in seconds.
    int directorySeconds = 60;
    /// The most computers that one query takes: as many as the largest range names.
    int mostComputers = static_cast<int>(maximumRange);
    /// What ends the look-ups of the listed computers' addresses before their end: `stop`, asked before each, and a
    /// bound of `lookupSeconds` on them all together. The computers not yet looked up are left out, and `error` says
    /// how many and why.
    std::function<bool()> stop;
    int lookupSeconds = 60;

    /// The IPv4 address of a host name or dotted address; empty when it resolves to none.
    static std::string resolveIPv4(const std::string& host);
    /// Why the text is no address of a range ("The range's address "10.0.0.x" is not an IPv4 address."); empty for
    /// one that is, and for an empty text, which the page's Next asks for.
    static std::string addressRefusal(const std::string& text);

    std::vector<std::pair<std::string, std::string>> entries;
};

} // namespace Gateway
