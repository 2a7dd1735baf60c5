// The gateway's project kept as a model of the model store: a version after each discovery and each request that
// changes devices, and the devices and groups taken back from the newest version.
#include "GatewayServer/GatewayServer.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/ServerList.h"
#include "Gateway/GatewayTypes.h"

#include <QPointer>
#include <QSysInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace GatewayServer {

namespace {

using Gateway::Device_Group_t;
using Gateway::Device_Groups_t;
using Gateway::Device_t;
using Gateway::Devices_t;
using Gateway::Gateway_Project_t;
using Gateway::Measured_Curves_t;
using Gateway::Name_t;
using Gateway::Password_t;
using Gateway::Value_Curve_t;
const EntityModel::TypeRef Store_In_Model_Store_t("Store In Model Store");
const EntityModel::TypeRef User_t("User");
const EntityModel::TypeRef Token_t("Token");

/// The first row of the model store list: the store's address, and whether the user chose to ignore its certificate
/// errors.
std::optional<std::pair<QUrl, bool>> listedStore()
{
    const std::optional<EntityModel::ListedServer> store = EntityModel::listedModelStore();
    if (!store)
        return std::nullopt;
    QUrl url;
    url.setScheme(store->secure ? "https" : "http");
    url.setHost(QString::fromStdString(store->host), QUrl::DecodedMode);
    url.setPort(store->port);
    return std::pair{url, store->ignoreSslErrors};
}

/// The IDs of the entities and all below them.
std::set<EntityModel::ID> idsBelow(const EntityModel::Entities& entities)
{
    std::set<EntityModel::ID> ids;
    for (const EntityModel::Entity* entity : entities)
        for (const EntityModel::Entity* each : entity->getSubtree())
            ids.insert(each->getID());
    return ids;
}

/// The measured values are the server's: monitoring keeps no version, so the store's may lack the latest. Each device
/// of `coming` that was here (in `held`, by ID) keeps the curves it had here: the points of a curve that the version
/// also has replace those of the same time in it, and a curve that the version lacks is kept whole.
void keepMeasuredValues(const std::map<EntityModel::ID, const EntityModel::Entity*>& held, EntityModel::Entity& coming)
{
    for (EntityModel::Entity* device : coming.getSubtree()) {
        const auto found = held.find(device->getID());
        if (found == held.end() || !device->findMember(Measured_Curves_t))
            continue;
        for (const EntityModel::Entity* curve : found->second->link(Measured_Curves_t).getEntities()) {
            EntityModel::Entity* stored = nullptr;
            for (EntityModel::Entity* each : device->link(Measured_Curves_t).getEntities())
                if (each->getID() == curve->getID())
                    stored = each;
            if (!stored) {
                // Within the device's budget of curves, the version's go first.
                if (device->link(Measured_Curves_t).size() < MeasuredBudget::curvesPerDevice)
                    device->link(Measured_Curves_t)
                        .insert(coming.findEntity(curve->getID()) ? curve->duplicate() : curve->copy());
                continue;
            }
            if (!(*curve)[Value_Curve_t].isSet())
                continue;
            std::map<double, double> points;
            if ((*stored)[Value_Curve_t].isSet())
                for (const EntityModel::CurvePoint& point : stored->curve(Value_Curve_t))
                    points[point.x] = point.y;
            for (const EntityModel::CurvePoint& point : curve->curve(Value_Curve_t))
                points[point.x] = point.y;
            keepNewest(points);
            EntityModel::Curve values;
            for (const auto& [x, y] : points)
                values.push_back({x, y});
            (*stored)[Value_Curve_t].setCurve(std::move(values));
        }
    }
}

/// Below `entity`, each one that `elsewhere` names is put in its place as a copy with IDs of its own; the rest keep
/// theirs.
void renewStrays(EntityModel::Entity& entity, const std::function<bool(const EntityModel::Entity&)>& elsewhere)
{
    for (EntityModel::Entity* child : entity.getChildren()) {
        if (!elsewhere(*child)) {
            renewStrays(*child, elsewhere);
            continue;
        }
        EntityModel::EntityLink& link = *child->getOwnerLink();
        const EntityModel::Entities held = link.getEntities();
        const auto at = static_cast<int>(std::find(held.begin(), held.end(), child) - held.begin());
        EntityModel::EntityPtr fresh = child->duplicate();
        EntityModel::Entity::destroy({child});
        link.insert(std::move(fresh), at);
    }
}

} // namespace

bool secretsOf(const EntityModel::Entity& options, QString& password, QString& token, QString& why)
{
    try {
        password = QString::fromStdString(options[Password_t].passwordVal());
        token = QString::fromStdString(options[Token_t].passwordVal());
        return true;
    } catch (const std::exception& failure) {
        why = QString("the storage options' password or token cannot be read here (") + failure.what() +
              "): log in again with Change User";
        return false;
    }
}

bool Server::storesInModelStore()
{
    const EntityModel::Attribute* store = storageOptions().findAttribute(Store_In_Model_Store_t);
    return store && store->isDefined() && store->boolVal();
}

std::optional<StoreAccount> Server::storeAccount(QString& why)
{
    const std::optional<std::pair<QUrl, bool>> listed = listedStore();
    if (!listed) {
        why = "no model store is listed in " +
              QString::fromStdString(EntityModel::modelStoreListFile());
        return std::nullopt;
    }
    const EntityModel::Entity& options = storageOptions();
    StoreAccount account{.url = listed->first,
                         .ignoreSslErrors = listed->second,
                         .user = QString::fromStdString(EntityModel::getStringValue(&options, User_t))};
    if (account.user.isEmpty()) {
        why = "the storage options name no model-store user";
        return std::nullopt;
    }
    if (!secretsOf(options, account.password, account.token, why))
        return std::nullopt;
    // One model a gateway server: the project's name, which every server's project has, and the computer's.
    const std::string name = EntityModel::getStringValue(&project_.root(), Name_t, "Gateway");
    account.model = QString::fromStdString(name) + " " + QSysInfo::machineHostName();
    return account;
}

void Server::keepInModelStore(const QString& comment)
{
    if (!storesInModelStore())
        return;
    QString why;
    const std::optional<StoreAccount> account = storeAccount(why);
    if (!account) {
        addToLog("The project is not kept in the model store (" + comment + "): " + why, Log::LogLevel::Warning);
        return;
    }
    // Every reader of the store reads the copy: it holds what "DeviceList" shows, which is all that a reload takes
    // back. The sources, the templates and the options (the sources' servers and logins, the push key, the store's own
    // account) go to the server's account and the administrators alone.
    const EntityModel::EntityPtr copy = project_.deviceTreeCopy();
    store_->storeVersion(*account, EntityModel::EntitySaver(factory_).toXml({copy.get()}), comment,
                         [this, comment, model = account->model](const QString& error) {
                             if (error.isEmpty())
                                 addToLog("A new version of \"" + model + "\" is in the model store: " + comment,
                                          Log::LogLevel::Informational);
                             else
                                 addToLog("The model store did not keep the project (" + comment + "): " + error,
                                          Log::LogLevel::Warning);
                         });
}

void Server::reloadFromModelStore(ServiceConnection* asker, const ServiceMessage& message)
{
    // The answer comes after the store's; the client may be gone by then.
    const QPointer<ServiceConnection> who(asker);
    const std::string request = message.getId();
    const auto fail = [this, who, request](const QString& reason) {
        refuse(who, request, reason);
        if (who)
            who->sendMessage(deviceList());
    };
    if (!storesInModelStore())
        return fail("Store In Model Store is not set: the project is kept in its own file only, so nothing is "
                    "reloaded");
    const EntityModel::ID parent = message.items().empty() ? EntityModel::ID() : message.items().front();
    if (!parent.empty() && parent != project_.root().getID()) {
        const EntityModel::Entity* found = project_.root().findEntity(parent);
        if (!found || !(found->is(Device_t) || found->is(Device_Group_t)))
            return fail("there is no device or group " + QString::fromStdString(parent));
    }
    QString why;
    const std::optional<StoreAccount> account = storeAccount(why);
    if (!account)
        return fail(why);
    store_->fetchNewest(*account, [this, who, parent, fail](const std::string& xml, const QString& error) {
        if (!error.isEmpty())
            return fail("the model store gave no version: " + error);
        QString reason;
        if (!takeFromStored(parent, xml, reason))
            return fail(reason);
        changed(who);
        sendToAll(deviceList());
        keepInModelStore("Reloaded from the model store");
    });
}

bool Server::takeFromStored(const EntityModel::ID& parent, const std::string& storedXml, QString& why)
{
    std::vector<EntityModel::EntityPtr> loaded;
    try {
        loaded = EntityModel::EntityLoader(factory_).parseModels(storedXml, "the model store's newest version");
    } catch (const std::exception& failure) {
        why = QString("the newest version does not load: ") + failure.what();
        return false;
    }
    EntityModel::Entity* stored = nullptr;
    for (const EntityModel::EntityPtr& entity : loaded)
        if (entity && entity->is(Gateway_Project_t))
            stored = entity.get();
    if (!stored) {
        why = "the newest version holds no Gateway Project";
        return false;
    }
    EntityModel::Entity& root = project_.root();
    const bool whole = parent.empty() || parent == root.getID();
    EntityModel::Entity* here = whole ? &root : root.findEntity(parent);
    const EntityModel::Entity* there = whole ? stored : stored->findEntity(parent);
    if (!here || !(here == &root || here->is(Device_t) || here->is(Device_Group_t))) {
        why = "there is no device or group " + QString::fromStdString(parent);
        return false;
    }
    if (!there || there->getType() != here->getType()) {
        why = "the newest version holds no device or group " + QString::fromStdString(parent);
        return false;
    }

    // The lists that the parent has, in the order of the definitions: groups, then devices.
    std::vector<EntityModel::TypeRef> lists;
    for (const EntityModel::TypeRef list : {Device_Groups_t, Devices_t})
        if (here->findMember(list) && there->findMember(list))
            lists.push_back(list);
    EntityModel::Entities replaced;
    for (const EntityModel::TypeRef list : lists)
        for (EntityModel::Entity* entity : here->link(list).getEntities())
            replaced.push_back(entity);
    const std::set<EntityModel::ID> leaving = idsBelow(replaced);
    std::map<EntityModel::ID, const EntityModel::Entity*> measured;
    for (const EntityModel::Entity* entity : replaced)
        for (const EntityModel::Entity* each : entity->getSubtree())
            if (each->findMember(Measured_Curves_t))
                measured.emplace(each->getID(), each);
    // What the version holds below the parent comes with its IDs, but for those that stand elsewhere here now: they
    // come as copies with IDs of their own, so nothing held elsewhere is lost.
    const auto elsewhere = [&](const EntityModel::Entity& entity) {
        return !leaving.contains(entity.getID()) && root.findEntity(entity.getID()) != nullptr;
    };
    std::vector<std::pair<EntityModel::TypeRef, EntityModel::EntityPtr>> coming;
    for (const EntityModel::TypeRef list : lists)
        for (const EntityModel::Entity* entity : there->link(list).getEntities()) {
            if (elsewhere(*entity)) {
                coming.emplace_back(list, entity->duplicate());
                continue;
            }
            EntityModel::EntityPtr made = entity->copy();
            renewStrays(*made, elsewhere);
            keepMeasuredValues(measured, *made);
            coming.emplace_back(list, std::move(made));
        }
    EntityModel::Entity::destroy(replaced);
    for (auto& [list, entity] : coming)
        here->link(list).insert(std::move(entity));
    addToLog(QString("Reloaded %1 groups and devices below %2 from the model store")
                 .arg(coming.size())
                 .arg(whole ? QString("the project") : QString::fromStdString(here->getName())),
             Log::LogLevel::Informational);
    return true;
}

} // namespace GatewayServer
