#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>

using namespace ModelServer;

namespace {

/// A store that lies: Python's http.server, whose versions name files by ids and names that lead out of their folders,
/// and whose model archive has entries that do.
constexpr const char* hostileStore = R"(
import http.server, io, json, sys, zipfile
archive = io.BytesIO()
with zipfile.ZipFile(archive, 'w') as z:
    z.writestr('room/room.room', '<room/>')
    z.writestr('../evil.txt', 'out of the target')
    z.writestr('/abs-evil.txt', 'absolute')
files = {
    'empty-id': ('', 'room.zip'), 'dot-id': ('.', 'room.zip'), 'dotdot-id': ('..', 'room.zip'),
    'sub-id': ('../x', 'room.zip'), 'abs-id': ('/tmp/abs-x', 'room.zip'),
    'dotdot-name': ('aaaa', '../../escaped.zip'), 'abs-name': ('bbbb', '/tmp/escaped.zip'),
    'backslash-name': ('dddd', '..\\escaped.zip'), 'evil-zip': ('cccc', 'room.zip')}
class Store(http.server.BaseHTTPRequestHandler):
    def reply(self, status, body, kind='application/json'):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers['Content-Length'])) or b'{}')
        operation = self.path.rsplit('/', 1)[-1]
        if operation == 'logIn':
            return self.reply(200, json.dumps({'token': 't' * 64, 'user': 'mallory', 'roles': []}).encode())
        if operation == 'getRoomVersion':
            id, name = files[request['model']]
            manifest = {'Files': [{'Category': 'ModelFiles', 'Name': name, 'Id': id}]}
            return self.reply(200, json.dumps({'version': {'_id': 'v', 'Manifest': manifest}}).encode())
        self.reply(404, b'{"error": "no"}')
    def do_GET(self):
        self.reply(200, archive.getvalue() if self.path.endswith('/cccc') else b'x', 'application/octet-stream')
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Store)
print('Listening on', server.server_address[1], flush=True)
server.serve_forever()
)";

std::vector<std::string> filesBelow(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            found.push_back(std::filesystem::relative(entry.path(), folder).string());
    return found;
}

TEST(HostileStore, changesNothingOutsideTheCacheAndTheTarget)
{
    Support::TempDir scratch;
    Support::Process server({Support::pythonPath(), "-c", hostileStore});
    ASSERT_TRUE(server.waitForOutput("Listening on")) << server.output();
    std::smatch port;
    const std::string output = server.output();
    ASSERT_TRUE(std::regex_search(output, port, std::regex("Listening on (\\d+)")));

    ModelStoreRoomRestClient client(QString("http://127.0.0.1:") + QString::fromStdString(port[1]), {}, false);
    QString error;
    ASSERT_TRUE(client.logIn("mallory", "x", error)) << error.toStdString();
    const std::string work = scratch / "work";
    for (const char* model : {"empty-id", "dot-id", "dotdot-id", "sub-id", "abs-id", "dotdot-name", "abs-name",
                              "backslash-name", "evil-zip"}) {
        SCOPED_TRACE(model);
        ModelFiles files;
        files.setExtractBehaviour({false, false, true, work + "/cache/target", work + "/cache/DBCache"});
        bool resultsFailed = false;
        EXPECT_FALSE(client.getModelFilesById(model, "v", files, error, resultsFailed));
        EXPECT_FALSE(error.isEmpty());
    }
    for (const std::string& file : filesBelow(scratch.path()))
        EXPECT_TRUE(file.starts_with("work/cache/DBCache/") || file.starts_with("work/cache/target/")) << file;
    EXPECT_FALSE(std::filesystem::exists("/tmp/abs-x"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escaped.zip"));
    EXPECT_FALSE(std::filesystem::exists("/abs-evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(work + "/cache/target/room/room.room"))
        << "an archive with an entry that leaves is not unpacked at all";
}

} // namespace
