#pragma once

#include "Ventrix/Attributes/AttributeHistory.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"
#include "Ventrix/Attributes/Heat/ResistorNetwork.h"

namespace Ventrix {

/// A compact model that is any network of thermal resistors. Its history holds the temperatures of the heated nodes.
class GenericResistor final : public CompactThermalModel {
public:
    /// The faces whose heat reaches one node.
    struct ExternalLink {
        int node = -1;
        std::vector<int> regions; ///< positions among the members of the composite region

        bool operator==(const ExternalLink&) const = default;
    };

    std::string subName = "CompactThermalModel"; ///< the user's name for it
    ResistorNetwork::Network network;
    std::vector<ExternalLink> externalLinks;
    int controllerIndex = -1;

    // Kept by the solution matrix
    ResistorNetwork::NetworkSolver solver;
    int volumeRegionIndex = -1; ///< position among the members of the composite region

    GenericResistor() : CompactThermalModel("GenericResistor") {}
    GenericResistor(const GenericResistor&) = delete;
    GenericResistor& operator=(const GenericResistor&) = delete;

    std::string itemName(int item) const override;
    bool equals(const RegionAttribute& other) const override;
    void resolveReferences() override;
    using RegionAttribute::history;
    AttributeHistory* history() override { return &history_; }
    int historyItemCount(int /*version*/) const override { return history_.itemCount(); }
    void recordHistory() override;
    Kind compactModelKind() const override { return Kind::GenericResistor; }
    std::vector<int> nodeMemberPositions() const override;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    void describeLinks(Record r);
    std::vector<const ResistorNetwork::Node*> heatedNodes() const;

    AttributeHistory history_{1, this};
};

} // namespace Ventrix
