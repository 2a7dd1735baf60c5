#pragma once

#include "EntityGUI/PropertySheet.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QListWidget;

namespace Scheduler {

/// Chooses the models of a task from its model list: a checklist, with "Select All" unless the task takes one
/// model. OK gives the checked names, or "Undefined" when none is checked.
class ChooseModelsDialog : public QDialog {
    Q_OBJECT

public:
    /// `choices` are the models that may be chosen, `chosen` those that the task has.
    ChooseModelsDialog(QWidget* parent, const QStringList& choices, const QStringList& chosen, bool singleSelection);
    ~ChooseModelsDialog() override;

    QListWidget* list() const { return list_; }
    QCheckBox* selectAllBox() const { return selectAll_; }
    /// What OK chose.
    const QStringList& result() const { return result_; }

public slots:
    void slot_selectAll(int state);
    void slot_ok();

private:
    QListWidget* list_;
    QCheckBox* selectAll_;
    QStringList result_;
};

/// The row of a task's models: a button "Select" that opens the chooser, and the chosen names joined by ",".
class TaskModelListEditor : public DavoroDED::PropertyEditor {
    Q_OBJECT

public:
    explicit TaskModelListEditor(QWidget* parent);

    void setValueFrom(const EntityModel::Attribute& attribute) override;
    void applyTo(EntityModel::Entity& entity, const EntityModel::AttributePath& path) const override;

    /// The names of a models group, joined by ",".
    static QString valueString(const EntityModel::Attribute& models);
    /// The models that a task may choose: the entries of its model list but "Undefined".
    static QStringList choicesOf(const EntityModel::Entity& task);
    static QString buttonLabel() { return tr("Select"); }
    /// Opens the chooser; true when OK was pressed.
    bool choose();

private:
    QStringList choices_;
    QStringList chosen_;
    bool single_ = false;
    bool chose_ = false;
};

/// The row of a task's store login: a button "Change User" that opens the store's login dialog for the store of
/// the server list; it keeps the user and the session's token, never the password.
class ModelStoreLoginEditor : public DavoroDED::PropertyEditor {
    Q_OBJECT

public:
    explicit ModelStoreLoginEditor(QWidget* parent);

    void setValueFrom(const EntityModel::Attribute& attribute) override;
    void applyTo(EntityModel::Entity& entity, const EntityModel::AttributePath& path) const override;
    static QString buttonLabel() { return tr("Change User"); }
    /// The user whom a task's login group reaches the store as: its own, else the task's maker's.
    static QString userOf(const EntityModel::Attribute& login);
    /// Runs the login dialog; true when it logged in.
    bool changeUser();

private:
    QString user_;
    QString token_;
    bool changed_ = false;
};

/// The row of the queue that a task is solved on: a list of the queues that the scheduler gave the task (its "Solve
/// On List"), each with its error, if any, as its tip. A name that the list no longer holds stays offered, so that
/// opening the row changes nothing.
class SolveOnEditor : public DavoroDED::PropertyEditor {
    Q_OBJECT

public:
    explicit SolveOnEditor(QWidget* parent);

    void setValueFrom(const EntityModel::Attribute& attribute) override;
    std::string valueText() const override;
    /// The names offered, in the list's order.
    QStringList choices() const;
    /// What the row shows: the chosen queue, or, when the scheduler knows none, how to give it one.
    QString shownText() const;
    static QString noQueueText();

private:
    static constexpr int noQueueRole = Qt::UserRole + 1;
    QComboBox* box_;
};

/// The kind of a task, offered and shown as its user knows it and stored as the scheduler server knows it.
class TaskKindEditor : public DavoroDED::PropertyEditor {
    Q_OBJECT

public:
    explicit TaskKindEditor(QWidget* parent);

    void setValueFrom(const EntityModel::Attribute& attribute) override;
    std::string valueText() const override;

private:
    QComboBox* box_;
};

/// The attributes of a task that its sheet shows: all but the groups of another kind of task.
QStringList attributesOfItsKind(const EntityModel::Entity& task);

/// Why a scheduler's sheet refuses a value typed: a task's name emptied, for the list of tasks shows each by its name.
/// Empty for a value that it takes.
QString refusedTaskValue(const EntityModel::Attribute& attribute, const std::string& text);

/// Files the editors with every property sheet of the program.
void installSchedulerPropertyEditors();

} // namespace Scheduler
