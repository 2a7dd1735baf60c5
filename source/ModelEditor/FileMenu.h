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
    static void clearApplicationFileFilters();
};

} // namespace DavoroDED
