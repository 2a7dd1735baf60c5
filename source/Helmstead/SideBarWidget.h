#pragma once

#include <QMap>
#include <QWidget>

#include <string>

class QAbstractButton;

/// The column of buttons at the window's left edge that chooses the one page of the window that shows.
class SideBarWidget : public QWidget {
    Q_OBJECT

public:
    explicit SideBarWidget(QWidget* parent = nullptr);

    /// The first page added is shown; the later ones start hidden.
    void addPage(const std::string& iconName, const QString& label, QWidget* page);
    /// Nothing for a null page or one without a button.
    void selectPage(QWidget* page);
    /// By the name of a service's type ("Queue", "ModelStoreServer").
    void selectServiceSection(const QString& serviceType);
    /// The label that a type's page has; empty for none.
    static QString labelOfServiceType(const QString& serviceType);

    QAbstractButton* buttonOf(const QString& label) const { return buttons_.value(label, nullptr); }
    QStringList labels() const;

public slots:
    void slot_changedSideBarSelection();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMap<QAbstractButton*, QWidget*> pages_;
    QMap<QString, QAbstractButton*> buttons_;
    QStringList order_;
};
