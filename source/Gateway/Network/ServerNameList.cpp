#include "Gateway/Network/ServerNameList.h"

#include "Foundation/FileSystem/Path.h"

#include <arpa/inet.h>
#include <ldap.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace Gateway {

namespace {

/// The address as a number; none unless the text is four decimal parts of 0 to 255, without leading zeros.
std::optional<std::uint32_t> readAddress(const std::string& text)
{
    in_addr address{};
    if (inet_pton(AF_INET, FileSystem::Path::stripEndSpaces(text).c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string dotted(std::uint32_t value)
{
    return std::to_string(value >> 24) + '.' + std::to_string((value >> 16) & 255) + '.' +
           std::to_string((value >> 8) & 255) + '.' + std::to_string(value & 255);
}

} // namespace

std::string ServerNameList::addressRefusal(const std::string& text)
{
    if (FileSystem::Path::stripEndSpaces(text).empty() || readAddress(text))
        return {};
    return "The range's address \"" + text + "\" is not an IPv4 address.";
}

bool ServerNameList::addAddressRange(const std::string& start, const std::string& end, std::string& error)
{
    // A text that is no address is refused with its reason, where reading it as 0.0.0.0 would walk from there, over
    // most of the address space, and a range of more than a /16 likewise: either would keep a discovery at its pings
    // and probes for days.
    const std::optional<std::uint32_t> first = readAddress(start);
    const std::optional<std::uint32_t> last = readAddress(end);
    for (const auto& [text, value] : {std::pair{&start, first}, std::pair{&end, last}})
        if (!value) {
            error += "The range's address \"" + *text + "\" is not an IPv4 address.";
            return false;
        }
    if (*last < *first)
        return true;
    if (const unsigned long long count = 1ull + *last - *first; count > maximumRange) {
        error += "The range " + dotted(*first) + " to " + dotted(*last) + " holds " + std::to_string(count) +
                 " addresses, more than the " + std::to_string(maximumRange) + " that one range may hold.";
        return false;
    }
    // A 64-bit counter ends after 255.255.255.255 too.
    for (std::uint64_t value = *first; value <= *last; ++value)
        entries.emplace_back(dotted(static_cast<std::uint32_t>(value)), std::string());
    return true;
}

std::string ServerNameList::resolveIPv4(const std::string& host)
{
    const std::string name = FileSystem::Path::stripEndSpaces(host);
    if (name.empty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

void ServerNameList::resolveHostNames(const std::string& text)
{
    if (text.empty())
        return;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string name = text.substr(start, end - start);
        // A list typed on Windows ends its lines with a carriage return, which no host's name holds.
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        // A line end at the very end of the text closes the last line: it begins no empty one.
        if (!(end == text.size() && name.empty() && start > 0))
            entries.emplace_back(resolveIPv4(name), name);
        start = end + 1;
    }
}

namespace {

struct LdapDeleter {
    void operator()(LDAP* handle) const { ldap_unbind_ext_s(handle, nullptr, nullptr); }
};
struct MessageDeleter {
    void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapDeleter>;
using LdapResult = std::unique_ptr<LDAPMessage, MessageDeleter>;

/// GSSAPI asks nothing of the user: the ticket says who it is.
int noInteraction(LDAP*, unsigned, void*, void*)
{
    return LDAP_SUCCESS;
}

/// The first value of an attribute of the entry, or empty.
std::string firstValue(LDAP* handle, LDAPMessage* entry, const char* attribute)
{
    berval** values = ldap_get_values_len(handle, entry, attribute);
    if (!values)
        return {};
    std::string value = values[0] ? std::string(values[0]->bv_val, values[0]->bv_len) : std::string();
    ldap_value_free_len(values);
    return value;
}

/// The naming context to search below, read from the root entry.
std::string searchBase(LDAP* handle)
{
    char defaultContext[] = "defaultNamingContext";
    char contexts[] = "namingContexts";
    char* attributes[] = {defaultContext, contexts, nullptr};
    LDAPMessage* raw = nullptr;
    const int code = ldap_search_ext_s(handle, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, nullptr,
                                       nullptr, nullptr, 0, &raw);
    LdapResult result(raw);
    if (code != LDAP_SUCCESS)
        return {};
    LDAPMessage* root = ldap_first_entry(handle, raw);
    if (!root)
        return {};
    std::string base = firstValue(handle, root, defaultContext);
    return base.empty() ? firstValue(handle, root, contexts) : base;
}

} // namespace

bool ServerNameList::queryComputerNames(std::string& error)
{
    const char* domain = std::getenv("USERDNSDOMAIN");
    if (!domain || !*domain) {
        error += "There is no directory domain: USERDNSDOMAIN is not set.";
        return false;
    }
    const std::string uri = std::string("ldap://") + domain;
    LDAP* raw = nullptr;
    if (ldap_initialize(&raw, uri.c_str()) != LDAP_SUCCESS || !raw) {
        error += "The directory address \"" + uri + "\" is not valid.";
        return false;
    }
    LdapHandle handle(raw);
    // A directory that takes the connection and never answers would hold the discovery, and every other source of
    // the gateway behind it, for ever: the connection and each request wait a bounded time.
    const timeval limit{directorySeconds, 0};
    ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &limit);
    ldap_set_option(raw, LDAP_OPT_TIMEOUT, &limit);
    const int version = LDAP_VERSION3;
    ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    if (ldap_sasl_interactive_bind_s(raw, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, noInteraction,
                                     nullptr) != LDAP_SUCCESS) {
        berval none{0, nullptr};
        if (const int code = ldap_sasl_bind_s(raw, nullptr, LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
            code != LDAP_SUCCESS) {
            error += "The directory " + uri + " refused the bind: " + ldap_err2string(code);
            return false;
        }
    }
    const std::string base = searchBase(raw);
    char cn[] = "cn";
    char name[] = "name";
    char* attributes[] = {cn, name, nullptr};
    LDAPMessage* found = nullptr;
    // The directory decides how many computers it lists, and every one is held in memory and then looked up: the
    // query asks for no more than a range may name, and an answer cut short, by that bound or by the directory's own
    // limit, says so rather than pass for the whole domain, on a line of its own before what the hosts then say.
    const int code = ldap_search_ext_s(raw, base.c_str(), LDAP_SCOPE_SUBTREE, "(&(objectCategory=Computer))",
                                       attributes, 0, nullptr, nullptr, nullptr, mostComputers, &found);
    LdapResult result(found);
    if (code != LDAP_SUCCESS && code != LDAP_SIZELIMIT_EXCEEDED) {
        error += "The directory search of " + uri + " failed: " + ldap_err2string(code);
        return false;
    }
    std::vector<std::string> computers;
    for (LDAPMessage* entry = ldap_first_entry(raw, found); entry; entry = ldap_next_entry(raw, entry)) {
        // Columns in the entry's order: the first "cn" or "name" names the computer.
        BerElement* position = nullptr;
        for (char* column = ldap_first_attribute(raw, entry, &position); column;
             column = ldap_next_attribute(raw, entry, position)) {
            const std::string columnName = column;
            ldap_memfree(column);
            if (columnName != "cn" && columnName != "name")
                continue;
            computers.push_back(firstValue(raw, entry, columnName.c_str()));
            break;
        }
        if (position)
            ber_free(position, 0);
    }
    if (code == LDAP_SIZELIMIT_EXCEEDED)
        error += "The directory " + uri + " ended its list of computers at a size limit, after " +
                 std::to_string(computers.size()) + " (the gateway asks for " + std::to_string(mostComputers) +
                 " at most); those beyond are not listed.\n";
    // Each name is looked up in turn, and a slow resolver takes its seconds for each: the look-ups together end at
    // their bound, or when the gateway stops, where 65,536 slow ones held the gateway's worker for hours.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lookupSeconds);
    std::size_t done = 0;
    for (; done < computers.size(); ++done) {
        const bool stopped = stop && stop();
        if (stopped || std::chrono::steady_clock::now() >= deadline) {
            error += "The addresses of " + std::to_string(done) + " of the directory's " +
                     std::to_string(computers.size()) + " computers were looked up before " +
                     (stopped ? std::string("the discovery was stopped")
                              : "the look-ups' bound of " + std::to_string(lookupSeconds) + " seconds") +
                     "; the other " + std::to_string(computers.size() - done) + " are not listed.\n";
            break;
        }
        entries.emplace_back(resolveIPv4(computers[done]), computers[done]);
    }
    return true;
}

} // namespace Gateway
