#include "ModelEditor/FileMenu.h"

namespace DavoroDED {

namespace {
std::vector<FileMenu::Filter>& filters()
{
    static std::vector<FileMenu::Filter> registered;
    return registered;
}
} // namespace

void FileMenu::addApplicationFileFilter(const std::string& description, const std::string& extension)
{
    filters().push_back({description, extension});
}

const std::vector<FileMenu::Filter>& FileMenu::applicationFileFilters()
{
    return filters();
}

std::string FileMenu::dialogFilter()
{
    std::string text;
    for (const Filter& filter : filters())
        text += (text.empty() ? "" : ";;") + filter.description;
    return text;
}

void FileMenu::clearApplicationFileFilters()
{
    filters().clear();
}

} // namespace DavoroDED
