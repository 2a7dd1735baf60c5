#pragma once

#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Attributes/Record.h"
#include "Ventrix/Attributes/RegionAttributeType.h"

#include <array>
#include <span>
#include <string>

namespace Ventrix {

struct AttributeHistory;

/// Maps from the numbers of the whole grid to those of one process; a negative entry is not on that process.
struct Renumbering {
    std::span<const int> cells;
    std::span<const int> interiorCells;
    std::span<const int> faces;
};

/// The items that replace each item of a grid: those of item p are children[offsets[p] .. offsets[p + 1]).
struct ChildTable {
    std::span<const int> children;
    std::span<const int> offsets;

    /// Empty for a parent that is outside the table.
    std::span<const int> childrenOf(int parent) const;
};

struct Refinement {
    ChildTable cells;
    ChildTable faces;
};

/// The base of everything that is attached to regions: materials, boundary conditions, sources, devices, controls and
/// sensors. The project's `AttributeLists` own them, and they refer to one another by index into those lists.
///
/// A class that heads a list declares `static constexpr auto listType = RegionAttributeType::...`, by which typed
/// look-ups find it and the classes derived from it.
class RegionAttribute {
public:
    virtual ~RegionAttribute() = default;

    std::string name;
    RegionAttributeType typeCode;
    int index = -1;                ///< position in the list of its type
    std::array<int, 2> regionId{}; ///< identifies the model object that it belongs to

    /// The name of one item of the history.
    virtual std::string itemName(int /*item*/) const { return name; }

    // The settings block of the attributes file; a class describes it in `describeSettings`.
    void readSettings(std::istream& in, int version);
    void writeSettings(std::ostream& out) const;
    /// The version that `writeSettings` writes.
    virtual int settingsVersion() const = 0;

    // What a checkpoint keeps; a class describes it in `describeState`.
    virtual bool hasState() const { return false; }
    void readState(std::istream& in, int version);
    void writeState(std::ostream& out) const;
    /// Makes the current state the one that the next step starts from.
    virtual void commitStep() {}

    /// Null while the attribute belongs to no project.
    const AttributeContext* context() const { return context_; }
    /// Override to pass the context on to members. It may be called both before and after the settings are read.
    virtual void setContext(const AttributeContext* context) { context_ = context; }
    /// Called once all lists are filled: links to other attributes, and throws on a reference that cannot stand.
    virtual void resolveReferences() {}

    /// A result that sensors can read.
    virtual double resultValue(int /*index*/) const { return 0.0; }

    // The condition that the attribute puts on a solved variable.
    virtual bool hasVariableCondition(const Variable&) const { return false; }
    virtual float variableConditionWeight(const Variable&) const { return 0.0f; }
    virtual float variableValue(const Variable&) const { return 0.0f; }
    virtual CurveControl* variableCurveControl(const Variable&) const { return nullptr; }
    virtual ValueControl* variableValueControl(const Variable&) const { return nullptr; }

    // Multipliers: the index of a curve control, and of a value control that a user library sets.
    virtual void setTransientMultiplier(int /*index*/) {}
    virtual int dllMultiplier() const { return -1; }
    virtual void setDllMultiplier(int /*index*/) {}

    /// Whether one attribute can stand in for the other. The base compares the name and the type code.
    virtual bool equals(const RegionAttribute& other) const;
    /// Whether the settings make sense; if not, `message` says why.
    virtual bool checkMessage(std::string& message) const;

    virtual bool hasHistory() const { return false; }
    virtual AttributeHistory* history() { return nullptr; }
    const AttributeHistory* history() const { return const_cast<RegionAttribute*>(this)->history(); }
    bool historyActive() const;
    /// The number of history items in a file of that version.
    virtual int historyItemCount(int /*version*/) const { return 0; }
    int currentHistoryItemCount() const { return historyItemCount(Record::newestVersion); }

    // Data keyed by cell or face: moved to a process's numbering, back again, or onto a refined grid.
    virtual void saveState(const Renumbering&) {}
    virtual void restoreState() {}
    virtual void remapState(const Refinement&) {}

protected:
    RegionAttribute(RegionAttributeType type, std::string defaultName) : name(std::move(defaultName)), typeCode(type) {}
    RegionAttribute(const RegionAttribute&) = default;
    RegionAttribute& operator=(const RegionAttribute&) = default;

    virtual void describeSettings(Record r) = 0;
    virtual void describeState(Record) {}
    /// The line "RegionID= a b".
    void describeRegionId(Record r);

    /// The attribute of class T at an index of its list; null when there is none, or no project.
    template <class T>
    T* find(int listIndex) const
    {
        return context_ ? context_->find<T>(listIndex) : nullptr;
    }
    /// The value of a curve control at an offset; 1 when the index names none.
    float curveFactor(int curveControlIndex, float offset = 0.0f) const;
    /// The converted value of a value control; 1 when the index names none.
    float dllFactor(int valueControlIndex) const;

private:
    const AttributeContext* context_ = nullptr;
};

/// For `equals`: whether `other` is a T too and has the same values of the listed members, as in
/// `sameMembers(*this, other, &FixFlow::option, &FixFlow::flowValue)`.
template <class T, class... Members>
bool sameMembers(const T& self, const RegionAttribute& other, Members... members)
{
    const auto* same = dynamic_cast<const T*>(&other);
    return same && ((self.*members == same->*members) && ...);
}

/// Whether two attributes agree in every line of their settings blocks.
bool sameSettings(const RegionAttribute& a, const RegionAttribute& b);

} // namespace Ventrix
