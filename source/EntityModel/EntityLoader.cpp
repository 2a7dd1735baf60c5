#include "EntityModel/EntityLoader.h"

#include "EntityModel/EntityMap.h"
#include "EntityModel/ModelXml.h"
#include "EntityModel/NameBatch.h"
#include "EntityModel/UpdateManager.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace EntityModel {

namespace {

/// Takes off the document element what describes the file, and gives its version. A file of an application whose own
/// versions an updater knows is read through a clone of that updater when it is older, and passes when it is current;
/// any other must not be above the data version of the definitions.
double takeHeader(XmlElement& document, const DataFactory& factory, std::unique_ptr<EntityUpdater>& updater)
{
    const std::string* text = document.find("version");
    const auto version = text ? Utilities::parseNumber<double>(*text) : factory.getVersion();
    const std::string application = document.get("application");
    const auto refuse = [&](double upTo) {
        document.fail(fmt::format("the data version is {}, and this program reads up to {}", text ? *text : "",
                                  upTo));
    };
    if (!version)
        refuse(factory.getVersion());
    if (!application.empty() && (updater = UpdateManager::cloneUpdaterFor(application, *version)))
        updater->startLoad(*version);
    else if (!application.empty() && application == factory.getLabel() && factory.getFileVersion() > 0) {
        if (!(*version <= factory.getFileVersion()))
            refuse(factory.getFileVersion());
    } else if (!UpdateManager::isCurrentVersion(application, *version) && !(*version <= factory.getVersion()))
        refuse(factory.getVersion());
    std::erase_if(document.attributes, [](const auto& a) { return a.first == "version" || a.first == "application"; });
    return *version;
}

} // namespace

bool isModelFileName(std::string_view name)
{
    const std::string lower = Utilities::toLower(name);
    for (const std::string_view extension : {".room", ".cabinet", ".equipment", ".xml"})
        if (lower.ends_with(extension) && lower.size() > extension.size())
            return true;
    return false;
}

ModelFile EntityLoader::loadModel(const std::string& path, const LoadOptions& options) const
{
    ModelBytes bytes = readModelBytes(path, options.password, options.takesStoredVersion);
    XmlElement document = parseXml(bytes.bytes, bytes.entry.empty() ? path : path + "/" + bytes.entry);
    ModelFile file = readModel(document);
    file.zipped = bytes.zipped;
    file.archiveEntry = std::move(bytes.entry);
    file.root->setModelFolder(FileSystem::Path::stripLastToken(FileSystem::toNativePath(path)));
    if (options.map)
        options.map->complete(*file.root);
    return file;
}

ModelFile EntityLoader::parseModel(std::string_view xml, const std::string& name) const
{
    XmlElement document = parseXml(xml, name);
    return readModel(document);
}

std::vector<EntityPtr> EntityLoader::loadModels(const std::string& path) const
{
    return parseModels(readPlainOrZipped(path), path);
}

std::vector<EntityPtr> EntityLoader::parseModels(std::string_view xml, const std::string& name) const
{
    XmlElement document = parseXml(xml, name);
    std::vector<EntityPtr> entities;
    if (document.name != Element::entities) {
        entities.push_back(readModel(document).root);
        return entities;
    }
    std::unique_ptr<EntityUpdater> updater;
    takeHeader(document, factory_, updater);
    document.allowOnly({});
    document.refuseText();
    const int total = int(document.children.size());
    if (progress_)
        progress_(0, total);
    int done = 0;
    for (const XmlElement& child : document.children) {
        if (!updater || !updater->isDeletedEntityType(documentName(child.name).getName()))
            entities.push_back(readEntityTree(factory_, child, nullptr, updater.get()));
        if (progress_)
            progress_(++done, total);
    }
    return entities;
}

ModelFile EntityLoader::readModel(XmlElement& document) const
{
    std::unique_ptr<EntityUpdater> updater;
    ModelFile file{.dataVersion = takeHeader(document, factory_, updater)};
    std::optional<XmlElement> versions;
    if (const auto found = std::ranges::find(document.children, Element::versions, &XmlElement::name);
        found != document.children.end()) {
        versions = std::move(*found);
        document.children.erase(found);
    }
    file.root = readEntityTree(factory_, document, nullptr, updater.get());
    if (versions)
        file.versions = readVersions(*versions, *file.root);
    return file;
}

ModelVersions EntityLoader::readVersions(const XmlElement& list, const Entity& root) const
{
    list.allowOnly({});
    list.refuseText();
    ModelVersions versions;
    const auto find = [&](const std::string& text, std::string ModelVersion::*field) -> ModelVersion* {
        const auto found =
            std::ranges::find_if(versions, [&](const auto& version) { return (*version).*field == text; });
        return found == versions.end() ? nullptr : found->get();
    };

    for (const XmlElement& element : list.children) {
        element.allowOnly({"label", "folder", "status", "parent", "type", "jobConnection", "jobId"});
        element.refuseText();
        const std::string label = element.require("label");
        const std::string folder = element.get("folder", label);
        const std::string type = element.get("type", "Version");
        const auto status = Utilities::parseNumber<int>(element.get("status", "0"));
        if (element.name != Element::version || element.children.size() > 1 || !status ||
            (type != "Version" && type != "Alternate"))
            element.fail(fmt::format("the version \"{}\" is damaged", label));
        if (find(label, &ModelVersion::label_) || find(folder, &ModelVersion::folder_))
            element.fail(fmt::format("the version \"{}\" has the label or the folder of another", label));
        ModelVersion* parent = find(element.get("parent"), &ModelVersion::label_);
        if (!parent && element.find("parent"))
            element.fail(fmt::format("there is no version \"{}\" before \"{}\"", element.get("parent"), label));

        try {
            versions.push_back(std::make_unique<ModelVersion>(label, folder, parent, type == "Alternate"));
        } catch (const ModelError& error) {
            element.fail(error.what());
        }
        versions.back()->status_ = *status;
        versions.back()->queueJob_ = {element.get("jobConnection"), element.get("jobId")};
        for (const XmlElement& content : element.children) {
            versions.back()->content_ = readEntityTree(factory_, content);
            if (!versions.back()->content_->is(root.getType()))
                content.fail(fmt::format("the version \"{}\" is not a {}", label, root.getType().getName()));
        }
    }
    if (std::ranges::count_if(versions, [](const auto& version) { return !version->content_; }) != 1)
        list.fail("exactly one version, the current one, must be without a model of its own");
    return versions;
}

namespace {

struct ProductHeaders {
    std::mutex mutex;
    std::vector<std::string> names;
};

ProductHeaders& productHeaders()
{
    static ProductHeaders headers;
    return headers;
}

struct EditOperationConstructors {
    std::mutex mutex;
    std::vector<std::unique_ptr<CustomEditOperationConstructor>> list;
};

EditOperationConstructors& editOperationConstructors()
{
    static EditOperationConstructors constructors;
    return constructors;
}

} // namespace

void EntityLoader::registerValidProductHeader(const std::string& product)
{
    ProductHeaders& headers = productHeaders();
    const std::lock_guard lock(headers.mutex);
    if (std::find(headers.names.begin(), headers.names.end(), product) == headers.names.end())
        headers.names.push_back(product);
}

std::vector<std::string> EntityLoader::validProductHeaders()
{
    ProductHeaders& headers = productHeaders();
    const std::lock_guard lock(headers.mutex);
    return headers.names;
}

void EntityLoader::addCustomEditOperationConstructor(std::unique_ptr<CustomEditOperationConstructor> constructor)
{
    if (!constructor)
        throw std::invalid_argument("No edit operation constructor was given.");
    EditOperationConstructors& constructors = editOperationConstructors();
    const std::lock_guard lock(constructors.mutex);
    constructors.list.push_back(std::move(constructor));
}

std::unique_ptr<CustomEditOperation> EntityLoader::createCustomEditOperation(const std::string& tag)
{
    EditOperationConstructors& constructors = editOperationConstructors();
    const std::lock_guard lock(constructors.mutex);
    for (const auto& constructor : constructors.list)
        if (std::unique_ptr<CustomEditOperation> operation = constructor->create(tag))
            return operation;
    return nullptr;
}

std::size_t EntityLoader::customEditOperationConstructorCount()
{
    EditOperationConstructors& constructors = editOperationConstructors();
    const std::lock_guard lock(constructors.mutex);
    return constructors.list.size();
}

} // namespace EntityModel
