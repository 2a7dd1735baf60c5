#include "Gateway/Views/DeviceEntityMenu.h"

#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/IconFactory.h"
#include "EntityGUI/OptionsDialog.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntitySaver.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace Gateway {

using DavoroDED::FileDialogPreferences;
using DavoroDED::IconFactory;
using EntityModel::TypeRef;

DeviceEntityMenu::DeviceEntityMenu(QWidget* parent, EntityModel::DataFactory* factory)
    : QMenu(parent), factory_(factory)
{
    setObjectName("DeviceEntityMenu");
}

void DeviceEntityMenu::fill(const EntityModel::Entity* entity)
{
    clear();
    currentId_ = entity ? entity->getID() : std::string{};
    if (!entity)
        return;
    const bool group = entity->is(TypeRef("Device Group"));
    if (group || entity->is(TypeRef("Device"))) {
        addAction(IconFactory::getIconSet("Device Group", true), tr("Add to New Group..."), this,
                  &DeviceEntityMenu::slot_group);
        addAction(tr("Export..."), this, &DeviceEntityMenu::slot_export);
        addAction(IconFactory::getIconSet("Refresh", true), tr("Reload from Model Store..."), this,
                  &DeviceEntityMenu::slot_reloadFromModelStore);
    }
    if (group)
        addAction(tr("Import..."), this, &DeviceEntityMenu::slot_import);
    addSeparator();
    QAction* remove = addAction(IconFactory::getIconSet("delete", true), tr("Delete"));
    remove->setShortcut(QKeySequence::Delete);
    connect(remove, &QAction::triggered, this, &DeviceEntityMenu::slot_delete);
}

void DeviceEntityMenu::slot_group()
{
    EntityModel::EntityPtr group = factory_->createNewEntity(TypeRef("Device Group"));
    auto* dialog = new DavoroDED::OptionsDialog(*group, parentWidget(), tr("New Device Group"));
    dialog->addOKCancelButtons();
    if (dialog->exec() == QDialog::Accepted)
        emit createNewGroup(QString::fromStdString(EntityModel::EntitySaver(*factory_).toXml({group.get()})));
    delete dialog; // before the entity that it shows
}

void DeviceEntityMenu::slot_delete()
{
    emit deleteDevices();
}

void DeviceEntityMenu::slot_export()
{
    QString selected = gatewayFilter();
    const QString name = QFileDialog::getSaveFileName(
        parentWidget(), "Save Dialog", FileDialogPreferences::getDefaultPath("OrvixGateway"), gatewayFilter(),
        &selected, FileDialogPreferences::getFileDialogOptions());
    if (name.isEmpty())
        return;
    // Written as the import finds it: a name without the suffix would be a file that neither the import's dialog nor
    // the gateway takes, while the folder kept for the next dialog named the file with the suffix.
    const QString file = gatewayFileName(name, selected);
    emit exportFile(file);
    FileDialogPreferences::setDefaultPath("OrvixGateway", QFileInfo(file).absoluteFilePath());
}

QString DeviceEntityMenu::gatewayFileName(const QString& name, const QString& selectedFilter)
{
    return selectedFilter.contains("*.gateway") && !name.contains(".gateway") ? name + ".gateway" : name;
}

void DeviceEntityMenu::slot_import()
{
    QString selected = "OrvixGateway Files (*.gateway)";
    const QStringList files = QFileDialog::getOpenFileNames(
        parentWidget(), "Select File(s) to Import", FileDialogPreferences::getDefaultPath("OrvixGateway"),
        "OrvixGateway Files (*.gateway);;OrvixSondrel Files (*.sondrel);;All files (*.*)", &selected,
        FileDialogPreferences::getFileDialogOptions());
    if (files.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString last;
    for (const QString& file : files) {
        try {
            emit importFile(QString::fromStdString(currentId_), file);
        } catch (const std::exception& error) {
            QApplication::restoreOverrideCursor();
            QMessageBox::information(parentWidget(), "Failed to import file", QString::fromUtf8(error.what()),
                                     QMessageBox::Ok);
            // The files after a failed one are still being imported: they keep the wait cursor, where the normal
            // one would tell the user that the import was over.
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        last = QFileInfo(file).absoluteFilePath();
    }
    QApplication::restoreOverrideCursor();
    FileDialogPreferences::setDefaultPath("OrvixGateway", last);
}

void DeviceEntityMenu::slot_reloadFromModelStore()
{
    emit reloadFromModelStore(QString::fromStdString(currentId_));
}

} // namespace Gateway
