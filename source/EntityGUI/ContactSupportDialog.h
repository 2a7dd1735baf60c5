#pragma once

#include <QDialog>
#include <QUrl>

class QLineEdit;
class QPlainTextEdit;

namespace DavoroDED {

/// Asks what the user wants to tell the support team and hands it to the user's mail program, addressed to the
/// suite setting "SupportEmailAddress".
class ContactSupportDialog : public QDialog {
    Q_OBJECT

public:
    explicit ContactSupportDialog(QWidget* parent = nullptr);

    /// Empty when the installation names no address.
    static QString supportAddress();
    /// The "mailto:" address of the message as it stands.
    QUrl mailUrl() const;
    /// Whether the desktop names a program for "mailto:" addresses (xdg-mime); true when it cannot be asked.
    static bool hasMailProgram();

public slots:
    /// Opens the mail program; on failure says so and stays open.
    void slot_send();

private:
    QLineEdit* subject_;
    QPlainTextEdit* body_;
};

} // namespace DavoroDED
