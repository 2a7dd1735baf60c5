#pragma once

#include "ServiceGUI/ServiceTypeWidget.h"

#include <QObject>

#include <vector>

namespace ServiceGUI {

/// Decides which kinds of service this installation offers: a kind whose server program lies beside the window's
/// program, or whose server list already names a server.
class ServicesManager : public QObject {
    Q_OBJECT

public:
    struct InitOptions {
        bool siblingProduct = false; ///< changes nothing here
    };

    explicit ServicesManager(QObject* parent = nullptr);

    /// The kinds that the suite knows, whether offered or not.
    static std::vector<ServiceTypeWidget::Description> standardServices();
    /// Whether the server program of a service is beside the program, by its service name.
    static bool hasServerProgram(const QString& serviceName);

    void initialiseStandardServices(const InitOptions& options);
    const std::vector<ServiceTypeWidget::Description>& offeredServices() const { return offered_; }

private:
    std::vector<ServiceTypeWidget::Description> offered_;
};

} // namespace ServiceGUI
