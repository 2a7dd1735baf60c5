#include "Rovarozez/Commands/ViewOptions.h"

#include <QJsonDocument>

#include <gmock/gmock.h>

using namespace CommandProcessor;

namespace {

QJsonObject optionsOf(std::string text)
{
    std::ranges::replace(text, '\'', '"');
    return QJsonDocument::fromJson(QByteArray::fromStdString("{" + text + "}")).object();
}

} // namespace

TEST(ViewOptions, NameAFileForEachTimeStepAndView)
{
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {"/out/a.png"}},
        {"'viewFrom': 'Front'", {"/out/a.png"}},
        {"'viewFrom': ['Front', 'Back'], 'timeSteps': [10, 20]",
         {"/out/a_10.000000_Front.png", "/out/a_10.000000_Back.png", "/out/a_20.000000_Front.png",
          "/out/a_20.000000_Back.png"}},
        {"'timeSteps': 0", {"/out/a_0.000000.png"}},
        {"'timeSteps': [2.5]", {"/out/a_2.500000.png"}},
        {"'timeSteps': []", {"/out/a.png"}},
        {"'viewFrom': ['Front', 'Sideways', 'Back']", {"/out/a.png"}},
        {"'viewFrom': 'front'", {"/out/a.png"}},
        {"'viewFrom': ['Isometric', 'Camera'], 'isometricViewOptions': ['TopFrontRight', 'BottomBackLeft']",
         {"/out/a_TopFrontRight.png", "/out/a_BottomBackLeft.png", "/out/a_Camera.png"}},
        {"'viewFrom': ['Isometric', 'Front']", {"/out/a_Isometric.png", "/out/a_Front.png"}},
        {"'viewFrom': ['Isometric', 'Front'], 'isometricViewOptions': ['TopFrontRight', 'Top']",
         {"/out/a_TopFrontRight.png", "/out/a_Isometric.png", "/out/a_Front.png"}},
        {"'viewFrom': ['Isometric', 'Front'], 'isometricViewOptions': []", {"/out/a.png"}},
    };
    for (const auto& [options, files] : cases) {
        std::vector<std::string> found;
        imageOutputFiles(optionsOf(options), "/out/a.png", found);
        EXPECT_EQ(found, files) << options;
    }
    EXPECT_EQ(makeImageFileName("/out.old/plot.png", "Front", "10.000000"), "/out.old/plot_10.000000_Front.png");
}
