#include "Rovarozez/DesignImport/QuorvaneObjectTree.h"

#include "Rovarozez/DesignImport/QuorvaneCompositeGeometryObject.h"
#include "Rovarozez/DesignImport/QuorvaneElements.h"

#include <map>

namespace Quorvane {

namespace {

using Parts = std::vector<std::unique_ptr<QuorvanePart>>;
using Packages = std::vector<std::unique_ptr<QuorvaneCompositeGeometryObject>>;

bool isBoard(const QuorvanePart& part)
{
    const QString type = part.typeName();
    return type == "PCB" || (type == "STL" && part.objectName().contains("PCB"));
}

/// The first position from `from` on whose part the geometry overlaps; the end when there is none.
template <class List>
std::size_t firstOverlapped(const QuorvanePlacedGeometry& geometry, const List& list, std::size_t from)
{
    for (std::size_t j = from; j < list.size(); ++j)
        if (list[j] && geometry.overlaps(list[j]->geometry()))
            return j;
    return list.size();
}

/// Takes the element at `index` out of the list.
template <class List>
auto takeAt(List& list, std::size_t index)
{
    auto taken = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return taken;
}

/// Places the part under the first board that it lies on; false when there is none.
bool placeOnBoard(QuorvaneObjects& boards, std::unique_ptr<QuorvanePart>& part)
{
    for (const auto& board : boards)
        if (board->part()->geometry().overlaps(part->geometry())) {
            board->addChild(std::make_unique<QuorvaneObject>(std::move(part)));
            return true;
        }
    return false;
}

void absorb(Packages& packages, std::size_t i, Parts& others)
{
    QuorvaneCompositeGeometryObject& package = *packages[i];
    for (std::size_t j; (j = firstOverlapped(package.geometry(), packages, i + 1)) < packages.size();)
        package.addChild(takeAt(packages, j));
    while (!others.empty()) {
        const QuorvanePlacedGeometry geometry = package.geometry();
        bool absorbedPart = false, absorbedPackage = false;
        if (const std::size_t k = firstOverlapped(geometry, others, 0); k < others.size()) {
            package.addChild(takeAt(others, k));
            absorbedPart = true;
        }
        if (const std::size_t j = firstOverlapped(geometry, packages, i + 1); j < packages.size()) {
            package.addChild(takeAt(packages, j));
            absorbedPackage = true;
        }
        if (!(absorbedPart || (absorbedPackage && i + 1 < packages.size())))
            break;
    }
}

} // namespace

std::unique_ptr<QuorvaneBasicPart> makeBasicPart(const QuorvaneModelDocument& document, const QDomElement& geom)
{
    return std::make_unique<QuorvaneBasicPart>(geom, document.materialOf(geom), document.terminalsOf(geom),
                                               document.powerSourcesOf(geom));
}

std::unique_ptr<QuorvaneSimplifiedLayeredPart> makeSimplifiedPart(const QuorvaneModelDocument& document,
                                                            const QDomElement& geom, const QDomElement& model)
{
    return std::make_unique<QuorvaneSimplifiedLayeredPart>(makeBasicPart(document, geom), model);
}

std::unique_ptr<QuorvaneSolderBall> makeSolderBall(const QDomElement& element, const QDomElement& material)
{
    return std::make_unique<QuorvaneSolderBall>(element, material);
}

std::unique_ptr<QuorvanePart> makeGroupPart(const QuorvaneModelDocument& document, const QString& objectName,
                                            const QList<QDomElement>& elements)
{
    if (elements.isEmpty())
        return nullptr;
    if (const QDomElement model = document.findModel(objectName); !model.isNull()) {
        auto simplified = makeSimplifiedPart(document, elements.front(), model);
        for (qsizetype i = 1; i < elements.size(); ++i) {
            auto part = makeBasicPart(document, elements[i]);
            simplified->addIfSameObject(part); // one of another object is dropped
        }
        return simplified;
    }
    if (elements.size() == 1)
        return makeBasicPart(document, elements.front());
    auto composite = std::make_unique<QuorvaneCompositeGeometryObject>(makeBasicPart(document, elements.front()));
    for (qsizetype i = 1; i < elements.size(); ++i)
        composite->addChild(makeBasicPart(document, elements[i]));
    return composite;
}

QuorvaneObjects buildObjectTree(const QuorvaneModelDocument& document)
{
    std::map<QString, QList<QDomElement>> groups;
    for (const QDomElement& geom : document.geoms())
        groups[objectNameOf(geom)].append(geom);

    QuorvaneObjects result;
    Packages packages;
    Parts others;
    for (const auto& [name, elements] : groups) {
        std::unique_ptr<QuorvanePart> part = makeGroupPart(document, name, elements);
        if (!part)
            continue;
        part->rebuildGeometry();
        if (isBoard(*part))
            result.push_back(std::make_unique<QuorvaneObject>(std::move(part)));
        else if (part->typeName() == "Package")
            packages.push_back(std::make_unique<QuorvaneCompositeGeometryObject>(std::move(part)));
        else
            others.push_back(std::move(part));
    }
    for (const QDomElement& ball : document.solderBalls())
        others.push_back(makeSolderBall(ball, document.findMaterial(materialNameOf(ball))));

    for (std::size_t i = 0; i < packages.size();) {
        absorb(packages, i, others);
        std::unique_ptr<QuorvanePart> package = std::move(packages[i]);
        if (placeOnBoard(result, package)) {
            packages.erase(packages.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            packages[i].reset(static_cast<QuorvaneCompositeGeometryObject*>(package.release()));
            ++i;
        }
    }
    for (std::size_t k = 0; k < others.size();)
        if (placeOnBoard(result, others[k]))
            others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
        else
            ++k;
    for (auto& package : packages)
        result.push_back(std::make_unique<QuorvaneObject>(std::move(package)));
    for (auto& part : others)
        result.push_back(std::make_unique<QuorvaneObject>(std::move(part)));
    return result;
}

} // namespace Quorvane
