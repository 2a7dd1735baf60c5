#pragma once

#include <QDialog>
#include <QProcess>

class QDialogButtonBox;
class QTextEdit;

/// Shows what a program that runs in its own process writes, as it comes, and its failure. Close is enabled once
/// the program has ended.
class LogProgressDialog : public QDialog {
    Q_OBJECT

public:
    LogProgressDialog(QWidget* parent, QProcess* process);

    /// Appends a paragraph, keeps it in sight and shows the dialog.
    void appendText(const QString& text);
    QString logText() const;
    QDialogButtonBox* buttonBox() const { return buttons_; }

public slots:
    void slot_readStandardError();
    void slot_readStandardOutput();
    void slot_finished(int exitCode, QProcess::ExitStatus status);

private:
    void appendOutput(const QByteArray& bytes);

    QProcess* process_;
    QTextEdit* log_;
    QDialogButtonBox* buttons_;
};
