#pragma once

#include "EntityModel/DataFactory.h"

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace DavoroDED {
class ProgressDialog;
}

namespace Gateway {

/// The caption and message of the progress that a view shows while it reads a list of the server.
struct ListProgressTexts {
    QString caption;
    QString message;
};

/// Reads a list text of the server into entities. While the view's window is the active one, `progress` (made at the
/// first such load and then kept, the view its parent) shows the message and counts the list's entities. Throws as
/// the loader does; the progress is closed either way.
std::vector<EntityModel::EntityPtr> loadServerList(QWidget* view, DavoroDED::ProgressDialog*& progress,
                                                   const ListProgressTexts& texts,
                                                   const EntityModel::DataFactory& factory, const QString& text,
                                                   const std::string& name);

} // namespace Gateway
