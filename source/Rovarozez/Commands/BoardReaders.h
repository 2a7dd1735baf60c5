#pragma once

#include "Geometry/Vec.h"

#include <string>
#include <vector>

// Readers of printed circuit board designs. Each gives the board in m, in the plan of the board's own x and y.

namespace CommandProcessor {

/// The board kinds that Import PCB reads. The values are the texts of "fileType".
enum class BoardFileType { IDF, IDX, ODB, IPC2581 };

struct BoardComponent {
    std::string designator;
    std::string package;
    Geometry::Vec2 place; ///< of its centre
    double rotation = 0;  ///< deg, anticlockwise seen from the top
    bool bottom = false;
    double height = 0;
    Geometry::Vec2 size; ///< of its package's outline; 0 when the file gives none
};

struct BoardLayer {
    std::string name;
    std::string function;
    double thickness = 0;
};

struct Board {
    std::string name;
    std::vector<Geometry::Vec2> outline;
    std::vector<std::vector<Geometry::Vec2>> cutouts;
    double thickness = 0;
    std::vector<BoardComponent> components;
    std::vector<BoardLayer> layers; ///< from the top
};

/// The library file of an IDF board: "board.emn" has "board.emp".
std::string matchingIdfLibrary(const std::string& boardFile);

/// Throws std::runtime_error for what it cannot read: "Failed to load board file. " (IDF) or "Failed to load file. "
/// (the others), the file and why, naming the line or element. An IDF board also reads its library, for the
/// packages' sizes and heights ("Failed to load Library file. " when it cannot); an ODB++ design is a folder or a .tgz
/// of one. IDF arcs become chords of at most 5 degrees.
Board readBoard(BoardFileType type, const std::string& path);

} // namespace CommandProcessor
