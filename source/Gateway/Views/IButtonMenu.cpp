#include "Gateway/Views/IButtonMenu.h"

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/MultiViewPanel.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/EntityEditor.h"
#include "Gateway/IButton/IButtonReader.h"
#include "Gateway/IButton/IButtonWriter.h"
#include "Gateway/IButton/SerialMap.h"
#include "Gateway/Views/IButtonDialogs.h"
#include "Gateway/Views/IButtonWizard.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace IButton {

namespace {

/// The wait cursor while the bus is busy.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    void restore()
    {
        if (shown_)
            QApplication::restoreOverrideCursor();
        shown_ = false;
    }

private:
    bool shown_ = true;
};

} // namespace

IButtonMenu::IButtonMenu(QWidget* parent) : QMenu(tr("iButton®"), parent)
{
    setObjectName("IButton Menu");
    DavoroDED::WhatsThis::setupF1Help(this, {}, RuntimeEnvironment::inDevStudio());
    const auto make = [this, parent](const QString& text, const QString& tip) {
        auto* action = new QAction(text, parent);
        action->setToolTip(tip);
        action->setStatusTip(tip);
        addAction(action);
        return action;
    };
    read_ = make(tr("&Read..."), tr("Read Connected iButtons®"));
    reset_ = make(tr("&Reset..."), tr("Reset Connected iButtons®"));
    clear_ = make(tr("&Clear..."), tr("Clear Connected iButtons®"));
    summary_ = make(tr("&Summary..."), tr("Show Mission summary for Connected iButtons®"));
    addSeparator();
    import_ = make(tr("&Import Serial Map..."), tr("Import serial to name map"));
    setToolTipsVisible(true);
    connect(read_, &QAction::triggered, this, [this] { forServer_ ? slot_readForServer() : slot_read(); });
    connect(reset_, &QAction::triggered, this, &IButtonMenu::slot_reset);
    connect(clear_, &QAction::triggered, this, &IButtonMenu::slot_clear);
    connect(summary_, &QAction::triggered, this, &IButtonMenu::slot_summary);
    connect(import_, &QAction::triggered, this, &IButtonMenu::slot_importSerialMap);
}

IButtonMenu::~IButtonMenu() = default;

void IButtonMenu::setForServer(bool forServer)
{
    forServer_ = forServer;
}

void IButtonMenu::setModelViews(DavoroDED::EntityTree* tree, DavoroDED::MultiViewPanel* panel)
{
    tree_ = tree;
    panel_ = panel;
}

void IButtonMenu::warn(const QString& title, const std::string& text)
{
    QMessageBox::warning(parentWidget(), title, QString::fromStdString(text), QMessageBox::Ok);
}

void IButtonMenu::slot_read()
{
    if (!EntityModel::EntityEditor::getRootEntity()) {
        warn(tr("Need a project"), tr("Either create a new project or load one").toStdString());
        return;
    }
    try {
        const EntityModel::Entities selected = selection_ ? selection_() : EntityModel::Entities{};
        EntityModel::Entity* chosen = selected.size() == 1 ? selected.front() : nullptr;
        WaitCursor cursor;
        IButtonReader reader;
        const bool read = reader.readIButtonLoggers();
        cursor.restore();
        if (!read) {
            warn(tr("Failed to read"), reader.getErrorText());
            return;
        }
        auto* wizard = new IButtonWizard(parentWidget());
        wizard->setModelViews(tree_, panel_);
        if (chosen && chosen->getType() == EntityModel::TypeRef("Model Object")) {
            QMessageBox question(QMessageBox::Question, tr("Create new?"),
                                 tr("Do you want to add the new iButton® data to the selected Model Object, or "
                                    "create a new one?"),
                                 QMessageBox::NoButton, parentWidget());
            QPushButton* add = question.addButton(tr("Add"), QMessageBox::AcceptRole);
            question.addButton(tr("Create New"), QMessageBox::RejectRole);
            question.setDefaultButton(add);
            question.exec();
            if (question.clickedButton() == add)
                wizard->setModelObject(chosen);
        }
        runIButtonWizard(wizard, &reader, false);
        wizard->deleteLater();
    } catch (const std::runtime_error& error) {
        warn(tr("Failed to read"), error.what());
    }
}

void IButtonMenu::slot_readForServer()
{
    WaitCursor cursor;
    IButtonReader reader;
    const bool read = reader.readIButtonLoggers();
    cursor.restore();
    if (!read) {
        warn(tr("Failed to read"), reader.getErrorText());
        return;
    }
    auto* wizard = new IButtonWizard(parentWidget());
    // A cancelled wizard sends nothing: the user stopped before the names were settled.
    if (runIButtonWizard(wizard, &reader, true)) {
        for (const auto& [serial, name] : wizard->serialMapPage()->readTable()) {
            const QString qSerial = QString::fromStdString(serial), qName = QString::fromStdString(name);
            if (const std::string curve = reader.getTemperatureCurve(serial); !curve.empty())
                emit newTemperatureSensor(qSerial, qName, QString::fromStdString(curve), manufacturer(),
                                          QString::fromUtf8(model()));
            if (const std::string curve = reader.getHumidityCurve(serial); !curve.empty())
                emit newHumiditySensor(qSerial, qName, QString::fromStdString(curve), manufacturer(),
                                       QString::fromUtf8(model()));
        }
    }
    wizard->deleteLater();
}

void IButtonMenu::slot_reset()
{
    if (!resetWriter_)
        resetWriter_ = std::make_unique<IButtonWriter>();
    auto* dialog = new IButtonMissionDialog(parentWidget(), resetWriter_.get());
    if (dialog->exec() == QDialog::Accepted) {
        WaitCursor cursor;
        const bool started = resetWriter_->startMissions();
        cursor.restore();
        if (!started) {
            warn(tr("Failed to reset"), resetWriter_->getErrorText());
        } else {
            // Loggers that failed beside those that started are named too.
            if (!resetWriter_->getErrorText().empty())
                warn(tr("Failed to reset"), resetWriter_->getErrorText());
            IButtonReader reader;
            if (reader.readIButtonLoggers()) {
                auto* summary = new IButtonMissionSummaryDialog(parentWidget(), &reader);
                summary->exec();
                summary->deleteLater();
            } else {
                warn(tr("Failed to reset"), reader.getErrorText());
            }
        }
    }
    dialog->deleteLater();
}

void IButtonMenu::slot_clear()
{
    if (QMessageBox::question(parentWidget(), tr("Clear iButtons®"),
                              tr("Are you sure you want to clear all data from the selected iButtons®."),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    IButtonWriter writer;
    WaitCursor cursor;
    const bool cleared = writer.clearLoggers();
    cursor.restore();
    if (!cleared)
        warn(tr("Failed to clear"), writer.getErrorText());
    // Loggers that failed beside those that were cleared are named too.
    else if (!writer.getErrorText().empty())
        warn(tr("Failed to clear"), writer.getErrorText());
}

void IButtonMenu::slot_summary()
{
    IButtonReader reader;
    if (!reader.readIButtonLoggers()) {
        warn(tr("Failed to read"), reader.getErrorText());
        return;
    }
    auto* summary = new IButtonMissionSummaryDialog(parentWidget(), &reader);
    summary->exec();
    summary->deleteLater();
}

void IButtonMenu::slot_importSerialMap()
{
    const QString filter = tr("CSV files (*.csv)");
    QString selected = filter;
    const QString name =
        QFileDialog::getOpenFileName(parentWidget(), tr("Select CSV File to Import"),
                                     DavoroDED::FileDialogPreferences::getDefaultPath("ImportConfig"), filter,
                                     &selected, DavoroDED::FileDialogPreferences::getFileDialogOptions());
    if (name.isEmpty())
        return;
    DavoroDED::FileDialogPreferences::setDefaultPath("ImportConfig", name);
    SerialMap imported;
    if (!readTwoColumnFile(name.toStdString(), imported))
        return;
    SerialMapFile file = readSerialMapFile();
    for (const auto& [serial, importedName] : imported)
        if (!importedName.empty())
            file.map[serial] = importedName;
    try {
        writeSerialMap(file.map);
    } catch (const std::runtime_error& error) {
        warn(tr("Serial map not saved"), error.what());
    }
}

} // namespace IButton
