#pragma once

#include <QLineEdit>

namespace DavoroDED {

/// The search line above a tree or a list: a clear button and a hint. Its `textChanged` follows every keystroke; the
/// views that use it delay their filtering with a timer of their own.
class SearchBar : public QLineEdit {
    Q_OBJECT

public:
    explicit SearchBar(QWidget* parent = nullptr);
};

} // namespace DavoroDED
