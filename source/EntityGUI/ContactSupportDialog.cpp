#include "EntityGUI/ContactSupportDialog.h"

#include "Foundation/FileSystem/SuiteSettings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVBoxLayout>

#include <stdexcept>

namespace DavoroDED {

ContactSupportDialog::ContactSupportDialog(QWidget* parent)
    : QDialog(parent), subject_(new QLineEdit(this)), body_(new QPlainTextEdit(this))
{
    setObjectName("ContactSupportDialog");
    setWindowTitle(tr("Email support"));
    const QString address = supportAddress();
    auto* intro = new QLabel(address.isEmpty()
                                 ? tr("This installation names no support address.")
                                 : tr("Describe the problem. Your mail program opens with a message to %1.")
                                       .arg(address.toHtmlEscaped()),
                             this);
    intro->setWordWrap(true);
    subject_->setObjectName("subject");
    subject_->setText(tr("Support request from %1").arg(QCoreApplication::applicationName()));
    body_->setObjectName("body");
    body_->setPlaceholderText(tr("What happened, and what did you expect?"));

    auto* form = new QFormLayout;
    form->addRow(tr("Subject"), subject_);
    form->addRow(tr("Message"), body_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton* send = buttons->addButton(tr("Send Email"), QDialogButtonBox::AcceptRole);
    send->setObjectName("send");
    send->setEnabled(!address.isEmpty());
    connect(send, &QPushButton::clicked, this, &ContactSupportDialog::slot_send);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(480, 320);
}

QString ContactSupportDialog::supportAddress()
{
    try {
        return QString::fromStdString(FileSystem::suiteSetting("SupportEmailAddress")).trimmed();
    } catch (const std::runtime_error&) {
        return {};
    }
}

QUrl ContactSupportDialog::mailUrl() const
{
    QUrl url;
    url.setScheme("mailto");
    url.setPath(supportAddress());
    const QString system = QSysInfo::prettyProductName() + ", " + QSysInfo::currentCpuArchitecture();
    // Encoded here, so that an "&" or "=" of the user's text stays text.
    url.setQuery("subject=" + QString::fromLatin1(QUrl::toPercentEncoding(subject_->text())) +
                 "&body=" + QString::fromLatin1(QUrl::toPercentEncoding(body_->toPlainText() + "\n\n" + system)));
    return url;
}

bool ContactSupportDialog::hasMailProgram()
{
    // Without a program for "mailto:" the desktop hands the address to the web browser, which opens a blank page.
    const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
    if (xdgMime.isEmpty())
        return true; // nothing to ask: the desktop's own answer decides
    QProcess query;
    query.start(xdgMime, {"query", "default", "x-scheme-handler/mailto"}, QIODevice::ReadOnly);
    if (!query.waitForFinished(3000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    return !QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().isEmpty();
}

void ContactSupportDialog::slot_send()
{
    if (!hasMailProgram()) {
        QMessageBox::warning(this, windowTitle(),
                             tr("No mail program is set up on this computer (none opens \"mailto:\" addresses). "
                                "Write to %1 directly.")
                                 .arg(supportAddress()));
        return;
    }
    if (QDesktopServices::openUrl(mailUrl())) {
        accept();
        return;
    }
    QMessageBox::warning(this, windowTitle(),
                         tr("No mail program took the message. Write to %1 directly.").arg(supportAddress()));
}

} // namespace DavoroDED
