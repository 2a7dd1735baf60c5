#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace HPCServices {

/// Keeps a second program off a model, through the file "<model>~", which Nestrel and Rovarozez both honour. However
/// long it is held, it is taken from its holder only when that process is gone.
class ModelFileLock {
public:
    /// `subject` names what is locked in the messages.
    explicit ModelFileLock(const std::string& modelPath, std::string subject = "Model file ");
    ~ModelFileLock();
    ModelFileLock(const ModelFileLock&) = delete;
    ModelFileLock& operator=(const ModelFileLock&) = delete;

    bool tryLock(std::chrono::milliseconds wait = {});
    bool isLocked() const;

    /// After a failed try: whether waiting can help, that is, whether a process holds the lock, of this computer or of
    /// another that shares the folder. A file that is no lock and a folder without the right to write stay as they are.
    bool mayFreeItself() const;
    /// Whether the lock names a computer other than this one, which alone can end it.
    bool heldOnAnotherComputer() const;
    /// For the user: why the last try failed.
    std::string obstacle() const;
    /// "Model file <model> is locked by <program> [<process>] on <computer>"; empty when the file is no lock.
    std::string holding() const;

private:
    struct Holder;
    std::string model_;
    std::string subject_;
    std::unique_ptr<Holder> holder_;
};

/// For the results of a run that may not save into `modelFile`, which another program wrote meanwhile: the first of
/// `<model>.solved<ext>`, `<model>.solved-2<ext>` ... at which there is neither a file nor the folder of its store.
std::string besideModelFile(const std::string& modelFile);

} // namespace HPCServices
