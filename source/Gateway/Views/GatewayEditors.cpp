// The editors of the options that a gateway server keeps: its SNMP templates, its web-service and storage options.

#include "EntityGUI/OptionsDialog.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Views/GatewayActions.h"
#include "Gateway/Views/TemplateEditorDialog.h"
#include "ModelStore/ModelStoreRestClient.h"
#include "Stowhaven/ModelServerClient.h"
#include "Stowhaven/ModelStoreLoginDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Gateway {

using EntityModel::Entity;
using EntityModel::TypeRef;

namespace {

const TypeRef storeInModelStore("Store In Model Store");

bool storesInModelStore(const Entity& storage)
{
    const EntityModel::Attribute* flag = storage.findAttribute(storeInModelStore);
    return flag && flag->isDefined() && flag->boolVal();
}

} // namespace

void GatewayActions::editOptions(const QString& text, const char* answer,
                                 const std::function<QDialog*(std::vector<Entity*>&)>& open,
                                 const std::function<void(QDialog*, std::vector<Entity*>&)>& accepted)
{
    EntityModel::DataFactory* factory = factory_ ? factory_ : EntityModel::EntityEditor::getDataFactory();
    if (!client() || !factory)
        return;
    std::vector<EntityModel::EntityPtr> owned;
    try {
        owned = EntityModel::EntityLoader(*factory).parseModels(text.toStdString(), answer);
    } catch (const std::exception& error) {
        // An answer that does not read as entities is said, and nothing is edited or sent back.
        QMessageBox::warning(parentWidget(), tr("Options not read"), QString::fromUtf8(error.what()), QMessageBox::Ok);
        return;
    }
    std::vector<Entity*> entities;
    for (const auto& entity : owned)
        entities.push_back(entity.get());
    QDialog* dialog = open(entities);
    if (!dialog)
        return;
    emit editorOpened(dialog);
    if (dialog->exec() == QDialog::Accepted) {
        accepted(dialog, entities);
        send(answer,
             {EntityModel::EntitySaver(*factory).toXml(EntityModel::Entities(entities.begin(), entities.end()))});
    }
    delete dialog; // before the entities that it shows
}

void GatewayActions::slot_editSNMPTemplates(const QString& text)
{
    // One request, one editor: options that the server sends unasked, as after a change, open nothing.
    if (auto* gateway = qobject_cast<GatewayClient*>(client()))
        disconnect(gateway, &GatewayClient::editSNMPTemplates, this, &GatewayActions::slot_editSNMPTemplates);
    editOptions(
        text, Message::updatedSNMPTemplates,
        [this](std::vector<Entity*>& entities) -> QDialog* {
            return new IntegrationKit::TemplateEditorDialog(parentWidget(), factory_, entities,
                                                            TypeRef("SNMP Template"), TypeRef("ObjectID Map"));
        },
        [](QDialog* dialog, std::vector<Entity*>& entities) {
            // Exactly the templates that the editor gives back.
            entities.clear();
            static_cast<IntegrationKit::TemplateEditorDialog*>(dialog)->getTemplateEntities(entities);
        });
}

void GatewayActions::slot_editWebServiceOptions(const QString& text)
{
    // One request, one editor: options that the server sends unasked, as after a change, open nothing.
    if (auto* gateway = qobject_cast<GatewayClient*>(client()))
        disconnect(gateway, &GatewayClient::editWebServiceOptions, this, &GatewayActions::slot_editWebServiceOptions);
    editOptions(
        text, Message::updatedWebServiceOptions,
        [this](std::vector<Entity*>& entities) -> QDialog* {
            auto* dialog = new DavoroDED::OptionsDialog(entities, parentWidget(), tr("Edit Web Service Options"));
            dialog->setObjectName("Edit Web Service Options");
            // F1 opens the page of the dialog's name, "Edit Web Service Options.html".
            DavoroDED::WhatsThis::setupF1Help(dialog, {}, RuntimeEnvironment::inDevStudio());
            dialog->addOKCancelButtons();
            dialog->setAllOpen();
            return dialog;
        },
        [](QDialog*, std::vector<Entity*>&) {});
}

void GatewayActions::slot_editStorageOptions(const QString& text)
{
    // One request, one editor: options that the server sends unasked, as after a change, open nothing.
    if (auto* gateway = qobject_cast<GatewayClient*>(client()))
        disconnect(gateway, &GatewayClient::editStorageOptions, this, &GatewayActions::slot_editStorageOptions);
    editOptions(
        text, Message::updatedStorageOptions,
        [this](std::vector<Entity*>& entities) -> QDialog* {
            if (entities.empty())
                return nullptr;
            Entity& storage = *entities.front();
            // The first entity holds the account; the others are shown and sent back as they are edited.
            auto* dialog = new DavoroDED::OptionsDialog(entities, parentWidget(), tr("Edit Storage Options"));
            dialog->setObjectName("Edit Storage Options");
            // F1 opens the page of the dialog's name, "Edit Storage Options.html".
            DavoroDED::WhatsThis::setupF1Help(dialog, {}, RuntimeEnvironment::inDevStudio());
            dialog->addOKCancelButtons();
            QPushButton* changeButton = dialog->addExtraButton(tr("Change User"));
            changeButton->setEnabled(storesInModelStore(storage));
            connect(changeButton, &QPushButton::clicked, dialog,
                    [this, &storage, dialog] { changeUser(storage, dialog); });
            connect(dialog, &DavoroDED::OptionsDialog::dataChanged, changeButton,
                    [changeButton, &storage] { changeButton->setEnabled(storesInModelStore(storage)); });
            dialog->setAllOpen();
            return dialog;
        },
        [](QDialog*, std::vector<Entity*>&) {});
}

void GatewayActions::changeUser(Entity& storage, QDialog* dialog)
{
    if (!storesInModelStore(storage))
        return;
    QUrl url;
    bool secure = false;
    ModelServer::ModelServerClient::initialiseURL(url, secure);
    auto* login = new ModelServer::ModelStoreLoginDialog(parentWidget());
    login->initialise(QString::fromStdString(EntityModel::getStringValue(&storage, TypeRef("User"))), url, secure,
                      false, QString());
    emit editorOpened(login);
    if (login->exec() == QDialog::Accepted) {
        const QString user = login->username(), password = login->passsword(), token = login->token();
        // The certificate is checked, as the login dialog checks it: the password goes to no server unverified.
        ModelServer::ModelStoreRestClient store(url, {}, false);
        QString error;
        bool loggedIn = !token.isEmpty() && store.resumeSession(user, token, false, error);
        if (!loggedIn)
            loggedIn = store.logIn(user, password, false, false, error);
        if (loggedIn) {
            EntityModel::EntityEditor::setValue(storage, TypeRef("User"), user.toStdString());
            EntityModel::EntityEditor::setValue(storage, TypeRef("Password"), password.toStdString());
            // The token of this session, which the server resumes.
            EntityModel::EntityEditor::setValue(storage, TypeRef("Token"), store.token().toStdString());
            if (auto* options = qobject_cast<DavoroDED::OptionsDialog*>(dialog))
                options->slot_refreshOptions();
        } else {
            QMessageBox::warning(dialog, tr("Login Failed"), error, QMessageBox::Ok);
        }
    }
    delete login;
}

} // namespace Gateway
