#pragma once

#include <QJsonObject>

#include <string>
#include <vector>

// The views and time steps of a picture command, and the file that each picture goes to. The report program reads the
// same options, so that it writes exactly the files that the command declares.

namespace CommandProcessor {

/// Appends the names of "viewFrom"; "Isometric" stands for the corners of "isometricViewOptions" when all are valid.
/// False at the first name that is not valid, with the names before it kept.
bool readViewNames(const QJsonObject& options, std::vector<std::string>& views);
/// False when the key is missing or a name is not valid.
bool readIsometricViewNames(const QJsonObject& options, std::vector<std::string>& views);
/// Appends the times of "timeSteps", in s; when none are given, appends 0 and returns false.
bool readTimeSteps(const QJsonObject& options, std::vector<double>& steps);

/// "out/plane.png" with the parts "10.000000" and "Front" gives "out/plane_10.000000_Front.png".
std::string makeImageFileName(const std::string& name, const std::string& view, const std::string& timeStep);

/// One picture to draw.
struct ImageOutput {
    std::string path;
    std::string view; ///< empty for the default view
    double timeStep = 0;
    bool timeStepGiven = false;
};

/// A picture for each time step and, within it, each view. A single view is never part of the name.
std::vector<ImageOutput> imageOutputs(const QJsonObject& options, const std::string& imageFile);
void imageOutputFiles(const QJsonObject& options, const std::string& imageFile, std::vector<std::string>& files);

} // namespace CommandProcessor
