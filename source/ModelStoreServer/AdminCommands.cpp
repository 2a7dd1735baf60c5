#include "ModelStoreServer/AdminCommands.h"

#include "ModelStoreServer/StoreDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>
#include <iterator>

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

} // namespace

int runAdminCommand(StoreDatabase& database, const QStringList& arguments, std::istream& input, std::ostream& errors)
{
    const QString command = arguments.value(0);
    StoreDatabase::Transaction transaction(database);
    if (command == "add-user") {
        const QString name = arguments.value(1);
        std::set<int> roles;
        const qsizetype rolesAt = arguments.indexOf("--roles");
        if (rolesAt > 0)
            for (const QString& role : arguments.value(rolesAt + 1).split(',', Qt::SkipEmptyParts)) {
                bool ok = false;
                roles.insert(role.toInt(&ok));
                if (!ok) {
                    errors << "A role is a number: " << role.toStdString() << '\n';
                    return 2;
                }
            }
        std::string password;
        std::getline(input, password);
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        QString error;
        if (!database.setUser(name, QString::fromStdString(password), roles, error)) {
            errors << error.toStdString() << '\n';
            return 1;
        }
    } else if (command == "set-options" || command == "set-custom-properties" ||
               command == "set-display-name-rules" || command == "set-permissions") {
        QString key = command == "set-options"               ? "options"
                      : command == "set-custom-properties"   ? "customProperties"
                      : command == "set-display-name-rules" ? "displayNameRules"
                                                             : "permissions:" + arguments.value(1);
        if (command == "set-permissions" && !isPlainName(arguments.value(1))) {
            errors << "set-permissions needs the model's id\n";
            return 2;
        }
        const std::optional<QJsonDocument> document = readJson(input, errors);
        if (!document)
            return 1;
        if (command == "set-permissions" && !document->isObject()) {
            errors << "Permissions are an object with \"ReadOnly\" and \"ReadWrite\" lists of cabinet ids\n";
            return 1;
        }
        database.setSetting(key, document->isArray() ? QJsonValue(document->array()) : QJsonValue(document->object()));
    } else {
        errors << "Unknown command \"" << command.toStdString()
               << "\": add-user, set-options, set-custom-properties, set-display-name-rules, set-permissions\n";
        return 2;
    }
    if (!transaction.commit()) {
        errors << "The store could not keep the change\n";
        return 1;
    }
    return 0;
}

} // namespace ModelStoreServer
