#pragma once

#include <string>

namespace FileSystem {

/// Removes a file, or a directory with all it holds, at the end of the scope.
class DeleteFileOnDestruction {
public:
    explicit DeleteFileOnDestruction(std::string path) : path_(std::move(path)) {}
    ~DeleteFileOnDestruction();
    DeleteFileOnDestruction(const DeleteFileOnDestruction&) = delete;
    DeleteFileOnDestruction& operator=(const DeleteFileOnDestruction&) = delete;

    void setDeleteOnDestruction(bool armed) { armed_ = armed; }
    const std::string& getPath() const { return path_; }

private:
    std::string path_;
    bool armed_ = true;
};

} // namespace FileSystem
