#include "Ventrix/Parallel/ParallelCommBuffer.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/Lines.h"
#include "Ventrix/Parallel/IndexRecords.h"

namespace Ventrix {
namespace {

using namespace IndexRecords;
using Buffer = ParallelCommBuffer;
using Form = ParallelCommBuffer::Form;

struct NumberField {
    int Buffer::*member;
    std::string_view key;
    std::string_view error;
};

constexpr NumberField numberFields[] = {{&Buffer::id, "ID= ", "Error reading parallel buffer ID!"},
                                        {&Buffer::commId, "CommID= ", "Error reading parallel buffer CommID!"},
                                        {&Buffer::direction, "Dir= ", "Error reading parallel buffer direction!"},
                                        {&Buffer::side, "Side= ", "Error reading parallel buffer side!"}};

struct ListField {
    std::vector<int> Buffer::*member;
    std::string_view heading;
    std::string_view sizeError;
    std::string_view entryError;
};

constexpr ListField listFields[] = {
    {&Buffer::sendCellIndex, "Send Index", "Error reading send parallel buffer size!",
     "Error reading parallel buffer SendCellIndex!"},
    {&Buffer::recvCellIndex, "Recv Index", "Error reading recv parallel buffer size!",
     "Error reading parallel buffer RecvCellIndex!"},
    {&Buffer::sendFaceIndex, "Send Face Index", "Error reading send parallel face buffer size!",
     "Error reading parallel face buffer index!"},
    {&Buffer::recvFaceIndex, "Recv Face Index", "Error reading recv parallel face buffer size!",
     "Error reading parallel face buffer index!"}};

constexpr std::string_view bufferError = "Error reading parallel comm buffer";

std::span<const NumberField> numbersOf(Form form)
{
    return std::span(numberFields).first(form == Form::Structured ? 4 : 2);
}

std::span<const ListField> listsOf(Form form)
{
    return std::span(listFields).first(form == Form::Unstructured ? 4 : 2);
}

/// An axis above z or a side above the high one is refused as the line that gives it: the control looks its
/// neighbours up in a table of three axes and two sides, which such a value would reach past.
void checkPlace(const Buffer& buffer)
{
    if (buffer.direction > 2)
        fail(numberFields[2].error);
    if (buffer.side > 1)
        fail(numberFields[3].error);
}

} // namespace

// The two lists of a structured buffer share one size; every other list has its own.

void ParallelCommBuffer::readText(std::istream& in, Form form)
{
    const bool sharedSize = form == Form::Structured;
    CustomStreams::readLine(in);
    int size = sharedSize ? readCount(in, 1, "Error reading parallel buffer size!") : 0;
    for (const NumberField& field : numbersOf(form))
        this->*field.member = readNumber(in, 1, field.error);
    checkPlace(*this);
    for (const ListField& field : listsOf(form)) {
        CustomStreams::readLine(in);
        if (!sharedSize) {
            // A size that is no number, or below 0, is the size's fault; one larger than the lines that follow is a
            // list cut short, and named as such, as it is when the stream ends within the list. The lines are
            // counted before the list is sized, so that no size can claim more memory than the stream could fill.
            size = readNumber(in, 1, field.sizeError);
            if (size < 0)
                fail(field.sizeError);
            if (!CustomStreams::canHold(in, size))
                fail(field.entryError);
        }
        this->*field.member = readLines(in, size, 0, field.entryError);
    }
}

void ParallelCommBuffer::writeText(std::ostream& out, Form form) const
{
    const bool sharedSize = form == Form::Structured;
    out << "Buffer\n";
    if (sharedSize)
        out << "Size= " << sendCellIndex.size() << '\n';
    for (const NumberField& field : numbersOf(form))
        out << field.key << this->*field.member << '\n';
    for (const ListField& field : listsOf(form)) {
        out << field.heading << '\n';
        if (!sharedSize)
            out << "Size= " << (this->*field.member).size() << '\n';
        writeLines(out, this->*field.member);
    }
}

void ParallelCommBuffer::readBinary(std::istream& in, Form form)
{
    for (const NumberField& field : numbersOf(form))
        this->*field.member = readBinaryNumber(in, bufferError);
    checkPlace(*this);
    if (form == Form::Structured) {
        sendCellIndex = readBinaryList(in, bufferError);
        if (!CustomStreams::readBinaryArray(in, recvCellIndex, std::ssize(sendCellIndex)))
            fail(bufferError);
    } else {
        for (const ListField& field : listsOf(form))
            this->*field.member = readBinaryList(in, bufferError);
    }
}

void ParallelCommBuffer::writeBinary(std::ostream& out, Form form) const
{
    for (const NumberField& field : numbersOf(form))
        CustomStreams::writeBinary(out, this->*field.member);
    if (form == Form::Structured) {
        writeBinaryList(out, sendCellIndex);
        CustomStreams::writeBinaryArray(out, recvCellIndex);
    } else {
        for (const ListField& field : listsOf(form))
            writeBinaryList(out, this->*field.member);
    }
}

} // namespace Ventrix
