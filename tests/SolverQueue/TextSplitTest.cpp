#include "SolverQueue/TextSplit.h"

#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gmock/gmock.h>

#include <random>

namespace {

using SolverManager::noCutLimit;
using SolverManager::splitByDelimiters;
using Pieces = std::vector<std::string>;

TEST(TextSplit, CutsLeftmostAndLongestFirstWithinTheLimit)
{
    struct Case {
        std::string text;
        std::vector<std::string> delimiters;
        std::uint64_t cuts;
        Pieces pieces;
    };
    for (const Case& c : std::vector<Case>{
             {"", {","}, noCutLimit, {""}},
             {"plain", {","}, noCutLimit, {"plain"}},
             {"a,b;;c", {",", ";"}, noCutLimit, {"a", "b", "", "c"}},
             {"a\n", {"\n"}, noCutLimit, {"a", ""}},
             {"xabcy", {"ab", "abc"}, noCutLimit, {"x", "y"}},
             {"x\r\ny\nz", {"\r\n", "\n"}, noCutLimit, {"x", "y", "z"}},
             {"a,b,c", {","}, 1, {"a", "b,c"}},
             {"a,b,c", {","}, 0, {"a,b,c"}},
             {"aaa", {"aa"}, noCutLimit, {"", "a"}},
             {"a,b", {"", ""}, noCutLimit, {"a,b"}},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitByDelimiters(c.text, c.delimiters, c.cuts), c.pieces);
    }
}

/// Python's re.split with the delimiters escaped and longest first is the same rule, written independently.
TEST(TextSplit, EqualsPythonsRegularExpressionSplitOnRandomTexts)
{
    std::mt19937 random(2024);
    const std::string alphabet = "ab,;\r\n";
    const std::vector<std::string> choices{",", ";", "\r\n", "\n", "ab", "aba", "b", ";;", "a,"};
    QJsonArray cases;
    std::vector<Pieces> ours;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        for (int n = random() % 40; n > 0; --n)
            text += alphabet[random() % alphabet.size()];
        std::vector<std::string> delimiters;
        QJsonArray delimiterList;
        for (int n = 1 + random() % 3; n > 0; --n) {
            delimiters.push_back(choices[random() % choices.size()]);
            delimiterList.append(QString::fromStdString(delimiters.back()));
        }
        const int limit = static_cast<int>(random() % 5) - 1; // -1: none
        ours.push_back(splitByDelimiters(text, delimiters, limit < 0 ? noCutLimit : std::uint64_t(limit)));
        cases.append(QJsonArray{QString::fromStdString(text), delimiterList, limit});
    }
    const Support::TempDir folder;
    Support::writeFile(folder / "cases.json", QJsonDocument(cases).toJson().toStdString());
    const Support::ProcessResult python = Support::run(
        {"/usr/bin/python3", "-c",
         "import json, re, sys\n"
         "out = []\n"
         "for text, delimiters, limit in json.load(open(sys.argv[1])):\n"
         "    pattern = '|'.join(re.escape(d) for d in sorted(set(delimiters), key=len, reverse=True))\n"
         "    out.append([text] if limit == 0 else re.split(pattern, text, maxsplit=max(limit, 0)))\n"
         "print(json.dumps(out))\n",
         folder / "cases.json"});
    ASSERT_EQ(python.exitCode, 0) << python.output;
    const QJsonArray theirs = QJsonDocument::fromJson(QByteArray::fromStdString(python.output)).array();
    ASSERT_EQ(theirs.size(), static_cast<int>(ours.size()));
    for (int i = 0; i < theirs.size(); ++i) {
        Pieces expected;
        for (const QJsonValue& piece : theirs[i].toArray())
            expected.push_back(piece.toString().toStdString());
        EXPECT_EQ(ours[static_cast<std::size_t>(i)], expected) << "case " << i;
    }
}

} // namespace
