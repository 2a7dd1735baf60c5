#include "EntityGUI/LosingQuestion.h"

#include <QKeyEvent>
#include <QMessageBox>

namespace DavoroDED {

bool askBeforeLosing(QWidget* parent, const QString& title, const QString& question, const QString& name)
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(name);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool escapeMayClose(QWidget& window, QKeyEvent& event, bool holdsWork, const QString& question, const QString& name)
{
    if (event.key() != Qt::Key_Escape || event.modifiers() != Qt::NoModifier || !holdsWork)
        return true;
    if (askBeforeLosing(&window, window.windowTitle(), question, name))
        return true;
    event.accept();
    return false;
}

} // namespace DavoroDED
