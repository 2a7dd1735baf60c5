#pragma once

#include "EntityModel/Entity.h"

#include <QDialog>

class QDialogButtonBox;
class QHBoxLayout;
class QPushButton;
class QLabel;

namespace DavoroDED {

class PropertySheet;

/// Edits the options held by one entity in a property sheet. Each value is one undo step of the entity's model;
/// Cancel undoes those that the dialog made, OK keeps them.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(EntityModel::Entity& entity, QWidget* parent = nullptr, const QString& title = {});

    PropertySheet* propertySheet() const { return sheet_; }
    /// Adds OK and Cancel below the sheet; a dialog without them is closed by its owner.
    void addOKCancelButtons();
    /// Opens every group of the sheet.
    void setAllOpen();
    /// A button of the caller's in a row below the sheet, left of OK and Cancel; the dialog owns it.
    QPushButton* addExtraButton(const QString& text);

    void reject() override;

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
    EntityModel::Entity& entity_;
    PropertySheet* sheet_;
    QLabel* error_;
    QDialogButtonBox* buttons_ = nullptr;
    QHBoxLayout* extraButtons_ = nullptr;
    std::size_t undoDepth_;
};

} // namespace DavoroDED
