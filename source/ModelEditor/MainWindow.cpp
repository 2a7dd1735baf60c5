#include "ModelEditor/MainWindow.h"

#include "EntityGUI/EntityTree.h"
#include "EntityGUI/HelpSystem.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityError.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/BuildBanner.h"
#include "Foundation/Qt/OwnSettings.h"
#include "HPCServices/ModelFileLock.h"
#include "ModelEditor/Creator.h"
#include "ModelEditor/EditMenu.h"
#include "ModelEditor/FileMenu.h"
#include "ModelEditor/ShapeGenerator.h"
#include "ModelEditor/TemplateManager.h"
#include "ModelEditor/View3D.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace DavoroDED {

using namespace EntityModel;

MyMainWindow::MyMainWindow(DataFactory& factory, const QString& title, std::string templateFile, bool restoreGeometry,
                           QWidget* parent)
    : QMainWindow(parent), factory_(factory), title_(title), templateFile_(std::move(templateFile)),
      tree_(new EntityTree), sheet_(new PropertySheet), findings_(new QTreeWidget)
{
    setObjectName("MainWindow");
    // Made before the window is shown, so that it is shown with it: one made at the first message, once the window
    // is up, stays hidden, and what the tools and edits say is never seen.
    statusBar();
    treeDock_ = new QDockWidget(tr("Model"), this);
    treeDock_->setObjectName("ModelTreeDock");
    treeDock_->setWidget(tree_);
    addDockWidget(Qt::LeftDockWidgetArea, treeDock_);
    sheetDock_ = new QDockWidget(tr("Properties"), this);
    sheetDock_->setObjectName("PropertySheetDock");
    sheetDock_->setWidget(sheet_);
    addDockWidget(Qt::RightDockWidgetArea, sheetDock_);
    findings_->setObjectName("Findings");
    findings_->setHeaderLabels({tr("Severity"), tr("Object"), tr("Finding")});
    findings_->setRootIsDecorated(false);
    findingsDock_ = new QDockWidget(tr("Check Results"), this);
    findingsDock_->setObjectName("FindingsDock");
    findingsDock_->setWidget(findings_);
    addDockWidget(Qt::BottomDockWidgetArea, findingsDock_);
    findingsDock_->hide();
    connect(findings_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) { showFinding(row); });
    connect(tree_, &EntityTree::entitiesSelected, this, [this](const Entities& selection) {
        sheet_->setEntity(selection.size() == 1 ? selection.front() : nullptr);
        if (view_)
            view_->setSelection(selection);
        updateActions();
    });
    // The sheet widens, up to near half the window, until its names are whole beside their values.
    connect(sheet_, &PropertySheet::wantsWidth, this, [this](int wanted) {
        const int most = width() * 45 / 100;
        if (sheetDock_->width() < std::min(wanted, most) && !sheetDock_->isFloating())
            resizeDocks({sheetDock_}, {std::min(wanted, most)}, Qt::Horizontal);
    });
    connect(sheet_, &PropertySheet::editFailed, this, [this](const QString& reason) {
        lastError_ = reason;
        statusBar()->showMessage(reason);
    });
    connect(sheet_, &PropertySheet::editNoted, this, [this](const QString& note) { statusBar()->showMessage(note); });

    QMenu* file = menuBar()->addMenu(tr("&File"));
    const auto add = [this](QMenu* menu, const QString& name, const QString& text, QKeySequence keys, auto slot) {
        QAction* action = menu->addAction(text, this, slot);
        action->setObjectName(name);
        action->setShortcut(keys);
        return action;
    };
    add(file, "New", tr("&New"), QKeySequence::New, &MyMainWindow::slot_new);
    add(file, "Open", tr("&Open..."), QKeySequence::Open, &MyMainWindow::slot_open);
    add(file, "Save", tr("&Save"), QKeySequence::Save, &MyMainWindow::slot_save);
    add(file, "SaveAs", tr("Save &As..."), QKeySequence::SaveAs, &MyMainWindow::slot_saveAs);
    file->addSeparator();
    add(file, "Exit", tr("E&xit"), QKeySequence::Quit, &QWidget::close);
    QMenu* edit = edit_ = menuBar()->addMenu(tr("&Edit"));
    add(edit, "Undo", tr("&Undo"), QKeySequence::Undo, &MyMainWindow::slot_undo);
    add(edit, "Redo", tr("&Redo"), QKeySequence::Redo, &MyMainWindow::slot_redo);
    add(edit, "Delete", tr("&Delete"), QKeySequence::Delete, &MyMainWindow::slot_delete);
    tools_ = menuBar()->addMenu(tr("&Tools"));
    tools_->setObjectName("ToolsMenu");
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName("HelpMenu");
    add(help, "Help", tr("%1 &Help").arg(title_), QKeySequence::HelpContents, &MyMainWindow::slot_help);
    help->addSeparator();
    add(help, "About", tr("&About %1").arg(title_), QKeySequence(), &MyMainWindow::slot_about);

    // At first start the window takes most of the screen, so that the sheet's values are in sight beside the view.
    if (!restoreGeometry ||
        !this->restoreGeometry(OwnSettings::value(QSettings(), "MainWindow/geometry").toByteArray()))
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect room = screen->availableGeometry();
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, room.size() * 0.85, room));
        }
    updateActions();
}

void MyMainWindow::restoreLayout()
{
    // At first start the sheet is wide enough for most names beside their values.
    if (!restoreState(OwnSettings::value(QSettings(), "MainWindow/state").toByteArray()))
        resizeDocks({sheetDock_}, {std::max(380, width() / 4)}, Qt::Horizontal);
}

MyMainWindow::~MyMainWindow()
{
    lock_.reset();
    delete view_; // before the generator that it draws
    view_ = nullptr;
    tree_->setRootEntity(nullptr);
    sheet_->setEntity(nullptr);
    if (EntityEditor::getRootEntity() == root_.get())
        EntityEditor::setRootEntity(nullptr);
    changes_.reset();
    root_.reset();
}

void MyMainWindow::setModelCheck(ModelCheck check)
{
    check_ = std::move(check);
    QAction* run = tools_->addAction(tr("&Check Model"), this, &MyMainWindow::slot_checkModel);
    run->setObjectName("CheckModel");
}

void MyMainWindow::setShapeGenerator(GraphicalView::Shape3DGenerator* generator)
{
    delete view_;
    generator_.reset(generator);
    view_ = new View3D(*generator_, this);
    setCentralWidget(view_);
    connect(view_, &View3D::entityPicked, this,
            [this](Entity* entity) { tree_->selectEntities(entity ? Entities{entity} : Entities{}); });
    connect(this, &MyMainWindow::modelEdited, view_, [this] { view_->rebuild(root_.get()); });
    connect(view_, &View3D::creatorStatus, this, [this](const QString& text) { statusBar()->showMessage(text); });
    connect(view_, &View3D::editFailed, this, [this](const QString& reason) {
        lastError_ = reason;
        statusBar()->showMessage(reason);
    });
    if (!action("FitView")) {
        QMenu* viewMenu = new QMenu(tr("&View"), this);
        menuBar()->insertMenu(tools_->menuAction(), viewMenu);
        QAction* fit = viewMenu->addAction(tr("&Fit the View"), this, &MyMainWindow::slot_fitView);
        fit->setObjectName("FitView");
        fit->setShortcut(QKeySequence("Ctrl+0"));
        // Below it, each dock of the window, so that a dock closed by its button comes back from here.
        QAction* docks = viewMenu->addSeparator();
        docks->setObjectName("DocksSeparator");
        connect(viewMenu, &QMenu::aboutToShow, this, [this, viewMenu, docks] {
            const QList<QAction*> shown = viewMenu->actions();
            for (int at = shown.indexOf(docks) + 1; at < shown.size(); ++at)
                viewMenu->removeAction(shown[at]);
            for (QDockWidget* dock : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (!dock->windowTitle().isEmpty())
                    viewMenu->addAction(dock->toggleViewAction());
        });
    }
    for (const auto& creator : View3D::creators()) {
        QAction* start = tools_->addAction(tr(creator->text().c_str()));
        start->setObjectName(QString::fromStdString(creator->name()));
        if (std::string why; !creator->isAvailable(factory_, why)) {
            start->setEnabled(false);
            start->setToolTip(QString::fromStdString(why));
            start->setStatusTip(QString::fromStdString(why));
        }
        connect(start, &QAction::triggered, this, [this, tool = creator.get()] {
            std::string why;
            if (tool->canStart(tree_->selectedEntities(), why))
                view_->startCreator(*tool);
            else
                fail(tr("%1 cannot start.").arg(tr(tool->text().c_str())), std::runtime_error(why));
        });
    }
    view_->rebuild(root_.get());
}

void MyMainWindow::installEditActions()
{
    bool first = true;
    for (const auto& connector : EditMenu::signalConnectors())
        for (const SignalConnector::Action& item : connector->actions()) {
            if (std::exchange(first, false))
                edit_->addSeparator();
            QAction* action = edit_->addAction(tr(item.text.c_str()));
            action->setObjectName(QString::fromStdString(item.identifier.empty() ? item.label : item.identifier));
            connect(action, SIGNAL(triggered()), connector->receiver(), item.slot.c_str());
            action->setEnabled(connector->isAvailable(factory_));
        }
}

bool MyMainWindow::setCurrentVersion(const QString& label)
{
    if (!changes_)
        return false;
    // An outline or a measurement in progress was of the version that is left.
    if (view_)
        view_->cancelCreator();
    const EntityModel::ModelVersion* before = &changes_->getCurrentVersion();
    try {
        tree_->setRootEntity(nullptr);
        sheet_->setEntity(nullptr);
        changes_->setCurrentVersion(label.toStdString());
        lastError_.clear();
    } catch (const std::exception& error) {
        fail(tr("The version %1 could not be made current.").arg(label), error);
    }
    tree_->setRootEntity(root_.get());
    tree_->expandAll();
    // The file says which version is current: the model is changed only when another one is.
    if (&changes_->getCurrentVersion() != before) {
        modified_ = true;
        savedDepth_.reset();
    }
    updateActions();
    emit modelEdited();
    return lastError_.isEmpty();
}

namespace {

void addFindings(QTreeWidget& list, const EntityError& finding)
{
    if (finding.getSeverity() != Severity::None) {
        static const char* const names[] = {"", "Critical", "Error", "Warning"};
        auto* row = new QTreeWidgetItem(&list);
        row->setText(0, names[static_cast<int>(finding.getSeverity())]);
        if (const Entity* entity = finding.getEntity()) {
            row->setText(1, EntityTree::displayText(*entity));
            row->setData(1, Qt::UserRole, QString::fromStdString(entity->getID()));
        }
        row->setText(2, QString::fromStdString(finding.getMessageForReport()));
        // The whole finding, should the column cut it: a warning of several sentences says why at its end.
        row->setToolTip(2, row->text(2));
    }
    for (const EntityError& child : finding.getErrors())
        addFindings(list, child);
}

} // namespace

void MyMainWindow::slot_checkModel()
{
    if (!check_ || !root_)
        return;
    findings_->clear();
    try {
        for (const EntityError& group : check_(*root_))
            addFindings(*findings_, group);
        lastError_.clear();
    } catch (const std::exception& error) {
        fail(tr("The model could not be checked."), error);
    }
    if (findings_->topLevelItemCount() == 0)
        new QTreeWidgetItem(findings_, {QString(), QString(), tr("No problems were found.")});
    sheet_->slot_refresh(); // the check may have brought derived values up to date
    findingsDock_->show();
}

void MyMainWindow::showFinding(const QTreeWidgetItem* row)
{
    const QString id = row->data(1, Qt::UserRole).toString();
    if (!root_ || id.isEmpty())
        return;
    if (Entity* entity = root_->findEntity(id.toStdString()))
        tree_->selectEntities({entity});
}

QAction* MyMainWindow::action(const QString& name) const
{
    return findChild<QAction*>(name);
}

void MyMainWindow::fail(const QString& what, const std::exception& error)
{
    lastError_ = what + "\n" + QString::fromStdString(error.what());
    // Not modal, so that the loop and a driving test go on; the box goes when it is closed.
    auto* box = new QMessageBox(QMessageBox::Warning, title_, lastError_, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MyMainWindow::slot_fitView()
{
    if (view_)
        view_->resetCamera();
}

void MyMainWindow::slot_help()
{
    // The program's own page, else the suite's index; a warning box says where none was found.
    HelpSystem::showHelpPageForContext(HelpSystem::toolName());
}

void MyMainWindow::slot_about()
{
    auto* box = new QMessageBox(
        QMessageBox::Information, tr("About %1").arg(title_),
        tr("<b>%1</b><p>Opens, draws, checks, edits and saves equipment models (*.equipment) and the suite's XML "
           "models (*.xml), which <tt>Nestrel -model FILE</tt> solves.</p><p>Tools &gt; Object Panel adds items of "
           "the libraries; View &gt; Fit the View frames the whole model. While a model is open here, its lock file "
           "\"FILE~\" keeps Nestrel and Rovarozez off it.</p><p>Version: %2</p>")
            .arg(title_, QString::fromStdString(versionStatement()).toHtmlEscaped()),
        QMessageBox::Ok, this);
    box->setObjectName("AboutBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool MyMainWindow::holdsModelLock() const
{
    return lock_ && lock_->isLocked();
}

void MyMainWindow::lockModelFile(const QString& path)
{
    lock_.reset();
    lockObstacle_.clear();
    if (path.isEmpty())
        return;
    auto lock = std::make_unique<HPCServices::ModelFileLock>(path.toStdString());
    if (lock->tryLock())
        lock_ = std::move(lock);
    else
        lockObstacle_ = QString::fromStdString(lock->obstacle());
}

void MyMainWindow::clearError()
{
    if (lastError_.isEmpty())
        return;
    lastError_.clear();
    statusBar()->clearMessage();
}

void MyMainWindow::setModel(ModelFile file, const QString& path)
{
    // A tool at work holds entities of the model that is closed.
    if (view_)
        view_->cancelCreator();
    tree_->setRootEntity(nullptr);
    sheet_->setEntity(nullptr);
    // What a check found, and what the status bar said of it, belong to the model that was open; what the program
    // said as it started stays for the first.
    if (root_)
        statusBar()->clearMessage();
    findings_->clear();
    findingsDock_->hide();
    changes_.reset();
    root_ = std::move(file.root);
    zipped_ = file.zipped;
    // A model taken from a version archive goes into a file of its own: the archive holds more than it.
    archive_ = file.archiveEntry.empty() ? QString() : path;
    archiveEntry_ = QString::fromStdString(file.archiveEntry);
    const QString own = archive_.isEmpty() ? path : QString();
    changes_ = std::make_unique<ChangeManager>(factory_, *root_, own.toStdString(), std::move(file.versions));
    EntityEditor::setRootEntity(root_.get());
    path_ = own;
    modified_ = false;
    savedDepth_ = root_->undoStack().getUndoStackSize();
    lockModelFile(own);
    tree_->setRootEntity(root_.get());
    tree_->expandAll();
    updateActions();
    emit modelReplaced();
    emit modelEdited();
    if (view_)
        view_->resetCamera(); // a model of another size is framed whole
    if (!lockObstacle_.isEmpty())
        statusBar()->showMessage(
            tr("Another program holds this model: it cannot be saved over its file (%1).").arg(lockObstacle_));
    else if (!archive_.isEmpty())
        statusBar()->showMessage(tr("The model %1 of the version archive %2, which stays as it is: Save puts the "
                                    "model into a file of its own.")
                                     .arg(archiveEntry_, QDir::toNativeSeparators(archive_)));
}

QString MyMainWindow::ownExtension() const
{
    const QString suffix = QFileInfo(archive_.isEmpty() ? path_ : archiveEntry_).suffix();
    if (!suffix.isEmpty())
        return suffix;
    return QString::fromStdString(ApplicationType::getFileExtension(ApplicationType::getProjectType(root_.get())))
        .mid(1);
}

bool MyMainWindow::newModel()
{
    // The program's own new model, else the first template of its folders.
    std::string templateFile = templateFile_;
    if (templateFile.empty() || !QFileInfo::exists(QString::fromStdString(templateFile)))
        if (const QString chosen = TemplateManager::instance().defaultTemplate(); !chosen.isEmpty())
            templateFile = chosen.toStdString();
    try {
        ModelFile file = templateFile.empty() ? ModelFile{factory_.createNewEntity(TypeRef("Quorvane_Solver_Project"))}
                                              : EntityLoader(factory_).loadModel(templateFile);
        setModel(std::move(file), {});
        lastError_.clear();
        return true;
    } catch (const std::exception& error) {
        fail(tr("A new model could not be made from %1.").arg(QString::fromStdString(templateFile)), error);
        return false;
    }
}

bool MyMainWindow::openModel(const QString& path)
{
    try {
        // Read whole before anything is dropped: a damaged file leaves the open model as it was. A version that the
        // model store handed out opens too, whatever else was downloaded with it.
        ModelFile file = EntityLoader(factory_).loadModel(path.toStdString(), {.takesStoredVersion = true});
        setModel(std::move(file), path);
        lastError_.clear();
        return true;
    } catch (const std::exception& error) {
        fail(tr("%1 could not be opened.").arg(path), error);
        return false;
    }
}

bool MyMainWindow::saveModel(const QString& path)
{
    if (!changes_)
        return false;
    try {
        if (calculate_)
            calculate_(*root_);
        sheet_->slot_refresh();
        const std::string target = path.toStdString();
        if (!archive_.isEmpty() && QFileInfo(path) == QFileInfo(archive_))
            throw std::runtime_error("It is the version archive that the model came from, which holds more than the "
                                     "model: save the model into a file of its own.");
        if (path.endsWith("version", Qt::CaseInsensitive)) {
            changes_->exportVersion(changes_->getCurrentVersion(), target);
        } else {
            if (QFileInfo(path) != QFileInfo(path_) || !holdsModelLock()) {
                auto lock = std::make_unique<HPCServices::ModelFileLock>(target);
                if (!lock->tryLock())
                    throw std::runtime_error("Another program holds the file: " + lock->obstacle());
                lock_ = std::move(lock);
                lockObstacle_.clear();
            }
            SaveOptions options;
            if (!path.endsWith(".equipment", Qt::CaseInsensitive))
                options.zipped = zipped_;
            changes_->saveModel(target, options);
            path_ = path;
            archive_.clear();
            archiveEntry_.clear();
            modified_ = false;
            savedDepth_ = root_->undoStack().getUndoStackSize();
        }
        lastError_.clear();
        updateActions();
        return true;
    } catch (const std::exception& error) {
        fail(tr("%1 could not be saved.").arg(path), error);
        return false;
    }
}

bool MyMainWindow::confirmDiscard()
{
    if (!modified_)
        return true;
    const auto answer = QMessageBox::question(this, title_, tr("The model has changed. Save the changes?"),
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Save)
        return slot_save();
    return answer == QMessageBox::Discard;
}

void MyMainWindow::slot_new()
{
    if (confirmDiscard())
        newModel();
}

namespace {
/// The dialog's list of kinds is as wide as its longest kind, so that the chosen one is shown whole.
void showKindsWhole(QFileDialog& dialog)
{
    auto* kinds = dialog.findChild<QComboBox*>("fileTypeCombo");
    if (!kinds)
        return;
    int widest = 0;
    for (int row = 0; row < kinds->count(); ++row)
        widest = std::max(widest, kinds->fontMetrics().horizontalAdvance(kinds->itemText(row)));
    QStyleOptionComboBox option;
    option.initFrom(kinds);
    kinds->setMinimumWidth(
        kinds->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, kinds->height()), kinds).width());
}
} // namespace

void MyMainWindow::slot_open()
{
    if (!confirmDiscard())
        return;
    // Open lists the versions that Helmstead downloads from the model store too, which Save never writes.
    QStringList kinds = QString::fromStdString(FileMenu::dialogFilter()).split(";;", Qt::SkipEmptyParts);
    if (!kinds.isEmpty() && kinds.front().endsWith(')'))
        kinds.front().insert(kinds.front().size() - 1, " *.zip");
    kinds << tr("Versions downloaded from the model store (*.zip)");
    QFileDialog dialog(this, tr("Open"), {}, kinds.join(";;"));
    dialog.setObjectName("OpenDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    showKindsWhole(dialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        openModel(dialog.selectedFiles().front());
}

bool MyMainWindow::slot_save()
{
    if (path_.isEmpty())
        return slot_saveAs();
    return saveModel(path_);
}

bool MyMainWindow::slot_saveAs()
{
    // A model of a version archive is proposed under its own file's name, beside the archive.
    const QString proposed = archive_.isEmpty() ? path_ : QFileInfo(archive_).dir().filePath(archiveEntry_);
    QFileDialog dialog(this, tr("Save As"), proposed, QString::fromStdString(FileMenu::dialogFilter()));
    dialog.setObjectName("SaveAsDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    showKindsWhole(dialog);
    // A name without an extension is one that neither the Open dialog nor Nestrel takes: the chosen filter's is added,
    // before the dialog asks whether to replace a file of that name. A filter of every kind keeps the model's own:
    // a room stays a room.
    const std::string own = "." + ownExtension().toStdString();
    const auto suffixOf = [&own](const QString& filter) {
        return QString::fromStdString(FileMenu::extensionOf(filter.toStdString(), own)).mid(1);
    };
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&](const QString& filter) { dialog.setDefaultSuffix(suffixOf(filter)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const std::string path = dialog.selectedFiles().front().toStdString();
    return saveModel(
        QString::fromStdString(FileMenu::withExtensionOf(path, dialog.selectedNameFilter().toStdString(), own)));
}

void MyMainWindow::refreshViews()
{
    tree_->slot_rebuild();
    sheet_->slot_refresh();
    updateActions();
    emit modelEdited();
}

void MyMainWindow::afterReplay()
{
    modified_ = savedDepth_ != root_->undoStack().getUndoStackSize();
    clearError();
    refreshViews();
}

void MyMainWindow::replay(bool (UndoStack::*step)())
{
    if (!root_)
        return;
    replaying_ = true;
    const bool replayed = (root_->undoStack().*step)();
    replaying_ = false;
    if (replayed)
        afterReplay();
}

void MyMainWindow::slot_undo()
{
    replay(&UndoStack::undo);
}

void MyMainWindow::slot_redo()
{
    replay(&UndoStack::redo);
}

void MyMainWindow::slot_delete()
{
    Entities chosen;
    for (Entity* entity : tree_->selectedEntities())
        if (entity != root_.get())
            chosen.push_back(entity);
    if (chosen.empty())
        return;
    try {
        sheet_->setEntity(nullptr);
        EntityEditor::deleteEntities(chosen);
    } catch (const std::exception& error) {
        fail(tr("The selection could not be deleted."), error);
    }
}

void MyMainWindow::entitiesChanged(const ChangeSet& changes)
{
    if (changes.empty())
        return;
    if (!replaying_) {
        // An edit made below the saved depth leaves the history in which the file's state lay. It is heard once
        // its step is closed, or, within a larger step, while that one is still open.
        if (root_ && savedDepth_) {
            const UndoStack& history = root_->undoStack();
            const std::size_t base = history.getUndoStackSize() - (history.isRecording() ? 0 : 1);
            if (history.getUndoStackSize() == 0 || base < *savedDepth_)
                savedDepth_.reset();
        }
        modified_ = true;
        clearError(); // an edit that went through ends what the last failure said
    }
    updateActions();
    emit modelEdited();
}

void MyMainWindow::updateActions()
{
    QString name = !path_.isEmpty()     ? QFileInfo(path_).fileName()
                   : archive_.isEmpty() ? tr("Untitled")
                                        : tr("%1 from %2").arg(archiveEntry_, QFileInfo(archive_).fileName());
    setWindowTitle(name + (modified_ ? "*" : "") + " - " + title_);
    if (QAction* remove = action("Delete")) {
        const Entities selection = tree_->selectedEntities();
        remove->setEnabled(!selection.empty() && !(selection.size() == 1 && selection.front() == root_.get()));
    }
}

void MyMainWindow::closeEvent(QCloseEvent* event)
{
    if (!confirmDiscard()) {
        event->ignore();
        return;
    }
    QSettings().setValue("MainWindow/geometry", saveGeometry());
    QSettings().setValue("MainWindow/state", saveState());
    event->accept();
}

} // namespace DavoroDED
