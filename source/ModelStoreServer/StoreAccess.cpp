#include "ModelStoreServer/StoreAccess.h"

#include "ModelStore/ModelStoreRestClient.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace ModelStoreServer {

namespace {

using enum Right;
using enum LockRule;

constexpr const char* migrations = "Migrations need role 8";

constexpr std::array table{
    // The session
    Access{"logIn", Open, Ignored},
    Access{"resumeSession", Open, Ignored},
    Access{"checkAPIVersion", Open, Ignored},
    Access{"logOut", Session, Ignored},
    // Store-wide settings
    Access{"getDatabaseVersion", Read, Ignored},
    Access{"setDatabaseVersion", Administer, Ignored, "Setting the database version needs role 8"},
    Access{"setObjectDefinition", Administer, Ignored, "Setting object definitions needs role 8"},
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
    Access{"updateModel", Edit, Refused},
    Access{"getLatestRoomVersion", Read, Ignored},
    Access{"getRoomVersion", Read, Ignored},
    Access{"deleteModel", Edit, Refused},
    Access{"deleteModelVersion", Edit, Refused},
    Access{"deleteModelVersionResults", Edit, Refused},
    Access{"lockModel", Edit, NotTaken},
    Access{"isModelLocked", Read, Ignored},
    Access{"unlockModel", Edit, HolderOnly},
    Access{"unlockModelVersionAfterUpload", Edit, HolderOnly},
    Access{"addAssets", Edit, Refused},
    Access{"addReportFile", Edit, Ignored},
    Access{"listAssets", Read, Ignored},
    // Files
    Access{"newFile", Edit, Ignored},
    Access{"PUT file", Edit, Ignored},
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
    Access{"addChangeRequest", Edit, Ignored},
    Access{"addedDeltaToChangeRequest", Edit, Ignored},
    Access{"mergedChangeRequest", Edit, Ignored},
    Access{"loadLibraryMap", Read, Ignored},
    Access{"saveLibraryMap", Edit, Ignored},
    Access{"addAssetNotes", Edit, Ignored},
    Access{"listAssetNotes", Read, Ignored},
    // Migrations of an older schema
    Access{"moveFiles", Administer, Ignored, migrations},
    Access{"moveSummaryToVersion", Administer, Ignored, migrations},
    Access{"moveGeometryToModel", Administer, Ignored, migrations},
    Access{"decoupleModelVersionFiles", Administer, Ignored, migrations},
    Access{"mergeAssetData", Administer, Ignored, migrations},
    Access{"updateFieldNames", Administer, Ignored, migrations},
    Access{"addDisplayAndCustomProperties", Administer, Ignored, migrations},
    Access{"updateGatewayDataFormat", Administer, Ignored, migrations},
    Access{"updateCabinetOwnership", Administer, Ignored, migrations},
    Access{"updateDefaultDescriptionsForInstallationStatus", Administer, Ignored, migrations},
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
    }
    return {};
}

QString accessTableMarkdown()
{
    QString text = "| operation | roles | while another user holds the model's lock |\n|---|---|---|\n";
    for (const Access& access : table)
        text += QString("| `%1` | %2 | %3 |\n").arg(access.operation, rolesText(access.right), lockText(access.lock));
    return text;
}

} // namespace ModelStoreServer
