#pragma once

#include "Gateway/RealTimeDataSource.h"

#include <QWizard>

#include <functional>
#include <string>

namespace EntityModel {
class Entity;
}

namespace IntegrationKit {

/// Configures a data source in the pages that it requires, in this order: login (titled, and its attributes chosen, by
/// the source), transform, options, discovery options, monitoring options. Each page edits its entity on a property
/// sheet (the last two in a list whose Add asks the source for a new option); Next validates the page shown, and shows
/// the source's error when it refuses.
class RealTimeDataWizard : public QWizard {
    Q_OBJECT

public:
    RealTimeDataWizard(QWidget* parent, const QString& title);

    /// Builds the pages and runs the wizard: true when the user finished it. A source that requires no page is
    /// finished at once. The wizard runs no discovery.
    bool configureDataSource(RealTimeDataSource* source);
    /// Builds the pages without running; the number of pages.
    int buildPages(RealTimeDataSource* source);

protected:
    /// Escape, which a user may press to end the edit of a value that is ended already, closes a wizard that holds
    /// what the user typed only once he says so; No is the answer that Enter gives.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void addEntityPage(const RealTimeDataSource::PageLook& look, const QString& name, RealTimeDataSource* source,
                       const std::function<EntityModel::Entity*(std::string&)>& entityOf,
                       const std::function<bool(std::string&)>& validate, bool withTable);
    void addListPage(const QString& title, const QString& name, RealTimeDataSource* source, bool discovery);

    bool typed_ = false; ///< a value was taken, an option added, or a page passed
};

} // namespace IntegrationKit
