#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"

namespace FileSystem {

namespace {

bool call(const CrawlOptions::Callback& callback, const std::string& path)
{
    return !callback || callback(path);
}

bool crawlEntries(const DirectoryListing& listing, const CrawlOptions& options);

bool crawlDirectory(const std::string& path, const CrawlOptions& options, bool descend)
{
    bool ok = call(options.onDirectoryEnter, path);
    if (descend)
        ok &= crawlEntries(DirectoryListing(path), options);
    return call(options.onDirectoryLeave, path) && ok;
}

bool crawlEntries(const DirectoryListing& listing, const CrawlOptions& options)
{
    bool ok = true;
    for (const std::string& name : listing.children()) {
        const std::string path = Path::join(listing.directory(), name);
        if (!call(options.filter, path))
            continue;
        if (Directory::exists(path) && !File::isLink(path))
            ok &= crawlDirectory(path, options, options.recursive);
        else
            ok &= call(options.onFile, path);
    }
    return ok;
}

} // namespace

bool fileCrawler(const std::string& root, const CrawlOptions& options)
{
    if (!call(options.filter, root))
        return true;
    if (Directory::exists(root))
        return crawlDirectory(root, options, true);
    if (File::exists(root))
        return call(options.onFile, root);
    return !options.allowWildcards || crawlEntries(DirectoryListing(root), options);
}

} // namespace FileSystem
