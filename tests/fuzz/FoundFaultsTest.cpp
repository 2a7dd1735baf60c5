// Damage that once crashed or hung a reader.

#include "Readers.h"
#include "Seeds.h"

#include <gmock/gmock.h>

namespace {

using namespace Fuzz;
using namespace std::string_literals;
using testing::HasSubstr;

struct Damage {
    std::string model;
    std::string file;
    std::string bytes;
    std::string replacement;
    std::string refusal;
    bool isLast = false; ///< the bytes are replaced where they are last found, not first
};

void expectRefusal(const Damage& damage, const Files& files, const Reader& reader)
{
    SCOPED_TRACE(damage.file + ": " + damage.refusal);
    const Sandbox box(files);
    std::string content = box.content(damage.file);
    const std::size_t at = damage.isLast ? content.rfind(damage.bytes) : content.find(damage.bytes);
    ASSERT_NE(at, std::string::npos);
    box.setContent(damage.file, content.replace(at, damage.bytes.size(), damage.replacement));

    const Support::ProcessResult result = reader(box);
    EXPECT_EQ(faultOf(result), "");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.output, HasSubstr(damage.refusal));
}

TEST(FoundFaults, InStores)
{
    const Damage cases[] = {
        // A face of the cell with the largest integer.
        {"office.xml", "m/Baseline/m.grid", "\xFF\xFF\xFF\xFF\x10\0\0\0\x11\0\0\0"s,
         "\xFF\xFF\xFF\xFF\x10\0\0\0\xFF\xFF\xFF\x7F"s, "corrupt"},
        {"aisle.xml", "m/Baseline/m.variables", "Z Velocity", "Linear Velocity", "lack a velocity component"},
        {"stirred.xml", "m/Baseline/m.variables", "X Velocity", "Use Velocity", "lack a velocity component"},
        // No values for the temperature, the last field: the seeding of the surface temperatures read past them.
        {"stirred.xml", "m/Baseline/m.fields", "\x03\0\0\0\0\x03\0\0\x01\0\0\0"s, "\x03\0\0\0\0\0\0\0\x01\0\0\0"s,
         "Error reading field Temperature", true},
    };
    for (const Damage& damage : cases)
        expectRefusal(damage, readyToContinue(damage.model), solveStore);
}

TEST(FoundFaults, InSavedTimeSteps)
{
    // The count of the second velocity component's other values, one short.
    const Damage damage{"steered.xml", "m/Baseline/m_0.otherfields", "\0\0\0\0\x20\0\0\0"s, "\0\0\0\0\x1F\0\0\0"s,
                        "Error reading other fields"};
    expectRefusal(damage, solved(damage.model), program(nestrel({"-vtk"})));
}

TEST(FoundFaults, NoLibraryIsLoadedFromTheCurrentFolder)
{
    const Sandbox box(Files{{"libgcc_s.so.1", std::string(1000, 'x')}});
    EXPECT_EQ(box.run({"Nestrel", "-help"}).exitCode, 0);
}

} // namespace
