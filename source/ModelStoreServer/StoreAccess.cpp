#include "ModelStoreServer/StoreAccess.h"

#include "ModelStore/ModelStoreRestClient.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace ModelStoreServer {

namespace {

using enum Right;
using enum LockRule;
using enum Target;

constexpr const char* migrations = "Migrations need role 8";

constexpr std::array table{
    // The session
    Access{"logIn", Open, Ignored},
    Access{"resumeSession", Open, Ignored},
    Access{"checkAPIVersion", Open, Ignored},
    Access{"GET /getdatabaseconfig", Open, Ignored},
    Access{"logOut", Session, Ignored},
    // Store-wide settings
    Access{"getDatabaseVersion", Read, Ignored},
    Access{"setDatabaseVersion", Administer, Ignored, None, "Setting the database version needs role 8"},
    Access{"setObjectDefinition", Administer, Ignored, None, "Setting object definitions needs role 8"},
    Access{"getDisplayNameRules", Read, Ignored},
    Access{"getModelServerOptions", Read, Ignored},
    Access{"getModelServerCustomProperties", Read, Ignored},
    Access{"getCabinetPermissions", Read, Ignored},
    Access{"updateSchedulerStatus", Edit, Ignored},
    Access{"getTableList", Read, Ignored},
    Access{"getTable", Read, Ignored},
    // Models, versions, locks and assets
    Access{"getRoomList", Read, Ignored},
    Access{"getRoomVersionList", Read, Ignored},
    Access{"hasModel", Read, Ignored},
    Access{"addModel", Edit, Ignored},
    Access{"updateModel", Edit, Refused, Model},
    Access{"getLatestRoomVersion", Read, Ignored},
    Access{"getRoomVersion", Read, Ignored},
    Access{"deleteModel", Edit, Refused, Model},
    Access{"deleteModelVersion", Edit, Refused, Model},
    Access{"deleteModelVersionResults", Edit, Refused, Model},
    Access{"lockModel", Edit, NotTaken, Model},
    Access{"isModelLocked", Read, Ignored},
    Access{"unlockModel", Edit, HolderOnly, Model},
    Access{"unlockModelVersionAfterUpload", Edit, HolderOnly, Model},
    Access{"addAssets", Edit, Refused, Model},
    Access{"addReportFile", Edit, Refused, Version},
    Access{"listAssets", Read, Ignored},
    // Files
    Access{"newFile", Edit, Ignored},
    Access{"PUT file", Edit, HolderAlone, File},
    Access{"GET file", Read, Ignored},
    Access{"hasFile", Read, Ignored},
    Access{"deleteFile", Edit, Ignored},
    Access{"listAllFile", Read, Ignored},
    // Library, loading bay, change requests and notes
    Access{"addLibraryItem", Edit, Ignored},
    Access{"getLibraryItem", Read, Ignored},
    Access{"getLibraryIndex", Read, Ignored},
    Access{"deleteLibraryItem", Edit, Ignored},
    Access{"addAssetToLoadingBay", Edit, Ignored},
    Access{"editLoadingBayItem", Edit, Ignored},
    Access{"listLoadingBayAssets", Read, Ignored},
    Access{"getLoadingBayItem", Read, Ignored},
    Access{"deleteLoadingBayItem", Edit, Ignored},
    Access{"listChangeRequests", Read, Ignored},
    Access{"addChangeRequest", Edit, Refused, Model},
    Access{"addedDeltaToChangeRequest", Edit, Refused, Model},
    Access{"mergedChangeRequest", Edit, Refused, Model},
    Access{"loadLibraryMap", Read, Ignored},
    Access{"saveLibraryMap", Edit, Ignored},
    Access{"addAssetNotes", Edit, Refused, Model},
    Access{"listAssetNotes", Read, Ignored},
    // Migrations of an older schema
    Access{"moveFiles", Administer, Ignored, None, migrations},
    Access{"moveSummaryToVersion", Administer, Ignored, None, migrations},
    Access{"moveGeometryToModel", Administer, Ignored, None, migrations},
    Access{"decoupleModelVersionFiles", Administer, Ignored, None, migrations},
    Access{"mergeAssetData", Administer, Ignored, None, migrations},
    Access{"updateFieldNames", Administer, Ignored, None, migrations},
    Access{"addDisplayAndCustomProperties", Administer, Ignored, None, migrations},
    Access{"updateGatewayDataFormat", Administer, Ignored, None, migrations},
    Access{"updateCabinetOwnership", Administer, Ignored, None, migrations},
    Access{"updateDefaultDescriptionsForInstallationStatus", Administer, Ignored, None, migrations},
};

constexpr int reader = static_cast<int>(ModelServer::ModelStoreUserRole::Reader);
constexpr int editor = static_cast<int>(ModelServer::ModelStoreUserRole::Editor);
constexpr int administrator = static_cast<int>(ModelServer::ModelStoreUserRole::Administrator);

std::set<int> rolesOf(Right right)
{
    switch (right) {
    case Read: return {reader, editor, administrator};
    case Edit: return {editor, administrator};
    case Administer: return {administrator};
    case Open:
    case Session: break;
    }
    return {};
}

} // namespace

std::span<const Access> accessTable()
{
    return table;
}

std::optional<Access> accessOf(const QString& operation)
{
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const Access& access) { return operation == access.operation; });
    if (row == table.end())
        return std::nullopt;
    return *row;
}

bool grants(const std::set<int>& roles, Right right)
{
    if (right == Open || right == Session)
        return true;
    const std::set<int> needed = rolesOf(right);
    return std::any_of(roles.begin(), roles.end(), [&](int role) { return needed.count(role) != 0; });
}

QString rolesText(Right right)
{
    if (right == Open)
        return "none: no session";
    if (right == Session)
        return "any";
    QStringList parts;
    for (const int role : rolesOf(right))
        parts << QString::number(role);
    return parts.join(", ");
}

QString refusalText(const Access& access)
{
    if (access.refusal)
        return access.refusal;
    QStringList roles;
    for (const int role : rolesOf(access.right))
        roles << QString::number(role);
    const QString last = roles.takeLast();
    return QString(access.operation) + " needs role " + (roles.isEmpty() ? last : roles.join(", ") + " or " + last);
}

QString lockText(LockRule rule)
{
    switch (rule) {
    case Ignored: return "";
    case Refused: return "refused";
    case NotTaken: return "not taken, unless role 8 breaks it";
    case HolderOnly: return "refused, but to role 8";
    case HolderAlone: return "refused, to role 8 too";
    }
    return {};
}

QString targetText(Target target)
{
    switch (target) {
    case None: return "";
    case Model: return "`model`";
    case Version: return "the room of `version`";
    case File: return "the file, held by the user who announced it";
    }
    return {};
}

QString accessTableMarkdown()
{
    QString text = "| operation | roles | the lock of | while another user holds that lock |\n|---|---|---|---|\n";
    for (const Access& access : table)
        text += QString("| `%1` | %2 | %3 | %4 |\n")
                    .arg(access.operation, rolesText(access.right), targetText(access.target), lockText(access.lock));
    return text;
}

} // namespace ModelStoreServer
