#pragma once

#include <string>
#include <vector>

namespace DavoroDED {

/// The kinds of model file that the program's file dialogs offer, in the order of registration.
class FileMenu {
public:
    struct Filter {
        std::string description; ///< "Models (*.model)"
        std::string extension;   ///< ".model", or ".model*" for all that begin so
    };
    static void addApplicationFileFilter(const std::string& description, const std::string& extension);
    static const std::vector<Filter>& applicationFileFilters();
    /// For a file dialog: the descriptions, separated by ";;".
    static std::string dialogFilter();
    /// The extension that a file saved under the filter gets: ".model" for ".model*"; empty for an unknown filter.
    /// A filter of several kinds (".model*", or one whose description lists more than one pattern) gives `own`, the
    /// extension of the model's own kind, when there is one.
    static std::string extensionOf(const std::string& description, const std::string& own = {});
    /// The name to save under: as it is when its file name has an extension, else with the extension of the filter
    /// that the dialog showed ("name" under "Models (*.xml)" is "name.xml"), as `extensionOf` gives it.
    static std::string withExtensionOf(const std::string& path, const std::string& description,
                                       const std::string& own = {});
    static void clearApplicationFileFilters();
};

} // namespace DavoroDED
