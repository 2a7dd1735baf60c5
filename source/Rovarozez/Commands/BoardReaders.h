#pragma once

#include "Geometry/Vec.h"

#include <map>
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
    std::string type;    ///< such as "Resistor", by the reference designator map; empty when it names none
};

/// A drilled and plated hole that joins the board's layers.
struct BoardVia {
    Geometry::Vec2 place; ///< of its centre
    double diameter = 0;  ///< of its drill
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
    std::vector<BoardVia> vias;
};

/// What a reader brings in besides the board, its components and layers, where its format carries it.
struct BoardReadOptions {
    bool vias = true;
};

/// Whether designs of that kind carry vias that we read: the drilled holes of an IDF board whose type is VIA, and the
/// holes of an IPC-2581 design whose plating is VIA.
bool boardCarriesVias(BoardFileType type);

/// Component types by the letters that a reference designator starts with, in capitals: "R" for "R12".
using ReferenceDesignatorMap = std::map<std::string, std::string>;

/// The rows "letters,type" of a reference designator map. Throws std::runtime_error, naming the file and the line,
/// for a file that cannot be read or a row without both.
ReferenceDesignatorMap readReferenceDesignatorMap(const std::string& path);
/// The map beside the programs, in config/; in the development studio, the one of the import tool's sources there.
std::string referenceDesignatorMapPath();
/// The type of a component of that designator: the map's for its leading letters, any case; empty when it has none.
std::string componentType(const ReferenceDesignatorMap& map, const std::string& designator);

/// The library file of an IDF board: "board.emn" has "board.emp".
std::string matchingIdfLibrary(const std::string& boardFile);

/// Throws std::runtime_error for what it cannot read: "Failed to load board file. " (IDF) or "Failed to load file. "
/// (the others), the file and why, naming the line or element. An IDF board also reads its library, for the
/// packages' sizes and heights ("Failed to load Library file. " when it cannot); an ODB++ design is a folder or a .tgz
/// of one. IDF arcs become chords of at most 5 degrees.
Board readBoard(BoardFileType type, const std::string& path, const BoardReadOptions& options = {});

} // namespace CommandProcessor
