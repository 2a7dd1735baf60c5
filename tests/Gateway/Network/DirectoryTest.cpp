// The directory's computers through a throwaway slapd on a free loopback port, whose schema has objectCategory as the
// directory of a Windows domain does: the names equal those that ldapsearch reads from it.
#include "Gateway/Network/ServerNameList.h"

#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace Gateway;
using testing::HasSubstr;

namespace {

constexpr const char* schema = R"(attributetype ( 1.3.6.1.4.1.99999.1.1 NAME 'objectCategory'
    EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.99999.2.1 NAME 'computer' SUP top STRUCTURAL MUST cn MAY ( objectCategory $ name ) )
)";

// Two computers, one with a "name" as well, a person, and a computer of another category.
constexpr const char* entries = R"(dn: dc=lab,dc=test
objectClass: dcObject
objectClass: organization
dc: lab
o: Lab

dn: cn=WS-01,dc=lab,dc=test
objectClass: computer
cn: WS-01
objectCategory: Computer

dn: cn=db-7,dc=lab,dc=test
objectClass: computer
cn: db-7
name: db-7
objectCategory: computer

dn: cn=Ann,dc=lab,dc=test
objectClass: person
cn: Ann
sn: Ann

dn: cn=printer-3,dc=lab,dc=test
objectClass: computer
cn: printer-3
objectCategory: Printer
)";

class Directory : public testing::Test {
protected:
    void SetUp() override
    {
        Support::writeFile(dir_ / "computer.schema", schema);
        Support::writeFile(dir_ / "entries.ldif", entries);
        std::filesystem::create_directories(dir_ / "db");
        Support::writeFile(dir_ / "slapd.conf", "include /etc/ldap/schema/core.schema\n"
                                                "include " + dir_ / "computer.schema" + "\n" + limits_ +
                                                "pidfile " + dir_ / "slapd.pid" + "\n"
                                                "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                                                "database mdb\nmaxsize 10485760\nsuffix \"dc=lab,dc=test\"\n"
                                                "directory " + dir_ / "db" + "\n");
        const Support::ProcessResult added =
            Support::run({"/usr/sbin/slapadd", "-f", dir_ / "slapd.conf", "-l", dir_ / "entries.ldif"});
        ASSERT_EQ(added.exitCode, 0) << added.output;
        // In the foreground, so that the test ends it.
        slapd_ = std::make_unique<Support::Process>(std::vector<std::string>{
            "/usr/sbin/slapd", "-d", "0", "-f", dir_ / "slapd.conf", "-h", uri()});
        ASSERT_TRUE(Support::waitUntil([&] {
            return Support::run({"ldapsearch", "-x", "-H", uri(), "-b", "", "-s", "base"}).exitCode == 0 ||
                   slapd_->hasEnded();
        }));
        ASSERT_FALSE(slapd_->hasEnded()) << slapd_->output();
    }

    std::string uri() const { return "ldap://127.0.0.1:" + std::to_string(port_); }

    Support::TempDir dir_;
    int port_ = Support::reservedPort();
    std::unique_ptr<Support::Process> slapd_;
    /// Lines of the server's own limits, before its database.
    std::string limits_;
};

/// A directory that lists one entry at most for each search, as a domain's controller lists a thousand.
class DirectoryOfOneEntryASearch : public Directory {
protected:
    DirectoryOfOneEntryASearch() { limits_ = "sizelimit 1\n"; }
};

/// The "cn" of every entry that ldapsearch finds for the filter.
std::vector<std::string> namesByLdapsearch(const std::string& uri)
{
    const Support::ProcessResult found =
        Support::run({"ldapsearch", "-x", "-LLL", "-H", uri, "-b", "dc=lab,dc=test", "(&(objectCategory=Computer))", "cn"});
    std::vector<std::string> names;
    std::istringstream lines(found.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("cn: ", 0) == 0)
            names.push_back(line.substr(4));
    return names;
}

TEST_F(Directory, listsTheComputersThatLdapsearchFinds)
{
    // The domain with a port stands for the domain's own controller on this machine.
    Support::ScopedVariable domain{"USERDNSDOMAIN", "127.0.0.1:" + std::to_string(port_)};
    ServerNameList hosts;
    std::string error;
    ASSERT_TRUE(hosts.queryComputerNames(error)) << error;
    std::vector<std::string> names;
    for (const auto& [address, name] : hosts.entries) {
        names.push_back(name);
        EXPECT_EQ(address, ServerNameList::resolveIPv4(name));
    }
    const std::vector<std::string> expected = namesByLdapsearch(uri());
    EXPECT_EQ(expected.size(), 2u);
    std::vector<std::string> sorted = names, sortedExpected = expected;
    std::sort(sorted.begin(), sorted.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sorted, sortedExpected);
}

// The directory decides how many computers it lists, each held and then looked up: the query asks for no more than a
// range may name. An answer that ends at that bound, or at the directory's own limit, is taken and said to be cut
// short, where one cut by the directory once passed for the whole domain.
TEST_F(Directory, aListCutAtTheGatewaysBoundIsTakenAndSaid)
{
    Support::ScopedVariable domain{"USERDNSDOMAIN", "127.0.0.1:" + std::to_string(port_)};
    ServerNameList hosts;
    EXPECT_EQ(hosts.mostComputers, 65536);
    hosts.mostComputers = 1;
    std::string error;
    ASSERT_TRUE(hosts.queryComputerNames(error)) << error;
    ASSERT_EQ(hosts.entries.size(), 1u);
    EXPECT_THAT(namesByLdapsearch(uri()), testing::Contains(hosts.entries[0].second));
    EXPECT_EQ(error, "The directory ldap://127.0.0.1:" + std::to_string(port_) +
                         " ended its list of computers at a size limit, after 1 (the gateway asks for 1 at most); "
                         "those beyond are not listed.\n");
}

// Each listed computer's name is looked up in turn: the look-ups together end at their bound of time, or at the
// discovery's stop, asked before each, and what is cut is said, where every one of up to 65,536 slow look-ups was
// waited for. (The test's resolver answers at once: the bound is reached here by giving it no time.)
TEST_F(Directory, theComputersLookUpsEndAtTheirBoundOrTheStopAndSaySo)
{
    Support::ScopedVariable domain{"USERDNSDOMAIN", "127.0.0.1:" + std::to_string(port_)};
    {
        ServerNameList hosts;
        EXPECT_EQ(hosts.lookupSeconds, 60);
        hosts.lookupSeconds = 0;
        std::string error;
        ASSERT_TRUE(hosts.queryComputerNames(error)) << error;
        EXPECT_TRUE(hosts.entries.empty());
        EXPECT_EQ(error, "The addresses of 0 of the directory's 2 computers were looked up before the look-ups' bound "
                         "of 0 seconds; the other 2 are not listed.\n");
    }
    ServerNameList hosts;
    int asked = 0;
    hosts.stop = [&asked] { return ++asked > 1; };
    std::string error;
    ASSERT_TRUE(hosts.queryComputerNames(error)) << error;
    ASSERT_EQ(hosts.entries.size(), 1u);
    EXPECT_THAT(namesByLdapsearch(uri()), testing::Contains(hosts.entries[0].second));
    EXPECT_EQ(error, "The addresses of 1 of the directory's 2 computers were looked up before the discovery was "
                     "stopped; the other 1 are not listed.\n");
}

TEST_F(DirectoryOfOneEntryASearch, aListCutAtTheDirectorysOwnLimitIsTakenAndSaid)
{
    Support::ScopedVariable domain{"USERDNSDOMAIN", "127.0.0.1:" + std::to_string(port_)};
    ServerNameList hosts;
    std::string error;
    ASSERT_TRUE(hosts.queryComputerNames(error)) << error;
    EXPECT_EQ(hosts.entries.size(), 1u);
    EXPECT_THAT(error, HasSubstr("ended its list of computers at a size limit, after 1 (the gateway asks for 65536"));
}

TEST(DirectoryErrors, noDomainAndNoDirectoryAreSaid)
{
    ServerNameList hosts;
    std::string error;
    {
        Support::ScopedVariable domain{"USERDNSDOMAIN", std::nullopt};
        EXPECT_FALSE(hosts.queryComputerNames(error));
        EXPECT_THAT(error, HasSubstr("USERDNSDOMAIN is not set"));
    }
    error.clear();
    Support::ScopedVariable domain{"USERDNSDOMAIN", "127.0.0.1:" + std::to_string(Support::reservedPort())};
    EXPECT_FALSE(hosts.queryComputerNames(error));
    EXPECT_THAT(error, HasSubstr("refused the bind"));
    EXPECT_TRUE(hosts.entries.empty());
}

// A directory that takes the connection and never answers ends the query at its bound, with why, where the query
// once waited for ever.
TEST(DirectoryErrors, aDirectoryThatNeverAnswersEndsTheQuery)
{
    const int port = Support::reservedPort();
    Support::Process silent({"/usr/bin/python3", "-c",
                             "import socket, sys, time\n"
                             "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                             "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(8); print('ready', flush=True)\n"
                             "held = []\n"
                             "while True: held.append(s.accept()[0])\n",
                             std::to_string(port)});
    ASSERT_TRUE(silent.waitForOutput("ready")) << silent.output();
    Support::ScopedVariable domain{"USERDNSDOMAIN", "127.0.0.1:" + std::to_string(port)};
    ServerNameList hosts;
    hosts.directorySeconds = 1;
    std::string error;
    EXPECT_FALSE(hosts.queryComputerNames(error));
    EXPECT_THAT(error, HasSubstr("Timed out"));
    EXPECT_TRUE(hosts.entries.empty());
}

TEST(HostNames, eachLineIsAnEntryWithItsAddress)
{
    ServerNameList hosts;
    hosts.resolveHostNames("localhost\n127.0.0.5\nno-such-host.invalid\n");
    ASSERT_EQ(hosts.entries.size(), 3u);
    EXPECT_EQ(hosts.entries[0], std::make_pair(std::string("127.0.0.1"), std::string("localhost")));
    EXPECT_EQ(hosts.entries[1], std::make_pair(std::string("127.0.0.5"), std::string("127.0.0.5")));
    EXPECT_EQ(hosts.entries[2], std::make_pair(std::string(), std::string("no-such-host.invalid")));
    hosts.resolveHostNames("");
    EXPECT_EQ(hosts.entries.size(), 3u);
}

} // namespace
