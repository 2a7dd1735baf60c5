#include "SchedulerModelGUI/SchedulerEditors.h"

#include "EntityGUI/GUIPreference.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Entity.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "SchedulerModelGUI/SchedulerTypes.h"
#include "Stowhaven/ModelServerClient.h"
#include "Stowhaven/ModelStoreLoginDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace Scheduler {

using EntityModel::Attribute;
using EntityModel::AttributePath;
using EntityModel::Entity;

namespace {

constexpr const char* undefined = "Undefined";

/// A row's editor: its value as text and a button that opens the editor's dialog.
QPushButton* buttonRow(QWidget* editor, const QString& label, QLabel*& value)
{
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    value = new QLabel(editor);
    // The names shown are others' (the store's models, the task's maker): drawn as written, never as markup.
    value->setTextFormat(Qt::PlainText);
    auto* button = new QPushButton(label, editor);
    button->setObjectName("edit");
    layout->addWidget(value, 1);
    layout->addWidget(button);
    editor->setFocusProxy(button);
    editor->setAutoFillBackground(true);
    return button;
}

} // namespace

ChooseModelsDialog::ChooseModelsDialog(QWidget* parent, const QStringList& choices, const QStringList& chosen,
                                       bool singleSelection)
    : QDialog(parent), list_(new QListWidget(this)), selectAll_(new QCheckBox(tr("Select All"), this))
{
    setObjectName("ChooseModelsDialog");
    // "Choose Models", not the doubled plural that the title was first given: a user reads it.
    setWindowTitle(tr("Choose Models"));
    list_->setObjectName("models");
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    auto* group = new QGroupBox(tr("Select Model(s):"), this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(list_);
    groupLayout->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->insertWidget(0, group);
    selectAll_->setObjectName("selectAll");
    layout->insertWidget(1, selectAll_);
    connect(selectAll_, &QCheckBox::stateChanged, this, &ChooseModelsDialog::slot_selectAll);
    // Hidden, not disabled: a task that takes one model may still be given several by hand.
    selectAll_->setVisible(!singleSelection);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("ok");
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("cancel");
    connect(ok, &QPushButton::clicked, this, &ChooseModelsDialog::slot_ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->insertLayout(2, buttons);

    const std::set<QString> current(chosen.begin(), chosen.end());
    for (const QString& name : choices) {
        if (name == undefined)
            continue;
        auto* item = new QListWidgetItem(name, list_);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(current.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    DavoroDED::GUIPreference::fitTitle(this);
    DavoroDED::GUIPreference::restoreWindowGeometry(this, QSize());
    DavoroDED::WhatsThis::setupF1Help(this, {}, RuntimeEnvironment::inDevStudio());
}

ChooseModelsDialog::~ChooseModelsDialog()
{
    DavoroDED::GUIPreference::storeWindowGeometry(this);
}

void ChooseModelsDialog::slot_selectAll(int)
{
    const Qt::CheckState state = selectAll_->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int row = 0; row < list_->count(); ++row)
        list_->item(row)->setCheckState(state);
}

void ChooseModelsDialog::slot_ok()
{
    result_.clear();
    for (int row = 0; row < list_->count(); ++row)
        if (list_->item(row)->checkState() == Qt::Checked)
            result_ << list_->item(row)->text();
    if (result_.isEmpty())
        result_ << undefined;
    accept();
}

TaskModelListEditor::TaskModelListEditor(QWidget* parent) : PropertyEditor(parent)
{
    QLabel* value = nullptr;
    QPushButton* button = buttonRow(this, buttonLabel(), value);
    value->setObjectName("value");
    connect(button, &QPushButton::clicked, this, [this] {
        if (choose())
            emit editingFinished();
    });
}

QString TaskModelListEditor::valueString(const Attribute& models)
{
    QStringList names;
    if (const EntityModel::CompositeAttribute* group = models.getComposite())
        for (const auto& item : group->attributes())
            if (const EntityModel::CompositeAttribute* model = item->getComposite())
                names << QString::fromStdString(EntityModel::getStringValue(model, Types::modelName));
    return names.join(',');
}

QStringList TaskModelListEditor::choicesOf(const Entity& task)
{
    // The page writes the list joined by ","; one a line is read as well.
    QStringList choices;
    const QString list = QString::fromStdString(EntityModel::getStringValue(&task, Types::modelList));
    for (const QString& line : list.split('\n'))
        for (const QString& name : line.split(','))
            if (!name.trimmed().isEmpty() && name.trimmed() != undefined && !choices.contains(name.trimmed()))
                choices << name.trimmed();
    return choices;
}

void TaskModelListEditor::setValueFrom(const Attribute& attribute)
{
    const QString value = valueString(attribute);
    chosen_ = value.split(',', Qt::SkipEmptyParts);
    if (auto* label = findChild<QLabel*>("value"))
        label->setText(value);
    if (const Entity* task = attribute.getOwnerEntity()) {
        choices_ = choicesOf(*task);
        single_ = EntityModel::getBoolValue(task, Types::singleModelSelection);
    }
}

bool TaskModelListEditor::choose()
{
    ChooseModelsDialog dialog(window(), choices_, chosen_, single_);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    chosen_ = dialog.result();
    chose_ = true;
    if (auto* label = findChild<QLabel*>("value"))
        label->setText(chosen_.join(','));
    return true;
}

void TaskModelListEditor::applyTo(Entity& entity, const AttributePath& path) const
{
    if (!chose_)
        return;
    // The count first, which makes that many entries, then each entry's name: one undo step.
    const EntityModel::UndoStackOpener step(entity, "Select Models");
    EntityModel::EntityEditor::setSIValue(entity, path, static_cast<double>(chosen_.size()));
    for (int i = 0; i < chosen_.size(); ++i)
        EntityModel::EntityEditor::setValue(
            entity, path / AttributePath(std::to_string(i + 1)) / AttributePath(Types::modelName),
            chosen_[i].toStdString());
}

ModelStoreLoginEditor::ModelStoreLoginEditor(QWidget* parent) : PropertyEditor(parent)
{
    QLabel* value = nullptr;
    QPushButton* button = buttonRow(this, buttonLabel(), value);
    value->setObjectName("value");
    connect(button, &QPushButton::clicked, this, [this] {
        if (changeUser())
            emit editingFinished();
    });
}

QString ModelStoreLoginEditor::userOf(const Attribute& login)
{
    // A task without a login of its own reaches the store as the user who made it, as the scheduler runs it.
    const EntityModel::CompositeAttribute* group = login.getComposite();
    const std::string own = group ? EntityModel::getStringValue(group, "User") : std::string();
    if (!own.empty() || !login.getOwnerEntity())
        return QString::fromStdString(own);
    return QString::fromStdString(EntityModel::getStringValue(login.getOwnerEntity(), "User"));
}

void ModelStoreLoginEditor::setValueFrom(const Attribute& attribute)
{
    user_ = userOf(attribute);
    if (auto* label = findChild<QLabel*>("value"))
        label->setText(user_);
}

bool ModelStoreLoginEditor::changeUser()
{
    QUrl url;
    bool secure = false;
    ModelServer::ModelServerClient::initialiseURL(url, secure);
    ModelServer::ModelStoreLoginDialog dialog(window());
    // Whoever changes the task's login logs in as themselves: the dialog offers this computer's user, not the task's.
    // The list's flag says whether the store is reached securely; the dialog checks its certificate either way.
    dialog.initialise(QString::fromStdString(FileSystem::MachineInfo::username()), url, secure, false, "");
    if (dialog.exec() != QDialog::Accepted)
        return false;
    user_ = dialog.username();
    token_ = dialog.token();
    changed_ = true;
    if (auto* label = findChild<QLabel*>("value"))
        label->setText(user_);
    return true;
}

void ModelStoreLoginEditor::applyTo(Entity& entity, const AttributePath& path) const
{
    if (!changed_)
        return;
    const EntityModel::UndoStackOpener step(entity, "Model Store Login");
    EntityModel::EntityEditor::setValue(entity, path / AttributePath("User"), user_.toStdString());
    EntityModel::EntityEditor::setValue(entity, path / AttributePath("Token"), token_.toStdString());
}

namespace {

/// Makes `box` the whole of `editor`, which hands it the focus, hides the row's text behind it, and is done when a
/// choice is made.
void fillWithList(DavoroDED::PropertyEditor& editor, QComboBox& box, const QString& name)
{
    box.setObjectName(name);
    auto* layout = new QHBoxLayout(&editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&box);
    editor.setFocusProxy(&box);
    editor.setAutoFillBackground(true);
    QObject::connect(&box, qOverload<int>(&QComboBox::activated), &editor,
                     &DavoroDED::PropertyEditor::editingFinished);
}

} // namespace

SolveOnEditor::SolveOnEditor(QWidget* parent) : PropertyEditor(parent), box_(new QComboBox(this))
{
    fillWithList(*this, *box_, "queues");
}

void SolveOnEditor::setValueFrom(const Attribute& attribute)
{
    box_->clear();
    box_->setToolTip({});
    const QString current = QString::fromStdString(attribute.toString());
    if (const Entity* task = attribute.getOwnerEntity())
        if (const Attribute* list = task->findAttribute(AttributePath(Types::solveOnList)); list && list->getLink())
            for (const Entity* queue : list->getLink()->getEntities()) {
                const QString name = QString::fromStdString(queue->getName());
                if (name.isEmpty() || box_->findText(name, Qt::MatchExactly) >= 0)
                    continue;
                box_->addItem(name);
                const QString error = QString::fromStdString(EntityModel::getStringValue(queue, "Error"));
                if (!error.isEmpty())
                    box_->setItemData(box_->count() - 1, error, Qt::ToolTipRole);
            }
    if (!current.isEmpty() && box_->findText(current, Qt::MatchExactly) < 0)
        box_->addItem(current);
    box_->setCurrentIndex(box_->findText(current, Qt::MatchExactly));
    if (box_->count() == 0) {
        // An empty list says where it is filled, and its tip how: a placeholder of a list that cannot be typed in is not drawn.
        box_->addItem(noQueueText());
        box_->setItemData(0, true, noQueueRole);
        if (auto* items = qobject_cast<QStandardItemModel*>(box_->model()))
            items->item(0)->setFlags(Qt::NoItemFlags);
        box_->setItemData(0,
                          tr("The scheduler knows no queue: copy yours to it with \"Copy User Queues to Scheduler\" "
                             "under Settings, Scheduler."),
                          Qt::ToolTipRole);
        box_->setToolTip(box_->itemData(0, Qt::ToolTipRole).toString());
        box_->setCurrentIndex(0);
    }
}

QString SolveOnEditor::noQueueText()
{
    return tr("None: see Settings");
}

std::string SolveOnEditor::valueText() const
{
    return box_->currentData(noQueueRole).toBool() ? std::string() : box_->currentText().toStdString();
}

QStringList SolveOnEditor::choices() const
{
    QStringList names;
    for (int i = 0; i < box_->count(); ++i)
        if (!box_->itemData(i, noQueueRole).toBool())
            names << box_->itemText(i);
    return names;
}

QString SolveOnEditor::shownText() const
{
    return box_->currentText();
}

TaskKindEditor::TaskKindEditor(QWidget* parent) : PropertyEditor(parent), box_(new QComboBox(this))
{
    fillWithList(*this, *box_, "kinds");
}

void TaskKindEditor::setValueFrom(const Attribute& attribute)
{
    box_->clear();
    for (const EntityModel::TypeRef& choice : attribute.getDefinition().options)
        box_->addItem(QString::fromStdString(Types::shownTaskKind(choice.getName())),
                      QString::fromStdString(choice.getName()));
    box_->setCurrentIndex(box_->findData(QString::fromStdString(attribute.toString())));
}

std::string TaskKindEditor::valueText() const
{
    return box_->currentData().toString().toStdString();
}

QStringList attributesOfItsKind(const Entity& task)
{
    const std::vector<std::string> others =
        Types::groupsOfOtherKinds(EntityModel::getStringValue(&task, Types::taskTypeAttribute));
    QStringList shown;
    for (const auto& member : task.attributes())
        if (std::ranges::find(others, member->getType().getName()) == others.end())
            shown << QString::fromStdString(member->getType().getName());
    return shown;
}

QString refusedTaskValue(const Attribute& attribute, const std::string& text)
{
    // A new task that was never named is named after its kind by the scheduler.
    const Entity* owner = attribute.getOwnerEntity();
    if (attribute.getType() != EntityModel::TypeRef("Name") || !owner || !owner->is(Types::taskType()) ||
        !QString::fromStdString(text).trimmed().isEmpty() ||
        QString::fromStdString(attribute.toString()).trimmed().isEmpty())
        return {};
    return QObject::tr("A task needs a name: the list of tasks shows each by its name. It keeps \"%1\".")
        .arg(QString::fromStdString(attribute.toString()));
}

void installSchedulerPropertyEditors()
{
    DavoroDED::PropertySheet::installPropertyEditor(
        EntityModel::TypeRef(Types::taskTypeAttribute),
        [](QWidget* parent, const Attribute&) { return new TaskKindEditor(parent); });
    DavoroDED::PropertySheet::installValueText(
        EntityModel::TypeRef(Types::taskTypeAttribute),
        [](const Attribute& kind) { return QString::fromStdString(Types::shownTaskKind(kind.toString())); });
    DavoroDED::PropertySheet::installPropertyEditor(
        Types::solveOnAttribute(), [](QWidget* parent, const Attribute&) { return new SolveOnEditor(parent); });
    // A queue that did not answer has told no count of its cores: its entry holds the default or an old count.
    DavoroDED::PropertySheet::installValueText(EntityModel::TypeRef("Number Of Cores"), [](const Attribute& cores) {
        const Entity* owner = cores.getOwnerEntity();
        if (owner && owner->is(Types::queueType()) && !owner->text("Error").empty())
            return QString();
        return QString::fromStdString(cores.toString());
    });
    // Their rows say what the groups hold: the login's user, the models by name.
    DavoroDED::PropertySheet::installPropertyEditor(
        Types::loginGroup(), [](QWidget* parent, const Attribute&) { return new ModelStoreLoginEditor(parent); },
        &ModelStoreLoginEditor::userOf);
    DavoroDED::PropertySheet::installPropertyEditor(
        Types::modelsGroup(), [](QWidget* parent, const Attribute&) { return new TaskModelListEditor(parent); },
        &TaskModelListEditor::valueString);
}

} // namespace Scheduler
