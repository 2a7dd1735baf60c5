#include "Stowhaven/ModelStoreLoginDialog.h"

#include "ModelStore/ModelStoreRestClient.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ModelServer {

ModelStoreLoginDialog::ModelStoreLoginDialog(QWidget* parent)
    : QDialog(parent), server_(new QLabel), message_(new QLabel), user_(new QLineEdit), password_(new QLineEdit),
      logIn_(new QPushButton(tr("Log In")))
{
    setWindowTitle(tr("Log in to the Model Store"));
    user_->setObjectName("userName");
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    message_->setObjectName("message");
    message_->setWordWrap(true);
    // The store's own words (or those of whatever answers at its address) are text, never markup to draw.
    message_->setTextFormat(Qt::PlainText);
    logIn_->setObjectName("logIn");
    logIn_->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(tr("Server:"), server_);
    form->addRow(tr("User name:"), user_);
    form->addRow(tr("Password:"), password_);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(logIn_, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancel");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addLayout(form);
    layout->addWidget(buttons);

    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &ModelStoreLoginDialog::logIn);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    message_->hide();
    setMinimumWidth(minimumWidth);
}

void ModelStoreLoginDialog::initialise(const QString& user, const QUrl& url, bool secure, bool, const QString& error)
{
    url_ = url;
    server_->setText(url.host() + ":" + QString::number(url.port()) + (secure ? tr(" (secure)") : tr(" (not secure)")));
    user_->setText(user);
    showMessage(error);
    (user.isEmpty() ? user_ : password_)->setFocus();
}

void ModelStoreLoginDialog::showMessage(const QString& text)
{
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    // The dialog grows to the whole message, which may be a long certificate error: none of it is cut.
    layout()->activate();
    const int width = std::max(this->width(), minimumWidth);
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    resize(width, std::max(this->height(), height));
}

QString ModelStoreLoginDialog::username() const
{
    return user_->text();
}

QString ModelStoreLoginDialog::passsword() const
{
    return password_->text();
}

void ModelStoreLoginDialog::logIn()
{
    // A login the user types goes to a server that proved itself, unless the user's settings for it say otherwise.
    ModelStoreRestClient client(url_, {}, ignoreSslErrors_);
    QString error;
    logIn_->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loggedIn = client.logIn(user_->text(), password_->text(), error);
    QApplication::restoreOverrideCursor();
    logIn_->setEnabled(true);
    if (!loggedIn) {
        showMessage(error);
        // The button was off during the attempt, which moved the focus, and with it Enter, on to Cancel: what the user
        // types next is the password again, and Enter logs in with it.
        password_->setFocus();
        password_->selectAll();
        logIn_->setDefault(true);
        return;
    }
    token_ = client.token();
    accept();
}

} // namespace ModelServer
