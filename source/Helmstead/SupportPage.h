#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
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
    /// What became of the last report run: being written, saved where, or not written.
    QLabel* diagnosticsNote() const { return note_; }

public slots:
    void slot_helpOnWindow();
    void slot_raiseSupport();
    void slot_runDiagnostics();

signals:
    /// A diagnostics run started, with its arguments, or could not start, with the reason.
    void diagnosticsStarted(const QStringList& arguments, qint64 processId);
    void diagnosticsFailed(const QString& reason);

private:
    /// Starts the program; for a report run, the note follows it until it ends and says where the report is.
    void start(const QStringList& arguments, const QString& archive = {});
    void followReport(qint64 processId, const QString& archive);

    QLabel* note_;
};
