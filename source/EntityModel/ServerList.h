#pragma once

#include "EntityModel/CSV.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace EntityModel {

/// A row of a list of servers: "host,port,secure" and, in the lists that offer it, ",ignore SSL errors", as the
/// services settings write them (flags as 1 or 0).
/// The highest port of TCP and UDP.
inline constexpr int highestPort = 65535;

struct ListedServer {
    std::string host;
    int port = 0; ///< 0 when the row gives no port from 1 to `highestPort`
    bool secure = false;
    bool ignoreSslErrors = false;

    bool operator==(const ListedServer&) const = default;
};

/// Whether the secure flag of a row is set: "true", "yes" or a whole number other than 0. An unclear flag asks for
/// TLS: no program sends a password in the clear to a server that another program counts secure.
bool isSecureFlagSet(std::string_view cell);

/// Whether the row asks for its server's certificate errors to be ignored: only "1", "true" or "yes", as the services
/// settings write and read the choice. Anything else, an empty cell too, keeps the certificate checked.
bool isIgnoreSslErrorsFlagSet(std::string_view cell);

/// The rows of the list at `path`, each line read on its own: a line whose quote is not closed is skipped, with a
/// warning that names the file and the line, and the others are read. None when the file is missing or cannot be read.
std::vector<CSVParser::Row> readServerListRows(const std::string& path);

/// The rows of the list at `path` that give a host and a port from 1 to `highestPort`, in order, their cells trimmed;
/// none when the file is missing or cannot be read.
std::vector<ListedServer> readServerList(const std::string& path);

/// The first row of the list at `path` with a host, which is the server of the programs that use one: the store
/// client, and the servers that reach the store for their user. Its port is 0 when the row gives none, so that the
/// connection fails rather than another row's server being used. Nothing when no row has a host.
std::optional<ListedServer> firstListedServer(const std::string& path);

/// The user's list of model stores: `ApplicationData::getServerListFile("ModelStoreServer", "WebAPI")`.
std::string modelStoreListFile();

/// The user's model store: the first row with a host of that list.
std::optional<ListedServer> listedModelStore();

} // namespace EntityModel
