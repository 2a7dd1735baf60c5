#include "Trailwick/DiagnosticsOptionsDialog.h"

#include "EntityGUI/HelpSystem.h"
#include "EntityModel/ApplicationData.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace Trailwick {

DiagnosticsOptionsDialog::DiagnosticsOptionsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Report Options"));
    auto* layout = new QVBoxLayout(this);
    serverReports_ = new QCheckBox(tr("Include diagnostics from connected servers."), this);
    layout->addWidget(serverReports_);
    if (RuntimeEnvironment::inDevStudio()) {
        scanNetwork_ = new QCheckBox(tr("Scan the local Network for other computers running Services."), this);
        layout->addWidget(scanNetwork_);
    }
    // The event logs of this system are its journals (the system's and the user's), and the box says so.
    eventLogs_ = new QCheckBox(tr("Include the system journal."), this);
    layout->addWidget(eventLogs_);
    folderListing_ = new QCheckBox(tr("Include installation folder listings."), this);
    layout->addWidget(folderListing_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // F1 opens the program's help; the dialog has no page of its own.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { DavoroDED::HelpSystem::showHelpPageForContext({}); });
}

void DiagnosticsOptionsDialog::setOptions(const ReportOptions& options)
{
    serverReports_->setChecked(options.serverReports);
    if (scanNetwork_)
        scanNetwork_->setChecked(options.scanNetwork);
    eventLogs_->setChecked(options.eventLogs);
    folderListing_->setChecked(options.folderListing);
}

void DiagnosticsOptionsDialog::options(ReportOptions& options) const
{
    options.serverReports = serverReports_->isChecked();
    if (scanNetwork_)
        options.scanNetwork = scanNetwork_->isChecked();
    options.eventLogs = eventLogs_->isChecked();
    options.folderListing = folderListing_->isChecked();
}

} // namespace Trailwick
