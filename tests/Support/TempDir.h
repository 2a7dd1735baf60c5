#pragma once

#include <string>
#include <string_view>

namespace Support {

/// A fresh folder that is removed, with all it holds, at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    /// The path of `name` inside the folder.
    std::string operator/(std::string_view name) const { return path_ + '/' + std::string(name); }

private:
    std::string path_;
};

/// The bytes of a file; throws when it cannot be read.
std::string readFile(const std::string& path);
/// Writes a file, making its folders first.
void writeFile(const std::string& path, std::string_view bytes);

} // namespace Support
