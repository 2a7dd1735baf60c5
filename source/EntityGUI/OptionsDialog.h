#pragma once

#include "EntityModel/Entity.h"

#include <QDialog>

#include <utility>
#include <vector>

class QDialogButtonBox;
class QHBoxLayout;
class QPushButton;
class QLabel;

namespace DavoroDED {

class PropertySheet;

/// Edits the options held by one entity, or by each entity of a list, in a property sheet each, in the list's order.
/// Each value is one undo step of the entity's model; Cancel undoes those that the dialog made, OK keeps them. Escape
/// asks before it undoes any.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(EntityModel::Entity& entity, QWidget* parent = nullptr, const QString& title = {});
    /// An empty list gives a dialog that says there is nothing to edit.
    OptionsDialog(const EntityModel::Entities& entities, QWidget* parent = nullptr, const QString& title = {});

    /// The first entity's sheet; null for an empty list.
    PropertySheet* propertySheet() const { return sheets_.empty() ? nullptr : sheets_.front(); }
    const std::vector<PropertySheet*>& propertySheets() const { return sheets_; }
    /// Adds OK and Cancel below the sheet; a dialog without them is closed by its owner.
    void addOKCancelButtons();
    /// Opens every group of the sheet.
    void setAllOpen();
    /// A button of the caller's in a row below the sheet, left of OK and Cancel; the dialog owns it.
    QPushButton* addExtraButton(const QString& text);

    /// Whether Enter outside a value's edit presses OK, as it does unless this is set false.
    void setEnterFinishes(bool finishes) { enterFinishes_ = finishes; }

    /// Whether a value was taken since the dialog was made, which Cancel would undo.
    bool edited() const;

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

signals:
    /// After a value was changed, with the attribute's path from the entity.
    void attributeEdited(const QString& path);
    /// After any value was changed in the sheet.
    void dataChanged();

public slots:
    void slot_valueEdited(const EntityModel::AttributePath& path);
    /// Shows the values again, after the caller changed them.
    void slot_refreshOptions();

private:
    std::vector<PropertySheet*> sheets_;
    QLabel* error_;
    QDialogButtonBox* buttons_ = nullptr;
    QHBoxLayout* extraButtons_ = nullptr;
    bool enterFinishes_ = true;
    /// Each undo stack of the entities, with its size when the dialog was made.
    std::vector<std::pair<EntityModel::UndoStack*, std::size_t>> undoDepths_;
};

} // namespace DavoroDED
