// The table of names gives back what a request's document alone brought into it.
#include "EntityModel/NameBatch.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace {

using EntityModel::documentName;
using EntityModel::NameBatch;
using EntityModel::TypeRef;

/// Names that no definition and no other test gives.
std::string fresh(const std::string& what)
{
    return "Batch " + std::to_string(::getpid()) + " " + what;
}

// Of the names that a document brought, those that nothing holds go when its batch is released and their places are
// taken again; one that the table knew, one that code asked for meanwhile and one that the caller still uses stay,
// each with its own text.
TEST(NameBatch, FreesTheNamesThatOnlyItsDocumentBroughtAndKeepsTheOthers)
{
    NameBatch batch;
    TypeRef freed, used, asked, known;
    {
        const NameBatch::Scope scope(batch);
        freed = documentName(fresh("freed"));
        used = documentName(fresh("used"));
        asked = documentName(fresh("asked"));
        known = documentName("Name");
        EXPECT_EQ(documentName(fresh("freed")), freed);
    }
    EXPECT_EQ(known, TypeRef("Name"));
    EXPECT_EQ(batch.size(), 3u);
    EXPECT_EQ(TypeRef(fresh("asked")), asked);
    EXPECT_EQ(batch.size(), 2u) << "a name that code asks for is kept for good";
    batch.release({used});
    EXPECT_EQ(batch.size(), 0u);
    EXPECT_EQ(used.getName(), fresh("used"));
    EXPECT_EQ(asked.getName(), fresh("asked"));
    EXPECT_EQ(known.getName(), "Name");
    const TypeRef next(fresh("next"));
    EXPECT_EQ(next.index(), freed.index()) << "the freed place is taken again";
    EXPECT_EQ(next.getName(), fresh("next"));
    EXPECT_NE(TypeRef(fresh("freed")), next);
    // Outside a batch's scope a document's name is kept as any other.
    NameBatch unused;
    const TypeRef plain = documentName(fresh("plain"));
    unused.release({});
    EXPECT_EQ(TypeRef(fresh("plain")), plain);
    EXPECT_EQ(plain.getName(), fresh("plain"));
}

// A name that two documents brought goes only once neither batch needs it; a batch that is not released keeps its
// names.
TEST(NameBatch, ANameOfTwoBatchesGoesWithTheLastAndAnUnreleasedBatchKeepsItsOwn)
{
    NameBatch first, second;
    TypeRef shared, again;
    {
        const NameBatch::Scope scope(first);
        shared = documentName(fresh("shared"));
    }
    {
        const NameBatch::Scope scope(second);
        again = documentName(fresh("shared"));
    }
    EXPECT_EQ(shared, again);
    first.release({});
    EXPECT_EQ(shared.getName(), fresh("shared")) << "the second batch still holds it";
    EXPECT_EQ(second.size(), 1u);
    second.release({});
    const TypeRef after(fresh("after"));
    EXPECT_EQ(after.index(), shared.index());

    TypeRef kept;
    {
        NameBatch dropped;
        const NameBatch::Scope scope(dropped);
        kept = documentName(fresh("kept"));
    }
    EXPECT_EQ(TypeRef(fresh("kept")), kept);
    EXPECT_EQ(kept.getName(), fresh("kept"));
}

} // namespace
