#pragma once

#include <QStringList>

#include <iosfwd>

namespace ModelStoreServer {

class StoreDatabase;

/// The commands an administrator runs on the data folder while or before the server runs: add-user NAME --roles
/// 3,6,8 (the password on standard input), and set-options, set-custom-properties, set-display-name-rules and
/// set-permissions MODEL, each with its JSON on standard input. Returns the exit code.
int runAdminCommand(StoreDatabase& database, const QStringList& arguments, std::istream& input, std::ostream& errors);

} // namespace ModelStoreServer
