#include "Helmstead/LogProgressDialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

LogProgressDialog::LogProgressDialog(QWidget* parent, QProcess* process)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint),
      process_(process), log_(new QTextEdit(this)), buttons_(new QDialogButtonBox(QDialogButtonBox::Close, this))
{
    setObjectName("LogProgressDialog");
    setWindowTitle(tr("Update Database"));
    log_->setObjectName("log");
    log_->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(log_);
    layout->addWidget(buttons_);
    connect(buttons_->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &QDialog::accept);
    buttons_->setEnabled(false);
    resize(640, 400);
}

void LogProgressDialog::appendText(const QString& text)
{
    // A new paragraph of plain text: the program's output quotes what others wrote (a store's error page, an item's
    // name), which `QTextEdit::append` would draw as markup, and the log written from the view would then lose.
    QTextCursor end(log_->document());
    end.movePosition(QTextCursor::End);
    if (!log_->document()->isEmpty())
        end.insertBlock();
    end.insertText(text);
    log_->setTextCursor(end);
    log_->ensureCursorVisible();
    show();
}

QString LogProgressDialog::logText() const
{
    return log_->toPlainText();
}

void LogProgressDialog::appendOutput(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.isEmpty())
        return;
    text.remove(QChar('\r'));
    appendText(text);
}

void LogProgressDialog::slot_readStandardError()
{
    appendOutput(process_->readAllStandardError());
}

void LogProgressDialog::slot_readStandardOutput()
{
    appendOutput(process_->readAllStandardOutput());
}

void LogProgressDialog::slot_finished(int exitCode, QProcess::ExitStatus)
{
    buttons_->setEnabled(true);
    if (exitCode != 0)
        appendText("Process returned error code: " + QString::number(exitCode) + " " + process_->errorString());
}
