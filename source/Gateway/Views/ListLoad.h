#pragma once

#include "EntityModel/DataFactory.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QLabel;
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

/// Takes the pending list text at once (a list that arrives while it loads waits for the next pass) and reads it as
/// `loadServerList` does. When it cannot be read, `waitingLabel` shows why and nothing is loaded: the view keeps what
/// it shows.
std::optional<std::vector<EntityModel::EntityPtr>> takeServerList(QWidget* view, DavoroDED::ProgressDialog*& progress,
                                                                  const ListProgressTexts& texts,
                                                                  const EntityModel::DataFactory& factory,
                                                                  QString& pending, const std::string& name,
                                                                  QLabel* waitingLabel);

} // namespace Gateway
