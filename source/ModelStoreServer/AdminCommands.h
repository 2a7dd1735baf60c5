#pragma once

#include <QStringList>

#include <iosfwd>

namespace ModelStoreServer {

class StoreDatabase;

/// The commands an administrator runs on the data folder while or before the server runs: add-user NAME --roles
/// 3,6,8 (the password on standard input), and set-options, set-custom-properties, set-display-name-rules and
/// set-permissions MODEL, each with its JSON on standard input. Returns the exit code: 2 for a command line that
/// `checkAdminCommand` refuses. What a command did is said in one line on `output`.
int runAdminCommand(StoreDatabase& database, const QStringList& arguments, std::istream& input, std::ostream& output,
                    std::ostream& errors);

/// 0 when the arguments name an administrator's command as it must be given, else 2 with the reason in `errors`;
/// nothing is read or made.
int checkAdminCommand(const QStringList& arguments, std::ostream& errors);

} // namespace ModelStoreServer
