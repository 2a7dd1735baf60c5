#include "EntityModel/Xml.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/EntityLoader.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Text/Encoding.h"
#include "Foundation/Text/Strings.h"
#include "Foundation/Text/Xml.h"
#include "Foundation/Zip/ZipArchive.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QXmlStreamReader>
#include <fmt/core.h>

#include <algorithm>
#include <limits>

namespace EntityModel {

namespace {

/// Elements are read and destroyed by recursion.
constexpr std::size_t deepestNesting = 256;
/// The parser checks each attribute of an element against those before it, in time that grows with the square of
/// their number, and every element that it reads holds a hundred bytes and more: a document may cost no more than
/// its size can account for (`checkCost`).
constexpr std::size_t mostAttributes = 1024;

/// Refuses, by one pass over the bytes and before the parser reads them, a document whose elements are more than
/// 65,536 and one for every 64 bytes, that has an element of more than `mostAttributes` attributes, or whose elements'
/// squared numbers of attributes add up to more than 2^20 and 16 for every byte. It is read as UTF-8, so that the
/// bytes that are counted are what the parser reads.
void checkCost(std::string_view xml, const std::string& fileName)
{
    const auto refuse = [&](const std::string& why) { throw ModelError(fileName + ": " + why); };
    if (xml.starts_with("\xfe\xff") || xml.starts_with("\xff\xfe") || xml.substr(0, 4).find('\0') != xml.npos)
        refuse("the XML is not UTF-8");
    if (xml.starts_with("<?xml")) {
        const std::string_view declaration = xml.substr(0, xml.find("?>"));
        if (const std::size_t at = declaration.find("encoding"); at != declaration.npos) {
            const std::size_t quote = declaration.find_first_of("\"'", at);
            const std::size_t end = quote == declaration.npos ? quote : declaration.find(declaration[quote], quote + 1);
            const std::string name =
                end == declaration.npos ? std::string() : Utilities::toLower(declaration.substr(quote + 1, end - quote - 1));
            if (name != "utf-8" && name != "utf8")
                refuse("the XML is not UTF-8");
        }
    }
    const std::size_t mostElements = 65536 + xml.size() / 64;
    const std::uint64_t mostAttributeWork = (std::uint64_t{1} << 20) + 16 * std::uint64_t{xml.size()};
    std::size_t elements = 0;
    std::uint64_t attributeWork = 0;
    const auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t found = xml.find(end, from);
        return found == xml.npos ? xml.size() : found + end.size();
    };
    for (std::size_t at = xml.find('<'); at != xml.npos && at + 1 < xml.size(); at = xml.find('<', at)) {
        ++at;
        if (xml.compare(at, 3, "!--") == 0) {
            at = skipPast(at + 3, "-->");
            continue;
        }
        if (xml.compare(at, 8, "![CDATA[") == 0) {
            at = skipPast(at + 8, "]]>");
            continue;
        }
        if (xml[at] == '?') {
            at = skipPast(at + 1, "?>");
            continue;
        }
        if (xml[at] == '!' || xml[at] == '/')
            continue; // a document type, which the parser refuses, or an end tag
        // A start tag: its attributes are its signs of equality outside quotes.
        std::uint64_t attributes = 0;
        for (; at < xml.size() && xml[at] != '>'; ++at) {
            if (xml[at] == '"' || xml[at] == '\'') {
                const std::size_t end = xml.find(xml[at], at + 1);
                if (end == xml.npos)
                    return; // the parser finds the quote unclosed
                at = end;
            } else if (xml[at] == '=') {
                ++attributes;
            }
        }
        if (++elements > mostElements)
            refuse(fmt::format("the document holds more than {} elements, too many for its size", mostElements));
        if (attributes > mostAttributes)
            refuse(fmt::format("an element holds more than {} attributes", mostAttributes));
        if ((attributeWork += attributes * attributes) > mostAttributeWork)
            refuse("the elements hold too many attributes for the document's size");
    }
}

std::string toUtf8(const QStringRef& text)
{
    return text.toUtf8().toStdString();
}

/// A parser turns a literal carriage return into a line feed, and in an attribute all white space into blanks.
std::string escape(std::string_view text, std::string_view whiteSpace)
{
    if (!isXmlText(text))
        throw ModelError("A text that has a control character, or is not UTF-8, cannot be saved");
    std::string escaped = Utilities::escapeXml(text);
    for (std::size_t at = 0; (at = escaped.find_first_of(whiteSpace, at)) != escaped.npos;)
        escaped.replace(at, 1, fmt::format("&#{};", static_cast<int>(escaped[at])));
    return escaped;
}

/// The bytes of one entry of an archive, decrypted.
std::string readEntry(FileSystem::ZipArchive& archive, const FileSystem::ZipArchive::FileInfo& entry,
                      const std::string& path, const std::string& password)
{
    const bool encrypted = entry.isEncrypted;
    if (encrypted && password.empty())
        throw ModelError(path + ": the file is encrypted, and needs its password");
    std::optional<std::string> bytes = archive.readEntry(entry, encrypted ? password : "");
    if (!bytes)
        throw ModelError(path +
                         (encrypted ? ": the password is wrong, or the file is damaged" : ": the file is damaged"));
    return std::move(*bytes);
}

bool isArchive(std::string_view bytes)
{
    return bytes.starts_with("PK\3\4");
}

/// The model of a zipped model file, which holds it alone.
std::string readZippedModel(FileSystem::ZipArchive& archive, const std::string& path, const std::string& password)
{
    const auto files = archive.listFiles();
    if (files.size() != 1)
        throw ModelError(path + ": the archive is damaged, or holds more than a model");
    std::string bytes = readEntry(archive, files[0], path, password);
    if (isArchive(bytes))
        throw ModelError(path + ": the archive holds an archive, not a model");
    return bytes;
}

ModelBytes readZipped(const std::string& path, const std::string& password, bool takesStoredVersion)
{
    FileSystem::ZipArchive archive(path, FileSystem::ZipArchive::OpenMode::Read);
    if (!archive)
        throw ModelError(path + ": the archive is damaged: " + archive.error());
    const auto files = archive.listFiles();
    const FileSystem::ZipArchive::FileInfo* model = files.size() == 1 ? &files[0] : nullptr;
    if (!model) {
        // A version as the model store hands it out, downloaded with more than its model (its results, its
        // diagnostic data): the model is its one model file at the top, beside the rest.
        std::vector<const FileSystem::ZipArchive::FileInfo*> models;
        for (const auto& file : files)
            if (file.name.find('/') == std::string::npos && isModelFileName(file.name))
                models.push_back(&file);
        if (models.size() != 1)
            throw ModelError(path + ": the archive is damaged, or holds more than a model");
        model = models.front();
        if (!takesStoredVersion)
            throw ModelError(path + ": the archive holds more than a model: it is a version as the model store hands " +
                             "it out, whose model is its file " + model->name + ", which QuorvaneSolver opens from it");
    }
    std::string bytes = readEntry(archive, *model, path, password);
    if (!isArchive(bytes))
        return {std::move(bytes), true, files.size() == 1 ? std::string() : model->name};
    // The model's own file as the store keeps it, zipped in turn.
    const std::string inner = path + "/" + model->name;
    FileSystem::ZipArchive nested;
    if (!nested.openData(std::move(bytes), inner))
        throw ModelError(inner + ": the archive is damaged: " + nested.error());
    return {readZippedModel(nested, inner, password), true, model->name};
}

/// The first byte that starts no valid UTF-8 sequence, and its line and column (counted in bytes), from 1.
struct BadByte {
    unsigned char value;
    qint64 line;
    std::size_t column;
};

std::optional<BadByte> firstBadByte(std::string_view xml)
{
    qint64 line = 1;
    std::size_t lineStart = 0;
    for (std::string_view rest = xml; !rest.empty();) {
        const std::size_t at = xml.size() - rest.size();
        if (!Utilities::EncodingHelpers::takeCodePoint(rest))
            return BadByte{static_cast<unsigned char>(xml[at]), line, at - lineStart + 1};
        if (xml[at] == '\n') {
            ++line;
            lineStart = at + 1;
        }
    }
    return std::nullopt;
}

} // namespace

const std::string* XmlElement::find(std::string_view attribute) const
{
    for (const auto& [key, value] : attributes)
        if (key == attribute)
            return &value;
    return nullptr;
}

std::string XmlElement::get(std::string_view attribute, std::string fallback) const
{
    const std::string* value = find(attribute);
    return value ? *value : std::move(fallback);
}

const std::string& XmlElement::require(std::string_view attribute) const
{
    const std::string* value = find(attribute);
    if (!value)
        fail(fmt::format("<{}> needs \"{}\"", name, attribute));
    return *value;
}

void XmlElement::allowOnly(std::initializer_list<std::string_view> names) const
{
    for (const auto& [key, value] : attributes)
        if (std::ranges::find(names, key) == names.end())
            fail(fmt::format("<{}> has no \"{}\"", name, key));
}

void XmlElement::refuseText() const
{
    if (const std::string_view stray = Utilities::trim(text); !stray.empty())
        fail(fmt::format("<{}> takes no text, but has \"{}\"", name, stray));
}

void XmlElement::fail(std::string_view reason) const
{
    throw ModelError(fmt::format("{}:{}: {}", *file, line, reason));
}

XmlElement parseXml(std::string_view xml, const std::string& fileName)
{
    if (xml.size() > std::numeric_limits<int>::max())
        throw ModelError(fileName + ": the file is larger than 2 GB");
    checkCost(xml, fileName);
    QByteArray bytes = QByteArray::fromRawData(xml.data(), static_cast<int>(xml.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    reader.setNamespaceProcessing(false);

    XmlElement document{.file = std::make_shared<const std::string>(fileName)};
    std::vector<XmlElement*> open{&document};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            XmlElement& element = open.back()->children.emplace_back(
                XmlElement{.name = toUtf8(reader.qualifiedName()), .file = document.file, .line = reader.lineNumber()});
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element.attributes.emplace_back(toUtf8(attribute.qualifiedName()), toUtf8(attribute.value()));
            open.push_back(&element);
            if (open.size() > deepestNesting)
                reader.raiseError("The elements are nested too deeply.");
            break;
        }
        case QXmlStreamReader::EndElement: open.pop_back(); break;
        case QXmlStreamReader::Characters:
            if (open.back()->children.empty() || !reader.isWhitespace())
                open.back()->text += toUtf8(reader.text());
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference: reader.raiseError("A DOCTYPE and its entities are not allowed."); break;
        default: break;
        }
    }
    if (reader.hasError()) {
        document.line = reader.lineNumber();
        std::string place = open.size() > 1 ? " in <" + open.back()->name + '>' : "";
        std::string reason = reader.errorString().toStdString();
        // The parser decodes a block of the document ahead of what it has read, and says that such a block is badly
        // encoded at the line where it stands, often the first: the place is that of the bad byte.
        if (reader.errorString() == QCoreApplication::translate("QXmlStream", "Encountered incorrectly encoded content."))
            if (const std::optional<BadByte> bad = firstBadByte(xml)) {
                document.line = bad->line;
                place.clear();
                reason = fmt::format("the byte 0x{:02X} at column {} starts no UTF-8 character", bad->value, bad->column);
            }
        document.fail(fmt::format("bad XML{}: {}", place, reason));
    }
    return std::move(document.children.at(0));
}

ModelBytes readModelBytes(const std::string& path, const std::string& password, bool takesStoredVersion)
{
    const auto data = FileSystem::File::getData(path);
    FileSystem::KvifstreamBinary file(path);
    std::string bytes(data ? data->size : 0, '\0');
    if (!data || !file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw ModelError(path + ": the file cannot be read");
    if (!isArchive(bytes))
        return {std::move(bytes), false, {}};
    return readZipped(path, password, takesStoredVersion);
}

std::string readPlainOrZipped(const std::string& path, const std::string& password, bool* zipped)
{
    ModelBytes model = readModelBytes(path, password, false);
    if (zipped)
        *zipped = model.zipped;
    return std::move(model.bytes);
}

bool isXmlText(std::string_view text)
{
    while (!text.empty()) {
        const auto code = Utilities::EncodingHelpers::takeCodePoint(text);
        if (!code || (*code < ' ' && *code != '\t' && *code != '\n' && *code != '\r') || *code == 0xfffe ||
            *code == 0xffff)
            return false;
    }
    return true;
}

std::string xmlAttribute(std::string_view name, std::string_view value)
{
    return fmt::format(" {}=\"{}\"", name, escape(value, "\r\n\t"));
}

void XmlWriter::open(std::string name, std::string_view attributes)
{
    const std::size_t start = text_.size();
    indent();
    text_.append("<").append(name).append(attributes).append(">\n");
    open_.push_back({std::move(name), start, text_.size()});
    if (open_.size() + 1 >= deepestNesting)
        throw ModelError("The model is nested too deeply to be saved");
}

void XmlWriter::close()
{
    const OpenElement element = std::move(open_.back());
    open_.pop_back();
    if (text_.size() == element.contentStart) {
        text_.replace(text_.size() - 2, 2, "/>\n");
        return;
    }
    indent();
    text_.append("</").append(element.name).append(">\n");
}

void XmlWriter::closeOrDrop()
{
    if (text_.size() > open_.back().contentStart)
        return close();
    text_.resize(open_.back().start);
    open_.pop_back();
}

void XmlWriter::leaf(std::string_view name, std::string_view text, std::string_view attributes)
{
    indent();
    text_.append("<").append(name).append(attributes).append(">");
    text_.append(escape(text, "\r")).append("</").append(name).append(">\n");
}

} // namespace EntityModel
