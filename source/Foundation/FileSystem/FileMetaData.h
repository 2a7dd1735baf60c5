#pragma once

#include "Foundation/Text/Version.h"

#include <string>

namespace FileSystem {

/// The version of a shared library. Here it stands in the file's real name, such as "libz.so.1.2.13", and there is
/// only the one.
class FileMetaData {
public:
    explicit FileMetaData(const std::string& path);

    bool hasMetaData() const { return version_ != Utilities::Version<4, int>(); }
    const Utilities::Version<4, int>& getProductVersion() const { return version_; }
    const Utilities::Version<4, int>& getFileVersion() const { return version_; }

private:
    Utilities::Version<4, int> version_;
};

} // namespace FileSystem
