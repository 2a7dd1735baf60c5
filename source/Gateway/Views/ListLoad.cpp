#include "Gateway/Views/ListLoad.h"

#include "EntityGUI/ProgressDialog.h"
#include "EntityModel/EntityLoader.h"

#include <QApplication>
#include <QLabel>

namespace Gateway {

std::vector<EntityModel::EntityPtr> loadServerList(QWidget* view, DavoroDED::ProgressDialog*& progress,
                                                   const ListProgressTexts& texts,
                                                   const EntityModel::DataFactory& factory, const QString& text,
                                                   const std::string& name)
{
    EntityModel::EntityLoader loader(factory);
    DavoroDED::ProgressDialog* shown = nullptr;
    // The view's own progress counts as its window: some platforms leave it active once it has been shown.
    if (view->isActiveWindow() || (progress && QApplication::activeWindow() == progress)) {
        if (!progress) {
            progress = new DavoroDED::ProgressDialog(view, texts.caption);
            progress->setObjectName(texts.caption);
            progress->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                                     Qt::WindowContextHelpButtonHint);
            // A list comes when the server sends it: its progress leaves the keyboard where the user is.
            progress->setAttribute(Qt::WA_ShowWithoutActivating);
            progress->setCancelButtonText(QApplication::translate("QProgressDialog", "Cancel"));
        }
        shown = progress;
        shown->reset();
        shown->message(texts.message.toStdString());
        loader.setProgress([shown](int done, int total) {
            if (done == 0)
                shown->totalProgressSteps(total);
            else
                shown->progressStep(done);
        });
    }
    struct Closer {
        DavoroDED::ProgressDialog* dialog;
        ~Closer()
        {
            if (dialog)
                dialog->closeProgress();
        }
    } closer{shown};
    return loader.parseModels(text.toStdString(), name);
}

std::optional<std::vector<EntityModel::EntityPtr>>
takeServerList(QWidget* view, DavoroDED::ProgressDialog*& progress, const ListProgressTexts& texts,
               const EntityModel::DataFactory& factory, QString& pending, const std::string& name, QLabel* waitingLabel)
{
    const QString text = pending;
    pending.clear();
    // Read before the view lets go of what it shows, and caught here: a list that cannot be read leaves the view as
    // it was and says why, where thrown on it would empty the view and leave it busy, deaf to every later list.
    try {
        return loadServerList(view, progress, texts, factory, text, name);
    } catch (const std::exception& error) {
        waitingLabel->setText(QApplication::translate("Gateway", "The %1 could not be read: %2")
                                  .arg(QString::fromStdString(name), QString::fromUtf8(error.what())));
        waitingLabel->show();
        return std::nullopt;
    }
}

} // namespace Gateway
