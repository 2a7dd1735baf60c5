#pragma once

#include "EntityModel/CustomEditOperation.h"

namespace CFDTool {

/// The step of a model's edit history that stands for a generation or a solve of it; a history that names it is made
/// again through its tag.
class CFDInitializationEditOperation : public EntityModel::CustomEditOperation {
public:
    static constexpr const char* xmlTag = "CFD_Initialization_Edit_Operation";
    std::string getXmlTag() const override { return xmlTag; }
};

} // namespace CFDTool
