#pragma once

#include <istream>
#include <memory>
#include <string>

namespace FileSystem {

/// A data file to read, whether it was written zipped or plain. The stream is failed when the file is missing, or is
/// an archive that cannot be read:
///
///     InputFile file(store.getAttributesFileName());
///     if (!file)
///         throw std::runtime_error("Failed to open attribute file!\n");
class InputFile : public std::istream {
public:
    explicit InputFile(const std::string& path);
    ~InputFile() override;

    bool isZipped() const { return zipped_; }

private:
    std::unique_ptr<std::istream> source_;
    bool zipped_ = false;
};

} // namespace FileSystem
