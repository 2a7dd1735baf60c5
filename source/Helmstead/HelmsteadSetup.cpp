#include "EntityGUI/ObserverManager.h"
#include "ServiceGUI/ServicePage.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Helmstead/SideBarWidget.h"
#include "Helmstead/SupportPage.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceGUI/StatusPage.h"

#include <QBoxLayout>
#include <QMenu>

#include <memory>

namespace {

/// The process's data factory, which the entity views and editor use. It lives until the program ends.
void createDataFactory()
{
    static std::unique_ptr<EntityModel::DataFactory> factory;
    if (factory)
        return;
    try {
        factory = std::make_unique<EntityModel::DataFactory>(EntityModel::dataDefinitionFilesFor(
            EntityModel::Tools | EntityModel::Servers,
            !RuntimeEnvironment::devRoot().empty()));
        EntityModel::EntityEditor::initialise(factory.get());
    } catch (const std::exception& error) {
        qWarning("Helmstead has no data definitions: %s", error.what());
    }
}

} // namespace

void setupHelmsteadWindow(HelmsteadWindow& window, bool siblingProduct)
{
    createDataFactory();
    DavoroDED::ObserverManager::install();

    window.servicesManager_ = new ServiceGUI::ServicesManager(&window);
    window.servicesManager_->initialiseStandardServices({siblingProduct});

    auto* central = new QWidget(&window);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row);
    window.sideBar_ = new SideBarWidget(&window);
    row->addWidget(window.sideBar_, 0);
    auto* pages = new QVBoxLayout;
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    row->addLayout(pages, 1);

    window.settingsPage_ = new ServiceGUI::ServiceSettingsWidget(&window, window.servicesManager_);
    QObject::connect(window.settingsPage_, &ServiceGUI::ServiceSettingsWidget::showInstanceSettings, &window,
                     &HelmsteadWindow::slot_showInstanceSettings);
    pages->addWidget(window.settingsPage_);

    window.statusPage_ = new ServiceGUI::StatusPage(&window, window.settingsPage_->serviceList());
    pages->addWidget(window.statusPage_);
    QObject::connect(window.statusPage_, &ServiceGUI::StatusPage::selectSection, &window,
                     &HelmsteadWindow::slot_selectSection);
    QObject::connect(window.statusPage_, &ServiceGUI::StatusPage::statusSummary, &window,
                     &HelmsteadWindow::slot_updateOverallStatus);

    // The pages of the services follow here as their clients become part of the program.

    window.supportPage_ = new SupportPage(&window);
    pages->addWidget(window.supportPage_);

    window.sideBar_->addPage("Hm_Status", HelmsteadWindow::tr("Status"), window.statusPage_);
    window.sideBar_->addPage("Hm_Settings", HelmsteadWindow::tr("Settings"), window.settingsPage_);
    window.sideBar_->addPage("Hm_Support", HelmsteadWindow::tr("Support"), window.supportPage_);
    if (auto* column = qobject_cast<QVBoxLayout*>(window.sideBar_->layout()))
        column->addStretch(0);
    window.setCentralWidget(central);

    window.trayMenu_ = new QMenu(HelmsteadWindow::tr("&Server"), &window);
    window.trayMenu_->addAction(HelmsteadWindow::tr("Show Window"), &window, &HelmsteadWindow::slot_show);
    window.trayMenu_->addAction(HelmsteadWindow::tr("Hide Window"), &window, &HelmsteadWindow::slot_hide);
    window.trayMenu_->addSeparator();
    window.trayMenu_->addAction(HelmsteadWindow::tr("Settings"), &window, &HelmsteadWindow::slot_settings);
    window.trayMenu_->addAction(HelmsteadWindow::tr("About"), &window, &HelmsteadWindow::slot_about);
    window.trayMenu_->addSeparator();
    window.trayMenu_->addAction(HelmsteadWindow::tr("Close"), &window, &HelmsteadWindow::slot_quit);
    if (window.trayIcon_)
        window.trayIcon_->setContextMenu(window.trayMenu_);
    window.statusPage_->slot_refresh();
}
