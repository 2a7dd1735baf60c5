#include "Rovarozez/CommandRun.h"

#include <sys/stat.h>

// The commands that start Ostrevan, and what it makes, judged by Python, xmllint and Chromium.

namespace {

/// Where a test leaves a picture for people to look at.
std::string testOutput(const std::string& name)
{
    const std::string folder = Support::programPath("../test-output/Ostrevan");
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

} // namespace

class ReportProgram : public CommandRun {
protected:
    ReportProgram() { write("hall.xml", Support::exampleText("data-hall.xml")); }

    /// The JSON that Ostrevan printed after a word such as "Arguments", as Python reads it back.
    std::string printedJson(const std::string& output, const std::string& word) const
    {
        const std::size_t start = output.find(">    " + word + " ");
        EXPECT_NE(start, std::string::npos) << output;
        const std::size_t from = output.find(' ', start + 5) + 1;
        write("printed.json", output.substr(from, output.find('\n', from) - from));
        return python("import json; print(json.dumps(json.load(open('printed.json')), sort_keys=True))");
    }

    std::string pngSize(const std::string& file) const
    {
        return python("from PIL import Image; import sys; print(Image.open(sys.argv[1]).size)", {file});
    }
};

TEST_F(ReportProgram, PassesExactlyItsArgumentsAndOptions)
{
    const std::string options = "'modelFilename': 'hall.xml', 'imageFilename': 'pictures/view', 'viewFrom': "
                                "['Front', 'Above'], 'imageWidth': 320, 'imageHeight': 200, 'other': {'a': [1, 'é']}";
    const std::string output = run(0, {command("Export Image", options)});
    EXPECT_EQ(printedJson(output, "Arguments").substr(0, 2), "[\"");
    write("expected.json", "[\"-model\", \"" + path("hall.xml") + "\", \"-imageFile\", \"" + path("pictures/view.png") +
                               "\", \"-imageOptions\"]");
    EXPECT_EQ(
        python("import json; a = json.load(open('printed.json')); print(a[:5] == json.load(open('expected.json')) "
               "and a[6:] == ['-testing'] and a[5].endswith('.json'))"),
        "True");
    std::string given = options;
    std::ranges::replace(given, '\'', '"');
    write("given.json", "{" + given + "}");
    EXPECT_EQ(printedJson(output, "Options"),
              python("import json; print(json.dumps(json.load(open('given.json')), sort_keys=True))"));
    EXPECT_EQ(pngSize("pictures/view_Front.png"), "(320, 200)");
    EXPECT_EQ(pngSize("pictures/view_Above.png"), "(320, 200)");
    EXPECT_FALSE(exists("pictures/view.png"));

    // With a version named earlier, and a JPG.
    const std::string versioned =
        run(0, {command("Create New Version", "'modelFilename': 'hall.xml', 'newVersionName': 'Two'"),
                command("Select Model", "'modelFilename': 'hall.xml', 'modelVersion': 'Two'"),
                command("Export Image", "'imageFilename': 'view', 'imageFormat': 'JPG'")});
    printedJson(versioned, "Arguments");
    EXPECT_EQ(python("import json; a = json.load(open('printed.json')); print(a[2:6])"),
              "['-version', 'Two', '-imageFile', '" + path("view.jpg") + "']");
    EXPECT_EQ(python("from PIL import Image; print(Image.open('view.jpg').format)"), "JPEG");
}

TEST_F(ReportProgram, AFailingOstrevanFailsTheCommandAndKeepsOldFiles)
{
    write("locked/view.png", "old");
    EXPECT_THAT(runReadOnly(1, "locked",
                            {command("Export Image", "'modelFilename': 'hall.xml', 'imageFilename': "
                                                     "'locked/view.png'")}),
                HasSubstr("Error: Ostrevan failed with error code 3"));
    EXPECT_EQ(read("locked/view.png"), "old");

    const std::tuple<std::string, std::string> cases[] = {
        {command("Export Image", "'modelFilename': 'hall.xml'"), "Error: imageFilename not specified."},
        {command("Generate Result Plane Plot", "'modelFilename': 'hall.xml'"), "Error: plotFilename not specified."},
        {command("Generate Streamline Plot", "'modelFilename': 'hall.xml'"), "Error: No plotfilename specified."},
        {command("Export CAD Drawing", "'modelFilename': 'hall.xml'"), "Error: drawingFilename not specified."},
        {command("Export CAD Drawing", "'modelFilename': 'hall.xml', 'drawingFilename': 'plan'"),
         "Error: No writer for drawings of type dwg: ask for fileFormat DXF."},
        {command("Export Image", "'modelFilename': 'none.xml', 'imageFilename': 'a.png'"),
         "Error: File does not exist. " + path("none.xml")},
        {command("Export Chart", "'modelFilename': 'run.json'"),
         "Error: This command only supports .room models. " + path("run.json") +
             "\n1>    Error: This command requires an image file name."},
        {command("Generate Report", "'modelFilename': 'hall.xml', 'outputType': 'PDF'"),
         "Error: Unknown output type: PDF"},
        {command("Generate Report", "'modelFilename': 'hall.xml'"), "Error: Report Definition file does not exist. "},
    };
    for (const auto& [step, error] : cases)
        EXPECT_THAT(run(1, {step}), HasSubstr(error)) << step;
}

TEST_F(ReportProgram, WritesNoReportOverItsOwnCommandFile)
{
    write("definition.json", R"({"title": "Hall", "sections": [{"type": "summary", "heading": "Summary"}]})");
    writeCommands({command("Generate Report", "'modelFilename': 'hall.xml', 'reportDefinition': 'definition.json', "
                                              "'reportFile': 'run.json'")});
    const std::string before = printed({"sha256sum", path("run.json")});
    EXPECT_THAT(expectExit(1, {"salle é/run.json"}),
                HasSubstr("Error: The output file run.json is this command file: give \"reportFile\" another name"));
    EXPECT_EQ(printed({"sha256sum", path("run.json")}), before);
}

TEST_F(ReportProgram, DrawsNoPictureOverItsOwnCommandFile)
{
    // A command file of any name, given by -command; each command with the name of the file it would write.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"plan.png", "imageFilename", command("Export Image", "'modelFilename': 'hall.xml', 'imageFilename': 'plan'")},
        {"plan_Above.jpg", "imageFilename",
         command("Export Image", "'modelFilename': 'hall.xml', 'imageFilename': 'plan.jpg', "
                                 "'viewFrom': ['Front', 'Above']")},
        {"plan.dxf", "drawingFilename",
         command("Export CAD Drawing", "'modelFilename': 'hall.xml', 'drawingFilename': 'plan', 'fileFormat': 'DXF'")},
    };
    for (const auto& [file, key, step] : cases) {
        SCOPED_TRACE(file);
        writeCommands({step}, file);
        const std::string before = printed({"sha256sum", path(file)});
        EXPECT_THAT(
            expectExit(1, {"-command", "salle é/" + file}),
            HasSubstr("Error: The output file " + file + " is this command file: give \"" + key + "\" another name"));
        EXPECT_EQ(printed({"sha256sum", path(file)}), before);
    }
}

TEST_F(ReportProgram, DrawsThePlanAndChartsAHistory)
{
    write("hallSolveCSVs/Monitors.csv",
          "Iteration,Probe (Temperature),Probe (Speed)\n1,18,0.1\n2,20.5,0.2\n3,21,0.25\n");
    run(0, {command("Export CAD Drawing", "'modelFilename': 'hall.xml', 'drawingFilename': 'cad/plan', "
                                          "'fileFormat': 'DXF'"),
            command("Export Chart", "'imageFilename': 'chart.png', 'series': 'Probe (Temperature)'")});
    // The outline of each part, on the layer of its type.
    EXPECT_EQ(python(R"(
lines = [l.strip() for l in open('cad/plan.dxf')]
pairs = list(zip(lines[0::2], lines[1::2]))
layers = {}
for i, (code, value) in enumerate(pairs):
    if code == '0' and value == 'POLYLINE':
        layer = pairs[i + 1][1]
        layers[layer] = layers.get(layer, 0) + 1
print(sorted(layers.items()), pairs[-1])
)"),
              "[('Air_Cooling_Unit', 2), ('Cabinet', 20), ('Floor_Grille', 20), ('Raised_Floor', 1), ('Room', 1)] "
              "('0', 'EOF')");
    EXPECT_EQ(pngSize("chart.png"), "(800, 600)");
    EXPECT_THAT(run(1, {command("Export Chart", "'modelFilename': 'hall.xml', 'imageFilename': 'c.png', "
                                                "'series': 'Nothing'")}),
                HasSubstr("Error: No history matches the series asked for."));
}

TEST_F(ReportProgram, TurnsFaultsIntoErrors)
{
    // A model that is a pipe nobody writes to keeps the program waiting, with its handlers in place.
    ASSERT_EQ(mkfifo(path("waiting.xml").c_str(), 0600), 0);
    write("options.json", "{}");
    Support::Process ostrevan({Support::programPath("Ostrevan"), "-model", path("waiting.xml"), "-imageFile",
                               path("view.png"), "-imageOptions", path("options.json")});
    EXPECT_TRUE(ostrevan.catchesFaults()) << ostrevan.output();
}

TEST_F(ReportProgram, WritesAReportWithItsPicturesAndTables)
{
    write("report.json", R"({"title": "Hall <report>", "sections": [
        {"type": "summary", "heading": "Summary"},
        {"type": "image", "heading": "Views", "viewFrom": ["Above", "3D"], "imageWidth": 400, "imageHeight": 300},
        {"type": "table", "heading": "Cabinets", "entityTypes": "Cabinet",
         "properties": ["Name", "Black Box Cabinet Power"]}]})");
    const std::string report = "'modelFilename': 'hall.xml', 'reportDefinition': 'report.json'";
    const std::string page = run(0, {command("Generate Report", report)});
    printedJson(page, "Arguments");
    write("expected.json", "[\"-model\", \"" + path("hall.xml") + "\", \"-outputType\", \"HTML\", \"-outputFile\", \"" +
                               path("hall.html") + "\", \"-reportType\", \"" + path("report.json") +
                               "\", \"-reportView\", \"Graphical View\", \"-testing\"]");
    EXPECT_EQ(python("import json; print(json.load(open('printed.json')) == json.load(open('expected.json')))"),
              "True");
    run(0, {command("Generate Report", report + ", 'outputType': 'Tables', 'reportFolder': 'tables'"),
            command("Generate Report", report + ", 'outputType': 'Images'")});
    EXPECT_EQ(python(R"(
from html.parser import HTMLParser
import os
class Page(HTMLParser):
    images, rows, title = [], 0, ''
    def handle_starttag(self, tag, attributes):
        if tag == 'img': self.images.append(dict(attributes)['src'])
        if tag == 'tr': self.rows += 1
    def handle_data(self, data):
        if self.lasttag == 'h1': self.title += data
page = Page()
page.feed(open('hall.html', encoding='utf-8').read())
print(page.title.strip(), page.rows, [os.path.exists(image) for image in page.images])
)"),
              "Hall <report> 32 [True, True]"); // 11 summary rows and 21 of cabinets, each with its heading
    EXPECT_EQ(pngSize("hall_files/02_Views_Above.png"), "(400, 300)");
    EXPECT_EQ(python("import os; print(sorted(os.listdir('tables')))"), "['01_Summary.csv', '03_Cabinets.csv']");
    EXPECT_EQ(python("import csv; print(list(csv.reader(open('tables/03_Cabinets.csv')))[1])"), "['A01', '5000 W']");
    EXPECT_EQ(python("import os; print(sorted(os.listdir('Report')))"), "['02_Views_3D.png', '02_Views_Above.png']");

    const std::string screenshot = testOutput("report.png");
    std::filesystem::remove(screenshot);
    Support::run({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--window-size=900,1600",
                  "--screenshot=" + screenshot, "file://" + path("hall.html")});
    EXPECT_TRUE(std::filesystem::exists(screenshot));

    EXPECT_THAT(run(1, {command("Generate Report", report + ", 'uploadReportToModelStore': true")}),
                HasSubstr("Error: Not connected to the model store, so cannot upload the report."));

    // The same as an OpenDocument text, its pictures inside it.
    run(0, {command("Generate Report", report + ", 'outputType': 'Document'")});
    EXPECT_EQ(Support::run({"unzip", "-tq", path("hall.odt")}).exitCode, 0);
    EXPECT_EQ(python(R"(
import io, zipfile, xml.etree.ElementTree as tree
from PIL import Image
archive = zipfile.ZipFile('hall.odt')
text = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
table = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
content = tree.fromstring(archive.read('content.xml'))
title = ''.join(next(p for p in content.iter() if p.tag in (text + 'p', text + 'h')).itertext())
rows = len(list(content.iter(table + 'table-row')))
pictures = [Image.open(io.BytesIO(archive.read(n))).size for n in archive.namelist() if n.startswith('Pictures/')]
print(archive.read('mimetype').decode(), title, rows, pictures)
)"),
              "application/vnd.oasis.opendocument.text Hall <report> 32 [(400, 300), (400, 300)]");
}

TEST_F(ReportProgram, PlotsTheSolvedHallOnAPlaneAndItsStreamLines)
{
    run(0, {command("Solve Model", "'modelFilename': 'hall.xml', 'vtk': true"),
            command("Generate Result Plane Plot", "'plotFilename': 'plane.png', 'planeOrientation': 'XZ', "
                                                  "'planeYLocation': 1, 'minValue': 18, 'maxValue': 31, "
                                                  "'scaleSteps': 13, 'imageWidth': 900, 'imageHeight': 640"),
            command("Generate Streamline Plot", "'plotFilename': 'lines.png', 'entityTypes': ['Floor Grille'], "
                                                "'numLinesU': 2, 'numLinesV': 2, 'direction': 'Forwards'")});
    // The layout that Ostrevan's plots keep: the scale 100 px from the right, 30 px wide, 20 px from top and bottom.
    EXPECT_EQ(python(R"(
from PIL import Image
import vtk
image = Image.open('plane.png').convert('RGB')
W, H = image.size
reader = vtk.vtkUnstructuredGridReader()
reader.SetFileName('hall/Baseline/hall.vtk')
reader.ReadAllScalarsOn()
reader.Update()
grid = reader.GetOutput()
locator = vtk.vtkCellLocator()
locator.SetDataSet(grid)
locator.BuildLocator()
temperature = grid.GetCellData().GetArray('Temperature(C)')
x0, x1, y0, y1, z0, z1 = grid.GetBounds()
width, height = W - 100 - 30 - 60, H - 40
scale = min(width / (x1 - x0), height / (z1 - z0))
w, h = (x1 - x0) * scale, (z1 - z0) * scale
left, top = 20 + (width - w) / 2, 20 + (height - h) / 2
low, high, steps = 18, 31, 13
band = (H - 40) / steps
bands = [image.getpixel((W - 85, int(H - 20 - (i + 0.5) * band))) for i in range(steps)]
assert len(set(bands)) == steps
found = []
for x, z in [(1.55, 1.45), (6.05, 4.25), (10.35, 8.35)]:
    colour = image.getpixel((int(left + (x - x0) * scale), int(top + h - (z - z0) * scale)))
    step = bands.index(colour)
    value = temperature.GetValue(locator.FindCell([x, 1.0001, z]))
    lowest = low + step * (high - low) / steps
    found.append(lowest - 1 <= value <= lowest + 2)
print(image.size, found)
)"),
              "(900, 640) [True, True, True]");
    EXPECT_EQ(python("from PIL import Image\nimage = Image.open('lines.png').convert('RGB')\n"
                     "colours = set(image.getdata())\nprint(image.size, len(colours) > 20)"),
              "(800, 600) True");
}

TEST_F(ReportProgram, PlotsEachTimeStepOfATransientSolveFromItsOwnFields)
{
    write("cooling.xml", Support::exampleText("cooling-failure.xml")); // steps of 2 s, saved every 20 s
    run(0, {command("Solve Model", "'modelFilename': 'cooling.xml', 'vtk': true"),
            command("Generate Result Plane Plot", "'plotFilename': 'plane.png', 'planeOrientation': 'XZ', "
                                                  "'planeYLocation': 1, 'minValue': 15, 'maxValue': 30, "
                                                  "'scaleSteps': 15, 'timeSteps': [0, 40]"),
            command("Generate Streamline Plot", "'plotFilename': 'lines.png', 'entityTypes': ['Air Cooling Unit'], "
                                                "'timeSteps': [40]")});
    // Each picture's colours map back through the scale to the temperatures of the VTK file of its step.
    EXPECT_EQ(python(R"(
from PIL import Image
import vtk
def check(picture, file):
    image = Image.open(picture).convert('RGB')
    W, H = image.size
    reader = vtk.vtkUnstructuredGridReader()
    reader.SetFileName('cooling/Baseline/' + file)
    reader.ReadAllScalarsOn()
    reader.Update()
    grid = reader.GetOutput()
    locator = vtk.vtkCellLocator()
    locator.SetDataSet(grid)
    locator.BuildLocator()
    temperature = grid.GetCellData().GetArray('Temperature(C)')
    x0, x1, y0, y1, z0, z1 = grid.GetBounds()
    width, height = W - 100 - 30 - 60, H - 40
    scale = min(width / (x1 - x0), height / (z1 - z0))
    w, h = (x1 - x0) * scale, (z1 - z0) * scale
    left, top = 20 + (width - w) / 2, 20 + (height - h) / 2
    low, high, steps = 15, 30, 15
    band = (H - 40) / steps
    bands = [image.getpixel((W - 85, int(H - 20 - (i + 0.5) * band))) for i in range(steps)]
    found = []
    for i in range(1, 8):
        x, z = x0 + (x1 - x0) * i / 8 + 1e-4, z0 + (z1 - z0) * (8 - i) / 8.5 + 1e-4
        cell = locator.FindCell([x, 1.0001, z])
        colour = image.getpixel((int(left + (x - x0) * scale), int(top + h - (z - z0) * scale)))
        if cell < 0 or colour not in bands:
            continue
        value = temperature.GetValue(cell)
        found.append(min(steps - 1, int((value - low) / (high - low) * steps)) == bands.index(colour))
    return len(found) > 3 and all(found)
print(check('plane_0.000000.png', 'cooling_0.vtk'), check('plane_40.000000.png', 'cooling_20.vtk'),
      check('plane_40.000000.png', 'cooling_0.vtk'))
)"),
              "True True False");
    EXPECT_EQ(python("from PIL import Image\nimage = Image.open('lines_40.000000.png').convert('RGB')\n"
                     "print(image.size, len(set(image.getdata())) > 20)"),
              "(800, 600) True");
}
