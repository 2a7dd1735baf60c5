#pragma once

#include "EntityModel/Entity.h"

namespace EntityModel {

/// One state of a model, in a tree of them. The current one lives in the model's root; the others hold a copy.
class ModelVersion {
public:
    static constexpr std::string_view firstLabel = "Baseline";

    /// Throws `ModelError` for an empty label, and for a folder that is not a plain name.
    ModelVersion(std::string label, std::string folder, ModelVersion* parent = nullptr, bool alternate = false);

    /// Unique in its model.
    const std::string& getLabel() const { return label_; }
    /// The name of the folder of its results. It stays when the label changes.
    const std::string& getFolder() const { return folder_; }
    /// The version that it was started from.
    ModelVersion* getParent() const { return parent_; }
    bool isAlternate() const { return alternate_; }
    std::string getVersionTypeStr() const { return alternate_ ? "Alternate" : "Version"; }
    /// The state of its solution, as the solve job encodes it.
    int getStatusFlags() const { return status_; }
    void setStatusFlags(int status) { status_ = status; }

    /// The queue job that solves it, recorded when it was sent to a queue and saved with the model. Both texts are
    /// empty when it never was.
    struct QueueJob {
        std::string connection; ///< the queue, in the text form of its connection id
        std::string jobId;
        bool operator==(const QueueJob&) const = default;
    };
    const QueueJob& getQueueJob() const { return queueJob_; }
    void setQueueJob(QueueJob job) { queueJob_ = std::move(job); }

private:
    friend class ChangeManager;
    friend class EntityLoader;

    std::string label_;
    std::string folder_;
    ModelVersion* parent_;
    bool alternate_;
    int status_ = 0;
    QueueJob queueJob_;
    EntityPtr content_;   ///< null while it is the current one
    EntityPtr deltaBase_; ///< the state that its delta starts from, once that was cleared; else its parent's
};

/// A parent comes before the versions started from it.
using ModelVersions = std::vector<std::unique_ptr<ModelVersion>>;

} // namespace EntityModel
