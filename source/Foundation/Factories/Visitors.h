#pragma once

namespace Factories {

/// What a holder accepts when the caller does not know its family.
class VisitorAbstract {
public:
    virtual ~VisitorAbstract() = default;
};

class ConstVisitorAbstract {
public:
    virtual ~ConstVisitorAbstract() = default;
};

template <class T>
class SingleVisitorBase : public virtual VisitorAbstract {
public:
    virtual void visit(T& product) = 0;
};

template <class T>
class ConstSingleVisitorBase : public virtual ConstVisitorAbstract {
public:
    virtual void visit(const T& product) = 0;
};

/// A visitor of a whole family: it implements one `visit` for each product type.
template <class... Products>
class GenericVisitorBase : public SingleVisitorBase<Products>... {
public:
    using SingleVisitorBase<Products>::visit...;
};

template <class... Products>
class ConstGenericVisitorBase : public ConstSingleVisitorBase<Products>... {
public:
    using ConstSingleVisitorBase<Products>::visit...;
};

} // namespace Factories
