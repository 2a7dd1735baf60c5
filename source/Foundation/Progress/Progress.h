#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

/// The typed messages through which every program reports what it is doing.
namespace Tools::Progress {

/// The kind of a message. The values are stored in progress files; those below 256 are the log kinds.
enum class Kind : std::uint16_t {
    None = 0,
    Error = 3,
    Warning = 5,
    Message = 35,
    Informational = 37,
    LogInformational = 57,
    Debug_L1 = 65,
    Debug_L2 = 66,
    Debug_L3 = 67,
    Debug_L4 = 68,
    Debug_L5 = 69,
    TotalProgressSteps = 257,
    AddToTotalProgressSteps = 258,
    ProgressStep = 259,
    IncrementProgressSteps = 260,
    Finished = 273,
    ExitCode = 289,
    MemoryUsage = 305,
    DisableTimeEstimates = 321,
    EnableTimeEstimates = 337,
    Custom = 4097
};

/// The log kinds, from the most to the least urgent.
enum class LogLevel : std::uint8_t {
    None = 0,
    Error = 3,
    Warning = 5,
    Message = 35,
    Informational = 37,
    LogInformational = 57,
    Debug_L1 = 65,
    Debug_L2 = 66,
    Debug_L3 = 67,
    Debug_L4 = 68,
    Debug_L5 = 69,
    All = 255
};

enum class DebugLevel : std::uint8_t { None = 0, L1 = 1, L2 = 2, L3 = 3, L4 = 4, L5 = 5 };

/// The debug level of a debug kind; `None` for every other kind.
constexpr DebugLevel debugLevelOf(Kind kind)
{
    if (kind < Kind::Debug_L1 || kind > Kind::Debug_L5)
        return DebugLevel::None;
    return static_cast<DebugLevel>(static_cast<int>(kind) - static_cast<int>(Kind::Debug_L1) + 1);
}

/// Errors, warnings, messages and informational texts: what a user is shown.
constexpr bool isUserText(Kind kind)
{
    return kind == Kind::Error || kind == Kind::Warning || kind == Kind::Message || kind == Kind::Informational;
}

/// Step counts, memory use and the time-estimate switches: what only a progress display needs.
constexpr bool isDisplayOnly(Kind kind)
{
    return (kind >= Kind::TotalProgressSteps && kind <= Kind::IncrementProgressSteps) || kind == Kind::MemoryUsage ||
           kind == Kind::DisableTimeEstimates || kind == Kind::EnableTimeEstimates;
}

// ---- Additional data ------------------------------------------------------------------------------------------------

enum class AdditionalKind : std::uint8_t { None = 0, CFDData = 1 };

/// Data that may travel with a step message.
class AdditionalProgressAbstract {
public:
    virtual ~AdditionalProgressAbstract() = default;
    virtual AdditionalKind getId() const = 0;
    virtual std::unique_ptr<AdditionalProgressAbstract> clone() const = 0;
    /// Compares kinds only, never contents.
    bool isEqual(const AdditionalProgressAbstract& other) const { return getId() == other.getId(); }
};

/// Stands in wherever a step message has no additional data.
class AdditionalProgressNone final : public AdditionalProgressAbstract {
public:
    static const AdditionalProgressNone& instance();
    AdditionalKind getId() const override { return AdditionalKind::None; }
    std::unique_ptr<AdditionalProgressAbstract> clone() const override;
};

// ---- Messages -------------------------------------------------------------------------------------------------------

template <bool isConst>
class BasicProgressVisitor;
using ProgressVisitorConst = BasicProgressVisitor<true>;
using ProgressVisitor = BasicProgressVisitor<false>;

/// The root of every message.
class ProgressAbstract {
public:
    virtual ~ProgressAbstract() = default;
    virtual Kind getId() const = 0;
    virtual std::unique_ptr<ProgressAbstract> clone() const = 0;
    virtual bool hasData() const = 0;
    virtual bool hasAdditionalData() const { return false; }
    virtual void accept(ProgressVisitorConst& visitor) const = 0;
    virtual void accept(ProgressVisitor& visitor) = 0;
    virtual bool isEqual(const ProgressAbstract& other) const { return getId() == other.getId(); }
};

/// A message that carries one value.
template <class T>
class ProgressData : public ProgressAbstract {
public:
    ProgressData() = default;
    explicit ProgressData(T data) : data_(std::move(data)) {}

    T& getData() { return data_; }
    const T& getData() const { return data_; }
    bool hasData() const override { return true; }
    bool isEqual(const ProgressAbstract& other) const override
    {
        return getId() == other.getId() && data_ == static_cast<const ProgressData&>(other).data_;
    }

private:
    T data_{};
};

/// A message that is a signal and nothing more.
class ProgressNoData : public ProgressAbstract {
public:
    bool hasData() const override { return false; }
};

/// A line of the log.
class ProgressLogAbstract : public ProgressData<std::string> {
public:
    using ProgressData::ProgressData;
    LogLevel getLogLevel() const { return static_cast<LogLevel>(getId()); }
};

/// A line of the debug log.
class ProgressLogDebugAbstract : public ProgressLogAbstract {
public:
    using ProgressLogAbstract::ProgressLogAbstract;
    DebugLevel getDebugLevel() const { return debugLevelOf(getId()); }
};

/// A step count with its own copy of the additional data.
class ProgressStepData : public ProgressData<int> {
public:
    explicit ProgressStepData(int step = 0, const AdditionalProgressAbstract* additional = nullptr);
    ProgressStepData(const ProgressStepData& other) : ProgressStepData(other.getData(), other.additional_.get()) {}

    const AdditionalProgressAbstract& getAdditionalData() const;
    void setAdditionalData(std::unique_ptr<AdditionalProgressAbstract> data) { additional_ = std::move(data); }
    bool hasAdditionalData() const override { return getAdditionalData().getId() != AdditionalKind::None; }
    /// The step count takes no part.
    bool isEqual(const ProgressAbstract& other) const override;

private:
    std::unique_ptr<AdditionalProgressAbstract> additional_;
};

/// The message of kind `id`, whose payload `Base` holds.
template <Kind id, class Base>
class ProgressBase final : public Base {
public:
    static constexpr Kind kind = id;
    using Base::Base;

    Kind getId() const override { return id; }
    std::unique_ptr<ProgressAbstract> clone() const override { return std::make_unique<ProgressBase>(*this); }
    void accept(ProgressVisitorConst& visitor) const override;
    void accept(ProgressVisitor& visitor) override;
};

using None = ProgressBase<Kind::None, ProgressNoData>;
using Error = ProgressBase<Kind::Error, ProgressLogAbstract>;
using Warning = ProgressBase<Kind::Warning, ProgressLogAbstract>;
using Message = ProgressBase<Kind::Message, ProgressLogAbstract>;
using Informational = ProgressBase<Kind::Informational, ProgressLogAbstract>;
using LogInformational = ProgressBase<Kind::LogInformational, ProgressLogAbstract>;
using Debug_L1 = ProgressBase<Kind::Debug_L1, ProgressLogDebugAbstract>;
using Debug_L2 = ProgressBase<Kind::Debug_L2, ProgressLogDebugAbstract>;
using Debug_L3 = ProgressBase<Kind::Debug_L3, ProgressLogDebugAbstract>;
using Debug_L4 = ProgressBase<Kind::Debug_L4, ProgressLogDebugAbstract>;
using Debug_L5 = ProgressBase<Kind::Debug_L5, ProgressLogDebugAbstract>;
using TotalProgressSteps = ProgressBase<Kind::TotalProgressSteps, ProgressData<int>>;
using AddToTotalProgressSteps = ProgressBase<Kind::AddToTotalProgressSteps, ProgressData<int>>;
using ProgressStep = ProgressBase<Kind::ProgressStep, ProgressStepData>; ///< the step now reached
using IncrementProgressSteps = ProgressBase<Kind::IncrementProgressSteps, ProgressStepData>;
using Finished = ProgressBase<Kind::Finished, ProgressData<bool>>;
using ExitCode = ProgressBase<Kind::ExitCode, ProgressData<std::pair<int, bool>>>; ///< the code, and "cancelled"
using MemoryUsage = ProgressBase<Kind::MemoryUsage, ProgressData<double>>;         ///< GiB
using DisableTimeEstimates = ProgressBase<Kind::DisableTimeEstimates, ProgressNoData>;
using EnableTimeEstimates = ProgressBase<Kind::EnableTimeEstimates, ProgressNoData>;
using Custom = ProgressBase<Kind::Custom, ProgressData<std::string>>; ///< free text, but no log line

/// Tells the kinds apart by double dispatch. What a visitor does not override does nothing; all ten log kinds arrive
/// at `visitLog`. Nothing outside a program depends on the order or the set of these operations: messages pass
/// between programs only as records of the progress stream, by kind id and payload.
template <bool isConst>
class BasicProgressVisitor {
public:
    template <class T>
    using Ref = std::conditional_t<isConst, const T&, T&>;

    virtual void visitLog(Ref<ProgressLogAbstract>) {}
    virtual void visit(Ref<TotalProgressSteps>) {}
    virtual void visit(Ref<AddToTotalProgressSteps>) {}
    virtual void visit(Ref<ProgressStep>) {}
    virtual void visit(Ref<IncrementProgressSteps>) {}
    virtual void visit(Ref<Finished>) {}
    virtual void visit(Ref<ExitCode>) {}
    virtual void visit(Ref<MemoryUsage>) {}
    virtual void visit(Ref<DisableTimeEstimates>) {}
    virtual void visit(Ref<EnableTimeEstimates>) {}
    virtual void visit(Ref<Custom>) {}
    virtual void visit(Ref<None>) {}

    template <class T>
    void dispatch(T& message)
    {
        if constexpr (std::is_base_of_v<ProgressLogAbstract, T>)
            visitLog(message);
        else
            visit(message);
    }

protected:
    ~BasicProgressVisitor() = default;
};

template <Kind id, class Base>
void ProgressBase<id, Base>::accept(ProgressVisitorConst& visitor) const
{
    visitor.dispatch(*this);
}

template <Kind id, class Base>
void ProgressBase<id, Base>::accept(ProgressVisitor& visitor)
{
    visitor.dispatch(*this);
}

/// A message of that kind with a zero payload; null for `None` and for unknown kinds.
std::unique_ptr<ProgressAbstract> createProgress(Kind kind);
/// Null when the level names no log kind.
std::unique_ptr<ProgressAbstract> createLogProgress(LogLevel level, const std::string& text);
std::unique_ptr<ProgressAbstract> createDebugProgress(DebugLevel level, const std::string& text);

/// The text of a log or custom message; throws `std::logic_error` for the other kinds.
const std::string& getProgressText(const ProgressAbstract& message);
/// Replaces the text of a log or custom message, and leaves the other kinds alone.
void setProgressText(ProgressAbstract& message, const std::string& text);

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;
TimePoint currentTime();

/// One record of the progress flow. Copies share the message, which may be missing.
class ProgressInfo {
public:
    ProgressInfo(TimePoint time, std::unique_ptr<ProgressAbstract> message, std::string text = {})
        : time_(time), message_(std::move(message)), text_(std::move(text))
    {
    }

    TimePoint getTime() const { return time_; }
    const std::shared_ptr<ProgressAbstract>& getProgress() const { return message_; }
    /// A free text that travels beside the message.
    const std::string& getText() const { return text_; }

    Kind kind() const { return message_ ? message_->getId() : Kind::None; }
    /// The message if it is a `T`, else null.
    template <class T>
    const T* as() const
    {
        return dynamic_cast<const T*>(message_.get());
    }

private:
    TimePoint time_;
    std::shared_ptr<ProgressAbstract> message_;
    std::string text_;
};

} // namespace Tools::Progress
