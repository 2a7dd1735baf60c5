#pragma once

#include <QPushButton>

#include <string>

class QLabel;

namespace DavoroDED {

/// A large flat button of a program's back pages: a picture, a bold title and a line that says what it does.
class BackstageButton : public QPushButton {
    Q_OBJECT

public:
    BackstageButton(QWidget* parent, const std::string& iconName, const QString& title, const QString& description);

    QString title() const;
    QString description() const;

    QSize sizeHint() const override;

private:
    QLabel* picture_;
    QLabel* title_;
    QLabel* description_;
};

} // namespace DavoroDED
