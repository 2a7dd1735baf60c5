#include "Gateway/Views/RoomSelectionPropertyEditor.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/EntityEditor.h"
#include "Gateway/DataSourceFactory.h"

#include <QHBoxLayout>
#include <QListWidget>

#include <algorithm>

namespace IntegrationKit {

namespace {

using EntityModel::AttributePath;
using EntityModel::TypeRef;

AttributePath member(std::size_t item, const char* name)
{
    return AttributePath("Rooms." + std::to_string(item) + "." + name);
}

/// A check box a room; the whole list is written when the user leaves it.
class RoomCheckList : public DavoroDED::PropertyEditor {
public:
    explicit RoomCheckList(QWidget* parent) : PropertyEditor(parent), list_(new QListWidget(this))
    {
        setObjectName("RoomCheckList");
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list_);
        setFocusProxy(list_);
        connect(list_, &QListWidget::itemChanged, this, &PropertyEditor::editingFinished);
    }
    void setValueFrom(const EntityModel::Attribute& rooms) override
    {
        const QSignalBlocker quiet(list_);
        list_->clear();
        const EntityModel::Entity* options = rooms.getOwnerEntity();
        const auto count = rooms.isDefined() ? static_cast<std::size_t>(rooms.intVal()) : 0;
        for (std::size_t item = 1; item <= count; ++item) {
            auto* row = new QListWidgetItem(
                QString::fromStdString(EntityModel::getStringValue(options, member(item, "Name"))), list_);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            row->setCheckState(EntityModel::getBoolValue(options, member(item, "Chosen")) ? Qt::Checked
                                                                                          : Qt::Unchecked);
        }
        // Open over the rows below it, tall enough for its rooms (a few, or else a scroll): in the height of its own
        // row it showed one room of several.
        if (list_->count() > 0)
            setMinimumHeight(std::min(list_->count(), 8) * list_->sizeHintForRow(0) + 2 * list_->frameWidth());
    }
    void applyTo(EntityModel::Entity& entity, const AttributePath&) const override
    {
        for (int row = 0; row < list_->count(); ++row)
            EntityModel::EntityEditor::setValue(entity, member(std::size_t(row) + 1, "Chosen"),
                                                list_->item(row)->checkState() == Qt::Checked ? "Yes" : "No");
    }

private:
    QListWidget* list_;
};

/// Puts the editor's room helper into the data-source factory before the registry first needs one.
struct Registrar {
    Registrar()
    {
        if (!Gateway::DataSourceFactory::hasRoomHelperConstructor())
            Gateway::DataSourceFactory::setRoomHelperConstructor([]() -> RoomHelper* {
                RoomSelectionPropertyEditor::install();
                return new RoomSelectionPropertyEditor;
            });
    }
    ~Registrar() { Gateway::DataSourceFactory::clearRoomHelperConstructor(); }
};
const Registrar registrar;

} // namespace

void RoomSelectionPropertyEditor::install()
{
    // The row names the rooms chosen, not how many are listed.
    DavoroDED::PropertySheet::installPropertyEditor(
        TypeRef("Rooms"), &RoomSelectionPropertyEditor::makeEditor, [](const EntityModel::Attribute& rooms) {
            const std::string chosen = getValueString(rooms);
            const auto listed = rooms.isDefined() ? rooms.intVal() : 0;
            if (!chosen.empty())
                return QString::fromStdString(chosen);
            return listed == 0 ? QObject::tr("No room listed") : QObject::tr("None of %1 chosen").arg(listed);
        });
}

DavoroDED::PropertyEditor* RoomSelectionPropertyEditor::makeEditor(QWidget* parent, const EntityModel::Attribute&)
{
    return new RoomCheckList(parent);
}

std::string RoomSelectionPropertyEditor::getValueString(const EntityModel::Attribute& rooms)
{
    std::string names;
    const EntityModel::Entity* options = rooms.getOwnerEntity();
    const auto count = rooms.isDefined() ? static_cast<std::size_t>(rooms.intVal()) : 0;
    for (std::size_t item = 1; item <= count; ++item)
        if (EntityModel::getBoolValue(options, member(item, "Chosen")))
            names += (names.empty() ? "" : ", ") + EntityModel::getStringValue(options, member(item, "Name"));
    return names;
}

} // namespace IntegrationKit
