#pragma once

#include "EntityGUI/ObserverManager.h"

#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace DavoroDED {

/// The editor of one row of a property sheet. The default writes `valueText` as the attribute's text; an editor of a
/// whole group overrides `applyTo` and makes its edits through `EntityEditor` itself.
class PropertyEditor : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setValueFrom(const EntityModel::Attribute& attribute) = 0;
    virtual std::string valueText() const { return {}; }
    /// Throws `ModelError` for a value that the model refuses.
    virtual void applyTo(EntityModel::Entity& entity, const EntityModel::AttributePath& path) const;

signals:
    /// The user has finished: the sheet applies the value.
    void editingFinished();
};

using PropertyEditorFactory = std::function<PropertyEditor*(QWidget* parent, const EntityModel::Attribute& attribute)>;
/// What the row of an attribute that an installed editor edits shows while the editor is closed.
using PropertyValueText = std::function<QString(const EntityModel::Attribute& attribute)>;

/// The attributes of one entity, by group, in two columns: the property and its value. Values are edited in place and
/// written through `EntityEditor`, one undo step each; a refused value leaves the model as it was and is reported.
class PropertySheet : public QTreeWidget, public Observer {
    Q_OBJECT

public:
    explicit PropertySheet(QWidget* parent = nullptr);

    /// Null shows nothing. The sheet does not own the entity.
    void setEntity(EntityModel::Entity* entity);
    EntityModel::Entity* entity() const { return entity_; }
    /// Only the entity's attributes of these names are rows, in this order, with what they hold; none named: every
    /// attribute, in the entity's order.
    void setShownAttributes(const QStringList& names);

    /// The values that this sheet offers for an attribute in a list, for those whose choices are not the definition's;
    /// none for the others. Asked each time a value is edited.
    using ValueChoices = std::function<std::optional<QStringList>(const EntityModel::Attribute& attribute)>;
    void setValueChoices(ValueChoices choices) { choices_ = std::move(choices); }

    /// Why this sheet refuses a value typed for an attribute, which the model itself would take (a name emptied);
    /// empty for one that it takes. A refused value is reported as the model's refusals are, and the row shows what
    /// the attribute holds.
    using ValueCheck = std::function<QString(const EntityModel::Attribute& attribute, const std::string& text)>;
    void setValueCheck(ValueCheck check) { check_ = std::move(check); }

    /// Every sheet edits attributes of this type with editors of that factory, groups too.
    static void installPropertyEditor(EntityModel::TypeRef attributeType, PropertyEditorFactory factory);
    /// The same, with the row's text; without one the row shows the attribute's own text (a group's count).
    static void installPropertyEditor(EntityModel::TypeRef attributeType, PropertyEditorFactory factory,
                                      PropertyValueText valueText);
    static void removePropertyEditor(EntityModel::TypeRef attributeType);
    static bool hasPropertyEditor(EntityModel::TypeRef attributeType);
    /// Every sheet shows the values of attributes of this type as the function gives them, in place of the stored
    /// text (a stored name that a peer relies on, shown as its user knows it).
    static void installValueText(EntityModel::TypeRef attributeType,
                                 std::function<QString(const EntityModel::Attribute&)> shown);

    /// The row of an attribute, by its path from the entity; null when it is not shown.
    QTreeWidgetItem* itemOf(const EntityModel::AttributePath& path) const;
    EntityModel::AttributePath pathOf(const QTreeWidgetItem* item) const;
    /// Sets a value as the user would, through the editor of its row. False, with `editFailed`, when refused.
    bool editValue(const EntityModel::AttributePath& path, const std::string& text);

    PropertyEditor* createEditor(QWidget* parent, const QTreeWidgetItem* item) const;
    QTreeWidgetItem* rowOf(const QModelIndex& index) const { return itemFromIndex(index); }
    /// Writes the editor's value. From the view's own commit (`fromView`: a row left, Enter) the rows are rebuilt only
    /// once the view is done with them: the view goes on with the rows that it was handed.
    bool commitEditor(const PropertyEditor& editor, const QTreeWidgetItem* item, bool fromView = false);
    /// Whether the widget is the editor open on a row of the sheet now.
    bool isEditorOf(const QWidget* editor) const;

    void entitiesChanged(const ChangeSet& changes) override;

    /// How wide the name column must be for every name, those inside closed groups too.
    int namesWidth() const;

signals:
    /// The sheet is too narrow for its names beside their values: they are cut until it is this wide.
    void wantsWidth(int width);
    void valueEdited(const EntityModel::AttributePath& path);
    void editFailed(const QString& reason);
    /// Before `editFailed`: the attribute whose value was refused.
    void valueRefused(const EntityModel::AttributePath& path);
    /// An editor closed with the value that the attribute holds (the value kept after a refusal typed again, say):
    /// nothing was edited.
    void valueKept(const EntityModel::AttributePath& path);
    /// A value taken that the user may not have meant as it reads: one emptied, and what its emptiness stands for.
    void editNoted(const QString& note);

public slots:
    void slot_refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    /// Tab and Backtab end the edit of a value and open that of the next editable row, or the one before, once the
    /// rows are drawn anew for the value taken: what is typed next goes into that row, not into the list's search.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    /// The names as wide as they need, but never more than three fifths of the sheet: the values stay in sight.
    void fitColumns();
    void addRows(const EntityModel::CompositeAttribute& group, QTreeWidgetItem* parent);

    EntityModel::Entity* entity_ = nullptr;
    bool viewCommit_ = false;    ///< within a commit of the view's, which must find its rows as they were
    bool refreshWanted_ = false; ///< a refresh waits for the view's commit to end
    const EntityModel::Entity* widenedFor_ = nullptr; ///< the entity for which `wantsWidth` was last sent
    QStringList shown_;
    ValueChoices choices_;
    ValueCheck check_;
    std::map<const QTreeWidgetItem*, EntityModel::AttributePath> paths_;
};

} // namespace DavoroDED
