#pragma once

#include <string>

namespace FileSystem {

/// A shared library, held open for the life of this object, and its symbols.
class DynamicLibraryLinker {
public:
    enum class OpenMode {
        AttachOrLoad = 0,
        LoadOnly = 1,  ///< the same here: the system shares a library that is already loaded
        AttachOnly = 2 ///< only a library that the process already has
    };

    DynamicLibraryLinker() = default;
    ~DynamicLibraryLinker();
    DynamicLibraryLinker(const DynamicLibraryLinker&) = delete;
    DynamicLibraryLinker& operator=(const DynamicLibraryLinker&) = delete;

    /// A bare name is looked for beside the program, then where the system looks. True when the library was loaded,
    /// or one was open already; merely attaching gives false, so ask `isOpen` then.
    bool open(const std::string& path, OpenMode mode = OpenMode::AttachOrLoad);
    bool isOpen() const { return module_ != nullptr; }
    /// The system's handle; null when no library is open.
    void* module() const { return module_; }
    /// Unloads a library that was loaded; one that was only attached stays open.
    bool close();

    /// Null when the library is not open or has no such symbol.
    void* getSymbol(const std::string& name) const;
    /// The file of the open library.
    std::string getPath() const;
    /// The system's reason for the last failed `open`.
    const std::string& error() const { return error_; }

private:
    void* module_ = nullptr;
    bool attachedOnly_ = false;
    std::string error_;
};

} // namespace FileSystem
