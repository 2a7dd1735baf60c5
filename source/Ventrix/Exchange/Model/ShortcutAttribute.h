#pragma once

#include "Ventrix/Exchange/Model/Attribute.h"

#include <optional>

namespace SolverExchange::Model {

/// Stands for other attributes of its entity. A value is set on every target, and fails only when none takes it; read,
/// it is what all agree on, or else zero. An operation that comes back to the same shortcut throws.
class ShortcutAttribute final : public AttributeEx<ShortcutAttribute, AttributeTypeId::Shortcut> {
public:
    std::vector<Path> targets;

    /// Null for a path that leads nowhere.
    Attribute* getTarget(std::size_t index) const;
    Attribute* getFirstTarget() const;

    int getAttributeType(bool resolve = false) const override;
    bool equals(const Attribute& other) const override;
    void describe(ExchangeRecord& r) override;

    void setInt(int value, const std::string& unit, int index, bool checkAccess) override;
    void setBool(bool value, const std::string& unit, int index, bool checkAccess) override;
    void setFloat(float value, const std::string& unit, int index, bool checkAccess) override;
    void setString(const std::string& value, const std::string& unit, int index, bool checkAccess) override;
    bool hasValue(int index, bool checkAccess) const override;
    int getInt(int index, bool checkAccess) const override;
    bool getBool(int index, bool checkAccess) const override;
    float getFloat(int index, bool checkAccess) const override;
    std::string getString(int index, bool checkAccess) const override;
    bool hasUnit() const override;
    std::string getUnit() const override;
    void setUnit(const std::string& unit) override;

private:
    void forEachTarget(const Visit& visit) const;
    void setOnTargets(const Visit& set);
    /// Nothing without a target.
    template <class Get>
    auto agreed(Get get) const -> std::optional<decltype(get(*this))>;
    template <class T>
    static T required(std::optional<T> value);

    mutable bool visiting_ = false;
};

/// The attribute itself, or the end of its chain of first targets. Null for a chain that ends nowhere, or never.
Attribute* followShortcuts(Attribute* attribute);

} // namespace SolverExchange::Model
