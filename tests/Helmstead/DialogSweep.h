// The machinery of the dialog sweep: every editable cell of a property sheet tried as a user tries it, the keys
// pressed on the display's keyboard through the X server (x_input.py), the wheel turned as the window system turns
// it, and each try written to the sweep's table beside the pictures of the windows swept.

#pragma once

#include "EntityGUI/PropertySheet.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/Entity.h"
#include "Support/Environment.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>
#include <QWizard>

#include "Helmstead/EventWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace DialogSweeping {

/// The program whose windows are swept: its pictures and its table go to test-output/<program>/sweep.
inline std::string sweptProgram = "Helmstead";

inline std::filesystem::path sweepFolder()
{
    return std::filesystem::path(Support::programPath("Helmstead")).parent_path().parent_path() / "test-output" /
           sweptProgram / "sweep";
}

inline void picture(QWidget& window, const std::string& name)
{
    QTest::qWait(150);
    std::filesystem::create_directories(sweepFolder());
    EXPECT_TRUE(window.grab().save(QString::fromStdString((sweepFolder() / name).string()))) << name;
}

/// One line of the sweep's table: program, dialog and page, what was tried, what happened.
inline void record(const std::string& dialog, const std::string& tried, const std::string& happened)
{
    std::filesystem::create_directories(sweepFolder());
    std::ofstream(sweepFolder() / "sweep.tsv", std::ios::app)
        << sweptProgram << '\t' << dialog << '\t' << tried << '\t' << happened << '\n';
}

/// A wheel turned one notch over the widget that lies under the point, as the window system delivers it.
inline void turnWheel(QWidget* over, QPoint at, int notches = -1)
{
    QWidget* target = over->childAt(at) ? over->childAt(at) : over;
    const QPoint local = target->mapFrom(over, at);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    QTest::qWait(50);
}

/// Presses the key on the display's keyboard: the program gets it from the window system in the loop that runs its
/// dialog, as it gets a user's, and not from within the test's own call.
inline void pressKey(const char* name)
{
    // One keyboard for the whole run, told a key a line: a program started for each key would cost the sweep its
    // start-up at every try.
    static QProcess* keyboard = [] {
        auto* started = new QProcess;
        started->start(QString::fromStdString(Support::pythonPath()),
                       {QString::fromStdString(Support::sourcePath("tests/Helmstead/x_input.py"))});
        return started;
    }();
    ASSERT_TRUE(keyboard->state() != QProcess::NotRunning || keyboard->waitForStarted(10000))
        << keyboard->readAllStandardError().toStdString();
    keyboard->write(QByteArray(name) + "\n");
    // The key is down and up again once the keyboard says so; the program gets it from the window system meanwhile.
    EXPECT_TRUE(waitForEvents([&] { return keyboard->canReadLine() || keyboard->state() == QProcess::NotRunning; },
                              10000));
    const QByteArray said = keyboard->readLine().trimmed();
    EXPECT_EQ(said.toStdString(), "pressed " + std::string(name)) << keyboard->readAllStandardError().toStdString();
    QTest::qWait(30);
}

/// Waits until the window is the active one, the keyboard's, and asks for it again each second while it is not. The
/// window manager gives the keyboard in its own time, and a window mapped as it starts may go unmanaged, so that no
/// request is answered: shown again, it is managed. A key typed before then goes nowhere, and an editor opened then has
/// no focus to show that it takes keys.
inline bool activated(QWidget* window, int timeoutMs = 60000)
{
    QWidget* own = window->window();
    own->activateWindow();
    QDeadlineTimer again(1000);
    return waitForEvents(
        [&] {
            if (QApplication::activeWindow() == own)
                return true;
            if (again.hasExpired()) {
                own->hide();
                own->show();
                own->activateWindow();
                again.setRemainingTime(1000);
            }
            return false;
        },
        timeoutMs);
}

/// What is tried on a cell of a property sheet.
enum class Try { Enter, Escape, Tab, EmptyThenEnter, RefusedThenEnter, Wheel };

inline const char* nameOf(Try action)
{
    switch (action) {
    case Try::Enter: return "a value typed, Enter";
    case Try::Escape: return "a value typed, Escape";
    case Try::Tab: return "a value typed, Tab";
    case Try::EmptyThenEnter: return "emptied, Enter";
    case Try::RefusedThenEnter: return "a refused value typed, Enter";
    case Try::Wheel: return "the wheel over the cell";
    }
    return "";
}

/// The dialog's message: the wizard page's, or that of the nearest owner of the sheet (the options dialog's, the
/// page's).
inline const QLabel* messageOf(QWidget* dialog, const QWidget* sheet = nullptr)
{
    if (auto* wizard = qobject_cast<QWizard*>(dialog))
        return wizard->currentPage()->findChild<QLabel*>("PageError");
    for (QWidget* up = sheet ? sheet->parentWidget() : nullptr; up && up != dialog; up = up->parentWidget())
        if (auto* label = up->findChild<QLabel*>("error", Qt::FindDirectChildrenOnly))
            return label;
    return dialog->findChild<QLabel*>("error", Qt::FindDirectChildrenOnly);
}

/// What the dialog says of the last edit: its message while shown. A window that says it elsewhere (its status bar)
/// sets `saying`.
inline std::function<std::string(QWidget* dialog, const QWidget* sheet)> saying;

inline std::string saidBy(QWidget* dialog, const QWidget* sheet)
{
    if (saying)
        return saying(dialog, sheet);
    const QLabel* message = messageOf(dialog, sheet);
    return message && message->isVisible() ? message->text().toStdString() : std::string();
}

/// The value as the user gave it: a password's clear text (the row shows it masked).
inline std::string valueOf(const EntityModel::Attribute& attribute)
{
    return attribute.getKind() == EntityModel::Kind::Password ? attribute.passwordVal() : attribute.toString();
}

/// Tries one action on one row of the sheet of the dialog shown, and checks what it may do: the dialog stays, on its
/// page; Escape and the wheel change nothing; a value ended by Enter or Tab is the one typed, or the one before with a
/// message that says why. What happened, in words.
inline std::string tryCell(QWidget* dialog, DavoroDED::PropertySheet* sheet, const EntityModel::AttributePath& path,
                    Try action, const std::string& typed, const std::string& where)
{
    SCOPED_TRACE(where + ", " + path.toString() + ": " + nameOf(action));
    // No editor of the try before stays open (Tab opens the next row's), and the rows are as the last edit left them.
    sheet->setCurrentItem(nullptr);
    QTest::qWait(20);
    QTreeWidgetItem* row = sheet->itemOf(path);
    if (!row)
        return "not shown";
    const EntityModel::Attribute* attribute = sheet->entity()->findAttribute(path);
    const std::string before = valueOf(*attribute);
    const QString page =
        qobject_cast<QWizard*>(dialog) ? qobject_cast<QWizard*>(dialog)->currentPage()->objectName() : QString();
    sheet->scrollToItem(row);
    // A row whose editor opens a dialog of its own (the store's models to choose from) sees it closed as it came.
    std::string ownDialog;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* own = qobject_cast<QDialog*>(QApplication::activeModalWidget()); own && own != dialog) {
            ownDialog = own->windowTitle().toStdString();
            own->reject();
        }
    });
    closer.start(100);
    bool typedInto = false;
    if (action == Try::Wheel) {
        turnWheel(sheet->viewport(), sheet->visualItemRect(row).center() + QPoint(sheet->columnWidth(0), 0));
    } else {
        sheet->setCurrentItem(row, 1);
        sheet->editItem(row, 1);
        // The editor has the focus once its window is the active one, which the window system says in its own time;
        // a dialog of the row's own is active meanwhile, until the closer has closed it.
        QTest::qWait(30);
        EXPECT_TRUE(waitForEvents([&] { return !ownDialog.empty() || QApplication::activeWindow() == dialog->window(); },
                                  60000))
            << "the window did not become the active one";
        if (!ownDialog.empty())
            return "opened its own dialog, \"" + ownDialog + "\", closed with Cancel";
        // An editor that takes no keys (a button that opens a dialog): nothing to type into.
        QWidget* focus = QApplication::focusWidget();
        if (!sheet->viewport()->isAncestorOf(focus)) {
            sheet->setCurrentItem(nullptr);
            return "its editor takes no keys";
        }
        if (auto* line = qobject_cast<QLineEdit*>(focus)) {
            typedInto = true;
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Backspace);
            if (action != Try::EmptyThenEnter)
                QTest::keyClicks(line, QString::fromStdString(typed));
        }
        pressKey(action == Try::Escape ? "Escape" : action == Try::Tab ? "Tab" : "Return");
        // The key reaches the program through the window system in its own time; it has been taken once the row's
        // editor has closed (Tab opens the next row's), or the row's own dialog has opened. The events that it left
        // behind run then: the deletion of the editor among them.
        waitForEvents(
            [&] {
                QTreeWidgetItem* shown = sheet->itemOf(path);
                return !ownDialog.empty() || !dialog->isVisible() || !shown || !sheet->isPersistentEditorOpen(shown, 1);
            },
            20000);
        QTest::qWait(60);
        if (!ownDialog.empty()) {
            // Enter pressed the editor's button, which opens its dialog.
            EXPECT_TRUE(dialog->isVisible()) << "the dialog was closed";
            sheet->setCurrentItem(nullptr);
            return "the key opened the row's own dialog, \"" + ownDialog + "\", closed with Cancel";
        }
        if (action != Try::Tab) {
            EXPECT_FALSE(sheet->viewport()->isAncestorOf(QApplication::focusWidget())) << "the editor stayed open";
        }
    }
    EXPECT_TRUE(dialog->isVisible()) << "the dialog was closed";
    if (!dialog->isVisible())
        return "closed the dialog";
    if (!ownDialog.empty())
        return "opened its own dialog, \"" + ownDialog + "\", closed with Cancel";
    if (auto* wizard = qobject_cast<QWizard*>(dialog)) {
        EXPECT_EQ(wizard->currentPage()->objectName(), page) << "the page was left";
    }
    attribute = sheet->entity() ? sheet->entity()->findAttribute(path) : nullptr;
    if (!attribute)
        return "the value is gone";
    const std::string after = valueOf(*attribute);
    const std::string said = saidBy(dialog, sheet);
    // A message names what the user knows, not an entity's identifier ("SNMP_Discovery_Options-4de2...").
    EXPECT_FALSE(QString::fromStdString(said).contains(QRegularExpression("[A-Za-z_]+-[0-9a-f]{16}"))) << said;
    if (action == Try::Escape || action == Try::Wheel) {
        EXPECT_EQ(after, before) << "a value that the user did not give";
        return after == before ? "kept \"" + before + "\"" : "changed to \"" + after + "\"";
    }
    // A list's value is changed only by a choice in it, which no key here makes.
    if (!typedInto) {
        EXPECT_EQ(after, before) << "a choice that the user did not make";
        return "kept \"" + after + "\"";
    }
    const std::string wanted = action == Try::EmptyThenEnter ? std::string() : typed;
    if (QString::fromStdString(after).startsWith(QString::fromStdString(wanted)) && (!wanted.empty() || after.empty()))
        return "took \"" + after + "\"" + (said.empty() ? "" : ", says: " + said);
    EXPECT_EQ(after, before) << "neither the value typed nor the one before";
    EXPECT_FALSE(said.empty()) << "a value refused without a word";
    return "refused, kept \"" + after + "\", says: " + said;
}

/// Every editable row of the sheet shown, each action on it, with the text to type.
/// `settle` runs after each try: a page that sends each edit to its server waits for the answer, as the user does.
inline void sweepSheet(QWidget* dialog, const std::string& where, DavoroDED::PropertySheet* sheet = nullptr,
                const std::function<void()>& settle = {})
{
    if (!sheet)
        sheet = qobject_cast<QWizard*>(dialog)
                    ? qobject_cast<QWizard*>(dialog)->currentPage()->findChild<DavoroDED::PropertySheet*>()
                    : dialog->findChild<DavoroDED::PropertySheet*>();
    ASSERT_NE(sheet, nullptr) << where;
    sheet->expandAll();
    std::vector<EntityModel::AttributePath> rows;
    for (QTreeWidgetItemIterator each(sheet); *each; ++each)
        if ((*each)->flags() & Qt::ItemIsEditable)
            rows.push_back(sheet->pathOf(*each));
    ASSERT_FALSE(rows.empty()) << where;
    for (const EntityModel::AttributePath& path : rows)
        for (const Try action :
             {Try::Wheel, Try::Escape, Try::RefusedThenEnter, Try::EmptyThenEnter, Try::Tab, Try::Enter}) {
            if (!sheet->itemOf(path))
                continue;
            const std::string typed = action == Try::RefusedThenEnter ? "no such value" : "12";
            const bool shown = !saidBy(dialog, sheet).empty();
            const std::string happened = tryCell(dialog, sheet, path, action, typed, where);
            record(where, path.toString() + ": " + nameOf(action) + (shown ? ", a message showing" : ""), happened);
            if (settle)
                settle();
            if (testing::Test::HasFatalFailure())
                return;
        }
}

} // namespace DialogSweeping
