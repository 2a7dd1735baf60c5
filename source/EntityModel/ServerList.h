#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace EntityModel {

/// A row of a list of servers: "host,port,secure" and, in the lists that offer it, ",ignore SSL errors", as the
/// services settings write them (flags as 1 or 0).
struct ListedServer {
    std::string host;
    int port = 0;
    bool secure = false;
    bool ignoreSslErrors = false;

    bool operator==(const ListedServer&) const = default;
};

/// Whether a flag of a server list is set: "true", "yes" or a whole number other than 0. Anything else, an empty cell
/// too, leaves it unset, so that every program that reads one list reads the same servers from it.
bool isListFlagSet(std::string_view cell);

/// The rows of the list at `path` that give a host and a port from 1 to 65535, in order, their cells trimmed; none
/// when the file is missing or cannot be read.
std::vector<ListedServer> readServerList(const std::string& path);

} // namespace EntityModel
