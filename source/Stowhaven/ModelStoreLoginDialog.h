#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ModelServer {

/// Asks for a user name and password and logs in to the store itself: it closes accepted only once the store took
/// the login, and then gives the user, the password and the session's token. A refused login shows the store's
/// text and stays open.
class ModelStoreLoginDialog : public QDialog {
public:
    explicit ModelStoreLoginDialog(QWidget* parent = nullptr);

    /// The user to offer, the store's address and whether it is reached securely. The last flag is kept for the
    /// callers' sake; `error` is the reason that a login is asked for, shown above the fields.
    void initialise(const QString& user, const QUrl& url, bool secure, bool, const QString& error);

    QString username() const;
    /// In the clear: the caller enciphers it at once.
    QString passsword() const;
    QString token() const { return token_; }
    /// Whether the login takes a server whose certificate does not prove it: only where the user's settings for that
    /// server say so. Off unless set.
    void setIgnoreSslErrors(bool ignore) { ignoreSslErrors_ = ignore; }

private:
    /// Wide enough for a store's address and most messages on a line or two.
    static constexpr int minimumWidth = 420;

    void logIn();
    /// The message above the fields, hidden when empty, with the dialog made tall enough for all of it.
    void showMessage(const QString& text);

    QUrl url_;
    QString token_;
    bool ignoreSslErrors_ = false;
    QLabel* server_;
    QLabel* message_;
    QLineEdit* user_;
    QLineEdit* password_;
    QPushButton* logIn_;
};

} // namespace ModelServer
