#pragma once

#include "NestrelLib/Models/ModelFileLock.h"
#include "NestrelLib/Models/NestrelModel.h"

namespace NestrelNS {

/// A model file, which is solved where it lies, or a solve archive, which is unpacked into the working folder and
/// packed again. It is locked from its preparation for as long as this object lives.
class CloudModel : public NestrelModel {
public:
    using NestrelModel::NestrelModel;

    void applySettings(const NestrelSettings& settings) override;

private:
    void prepareModelFile() override;
    bool zipsByDefault() const override { return isArchive(); }

    bool isArchive() const;
    void lockModelFile();
    void findModelVersion();
    void unpack();
    void readSettingsFile();

    std::string settingsFile_;
    std::optional<ModelFileLock> lock_;
};

} // namespace NestrelNS
