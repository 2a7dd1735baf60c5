#pragma once

#include "EntityModel/EntitySaver.h"
#include "EntityModel/Xml.h"

#include <unordered_set>

// Entity trees to XML and back. Internal to the library.

namespace EntityModel {

/// The elements that the format itself has.
namespace Element {
inline constexpr char genericAttribute[] = "Custom_Attribute";
inline constexpr char entities[] = "Entities";
inline constexpr char versions[] = "Versions";
inline constexpr char version[] = "Version";
inline constexpr char delta[] = "Model_Delta";
} // namespace Element

/// With a `base`, an element marked unchanged stands for the entity of its ID there.
class EntityUpdater;
/// With an updater, the labels, values and deleted types of an older file are brought up to date as they are read.
EntityPtr readEntityTree(const DataFactory& factory, const XmlElement& element, const Entity* base = nullptr,
                         EntityUpdater* updater = nullptr);

/// Leaves the root's element open, for more to be added. Below the root, what is not in `changed` is marked unchanged.
/// A `product` that is not empty is written as the root's "Last Modified in", where the root has that attribute.
void openEntityTree(XmlWriter& xml, const Entity& root, std::string_view attributes = {},
                    const std::unordered_set<ID>* changed = nullptr, std::string_view product = {});

/// The attributes of a file's document element.
std::string fileHeader(const DataFactory& factory);

void writeModelFile(std::string xml, const std::string& path, const SaveOptions& options);

} // namespace EntityModel
