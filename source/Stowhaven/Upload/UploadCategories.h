#pragma once

// The store's buckets of the files of an upload.
namespace ModelServer::UploadCategories {

inline constexpr const char* models = "ModelFiles";
inline constexpr const char* modelImages = "ModelImageFiles";
inline constexpr const char* textures = "TextureFiles";
inline constexpr const char* importedGeometry = "ImportedGeometryFiles";
inline constexpr const char* reports = "ReportFiles";
inline constexpr const char* simulationResults = "SimulationResults";
inline constexpr const char* results = "ResultFiles";
inline constexpr const char* roomGeometry = "RoomGeometryFiles";
inline constexpr const char* modelDeltas = "ModelDeltaFiles";
inline constexpr const char* loadingBay = "LoadingBayFiles";
inline constexpr const char* libraryItems = "LibraryItemFiles";

} // namespace ModelServer::UploadCategories
