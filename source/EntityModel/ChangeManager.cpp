#include "EntityModel/ChangeManager.h"

#include "EntityModel/ModelXml.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <algorithm>

namespace EntityModel {

namespace {

/// The folder's path is made from it, so it must not lead anywhere else.
bool isPlainName(const std::string& name)
{
    return name.find_first_not_of(". ") != name.npos && name.find_first_of("/\\:\t\r\n") == name.npos;
}

void checkLabel(const std::string& label)
{
    if (Utilities::trim(label).empty() || !isXmlText(label))
        throw ModelError("a version needs a label, without control characters");
}

/// `name`, or the first of "name (2)", "name (3)" that is not taken.
template <class Taken>
std::string firstFree(const std::string& name, const Taken& isTaken)
{
    std::string free = name;
    for (int number = 2; isTaken(free); ++number)
        free = fmt::format("{} ({})", name, number);
    return free;
}

} // namespace

ModelVersion::ModelVersion(std::string label, std::string folder, ModelVersion* parent, bool alternate)
    : label_(std::move(label)), folder_(std::move(folder)), parent_(parent), alternate_(alternate)
{
    checkLabel(label_);
    if (!isPlainName(folder_))
        throw ModelError(fmt::format("the folder \"{}\" of version \"{}\" is not a plain name", folder_, label_));
}

ChangeManager::ChangeManager(const DataFactory& factory, Entity& root, std::string modelPath, ModelVersions versions)
    : factory_(factory), root_(&root), modelPath_(std::move(modelPath)), versions_(std::move(versions))
{
    const std::string first(ModelVersion::firstLabel);
    if (versions_.empty())
        versions_.push_back(std::make_unique<ModelVersion>(first, first));
    for (const auto& version : versions_)
        if (!version->content_)
            current_ = version.get();
}

ModelVersion* ChangeManager::findVersion(std::string_view label) const
{
    const auto found = std::ranges::find(versions_, label, &ModelVersion::getLabel);
    return found == versions_.end() ? nullptr : found->get();
}

std::vector<ModelVersion*> ChangeManager::getOrderedFutures() const
{
    std::vector<ModelVersion*> ordered;
    const std::function<void(const ModelVersion*)> appendFuturesOf = [&](const ModelVersion* parent) {
        for (const auto& version : versions_)
            if (version->parent_ == parent)
                appendFuturesOf(ordered.emplace_back(version.get()));
    };
    appendFuturesOf(nullptr);
    return ordered;
}

const Entity& ChangeManager::contentOf(const ModelVersion& version) const
{
    return version.content_ ? *version.content_ : *root_;
}

void ChangeManager::setCurrentVersion(ModelVersion& version)
{
    if (&version == current_)
        return;
    if (!contentOf(version).is(root_->getType()))
        throw ModelError(fmt::format("The version \"{}\" is of another kind of model", version.label_));
    const UndoStackDisabler unrecorded(*root_);
    current_->content_ = root_->exchangeModel(std::move(version.content_));
    current_ = &version;
}

void ChangeManager::setCurrentVersion(std::string_view label)
{
    ModelVersion* version = findVersion(label);
    if (!version)
        throw ModelError(fmt::format("{} has no version \"{}\"", modelPath_, label));
    setCurrentVersion(*version);
}

std::string ChangeManager::unusedLabel(const std::string& label) const
{
    checkLabel(label);
    return firstFree(label, [&](const std::string& name) { return findVersion(name) != nullptr; });
}

ModelVersion& ChangeManager::addVersion(ModelVersion& parent, const std::string& label, bool alternate)
{
    const std::string name = unusedLabel(label);
    // Stores travel to file systems that ignore case.
    const std::string folder =
        firstFree(isPlainName(name) ? name : FileSystem::Path::makeGoodFileName(name), [&](const std::string& text) {
            return std::ranges::any_of(versions_,
                                       [&](const auto& v) { return Utilities::equalsIgnoringCase(v->folder_, text); });
        });
    auto version = std::make_unique<ModelVersion>(name, folder, &parent, alternate);
    version->content_ = contentOf(parent).copy();
    return *versions_.emplace_back(std::move(version));
}

ModelVersion& ChangeManager::startNewVersion(const std::string& label)
{
    return addVersion(*current_, label, false);
}

ModelVersion& ChangeManager::startNewAlternate(ModelVersion& of, const std::string& label)
{
    return addVersion(of, label, true);
}

void ChangeManager::setLabel(ModelVersion& version, const std::string& label)
{
    if (label != version.label_)
        version.label_ = unusedLabel(label);
}

ModelDelta ChangeManager::getDelta(const ModelVersion& version) const
{
    const Entity& base =
        version.deltaBase_ ? *version.deltaBase_ : contentOf(version.parent_ ? *version.parent_ : version);
    return ModelDelta::between(base, contentOf(version));
}

void ChangeManager::clearDelta(ModelVersion& version)
{
    version.deltaBase_ = contentOf(version).copy();
}

void ChangeManager::saveModel(const std::string& path, const SaveOptions& options) const
{
    const std::vector<ModelVersion*> all = getOrderedFutures();
    write({all.begin(), all.end()}, *current_, path, options);
}

void ChangeManager::exportVersion(const ModelVersion& version, const std::string& path,
                                  const SaveOptions& options) const
{
    write({&version}, version, path, options);
}

void ChangeManager::write(const std::vector<const ModelVersion*>& versions, const ModelVersion& current,
                          const std::string& path, const SaveOptions& options) const
{
    XmlWriter xml;
    openEntityTree(xml, contentOf(current), fileHeader(factory_), nullptr, factory_.getProductName());
    xml.open(Element::versions);
    for (const ModelVersion* version : versions) {
        std::string attributes = xmlAttribute("label", version->label_) + xmlAttribute("folder", version->folder_) +
                                 xmlAttribute("status", std::to_string(version->status_));
        if (!version->queueJob_.jobId.empty())
            attributes += xmlAttribute("jobConnection", version->queueJob_.connection) +
                          xmlAttribute("jobId", version->queueJob_.jobId);
        if (version->parent_ && versions.size() > 1)
            attributes +=
                xmlAttribute("parent", version->parent_->label_) + xmlAttribute("type", version->getVersionTypeStr());
        xml.open(Element::version, attributes);
        if (version != &current) {
            openEntityTree(xml, contentOf(*version));
            xml.close();
        }
        xml.close();
    }
    xml.close();
    xml.close();
    writeModelFile(xml.take(), path, options);
}

ModelVersion& ChangeManager::importVersion(const std::string& path, const LoadOptions& options)
{
    ModelFile file = EntityLoader(factory_).loadModel(path, options);
    const ChangeManager source(factory_, *file.root, path, std::move(file.versions));
    const ModelVersion& imported = source.getCurrentVersion();
    ModelVersion* version = findVersion(imported.label_);
    if (!version)
        throw ModelError(fmt::format("{}: {} has no version \"{}\"", path, modelPath_, imported.label_));
    if (file.root->getID() != contentOf(*version).getID() || !file.root->is(root_->getType()))
        throw ModelError(fmt::format("{}: this is not a version of {}", path, modelPath_));

    if (version == current_) {
        const UndoStackDisabler unrecorded(*root_);
        root_->exchangeModel(std::move(file.root));
    } else {
        version->content_ = std::move(file.root);
    }
    version->status_ = imported.status_;
    return *version;
}

} // namespace EntityModel
