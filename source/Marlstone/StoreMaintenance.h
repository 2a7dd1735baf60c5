#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextStream;

namespace Marlstone {

/// What a run is asked to do, from its command line and, for the secrets, its standard input.
struct MaintenanceOptions {
    bool updateDatabase = false;
    bool skipUpdateLibraries = false;
    QString host;
    int port = 0;
    bool useSsl = false;
    bool ignoreSslErrors = false;
    QString user;
    bool passwordFollows = false; ///< a line of standard input
    bool tokenFollows = false;    ///< a line after the password's
    QString password;
    QString token;
};

/// Empty, with the reason, for a command line that names no store or user, or that has an unknown argument.
std::optional<MaintenanceOptions> parseArguments(const QStringList& arguments, QString& error);

/// Brings the store's database up to this software: logs in as its administrator, stamps the data and schema versions
/// and the object definitions of the data factory, then adds the items of the library folder that the store lacks.
/// Each step reports one line; false, with the reason, at the first that fails.
bool runMaintenance(const MaintenanceOptions& options, const std::function<void(const QString&)>& report,
                    QString& error);

} // namespace Marlstone
