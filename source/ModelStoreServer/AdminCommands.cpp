#include "ModelStoreServer/AdminCommands.h"

#include "ModelStoreServer/StoreDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <iterator>
#include <optional>
#include <set>

namespace ModelStoreServer {

namespace {

std::optional<QJsonDocument> readJson(std::istream& input, std::ostream& errors)
{
    const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (document.isNull()) {
        errors << "The input is not JSON: " << error.errorString().toStdString() << '\n';
        return std::nullopt;
    }
    return document;
}

/// The roles that "--roles" lists; none when it is missing, empty or not a list of numbers, which `errors` tells.
std::optional<std::set<int>> rolesOf(const QStringList& arguments, std::ostream& errors)
{
    const qsizetype rolesAt = arguments.indexOf("--roles");
    const QStringList listed =
        rolesAt > 0 ? arguments.value(rolesAt + 1).split(',', Qt::SkipEmptyParts) : QStringList();
    if (listed.isEmpty()) {
        errors << "add-user needs --roles, the user's role numbers separated by commas, such as --roles 3,6,8\n";
        return std::nullopt;
    }
    std::set<int> roles;
    for (const QString& role : listed) {
        bool ok = false;
        roles.insert(role.toInt(&ok));
        if (!ok) {
            errors << "A role is a number: " << role.toStdString() << '\n';
            return std::nullopt;
        }
    }
    return roles;
}

const char* const commandNames =
    "add-user, set-options, set-custom-properties, set-display-name-rules, set-permissions";

} // namespace

int checkAdminCommand(const QStringList& arguments, std::ostream& errors)
{
    const QString command = arguments.value(0);
    if (command == "add-user") {
        if (arguments.value(1).isEmpty() || arguments.value(1).startsWith('-')) {
            errors << "add-user needs the user's name: add-user NAME --roles 3,6,8\n";
            return 2;
        }
        return rolesOf(arguments, errors) ? 0 : 2;
    }
    if (command == "set-permissions" && !isPlainName(arguments.value(1))) {
        errors << "set-permissions needs the model's id\n";
        return 2;
    }
    if (command == "set-options" || command == "set-custom-properties" || command == "set-display-name-rules" ||
        command == "set-permissions")
        return 0;
    errors << "Unknown command \"" << command.toStdString() << "\": " << commandNames << '\n';
    return 2;
}

int runAdminCommand(StoreDatabase& database, const QStringList& arguments, std::istream& input, std::ostream& output,
                    std::ostream& errors)
{
    if (const int refused = checkAdminCommand(arguments, errors))
        return refused;
    const QString command = arguments.value(0);
    StoreDatabase::Transaction transaction(database);
    std::string said;
    if (command == "add-user") {
        const QString name = arguments.value(1);
        const std::set<int> roles = *rolesOf(arguments, errors);
        std::string password;
        std::getline(input, password);
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        const bool known = database.storedPassword(name).has_value();
        QString error;
        if (!database.setUser(name, QString::fromStdString(password), roles, error)) {
            errors << error.toStdString() << '\n';
            return 1;
        }
        QStringList numbers;
        for (const int role : roles)
            numbers << QString::number(role);
        said = QString("%1 the user %2, with the roles %3")
                   .arg(known ? "Updated" : "Added", name, numbers.join(','))
                   .toStdString();
    } else {
        QString key = command == "set-options"              ? "options"
                      : command == "set-custom-properties"  ? "customProperties"
                      : command == "set-display-name-rules" ? "displayNameRules"
                                                            : "permissions:" + arguments.value(1);
        const std::optional<QJsonDocument> document = readJson(input, errors);
        if (!document)
            return 1;
        if (command == "set-permissions" && !document->isObject()) {
            errors << "Permissions are an object with \"ReadOnly\" and \"ReadWrite\" lists of cabinet ids\n";
            return 1;
        }
        database.setSetting(key, document->isArray() ? QJsonValue(document->array()) : QJsonValue(document->object()));
        said = command == "set-options"             ? "Set the store's options"
               : command == "set-custom-properties" ? "Set the custom properties"
               : command == "set-display-name-rules"
                   ? "Set the display name rules"
                   : "Set the permissions of the model " + arguments.value(1).toStdString();
    }
    if (!transaction.commit()) {
        errors << "The store could not keep the change\n";
        return 1;
    }
    output << said << '\n';
    return 0;
}

} // namespace ModelStoreServer
