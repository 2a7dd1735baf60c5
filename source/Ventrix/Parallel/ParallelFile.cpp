// The file "parallel": a domain and its buffers.
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Parallel/IndexRecords.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Store/ProjectFileHeader.h"

namespace Ventrix {
namespace {

using namespace IndexRecords;
using Form = ParallelCommBuffer::Form;

constexpr const char* fileType = "ParallelData";
constexpr int fileVersion = 2;
constexpr std::string_view bufferCountError = "Error reading number of parallel buffers!";

Form formOf(DomainType type)
{
    if (type != DomainType::Structured && type != DomainType::Unstructured)
        fail("Unknown domain type!");
    return type == DomainType::Structured ? Form::Structured : Form::Unstructured;
}

bool takeHeader(std::istream& in, HeaderForm form)
{
    const CustomStreams::StreamMark start(in);
    ProjectFileHeader header{.form = form};
    if (header.read(in) && header.fileType == fileType)
        return true;
    start.rewind();
    return false;
}

void readBinaryBody(std::istream& in, Form form, ParallelCntrl& control)
{
    constexpr std::string_view error = "Error reading parallel domain!";
    if (form == Form::Unstructured) {
        control.domainCells = readBinaryList(in, error);
        control.domainFaces = readBinaryList(in, error);
    } else if (!CustomStreams::readBinary(in, control.domainRange)) {
        fail(error);
    }
    for (int count = readBinaryNumber(in, bufferCountError); count > 0; --count)
        control.buffers.emplace_back().readBinary(in, form);
}

void writeBinaryBody(std::ostream& out, Form form, const ParallelCntrl& control)
{
    if (form == Form::Unstructured) {
        writeBinaryList(out, control.domainCells);
        writeBinaryList(out, control.domainFaces);
    } else {
        CustomStreams::writeBinary(out, control.domainRange);
    }
    CustomStreams::writeBinary(out, static_cast<int>(control.buffers.size()));
    for (const ParallelCommBuffer& buffer : control.buffers)
        buffer.writeBinary(out, form);
}

void readTextBody(std::istream& in, Form form, ParallelCntrl& control)
{
    CustomStreams::readLine(in);
    if (form == Form::Unstructured) {
        const int cells = readCount(in, 0, "Error reading Domain size!");
        control.domainCells = readLines(in, cells, 0, "Error reading domain cell index!");
        // The message keeps its misspelling: it is the text by which a damaged parallel file has been reported.
        const int faces = readCount(in, 0, "Error reading number of fomain faces!");
        control.domainFaces = readLines(in, faces, 0, "Error reading domain face index!");
    } else {
        for (auto& [first, last] : control.domainRange)
            if (Utilities::scanLine(CustomStreams::readLine(in), first, last) != 2)
                fail("Error reading Domain index!");
    }
    for (int count = readNumber(in, 1, bufferCountError); count > 0; --count)
        control.buffers.emplace_back().readText(in, form);
}

void writeTextBody(std::ostream& out, Form form, const ParallelCntrl& control)
{
    out << "Domain\n";
    if (form == Form::Unstructured) {
        for (const auto* list : {&control.domainCells, &control.domainFaces}) {
            out << list->size() << '\n';
            writeLines(out, *list);
        }
    } else {
        for (const auto& [first, last] : control.domainRange)
            out << first << "  " << last << '\n';
    }
    out << "Buffers " << control.buffers.size() << '\n';
    for (const ParallelCommBuffer& buffer : control.buffers)
        buffer.writeText(out, form);
}

} // namespace

void ParallelCntrl::read(const std::string& path)
{
    FileSystem::InputFile file(path);
    if (!file)
        fail("Failed to open input file for parallel control!");
    const Form form = formOf(domainType);

    // Read into a control of its own and taken only whole: a file that fails part-way leaves the control as it was,
    // rather than with a domain of one file and some of its buffers, which an exchange would then trust.
    ParallelCntrl loaded;
    loaded.domainType = domainType;
    if (takeHeader(file, HeaderForm::Binary)) {
        readBinaryBody(file, form, loaded);
    } else {
        takeHeader(file, HeaderForm::Text);
        readTextBody(file, form, loaded);
    }
    *this = std::move(loaded);
}

void ParallelCntrl::write(const std::string& path, bool binary) const
{
    const Form form = formOf(domainType);
    FileSystem::OutputFile file(path);
    if (!ProjectFileHeader{fileType, fileVersion, binary ? HeaderForm::Binary : HeaderForm::Text}.write(file))
        fail("Failed to open output file for parallel control!");
    (binary ? writeBinaryBody : writeTextBody)(file, form, *this);
    file.commit();
}

} // namespace Ventrix
