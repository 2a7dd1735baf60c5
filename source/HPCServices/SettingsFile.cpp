#include "HPCServices/SettingsFile.h"

#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace HPCServices {
namespace {

constexpr const char* formatKey = "nestrelSettings";
constexpr int formatVersion = 1;

template <class Settings, class Visit>
void forEachField(Settings& s, Visit visit)
{
    visit("modelName", s.modelName);
    visit("versionLabel", s.versionLabel);
    visit("versionFolder", s.versionFolder);
    visit("initFromDirectory", s.initFromDirectory);
    visit("gridRulesFile", s.gridRulesFile);
    visit("applicationType", s.applicationType);
    visit("solutionType", s.solutionType);
    visit("skipMode", s.skipMode);
    visit("continueFromTimeStep", s.continueFromTimeStep);
    visit("hasFlowNetworks", s.hasFlowNetworks);
    visit("isSolverExchange", s.isSolverExchange);
}

template <class T>
constexpr bool isOptional = false;
template <class T>
constexpr bool isOptional<std::optional<T>> = true;

template <class T>
QJsonValue toJson(const T& value)
{
    if constexpr (isOptional<T>)
        return value ? toJson(*value) : QJsonValue();
    else if constexpr (std::is_same_v<T, std::string>)
        return QString::fromStdString(value);
    else if constexpr (std::is_same_v<T, bool>)
        return value;
    else
        return static_cast<int>(value);
}

/// False for a value of another kind.
template <class T>
bool fromJson(const QJsonValue& json, T& value)
{
    if constexpr (isOptional<T>) {
        value.reset();
        return json.isNull() || fromJson(json, value.emplace());
    } else {
        if constexpr (std::is_same_v<T, std::string>)
            value = json.toString().toStdString();
        else if constexpr (std::is_same_v<T, bool>)
            value = json.toBool();
        else
            value = static_cast<T>(json.toInt());
        return toJson(value) == json;
    }
}

[[noreturn]] void failToRead(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("Failed to read file " + path + ": " + reason);
}

} // namespace

bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           std::ranges::none_of(name, [](char c) { return c == '\0' || FileSystem::Path::isSeparator(c); });
}

SettingsFile SettingsFile::read(const std::string& path)
{
    const std::optional<std::string> text = FileSystem::readWholeFile(path);
    if (!text)
        failToRead(path, "it cannot be opened.");
    return parse(*text, path);
}

SettingsFile SettingsFile::parse(const std::string& text, const std::string& path)
{
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    if (object[formatKey] != formatVersion)
        failToRead(path, "it is no settings file of this version.");

    SettingsFile settings;
    forEachField(settings, [&](const char* key, auto& value) {
        if (object.contains(key) && !fromJson(object[key], value))
            failToRead(path, std::string(key) + " has a value of the wrong kind.");
    });
    // They become parts of the paths that a solve writes to, and clears.
    for (const std::string& name : {settings.modelName, settings.versionFolder})
        if (!name.empty() && !isPlainName(name))
            failToRead(path, '"' + name + "\" is not a plain name.");
    return settings;
}

void SettingsFile::write(const std::string& path) const
{
    QJsonObject object{{formatKey, formatVersion}};
    forEachField(*this, [&](const char* key, const auto& value) { object[key] = toJson(value); });
    FileSystem::OutputFile file(path);
    file << QJsonDocument(object).toJson().toStdString();
    file.commit();
}

} // namespace HPCServices
