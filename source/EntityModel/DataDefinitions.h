#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the definition files lie. A stem is "<tool>/config/<name>". Nothing here opens a file but `modelDataFactory`.

namespace EntityModel {

class DataFactory;

/// Bits of a selection.
enum DataDefinitionGroup : std::uint32_t { Tools = 1, Servers = 2, General = 4, SimplifiedModel = 8 };

const std::vector<std::string>& toolDataDefinitionStems();
const std::vector<std::string>& serverDataDefinitionStems();
/// The stems of the general group.
const std::vector<std::string>& dataDefinitionPaths();
const std::vector<std::string>& simplifiedModelDataDefinitionStems();

std::string dataDefinitionFilePath(const std::string& stem, bool forceDevelopmentTree = false);
std::vector<std::string> dataDefinitionFilePaths(const std::vector<std::string>& stems,
                                                 bool forceDevelopmentTree = false);
/// In the order of the bits, duplicates included. The general group comes as paths.
std::vector<std::string> dataDefinitionStemsFor(std::uint32_t selection);
std::vector<std::string> dataDefinitionFilesFor(std::uint32_t selection, bool forceDevelopmentTree = false);

/// The factory of `EntityEditor`. When it has none, one is made of the tool group, registered, and kept until the
/// process ends. Two threads must not make the first call at once.
DataFactory& modelDataFactory();

} // namespace EntityModel
