#include "Helmstead/SupportPage.h"

#include "EntityGUI/BackstageButton.h"
#include "EntityGUI/ContactSupportDialog.h"
#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/HelpSystem.h"
#include "Foundation/BuildBanner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <csignal>

SupportPage::SupportPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("SupportPage");
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(scroll);

    auto* inner = new QWidget(scroll);
    auto* column = new QVBoxLayout(inner);
    const struct {
        const char* icon;
        QString title;
        QString description;
        void (SupportPage::*slot)();
    } buttons[] = {
        // The program's name stands alone, as everywhere else in its window and help.
        {"VeltraneHelp", tr("Help"), tr("Get help on using Helmstead."), &SupportPage::slot_helpOnWindow},
        // The team that the mail reaches: the installation's own address, not a name that may be another's.
        {"EmailSupport", tr("Email support"),
         DavoroDED::ContactSupportDialog::supportAddress().isEmpty()
             ? tr("Email the support team.")
             : tr("Email the support team at %1.").arg(DavoroDED::ContactSupportDialog::supportAddress()),
         &SupportPage::slot_raiseSupport},
        // The team, as above, by no company's name.
        {"Diagnostics", tr("Run Diagnostics"),
         tr("Generate a report of system set up to send to the support team for analysis."),
         &SupportPage::slot_runDiagnostics},
    };
    for (const auto& [icon, title, description, slot] : buttons) {
        auto* button = new DavoroDED::BackstageButton(this, icon, title, description);
        connect(button, &QPushButton::clicked, this, slot);
        column->addWidget(button);
    }

    note_ = new QLabel(inner);
    note_->setObjectName("diagnosticsNote");
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_->hide();
    column->addWidget(note_);

    auto* about = new QFrame(inner);
    about->setObjectName("About");
    about->setFrameStyle(static_cast<int>(QFrame::Panel) | static_cast<int>(QFrame::Plain));
    about->setWindowTitle(tr("About"));
    auto* text = new QLabel(aboutText(), about);
    text->setObjectName("aboutText");
    text->setWordWrap(true);
    text->setOpenExternalLinks(true);
    text->setTextInteractionFlags(Qt::TextBrowserInteraction);
    auto* aboutLayout = new QVBoxLayout(about);
    aboutLayout->addWidget(text);
    column->addWidget(about);
    column->addStretch(0);
    scroll->setWidget(inner);
}

QString SupportPage::aboutText()
{
    const QString paragraphs[] = {
        tr("About Helmstead"),
        // The release and the build, in the one statement that every program of the suite gives of itself.
        tr("Version") + ": " + QString::fromStdString(versionStatement()).toHtmlEscaped(),
        tr("Copyright Harbrook. All rights reserved."),
        tr("Warning: this program is protected by copyright law. Copying or distributing it, or any part of it, "
           "without permission may be punished."),
        tr("The methods and designs of this program are the intellectual property of Harbrook."),
        tr("This program uses the Qt toolkit, under the GNU Lesser General Public License: "
           "<a href=\"https://www.qt.io\">https://www.qt.io</a>"),
        // The libraries that this build links, where another build's tools would be named.
        tr("It also uses libzip, Nettle, OpenSSL, fmt and nlohmann json, each under its own licence."),
    };
    QString text;
    for (const QString& paragraph : paragraphs)
        text += "<p>" + paragraph + "</p>";
    return text;
}

QString SupportPage::diagnosticsProgram()
{
    // The program beside this one first, as the system's search finds it on Windows; then the search path.
    const QString beside = QCoreApplication::applicationDirPath() + "/Trailwick";
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable("Trailwick");
}

void SupportPage::slot_helpOnWindow()
{
    DavoroDED::HelpSystem::showHelpPageForContext("Helmstead", {});
}

void SupportPage::slot_raiseSupport()
{
    auto* dialog = new DavoroDED::ContactSupportDialog(this);
    dialog->exec();
    dialog->deleteLater();
}

void SupportPage::slot_runDiagnostics()
{
    using DavoroDED::FileDialogPreferences;
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    QStringList arguments;
    if (modifiers & Qt::ControlModifier) {
        arguments << "-gui";
    } else if (modifiers & Qt::AltModifier) {
        QString filter = tr("XML files (*.xml)");
        const QString file = QFileDialog::getOpenFileName(this, {}, {}, filter, &filter,
                                                          FileDialogPreferences::getFileDialogOptions());
        if (file.isEmpty())
            return;
        arguments << "-gui" << "-topology" << file;
    } else {
        QString filter = tr("Zip files (*.zip)");
        // The report chosen last, or at first one in the home folder: never the root, where the program may run.
        QString proposed = FileDialogPreferences::getDefaultPath("Diagnostics");
        if (proposed.isEmpty() || !QFileInfo(QFileInfo(proposed).path()).isDir())
            proposed = QDir::homePath() + "/Diagnostics.zip";
        QString file = QFileDialog::getSaveFileName(this, {}, proposed, filter, &filter,
                                                    FileDialogPreferences::getFileDialogOptions());
        if (file.isEmpty())
            return;
        // The archive is named as the filter says: a name typed without the ending would give a report that the
        // desktop does not open as the archive it is.
        if (!file.endsWith(".zip"))
            file += ".zip";
        FileDialogPreferences::setDefaultPath("Diagnostics", QFileInfo(file).absoluteFilePath());
        arguments << "-archive" << file;
        start(arguments, file);
        return;
    }
    start(arguments);
}

void SupportPage::start(const QStringList& arguments, const QString& archive)
{
    // Detached: the report goes on when this program ends, as a child of it would not.
    const QString program = diagnosticsProgram();
    qint64 processId = 0;
    // A run that cannot start is said, not passed over: the user would otherwise wait for a report that never comes.
    if (program.isEmpty() || !QProcess::startDetached(program, arguments, QDir::homePath(), &processId)) {
        const QString reason = program.isEmpty() ? tr("The diagnostics program Trailwick is not installed.")
                                                 : tr("The diagnostics program %1 could not be started.").arg(program);
        emit diagnosticsFailed(reason);
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Run Diagnostics"), reason, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName("diagnosticsFailed");
        box->open();
        return;
    }
    emit diagnosticsStarted(arguments, processId);
    if (!archive.isEmpty())
        followReport(processId, archive);
}

void SupportPage::followReport(qint64 processId, const QString& archive)
{
    const QString shown = QDir::toNativeSeparators(archive);
    const QDateTime started = QDateTime::currentDateTime();
    note_->setText(tr("Trailwick is writing the report to %1.").arg(shown));
    note_->show();
    // Started detached, the run is no child of this program: it is looked for by its process number.
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timer, processId, archive, shown, started] {
        if (::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH)
            return;
        timer->deleteLater();
        if (note_->text() != tr("Trailwick is writing the report to %1.").arg(shown))
            return; // a later run has the note
        const QFileInfo written(archive);
        note_->setText(written.exists() && written.size() > 0 && written.lastModified() >= started.addSecs(-1)
                           ? tr("The diagnostics report is saved in %1.").arg(shown)
                           : tr("Trailwick ended without writing %1. Hold Ctrl and click Run Diagnostics to see its "
                                "window and messages.")
                                 .arg(shown));
    });
    timer->start(500);
}
