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

std::string FileMenu::extensionOf(const std::string& description, const std::string& own)
{
    for (const Filter& filter : filters())
        if (filter.description == description) {
            std::string extension = filter.extension;
            // A filter of several kinds: "Models (*.model*)", or one that lists more than one pattern.
            const bool severalKinds = extension.ends_with('*') || description.find("*.") != description.rfind("*.");
            if (severalKinds && own.size() > 1)
                return own;
            while (!extension.empty() && extension.back() == '*')
                extension.pop_back();
            return extension;
        }
    return {};
}

std::string FileMenu::withExtensionOf(const std::string& path, const std::string& description, const std::string& own)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.find('.', 1) != std::string::npos)
        return path;
    return path + extensionOf(description, own);
}

void FileMenu::clearApplicationFileFilters()
{
    filters().clear();
}

} // namespace DavoroDED
