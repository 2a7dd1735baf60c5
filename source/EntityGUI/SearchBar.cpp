#include "EntityGUI/SearchBar.h"

namespace DavoroDED {

SearchBar::SearchBar(QWidget* parent) : QLineEdit(parent)
{
    setObjectName("SearchBar");
    setClearButtonEnabled(true);
    setPlaceholderText(tr("Search"));
}

} // namespace DavoroDED
