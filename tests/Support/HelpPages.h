#pragma once

#include "Support/Environment.h"

#include <QDesktopServices>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace Support {

/// The help folder that the build ships beside the programs.
inline std::filesystem::path shippedHelpFolder()
{
    return std::filesystem::path(programPath("Helmstead")).parent_path() / "help";
}

/// Takes the pages that a program opens in the user's browser while it lives, and shows them in a browser of its own.
class OpenedHelpPage {
public:
    OpenedHelpPage()
    {
        browser.resize(900, 700);
        QDesktopServices::setUrlHandler("file", &browser, "setSource");
    }
    ~OpenedHelpPage() { QDesktopServices::unsetUrlHandler("file"); }
    OpenedHelpPage(const OpenedHelpPage&) = delete;
    OpenedHelpPage& operator=(const OpenedHelpPage&) = delete;

    /// The file of the page last opened; empty while none was.
    std::filesystem::path file() const
    {
        return browser.source().isEmpty() ? std::filesystem::path()
                                          : std::filesystem::path(browser.source().toLocalFile().toStdString());
    }

    QTextBrowser browser;
};

/// Whether the file is the shipped help page `relative` ("Helmstead/Helmstead.html"), by whatever path it was reached.
inline bool isShippedHelpPage(const std::filesystem::path& file, const std::string& relative)
{
    std::error_code error;
    return !file.empty() &&
           std::filesystem::equivalent(file, shippedHelpFolder() / relative, error) && !error;
}

/// A shipped page is sound: xmllint's HTML parser has nothing to say of it, its elements are closed in order, and each
/// link of it and of the pages that it leads to names a file of the help folder, and a place of that file that exists.
inline void expectSoundHelpPage(const std::filesystem::path& page)
{
    const ProcessResult lint = run({"xmllint", "--html", "--noout", page.string()});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_EQ(lint.output, "") << page;
    static const char* const script = R"(
import html.parser, os, sys, urllib.parse
folder, first = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
void = {'meta', 'link', 'br', 'img', 'hr', 'input', 'col', 'base', 'wbr'}
class Page(html.parser.HTMLParser):
    def __init__(self, path):
        super().__init__()
        self.path, self.open, self.ids, self.links, self.faults = path, [], set(), [], []
    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        if 'id' in values: self.ids.add(values['id'])
        for name in ('href', 'src'):
            if values.get(name) is not None: self.links.append(values[name])
        if tag not in void: self.open.append((tag, self.getpos()))
    def handle_endtag(self, tag):
        if not self.open or self.open[-1][0] != tag:
            self.faults.append('%s:%d: </%s> closes %s' % (self.path, self.getpos()[0], tag,
                               self.open[-1] if self.open else 'nothing'))
        else:
            self.open.pop()
pages, todo, faults = {}, [first], []
while todo:
    path = todo.pop()
    if path in pages: continue
    page = Page(path)
    page.feed(open(path, encoding='utf-8').read())
    page.close()
    faults += page.faults + ['%s: <%s> at line %d is not closed' % (path, t, p[0]) for t, p in page.open]
    pages[path] = page
    for link in page.links:
        parts = urllib.parse.urlsplit(link)
        if parts.scheme or parts.netloc: continue
        target = os.path.realpath(os.path.join(os.path.dirname(path), urllib.parse.unquote(parts.path))) \
            if parts.path else path
        if os.path.commonpath([folder, target]) != folder or not os.path.isfile(target):
            faults.append('%s: %s leads to no file of the help folder' % (path, link))
        elif target.endswith('.html'):
            todo.append(target)
for path, page in pages.items():
    for link in page.links:
        parts = urllib.parse.urlsplit(link)
        if parts.scheme or parts.netloc or not parts.fragment: continue
        target = os.path.realpath(os.path.join(os.path.dirname(path), parts.path)) if parts.path else path
        if target in pages and parts.fragment not in pages[target].ids:
            faults.append('%s: %s names no place of its page' % (path, link))
print('\n'.join(faults) if faults else 'sound: %d pages' % len(pages))
sys.exit(1 if faults else 0)
)";
    const ProcessResult checked =
        run({"/usr/bin/python3", "-c", script, shippedHelpFolder().string(), page.string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

} // namespace Support
