#include "Rovarozez/DesignImport/QuorvaneCFDExport.h"

#include "Foundation/Zip/OutputFile.h"
#include "Geometry/Part.h"
#include "Rovarozez/DesignImport/QuorvaneTypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QXmlStreamWriter>

#include <stdexcept>

namespace Quorvane {

using namespace EntityModel;
using Geometry::Bound;
using Geometry::Part;
using Geometry::Vec3;

namespace {

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

QString point(const Vec3& p)
{
    return QString("(%1, %2, %3)").arg(p.x, 0, 'g', 6).arg(p.y, 0, 'g', 6).arg(p.z, 0, 'g', 6);
}

QString nameOf(const Part& part)
{
    return QString::fromStdString(part.getEntity().getName());
}

Vec3 pointAt(const CompositeAttribute* group)
{
    return {getStandardDoubleValue(group, X_Location_t), getStandardDoubleValue(group, Y_Location_t),
            getStandardDoubleValue(group, Z_Location_t)};
}

/// Of the rectangle that the terminal covers on its owner's side.
double areaOf(const Part& terminal)
{
    const Entity& entity = terminal.getEntity();
    return getStandardDoubleValue(&entity, Width_t) * getStandardDoubleValue(&entity, Depth_t);
}

bool isLumped(const Entity& entity)
{
    return !entity.is(Terminal_t) && getStringValue(&entity, Export_Options_t / Export_Type_t) == Lump_t.getName();
}

/// The box of a group's nodes; a group without them, such as an array, takes the pins of its terminals.
Bound boundOf(const Part& group)
{
    Bound box;
    for (const Vec3& node : QuorvaneCFDExport::terminalNodes(group.getEntity()))
        box.unite(node);
    if (!box.isValid())
        for (const Part* terminal : group.findChildrenOfType(Terminal_t))
            box.unite(QuorvaneCFDExport::pinPosition(terminal->getEntity()));
    return box.isValid() ? box : Bound(Vec3{});
}

class TerminalWriter {
public:
    explicit TerminalWriter(QXmlStreamWriter& xml) : xml_(xml) {}

    void write(const Part& part)
    {
        const Entity& entity = part.getEntity();
        const bool single = entity.is(Terminal_t), lumped = isLumped(entity);
        xml_.writeStartElement("Terminal");
        xml_.writeAttribute("name", nameOf(part));

        xml_.writeStartElement("Outline");
        xml_.writeAttribute("Type", "grid");
        if (single) {
            xml_.writeAttribute("Node1", point(QuorvaneCFDExport::pinPosition(entity)));
        } else {
            const Bound box = boundOf(part);
            const Vec3 low = box.getLow(), high = box.getHigh();
            const double middle = (high.z - low.z) * 0.5 + low.z;
            xml_.writeAttribute("Node1", point({low.x, low.y, middle}));
            xml_.writeAttribute("Node2", point({high.x, low.y, middle}));
            xml_.writeAttribute("Node3", point({high.x, high.y, middle}));
            xml_.writeAttribute("Node4", point({low.x, high.y, middle}));
        }
        const AttributePath size = Quorvane_Simplified_t / Array_Size_t;
        const bool grid = !single && !lumped;
        xml_.writeAttribute("NX", grid ? QString::number(countOf(entity, size / Nx_t)) : "1");
        xml_.writeAttribute("NY", grid ? QString::number(countOf(entity, size / Ny_t)) : "1");
        xml_.writeEndElement();

        xml_.writeStartElement("TerminalPinSet");
        if (lumped || single) {
            xml_.writeAttribute("num", "1");
            single ? terminalPin(part, 1, false) : groupPin(part, 1, false);
        } else {
            const std::vector<Part*> members = part.findChildrenOfTypes({Terminal_Group_t, Terminal_t}, false);
            xml_.writeAttribute("num", QString::number(members.size()));
            for (std::size_t i = 0; i < members.size(); ++i) {
                const int id = static_cast<int>(i) + 1;
                members[i]->getType() == Terminal_Group_t ? groupPin(*members[i], id, members.size() > 1)
                                                          : terminalPin(*members[i], id, members.size() > 1);
            }
        }
        xml_.writeEndElement();

        const TerminalThermalValues v = QuorvaneCFDExport::thermalValues(entity);
        xml_.writeStartElement("HeatTransfer");
        xml_.writeAttribute("Convective", number(v.convection));
        xml_.writeAttribute("Conduction", number(v.conduction));
        xml_.writeAttribute("Radiation", number(v.radiation));
        xml_.writeAttribute("Total", number(v.radiation + v.convection + v.conduction));
        xml_.writeEndElement();
        xml_.writeStartElement("AverageTemperature");
        xml_.writeAttribute("Tsurf", number(v.surfaceTemperature));
        xml_.writeAttribute("Tamb", number(v.referenceTemperature));
        xml_.writeEndElement();
        xml_.writeEndElement();
    }

private:
    static long long countOf(const Entity& entity, const AttributePath& path)
    {
        const Attribute* count = entity.findAttribute(path);
        return count && count->isDefined() ? static_cast<long long>(count->doubleVal()) : 1;
    }

    void groupPin(const Part& group, int id, bool suffixed)
    {
        const std::vector<Part*> terminals = group.findChildrenOfType(Terminal_t);
        if (terminals.empty())
            return;
        double area = 0;
        for (const Part* terminal : terminals)
            area += areaOf(*terminal);
        pin(group, id, suffixed, boundOf(group).getCentre(), area);
    }

    void terminalPin(const Part& terminal, int id, bool suffixed)
    {
        pin(terminal, id, suffixed, QuorvaneCFDExport::pinPosition(terminal.getEntity()),
            QuorvaneCFDExport::thermalValues(terminal.getEntity()).effectiveArea);
    }

    void pin(const Part& part, int id, bool suffixed, const Vec3& at, double area)
    {
        const TerminalThermalValues v = QuorvaneCFDExport::thermalValues(part.getEntity());
        xml_.writeStartElement("Pin");
        xml_.writeAttribute("PinName", suffixed ? QString("%1_%2").arg(nameOf(part)).arg(id) : nameOf(part));
        xml_.writeAttribute("PinID", QString::number(id));
        xml_.writeAttribute("x", number(at.x));
        xml_.writeAttribute("y", number(at.y));
        xml_.writeAttribute("z", number(at.z));
        xml_.writeAttribute("A", number(area));
        xml_.writeAttribute("ConvectionHeatTransfer", number(v.convection));
        xml_.writeAttribute("ConductionHeatTransfer", number(v.conduction));
        xml_.writeAttribute("RadiationHeatTransfer", number(v.radiation));
        xml_.writeAttribute("TotalHeatTransfer", number(v.radiation + v.convection + v.conduction));
        xml_.writeAttribute("Rth", number(v.thermalResistance));
        xml_.writeAttribute("htc", number(v.heatTransferCoefficient));
        xml_.writeAttribute("Tsurf", number(v.surfaceTemperature));
        xml_.writeAttribute("Tamb", number(v.referenceTemperature));
        xml_.writeEndElement();
    }

    QXmlStreamWriter& xml_;
};

bool isInGroup(const Part& part)
{
    return part.getParent() && part.getParent()->getType() == Terminal_Group_t;
}

} // namespace

QString QuorvaneCFDExport::tr(const char* text)
{
    return QCoreApplication::translate("Quorvane::QuorvaneCFDExport", text);
}

double QuorvaneCFDExport::resultValue(const CompositeAttribute& composite, TypeRef name)
{
    const Attribute* value = composite.findAttribute(AttributePath(name));
    if (!value || !value->isDefined())
        return 0;
    if (value->getKind() == Kind::Number)
        return value->doubleVal();
    // A curve holds the result over the run's time; the value of the run is that of its last step.
    if (value->getKind() == Kind::Curve)
        return value->curveVal().empty() ? 0 : value->curveVal().back().y;
    return 0;
}

TerminalThermalValues QuorvaneCFDExport::thermalValues(const Entity& entity)
{
    TerminalThermalValues v;
    const Attribute* results = entity.findMember(Simulation_Results_t);
    const CompositeAttribute* group = results ? results->getComposite() : nullptr;
    if (!group)
        return v;
    // A transient solve writes each result twice, as the number of its last step and as the curve that ends there,
    // so adding the two forms would double every value of a transient model: the curve counts only where the number
    // is not given, as after a model whose results hold the curve alone.
    const auto value = [](const CompositeAttribute& c, TypeRef plain, TypeRef curve) {
        const Attribute* number = c.findAttribute(AttributePath(plain));
        return number && number->isDefined() ? resultValue(c, plain) : resultValue(c, curve);
    };
    const auto sum = [&](const CompositeAttribute& c, TypeRef out, TypeRef outCurve, TypeRef in, TypeRef inCurve) {
        return value(c, out, outCurve) - value(c, in, inCurve);
    };
    const Attribute* fluxes = group->findAttribute(Heat_Fluxes_t / Summary_t);
    if (const CompositeAttribute* h = fluxes ? fluxes->getComposite() : nullptr) {
        v.convection = sum(*h, Heat_Convection_Out_t, Heat_Convection_Out_Curve_t, Heat_Convection_In_t,
                           Heat_Convection_In_Curve_t);
        v.radiation =
            sum(*h, Heat_Radiation_Out_t, Heat_Radiation_Out_Curve_t, Heat_Radiation_In_t, Heat_Radiation_In_Curve_t);
        const Entity* outermost = &entity;
        while (outermost->getOwnerEntity() && outermost->getOwnerEntity()->is(Terminal_Group_t))
            outermost = outermost->getOwnerEntity();
        if (hasAttributeSetTo(outermost, Include_Conduction_t, Yes_t))
            v.conduction = sum(*h, Heat_Conduction_Out_t, Heat_Conduction_Out_Curve_t, Heat_Conduction_In_t,
                               Heat_Conduction_In_Curve_t);
    }
    const Attribute* summary = group->findMember(Heat_Transfer_Summary_t);
    if (const CompositeAttribute* s = summary ? summary->getComposite() : nullptr) {
        v.surfaceTemperature = value(*s, Surface_Temperature_t, Surface_Temperature_Curve_t);
        v.referenceTemperature = value(*s, Reference_Temperature_t, Reference_Temperature_Curve_t);
        v.heatTransferCoefficient = value(*s, Heat_Transfer_Coefficient_t, Heat_Transfer_Coefficient_Curve_t);
        v.thermalResistance = value(*s, Thermal_Resistance_t, Thermal_Resistance_Curve_t);
        v.effectiveArea = resultValue(*s, Effective_Area_t);
    }
    return v;
}

std::vector<Vec3> QuorvaneCFDExport::terminalNodes(const Entity& group)
{
    std::vector<Vec3> nodes;
    const Attribute* list = group.findAttribute(Quorvane_Simplified_t / Terminal_Nodes_t / Nodes_t);
    if (!list || list->getKind() != Kind::Counted)
        return nodes;
    for (const auto& item : list->getComposite()->attributes())
        if (const CompositeAttribute* node = item->getComposite()) {
            const Attribute* position = node->findAttribute(AttributePath(Position_t));
            nodes.push_back(pointAt(position ? position->getComposite() : nullptr));
        }
    return nodes;
}

Vec3 QuorvaneCFDExport::pinPosition(const Entity& terminal)
{
    // Where the import writes it and the terminals of the definitions hold it; a bare "Pin Position" is in none.
    const Attribute* pin = terminal.findAttribute(Quorvane_Simplified_t / Pin_Position_t);
    return pointAt(pin ? pin->getComposite() : nullptr);
}

void QuorvaneCFDExport::writeTerminalDefinition(const Part* root, const QString& filePath)
{
    // A file that cannot be written fails the export, where returning without a word would report an export that
    // never happened as done; the file is replaced whole once written, so a failure leaves the old one.
    FileSystem::OutputFile file(filePath.toStdString());
    if (!file)
        throw std::runtime_error(tr("Failed to open %1 for writing").arg(filePath).toStdString());
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartElement("CFD_TERMINAL_DEFINITION");
    xml.writeAttribute("Version", "2019.0");
    if (root) {
        TerminalWriter terminals(xml);
        for (const Part* group : root->findChildrenOfType(Terminal_Group_t))
            if (!isInGroup(*group))
                terminals.write(*group);
        for (const Part* terminal : root->findChildrenOfType(Terminal_t))
            if (!isInGroup(*terminal))
                terminals.write(*terminal);
    }
    xml.writeEndElement();
    // The writer begins a document without declaration on a new line.
    const QByteArray body = text.trimmed() + '\n';
    file.write(body.constData(), body.size());
    if (!file.tryCommit())
        throw std::runtime_error(tr("Failed to open %1 for writing").arg(filePath).toStdString());
}

} // namespace Quorvane
