#pragma once

#include <QStringList>
#include <QWidget>

class QProcess;

/// The last page of the window: help, mail to the support team, the diagnostics report and what the program is.
class SupportPage : public QWidget {
    Q_OBJECT

public:
    explicit SupportPage(QWidget* parent = nullptr);

    /// The text of the "About" panel.
    static QString aboutText();
    /// The path of the diagnostics program: beside this program, else the first on the search path; empty for none.
    static QString diagnosticsProgram();

public slots:
    void slot_helpOnWindow();
    void slot_raiseSupport();
    void slot_runDiagnostics();

signals:
    /// A diagnostics run started, with its arguments, or could not start, with the reason.
    void diagnosticsStarted(const QStringList& arguments, qint64 processId);
    void diagnosticsFailed(const QString& reason);

private:
    void start(const QStringList& arguments);
};
