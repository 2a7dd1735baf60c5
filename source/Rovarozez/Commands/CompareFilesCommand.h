#pragma once

#include "Rovarozez/Commands/Command.h"

namespace CommandProcessor {

/// Fails at the first difference between a test file and a check file, and says where it is.
class CompareFilesCommand final : public Creatable<CompareFilesCommand, Command> {
public:
    explicit CompareFilesCommand(const QJsonObject& options) : Creatable("Compare Files", options) {}

    bool execute(CommandResult& result) override;
    std::vector<std::string> outputFiles() const override;
    void updateReferenceFiles() override;
};

} // namespace CommandProcessor
