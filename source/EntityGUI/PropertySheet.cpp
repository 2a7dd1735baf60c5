#include "EntityGUI/PropertySheet.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/Definition.h"
#include "EntityModel/Units.h"

#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

namespace DavoroDED {

using EntityModel::Attribute;
using EntityModel::AttributePath;
using EntityModel::Kind;

namespace {

std::map<EntityModel::TypeRef, PropertyEditorFactory>& installedEditors()
{
    static std::map<EntityModel::TypeRef, PropertyEditorFactory> editors;
    return editors;
}

std::map<EntityModel::TypeRef, PropertyValueText>& installedValueTexts()
{
    static std::map<EntityModel::TypeRef, PropertyValueText> texts;
    return texts;
}

/// The text of an attribute as the sheet shows it: a number's unit as a user reads it ("25 °C" for the "25 C" of
/// the file), which the sheet also takes back when it is edited.
QString shownText(const Attribute& attribute)
{
    const QString text = QString::fromStdString(attribute.toString());
    const EntityModel::Unit* unit = attribute.getDefinition().unit;
    if (!unit || attribute.getKind() != Kind::Number)
        return text;
    const std::string_view shown = EntityModel::shownSymbol(*unit);
    const QString stored = " " + QString::fromUtf8(unit->symbol.data(), int(unit->symbol.size()));
    if (shown == unit->symbol || !text.endsWith(stored))
        return text;
    return text.chopped(stored.size()) + " " + QString::fromUtf8(shown.data(), int(shown.size()));
}

/// Text, numbers with their units, dates, colours, file names and passwords.
class LineEditor : public PropertyEditor {
public:
    explicit LineEditor(QWidget* parent) : PropertyEditor(parent), line_(new QLineEdit(this))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(line_);
        setFocusProxy(line_);
        connect(line_, &QLineEdit::editingFinished, this, &PropertyEditor::editingFinished);
    }
    void setValueFrom(const Attribute& attribute) override
    {
        if (attribute.getKind() == Kind::Password) {
            line_->setEchoMode(QLineEdit::Password);
            line_->clear(); // the clear text never reaches a widget that shows it
            return;
        }
        line_->setText(shownText(attribute));
    }
    std::string valueText() const override { return line_->text().toStdString(); }

private:
    QLineEdit* line_;
};

/// Choices and yes/no, or the values that a sheet offers.
class ChoiceEditor : public PropertyEditor {
public:
    explicit ChoiceEditor(QWidget* parent, std::optional<QStringList> offered = std::nullopt)
        : PropertyEditor(parent), box_(new QComboBox(this)), offered_(std::move(offered))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(box_);
        setFocusProxy(box_);
        connect(box_, qOverload<int>(&QComboBox::activated), this, &PropertyEditor::editingFinished);
    }
    void setValueFrom(const Attribute& attribute) override
    {
        box_->clear();
        if (offered_)
            box_->addItems(*offered_);
        else if (attribute.getKind() == Kind::YesNo)
            box_->addItems({"Yes", "No"});
        else
            for (const EntityModel::TypeRef option : attribute.getDefinition().options)
                box_->addItem(QString::fromStdString(option.getName()));
        box_->setCurrentText(QString::fromStdString(attribute.toString()));
    }
    std::string valueText() const override { return box_->currentText().toStdString(); }

private:
    QComboBox* box_;
    std::optional<QStringList> offered_;
};

bool isShown(const Attribute& attribute)
{
    switch (attribute.getKind()) {
    case Kind::Link:
    case Kind::List:
    case Kind::Entity: return false; // entities are rows of the tree, not of the sheet
    default: return !attribute.isHidden();
    }
}

/// Asks the sheet for the editors of its value column.
class SheetDelegate : public QStyledItemDelegate {
public:
    explicit SheetDelegate(PropertySheet* sheet) : QStyledItemDelegate(sheet), sheet_(sheet) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        PropertyEditor* editor = sheet_->createEditor(parent, sheet_->rowOf(index));
        if (editor)
            connect(editor, &PropertyEditor::editingFinished, this,
                    [this, editor] { emit const_cast<SheetDelegate*>(this)->commitData(editor); });
        // The keys go to the widget within the editor that has the focus, which moves the focus on at Tab before the
        // editor sees the key: the sheet watches that widget's Tab too.
        if (editor && editor->focusProxy())
            editor->focusProxy()->installEventFilter(const_cast<SheetDelegate*>(this));
        return editor;
    }
    void setEditorData(QWidget*, const QModelIndex&) const override {} // filled when made
    /// Enter ends the edit of the value, and goes no further: a dialog's default button (OK, Next) is not pressed by
    /// the key that took a value. The commit and the close come after the key, for the editor that is still open
    /// then: the value's own commit may have refreshed the sheet and let the editor go, and a later call on that editor
    /// would reach a widget that is gone.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        if (!editor || event->type() != QEvent::KeyPress)
            return qobject_cast<PropertyEditor*>(object) ? QStyledItemDelegate::eventFilter(object, event) : false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (!qobject_cast<PropertyEditor*>(object)) {
            // A key of the widget within: Tab and Backtab end the edit here and open the next row's; the others
            // reach the editor as they did.
            auto* owner = qobject_cast<PropertyEditor*>(editor->parentWidget());
            if (!owner || (key != Qt::Key_Tab && key != Qt::Key_Backtab) ||
                (static_cast<QKeyEvent*>(event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                return false;
            event->accept();
            const auto hint = key == Qt::Key_Tab && !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::ShiftModifier)
                                  ? QAbstractItemDelegate::EditNextItem
                                  : QAbstractItemDelegate::EditPreviousItem;
            QTimer::singleShot(0, this, [this, open = QPointer<QWidget>(owner), hint] {
                if (!open || !sheet_->isEditorOf(open))
                    return;
                emit const_cast<SheetDelegate*>(this)->commitData(open);
                if (open && sheet_->isEditorOf(open))
                    emit const_cast<SheetDelegate*>(this)->closeEditor(open, hint);
            });
            return true;
        }
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return QStyledItemDelegate::eventFilter(object, event);
        event->accept();
        QTimer::singleShot(0, this, [this, open = QPointer<QWidget>(editor)] {
            if (!open || !sheet_->isEditorOf(open))
                return;
            emit const_cast<SheetDelegate*>(this)->commitData(open);
            if (open && sheet_->isEditorOf(open))
                emit const_cast<SheetDelegate*>(this)->closeEditor(open, QAbstractItemDelegate::SubmitModelCache);
        });
        return true;
    }
    /// An editor let go is no longer watched: its keys are its own until it is deleted.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override
    {
        editor->removeEventFilter(const_cast<SheetDelegate*>(this));
        if (editor->focusProxy())
            editor->focusProxy()->removeEventFilter(const_cast<SheetDelegate*>(this));
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (const auto* propertyEditor = qobject_cast<const PropertyEditor*>(editor))
            sheet_->commitEditor(*propertyEditor, sheet_->rowOf(index), true);
    }

private:
    PropertySheet* sheet_;
};

} // namespace

namespace {

/// What an emptied value stands for, where its description says ("Without it the grid rules choose: …"): an emptied
/// value is taken, and the user is told that it now is empty, and what that means.
QString emptiedNote(const EntityModel::Attribute& attribute)
{
    const QString label = QString::fromStdString(attribute.getType().getLabel());
    const QString description = QString::fromStdString(attribute.getDefinition().description);
    const qsizetype without = description.indexOf(QStringLiteral("Without it"));
    if (without < 0)
        return QObject::tr("%1 is empty now.").arg(label);
    return QObject::tr("%1 is empty now. %2").arg(label, description.mid(without).trimmed());
}

} // namespace

void PropertyEditor::applyTo(EntityModel::Entity& entity, const AttributePath& path) const
{
    EntityModel::EntityEditor::setValue(entity, path, valueText());
}

PropertySheet::PropertySheet(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName("PropertySheet");
    setColumnCount(2);
    setHeaderLabels({tr("Property"), tr("Value")});
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    header()->setStretchLastSection(true);
    setItemDelegateForColumn(1, new SheetDelegate(this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed);
}

int PropertySheet::namesWidth() const
{
    // The rows of closed groups count too: opening one must not cut its names.
    const QFontMetrics metrics(font());
    const int margin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    int widest = header()->sectionSizeHint(0);
    const std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        widest = std::max(widest, metrics.horizontalAdvance(item->text(0)) + indentation() * depth + margin);
        for (int child = 0; child < item->childCount(); ++child)
            walk(item->child(child), depth + 1);
    };
    for (int row = 0; row < topLevelItemCount(); ++row)
        walk(topLevelItem(row), rootIsDecorated() ? 1 : 0);
    return widest;
}

void PropertySheet::fitColumns()
{
    // The names take up to three fifths, the values keep the rest.
    const int wanted = namesWidth(), most = viewport()->width() * 3 / 5;
    setColumnWidth(0, std::min(wanted, most));
    // Asked once an entity, so that a sheet that the user makes narrower stays so.
    if (entity_ && wanted > most && std::exchange(widenedFor_, entity_) != entity_) {
        // With room for the scroll bar that opening a group may bring, and rounded up: asked once, it cuts nothing.
        const int scrollBar = verticalScrollBar()->isVisible()
                                  ? 0
                                  : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        emit wantsWidth(width() - viewport()->width() + scrollBar + (wanted * 5 + 2) / 3);
    }
}

void PropertySheet::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    fitColumns();
}

namespace {

QString shownValue(const Attribute& attribute)
{
    const auto& texts = installedValueTexts();
    const auto found = texts.find(attribute.getType());
    return found != texts.end() ? found->second(attribute) : shownText(attribute);
}

} // namespace

void PropertySheet::installValueText(EntityModel::TypeRef attributeType,
                                     std::function<QString(const EntityModel::Attribute&)> shown)
{
    installedValueTexts()[attributeType] = std::move(shown);
}

void PropertySheet::installPropertyEditor(EntityModel::TypeRef attributeType, PropertyEditorFactory factory)
{
    installedEditors()[attributeType] = std::move(factory);
    installedValueTexts().erase(attributeType);
}

void PropertySheet::installPropertyEditor(EntityModel::TypeRef attributeType, PropertyEditorFactory factory,
                                          PropertyValueText valueText)
{
    installedEditors()[attributeType] = std::move(factory);
    installedValueTexts()[attributeType] = std::move(valueText);
}

void PropertySheet::removePropertyEditor(EntityModel::TypeRef attributeType)
{
    installedEditors().erase(attributeType);
    installedValueTexts().erase(attributeType);
}

bool PropertySheet::hasPropertyEditor(EntityModel::TypeRef attributeType)
{
    return installedEditors().contains(attributeType);
}

void PropertySheet::setEntity(EntityModel::Entity* entity)
{
    entity_ = entity;
    slot_refresh();
}

void PropertySheet::setShownAttributes(const QStringList& names)
{
    shown_ = names;
    slot_refresh();
}

void PropertySheet::addRows(const EntityModel::CompositeAttribute& group, QTreeWidgetItem* parent)
{
    std::vector<const Attribute*> members;
    if (!parent && !shown_.isEmpty()) {
        for (const QString& name : shown_)
            if (const Attribute* attribute = group.findAttribute(EntityModel::TypeRef(name.toStdString())))
                members.push_back(attribute);
    } else {
        for (const auto& member : group.attributes())
            members.push_back(member.get());
    }
    for (const Attribute* member : members) {
        const Attribute& attribute = *member;
        if (!isShown(attribute))
            continue;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        item->setText(0, QString::fromStdString(attribute.getType().getLabel()));
        // The whole name, should the column cut it, then what it means.
        const std::string& description = attribute.getDefinition().description;
        item->setToolTip(0, QString::fromStdString(attribute.getType().getLabel() +
                                                   (description.empty() ? "" : ": " + description)));
        paths_[item] = attribute.getPath();
        const bool custom = hasPropertyEditor(attribute.getType());
        const bool composite = attribute.getComposite() != nullptr;
        if (!composite || custom) {
            item->setText(1, shownValue(attribute));
            // The whole value, should the column cut it, as a long message of how a run went.
            item->setToolTip(1, item->text(1));
        } else if (installedValueTexts().contains(attribute.getType())) {
            // A group's word beside its name, a warning: of results, that they do not hold.
            item->setText(1, shownValue(attribute));
            item->setToolTip(1, item->text(1));
        }
        const bool editable =
            !attribute.isReadOnly() &&
            (custom || (!composite && !attribute.getDefinition().isReferring() && attribute.getKind() != Kind::Curve));
        if (editable)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        else
            item->setForeground(1, palette().brush(QPalette::Disabled, QPalette::Text));
        if (composite && !custom && !item->text(1).isEmpty())
            item->setForeground(1, QColor(0xb0, 0x00, 0x20)); // a warning, not a value that cannot be edited
        if (composite && !custom && attribute.getKind() == Kind::Group)
            addRows(*attribute.getComposite(), item);
    }
}

void PropertySheet::slot_refresh()
{
    // The view that commits a value (from its change of the current row, say) goes on with the row it left: the rows
    // are rebuilt after it returns, once.
    if (viewCommit_) {
        if (!std::exchange(refreshWanted_, true))
            QTimer::singleShot(0, this, [this] {
                refreshWanted_ = false;
                slot_refresh();
            });
        return;
    }
    // An editor open on a row goes before the rows do, and so does the current row: a view left pointing at a row
    // that is gone crashes at its next repaint.
    if (QWidget* editor = indexWidget(currentIndex()))
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    setCurrentItem(nullptr);
    std::set<std::string> open;
    for (const auto& [item, path] : paths_)
        if (item->isExpanded())
            open.insert(path.toString());
    clear();
    paths_.clear();
    if (!entity_)
        return;
    addRows(*entity_, nullptr);
    for (const auto& [item, path] : paths_)
        if (open.contains(path.toString()))
            const_cast<QTreeWidgetItem*>(item)->setExpanded(true);
    fitColumns();
}

QTreeWidgetItem* PropertySheet::itemOf(const AttributePath& path) const
{
    for (const auto& [item, itemPath] : paths_)
        if (itemPath.toString() == path.toString())
            return const_cast<QTreeWidgetItem*>(item);
    return nullptr;
}

AttributePath PropertySheet::pathOf(const QTreeWidgetItem* item) const
{
    const auto found = paths_.find(item);
    return found == paths_.end() ? AttributePath() : found->second;
}

PropertyEditor* PropertySheet::createEditor(QWidget* parent, const QTreeWidgetItem* item) const
{
    if (!entity_ || !item || !(item->flags() & Qt::ItemIsEditable))
        return nullptr;
    const Attribute* attribute = entity_->findAttribute(pathOf(item));
    if (!attribute)
        return nullptr;
    PropertyEditor* editor = nullptr;
    if (std::optional<QStringList> offered = choices_ ? choices_(*attribute) : std::nullopt)
        editor = new ChoiceEditor(parent, std::move(offered));
    else if (const auto installed = installedEditors().find(attribute->getType());
             installed != installedEditors().end())
        editor = installed->second(parent, *attribute);
    else if (attribute->getKind() == Kind::Choice || attribute->getKind() == Kind::YesNo)
        editor = new ChoiceEditor(parent);
    else
        editor = new LineEditor(parent);
    if (editor)
        editor->setValueFrom(*attribute);
    return editor;
}

void PropertySheet::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (hint != QAbstractItemDelegate::EditNextItem && hint != QAbstractItemDelegate::EditPreviousItem)
        return QTreeWidget::closeEditor(editor, hint);
    // The row left, then the next one that takes a value, among the rows shown (those of open groups).
    std::vector<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator each(this); *each; ++each) {
        bool shown = true;
        for (const QTreeWidgetItem* up = (*each)->parent(); up && shown; up = up->parent())
            shown = up->isExpanded();
        if (shown)
            rows.push_back(*each);
    }
    const auto left = std::ranges::find(rows, currentItem());
    std::optional<AttributePath> next;
    if (left != rows.end()) {
        const auto editable = [](const QTreeWidgetItem* row) { return bool(row->flags() & Qt::ItemIsEditable); };
        if (hint == QAbstractItemDelegate::EditNextItem) {
            if (const auto found = std::find_if(left + 1, rows.end(), editable); found != rows.end())
                next = pathOf(*found);
        } else if (const auto found = std::find_if(std::make_reverse_iterator(left), rows.rend(), editable);
                   found != rows.rend())
            next = pathOf(*found);
    }
    QTreeWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (!next)
        return;
    // After the refresh that the value's commit has asked for, which comes first.
    QTimer::singleShot(0, this, [this, path = *next] {
        if (QTreeWidgetItem* row = itemOf(path); row && (row->flags() & Qt::ItemIsEditable)) {
            setCurrentItem(row, 1);
            scrollToItem(row);
            editItem(row, 1);
        }
    });
}

bool PropertySheet::isEditorOf(const QWidget* editor) const
{
    for (QTreeWidgetItemIterator each(const_cast<PropertySheet*>(this)); *each; ++each)
        if (indexWidget(indexFromItem(*each, 1)) == editor)
            return true;
    return false;
}

bool PropertySheet::commitEditor(const PropertyEditor& editor, const QTreeWidgetItem* item, bool fromView)
{
    if (!entity_ || !item)
        return false;
    struct ViewCommit {
        bool& flag;
        const bool before;
        ~ViewCommit() { flag = before; }
    } scope{viewCommit_, viewCommit_};
    viewCommit_ = viewCommit_ || fromView;
    const AttributePath path = pathOf(item);
    // An editor closed as it was opened (the row left for another, Tab passed through it) gives no value: the model
    // takes no edit that the user did not make.
    if (const EntityModel::Attribute* attribute = entity_->findAttribute(path);
        fromView && attribute && attribute->getKind() != Kind::Password &&
        (editor.valueText() == shownText(*attribute).toStdString() || editor.valueText() == attribute->toString())) {
        emit valueKept(path);
        return true;
    }
    if (const EntityModel::Attribute* attribute = check_ ? entity_->findAttribute(path) : nullptr) {
        if (const QString refused = check_(*attribute, editor.valueText()); !refused.isEmpty()) {
            emit valueRefused(path);
            emit editFailed(refused);
            slot_refresh();
            return false;
        }
    }
    try {
        editor.applyTo(*entity_, path);
    } catch (const EntityModel::ModelError& error) {
        emit valueRefused(path);
        emit editFailed(QString::fromStdString(error.what()));
        slot_refresh();
        return false;
    }
    emit valueEdited(path);
    if (const EntityModel::Attribute* attribute = entity_ ? entity_->findAttribute(path) : nullptr;
        attribute && !attribute->isDefined())
        emit editNoted(emptiedNote(*attribute));
    return true;
}

bool PropertySheet::editValue(const AttributePath& path, const std::string& text)
{
    QTreeWidgetItem* item = itemOf(path);
    if (!item) {
        emit editFailed(tr("%1 is not shown").arg(QString::fromStdString(path.toString())));
        return false;
    }
    std::unique_ptr<PropertyEditor> editor(createEditor(nullptr, item));
    if (!editor) {
        emit editFailed(tr("%1 cannot be edited").arg(QString::fromStdString(path.toString())));
        return false;
    }
    // Through the row's own editor, so that an installed one sees the value as it would from the user.
    if (auto* line = editor->findChild<QLineEdit*>())
        line->setText(QString::fromStdString(text));
    else if (auto* box = editor->findChild<QComboBox*>()) {
        // A list that does not offer the value cannot be given it, as the user could not pick it.
        if (!box->isEditable() && box->findText(QString::fromStdString(text), Qt::MatchExactly) < 0) {
            emit editFailed(tr("%1 is not offered for %2")
                                .arg(QString::fromStdString(text), QString::fromStdString(path.toString())));
            return false;
        }
        box->setCurrentText(QString::fromStdString(text));
    }
    return commitEditor(*editor, item);
}

void PropertySheet::entitiesChanged(const ChangeSet& changes)
{
    if (!entity_)
        return;
    for (const EntityModel::ID& id : changes.deleted)
        if (id == entity_->getID()) {
            entity_ = nullptr;
            slot_refresh();
            return;
        }
    const auto touches = [&](const EntityModel::Entities& list) {
        return std::ranges::find(list, entity_) != list.end();
    };
    if (touches(changes.modified) || touches(changes.moved))
        slot_refresh();
}

} // namespace DavoroDED
