#include "EntityModel/ServerList.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

namespace EntityModel {

void PrintTo(const ListedServer& server, std::ostream* out)
{
    *out << server.host << ':' << server.port << (server.secure ? " secure" : "")
         << (server.ignoreSslErrors ? " ignoring SSL errors" : "");
}

} // namespace EntityModel

namespace {

using EntityModel::ListedServer;

// The model store's list is read by the store client, Helmstead's settings and three servers: each must take the same
// store, and an unclear flag must neither turn off TLS where another program uses it nor skip a certificate check.
TEST(ServerList, RowsWithAHostAndAPortAndTheirFlagsAsEveryProgramReadsThem)
{
    const Support::TempDir folder;
    Support::writeFile(folder / "list.csv", " store.example , 8443 , 1 , 0\n"
                                            " ,80,1\n"
                                            "no-port,http,1\n"
                                            "port-zero,0,1\n"
                                            "port-too-high,70000,1\n"
                                            "\"quoted,host\",81,true,YES\n"
                                            "plain,82\n"
                                            "junk,83,junk,junk\n"
                                            "numbers,84,2,-1\n"
                                            "words,85,false,no\n"
                                            "empty,86,,\n");
    EXPECT_THAT(EntityModel::readServerList(folder / "list.csv"),
                testing::ElementsAre(ListedServer{"store.example", 8443, true, false},
                                     ListedServer{"quoted,host", 81, true, true}, ListedServer{"plain", 82, false, false},
                                     ListedServer{"junk", 83, false, false}, ListedServer{"numbers", 84, true, true},
                                     ListedServer{"words", 85, false, false}, ListedServer{"empty", 86, false, false}));
    EXPECT_TRUE(EntityModel::readServerList(folder / "missing.csv").empty());
}

} // namespace
