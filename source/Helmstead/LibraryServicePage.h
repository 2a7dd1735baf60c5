#pragma once

#include "ServiceGUI/ServiceClientFactory.h"
#include "ServiceGUI/ServicePage.h"
#include "ServiceLayer/ServiceClient.h"

#include <memory>

class QLabel;
class QToolButton;

namespace LibraryManager {

/// The client of a library service: it hands on the status that the service reports.
class LibraryServiceClient : public ServiceClient {
    Q_OBJECT

public:
    /// `name` is the application that the hello names.
    explicit LibraryServiceClient(QObject* parent = nullptr, const std::string& name = "Helmstead");

    /// The reason of the last connection failure, UTF-8; nothing in the program shows it.
    const std::string& lastConnectionError() const { return lastError_; }

signals:
    void receivedLibraryStatus(const QString& status);

public slots:
    void slot_handleMessage(const ServiceMessage& message);
    void slot_connectionError(const QString& text);

private:
    std::string lastError_;
};

/// Builds the client of each library service; its actions are the plain ones, and it has no settings widget.
class LibraryServiceClientConstructor : public ServiceGUI::ServiceClientConstructorAbstract {
public:
    QString serviceName() const override { return "LibraryService"; }
    ServiceClient* createClient(const QString& name, QObject* parent) override;
};

} // namespace LibraryManager

/// The page of the library service: it asks the current service for its status, or to fetch the store's newer
/// items, and shows what the service answers.
class LibraryServicePage : public ServiceGUI::ServicePage {
    Q_OBJECT

public:
    LibraryServicePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& types);
    ~LibraryServicePage() override;

    QToolButton* checkStatusButton() const { return checkStatus_; }
    QToolButton* getUpdatesButton() const { return getUpdates_; }
    QString statusText() const;
    LibraryManager::LibraryServiceClient* client() const { return client_.get(); }

public slots:
    void slot_checkLibraryStatus();
    void slot_getLibraryUpdates();
    void slot_updateLibraryStatus(const QString& status);

protected:
    void setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instance) override;

private:
    /// Sends the request to the chosen service and says so, with `asking`'s %1 its name; says that it does not answer
    /// when it is not connected.
    void send(const std::string& request, const QString& asking);
    ServiceClient* currentClient() const;
    /// That the service at `name` does not answer, and what to do, as the other pages say it.
    static QString notAnswering(const QString& name);

    QToolButton* checkStatus_;
    QToolButton* getUpdates_;
    QLabel* status_;
    std::unique_ptr<LibraryManager::LibraryServiceClient> client_;
    QMetaObject::Connection statusConnection_;
    QMetaObject::Connection watched_;
};
