#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The XML of definition and model files. Internal to the library; failures throw `ModelError`.

namespace EntityModel {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text; ///< all that stands directly in it, joined
    std::vector<XmlElement> children;
    std::shared_ptr<const std::string> file;
    long long line = 0;

    const std::string* find(std::string_view attribute) const;
    std::string get(std::string_view attribute, std::string fallback = {}) const;
    /// Fails when it is missing.
    const std::string& require(std::string_view attribute) const;
    /// Fails on any other attribute.
    void allowOnly(std::initializer_list<std::string_view> names) const;
    void refuseText() const;
    /// With the file and the line in front.
    [[noreturn]] void fail(std::string_view reason) const;
};

/// The document element. A document type is refused, and with it external entities and entity expansion.
XmlElement parseXml(std::string_view xml, const std::string& fileName);

/// The bytes of a file, or of the one file in a zip archive.
std::string readPlainOrZipped(const std::string& path, const std::string& password = {}, bool* zipped = nullptr);

struct ModelBytes {
    std::string bytes;
    bool zipped = false;
    std::string entry; ///< of a version archive: the model's own file in it
};
/// The same, and of a version as the model store hands it out (a zip archive that holds the model's own file, zipped
/// or not, at its top): the model in that file. Such an archive that holds more than the model (results, diagnostic
/// data) is refused, saying which file the model is, unless `takesStoredVersion`.
ModelBytes readModelBytes(const std::string& path, const std::string& password, bool takesStoredVersion);

/// Whether XML can hold it: UTF-8 without control characters, tabs and line ends apart.
bool isXmlText(std::string_view text);
/// A blank and name="value".
std::string xmlAttribute(std::string_view name, std::string_view value);

/// Writes one element a line, indented. `attributes` are made of `xmlAttribute`.
class XmlWriter {
public:
    void open(std::string name, std::string_view attributes = {});
    void close();
    /// Takes the element back when nothing was written into it.
    void closeOrDrop();
    void leaf(std::string_view name, std::string_view text, std::string_view attributes = {});
    std::string take() { return std::move(text_); }

private:
    struct OpenElement {
        std::string name;
        std::size_t start;
        std::size_t contentStart;
    };

    void indent() { text_.append(2 * open_.size(), ' '); }

    std::string text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::vector<OpenElement> open_;
};

} // namespace EntityModel
