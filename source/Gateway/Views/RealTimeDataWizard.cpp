#include "Gateway/Views/RealTimeDataWizard.h"

#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/ListView.h"
#include "EntityGUI/LosingQuestion.h"
#include "EntityGUI/PropertySheet.h"
#include "EntityModel/Entity.h"
#include "Gateway/RealTimeDataSource.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <QWizardPage>

namespace IntegrationKit {

namespace {

/// A page whose Next asks the source to validate it, and shows the refusal.
class ValidatedPage : public QWizardPage {
public:
    ValidatedPage(QWidget* parent, std::function<bool(std::string&)> validate)
        : QWizardPage(parent), validate_(std::move(validate)), error_(new QLabel(this))
    {
        error_->setObjectName("PageError");
        error_->setWordWrap(true);
        error_->setStyleSheet("color: #b00020");
        error_->hide();
    }
    QLabel* errorLabel() const { return error_; }
    void showError(const std::string& error)
    {
        error_->setText(QString::fromStdString(error.empty() ? "The page is not complete." : error));
        error_->show();
        refused_.reset();
    }
    /// A value refused as it was typed, which left the field's value as it was: said until that value is typed again.
    void showRefusal(const EntityModel::AttributePath& path, const std::string& reason)
    {
        showError(reason);
        refused_ = path;
    }
    void keptValue(const EntityModel::AttributePath& path)
    {
        if (refused_ == path)
            hideError();
    }
    void hideError()
    {
        error_->hide();
        refused_.reset();
    }
    /// Run each time the page is shown: the entity may depend on the pages before.
    std::function<void()> onShow;
    void initializePage() override
    {
        if (onShow)
            onShow();
    }
    bool validatePage() override
    {
        std::string error;
        if (validate_(error)) {
            hideError();
            return true;
        }
        showError(error);
        return false;
    }

private:
    std::function<bool(std::string&)> validate_;
    QLabel* error_;
    std::optional<EntityModel::AttributePath> refused_;
};

} // namespace

RealTimeDataWizard::RealTimeDataWizard(QWidget* parent, const QString& title) : QWizard(parent)
{
    setObjectName("RealTimeDataWizard");
    setWindowTitle(title);
    setWizardStyle(QWizard::ModernStyle);
    // Enter ends the edit of a value, and leaves the page to Next: a value typed for one field does not go on into
    // the next page's.
    setOption(QWizard::NoDefaultButton, true);
    // Nor does a button that once had the focus: a wizard's button that takes Enter while a value is edited (Finish,
    // say, which takes the focus from a Next that a click hid) would end the wizard with the page half filled.
    for (const WizardButton which : {BackButton, NextButton, CommitButton, FinishButton, CancelButton, HelpButton})
        if (auto* push = qobject_cast<QPushButton*>(button(which)))
            push->setAutoDefault(false);
    resize(640, 520);
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (!pageIds().isEmpty() && id != pageIds().front())
            typed_ = true;
    });
}

void RealTimeDataWizard::keyPressEvent(QKeyEvent* event)
{
    if (DavoroDED::escapeMayClose(*this, *event, typed_,
                                  tr("Close the wizard? What was typed in its pages is not kept."), "closeWizard"))
        QWizard::keyPressEvent(event);
}

void RealTimeDataWizard::addEntityPage(const RealTimeDataSource::PageLook& look, const QString& name,
                                       RealTimeDataSource* source,
                                       const std::function<EntityModel::Entity*(std::string&)>& entityOf,
                                       const std::function<bool(std::string&)>& validate, bool withTable)
{
    auto* page = new ValidatedPage(this, validate);
    page->setTitle(look.title);
    page->setSubTitle(look.subTitle);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* sheet = new DavoroDED::PropertySheet(page);
    sheet->setShownAttributes(look.fields);
    sheet->setValueChoices([source](const EntityModel::Attribute& option) { return source->valueChoices(option); });
    sheet->setValueCheck([source](const EntityModel::Attribute& option, const std::string& text) {
        return QString::fromStdString(source->refusedValue(option, text));
    });
    layout->addWidget(sheet, 1);
    // A value taken says at once whether the page will take it; what the page said before was of the values then.
    connect(sheet, &DavoroDED::PropertySheet::valueEdited, page,
            [this, page, sheet, source](const EntityModel::AttributePath& path) {
                typed_ = true;
                std::string error;
                const EntityModel::Attribute* option = sheet->entity() ? sheet->entity()->findAttribute(path) : nullptr;
                if (option && !source->validateValue(*option, error)) {
                    page->showError(error);
                    return;
                }
                page->hideError();
                // A value that changes what the page offers (the rooms of a room query) brings the page up to date
                // now, not only when it is shown again.
                if (option && page->objectName() == "Options" && source->changesOfferedOptions(*option)) {
                    EntityModel::Entity* shown = source->getOptions(error, true);
                    sheet->setEntity(shown);
                    if (!error.empty())
                        page->showError(error);
                }
            });
    // A refusal stands until the value that the field kept is typed again, or another is taken.
    std::shared_ptr<EntityModel::AttributePath> refusing = std::make_shared<EntityModel::AttributePath>();
    connect(sheet, &DavoroDED::PropertySheet::valueRefused, page,
            [refusing](const EntityModel::AttributePath& path) { *refusing = path; });
    connect(sheet, &DavoroDED::PropertySheet::editFailed, page,
            [page, refusing](const QString& reason) {
                if (refusing->empty())
                    page->showError(reason.toStdString());
                else
                    page->showRefusal(std::exchange(*refusing, {}), reason.toStdString());
            });
    connect(sheet, &DavoroDED::PropertySheet::valueKept, page,
            [page](const EntityModel::AttributePath& path) { page->keptValue(path); });
    // The file of the first page may be chosen in a file dialog.
    if (const QString filter = source->fileFilter();
        name == "Login" && !filter.isEmpty() && look.fields.contains("Filename")) {
        auto* browse = new QPushButton(tr("Browse..."), page);
        browse->setObjectName("Browse");
        browse->setToolTip(tr("Choose the file"));
        connect(browse, &QPushButton::clicked, page, [page, sheet, filter] {
            if (!sheet->entity())
                return;
            const QString named = QString::fromStdString(sheet->entity()->text("Filename"));
            const QString chosen = QFileDialog::getOpenFileName(
                page, tr("Choose the data file"),
                named.isEmpty() ? DavoroDED::FileDialogPreferences::getDefaultPath("GatewayDataFile")
                                : QFileInfo(named).path(),
                filter, nullptr, DavoroDED::FileDialogPreferences::getFileDialogOptions());
            if (chosen.isEmpty())
                return;
            DavoroDED::FileDialogPreferences::setDefaultPath("GatewayDataFile", QFileInfo(chosen).path());
            sheet->editValue(EntityModel::TypeRef("Filename"), chosen.toStdString());
        });
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(browse);
        layout->addLayout(row);
    }
    QTableView* table = nullptr;
    if (withTable) {
        table = new QTableView(page);
        table->setObjectName("TransformTable");
        layout->addWidget(table, 1);
    }
    page->onShow = [page, sheet, table, entityOf, source] {
        std::string error;
        EntityModel::Entity* entity = entityOf(error);
        sheet->setEntity(entity);
        if (entity)
            error.clear();
        if (table) {
            // The table of the file named now: one shown before is read again. A file that is there but cannot be
            // read passed the first page; the page says why its table is empty, and its Next refuses it likewise.
            try {
                source->refreshTransformDataModel(false);
                table->setModel(source->getTransformDataModel());
                // Each column as wide as its heading and cells, so that "Value: Power (kW)" is read whole.
                table->resizeColumnsToContents();
            } catch (const std::exception& failure) {
                table->setModel(nullptr);
                error = failure.what();
            } catch (...) {
                table->setModel(nullptr);
                error = "Unknown Exception";
            }
        }
        if (error.empty())
            page->hideError();
        else
            page->showError(error);
    };
    layout->addWidget(page->errorLabel());
    addPage(page);
}

void RealTimeDataWizard::addListPage(const QString& title, const QString& name, RealTimeDataSource* source,
                                     bool discovery)
{
    auto* page = new ValidatedPage(this, [source, discovery](std::string& error) {
        return discovery ? source->validateDiscoveryOptions(error) : source->validateMonitoringOptions(error);
    });
    page->setTitle(title);
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* list = new DavoroDED::ListView(page);
    std::vector<EntityModel::Entity*> options;
    discovery ? source->getDiscoveryOptions(options) : source->getMonitoringOptions(options);
    list->addEntities(options);
    list->setAddHandler([this, source, discovery, list] {
        if (EntityModel::Entity* added =
                discovery ? source->addNewDiscoveryOption() : source->addNewMonitoringOption()) {
            typed_ = true;
            list->addEntities({added});
            list->setCurrentEntity(added);
        }
    });
    // What the page said of its queries was of them as they were: a value taken clears it, and Next checks again.
    if (auto* sheet = list->findChild<DavoroDED::PropertySheet*>())
        connect(sheet, &DavoroDED::PropertySheet::valueEdited, page, [this, page] {
            typed_ = true;
            page->errorLabel()->hide();
        });
    layout->addWidget(list, 1);
    layout->addWidget(page->errorLabel());
    addPage(page);
}

int RealTimeDataWizard::buildPages(RealTimeDataSource* source)
{
    // The first page's entity is there before the wizard is shown, for those that fill it without showing it.
    if (source->requiresLoginPage())
        addEntityPage(
            source->loginPage(), "Login", source, [source](std::string&) { return source->getLoginOptions(); },
            [source](std::string& error) { return source->validateLoginOptions(error); }, false);
    if (source->requiresTransformPage())
        addEntityPage(
            source->transformPage(), "Transform", source,
            [source](std::string& error) { return source->getTransformOptions(error, true); },
            [source](std::string& error) { return source->validateTransformOptions(error); }, true);
    if (source->requiresOptionsPage())
        addEntityPage(
            source->optionsPage(), "Options", source,
            [source](std::string& error) { return source->getOptions(error, true); },
            [source](std::string& error) { return source->validateOptions(error); }, false);
    if (source->requiresDiscoveryOptionsPage())
        addListPage(tr("Discovery Options"), "Discovery Options", source, true);
    if (source->requiresMonitoringOptionsPage())
        addListPage(tr("Monitoring Options"), "Monitoring Options", source, false);
    if (!pageIds().isEmpty())
        if (auto* first = dynamic_cast<ValidatedPage*>(page(pageIds().front())); first && first->onShow)
            first->onShow();
    return int(pageIds().size());
}

bool RealTimeDataWizard::configureDataSource(RealTimeDataSource* source)
{
    if (!source)
        return false;
    if (buildPages(source) == 0)
        return true;
    return exec() == QDialog::Accepted;
}

} // namespace IntegrationKit
