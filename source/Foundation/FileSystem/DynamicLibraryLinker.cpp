#include "Foundation/FileSystem/DynamicLibraryLinker.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"

#include <dlfcn.h>
#include <link.h>

namespace FileSystem {

namespace {

std::string nameForLoader(const std::string& path)
{
    if (Path::isAbsolutePath(path))
        return toNativePath(path);
    const std::string besideProgram = toNativePath(Path::join(getApplicationDirectory(), path));
    return File::getData(besideProgram) ? besideProgram : Path::makeForwardSlashes(path);
}

} // namespace

DynamicLibraryLinker::~DynamicLibraryLinker()
{
    if (module_)
        dlclose(module_);
}

bool DynamicLibraryLinker::open(const std::string& path, OpenMode mode)
{
    if (module_)
        return true;
    if (path.empty()) // the system would hand back the program itself
        return false;

    attachedOnly_ = mode == OpenMode::AttachOnly;
    module_ = dlopen(nameForLoader(path).c_str(), RTLD_NOW | RTLD_LOCAL | (attachedOnly_ ? RTLD_NOLOAD : 0));
    const char* reason = module_ ? nullptr : dlerror();
    error_ = reason ? reason : "";
    return module_ && !attachedOnly_;
}

bool DynamicLibraryLinker::close()
{
    if (!module_ || attachedOnly_)
        return isOpen();
    if (dlclose(module_) != 0)
        return false;
    module_ = nullptr;
    return true;
}

void* DynamicLibraryLinker::getSymbol(const std::string& name) const
{
    return module_ ? dlsym(module_, name.c_str()) : nullptr;
}

std::string DynamicLibraryLinker::getPath() const
{
    link_map* library = nullptr;
    return module_ && dlinfo(module_, RTLD_DI_LINKMAP, &library) == 0 ? library->l_name : "";
}

} // namespace FileSystem
