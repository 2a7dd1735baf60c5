#include "Stowhaven/LoadingBay/LoadingBayEditOperation.h"

#include "EntityModel/UndoStack.h"

#include <memory>

namespace ModelServer {

void LoadingBayEditOperation::add()
{
    QString error;
    itemId_ = client_->addItemToLoadingBay(entity_, itemId_, "", error, false);
}

void LoadingBayEditOperation::remove()
{
    QString error;
    client_->removeLoadingBayItem(entity_, itemId_, error, false);
}

void LoadingBayEditOperation::undoOperation()
{
    type_ == EditType::ItemAdded ? remove() : add();
}

void LoadingBayEditOperation::redoOperation()
{
    type_ == EditType::ItemAdded ? add() : remove();
}

void LoadingBayEditOperation::record(LoadingBayActions* client, const QString& itemId, EntityModel::Entity& entity,
                                     EditType type)
{
    auto operation = std::make_shared<LoadingBayEditOperation>(client, itemId, &entity, type);
    entity.undoStack().addOperation(
        type == EditType::ItemAdded ? "Add to Loading Bay" : "Remove from Loading Bay",
        [operation] { operation->undoOperation(); }, [operation] { operation->redoOperation(); });
}

} // namespace ModelServer
