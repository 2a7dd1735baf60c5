#include "Gateway/Network/NetworkSources.h"

#include <libsmbclient.h>

namespace Gateway {

namespace {

/// Browses "smb://": the top lists workgroups, a workgroup lists its servers. A share, a file or anything else is not
/// walked into, so only containers are entered.
class SambaBrowser : public NetworkBrowser {
public:
    SambaBrowser()
    {
        context_ = smbc_new_context();
        if (context_) {
            smbc_setOptionNoAutoAnonymousLogin(context_, 0);
            if (!smbc_init_context(context_)) {
                smbc_free_context(context_, 1);
                context_ = nullptr;
            }
        }
    }
    ~SambaBrowser() override
    {
        if (context_)
            smbc_free_context(context_, 1);
    }

    bool open(const std::string& container, std::vector<NetworkResource>& entries) override
    {
        if (!context_)
            return false;
        const std::string url = container.empty() ? std::string("smb://") : "smb://" + container;
        SMBCFILE* folder = smbc_getFunctionOpendir(context_)(context_, url.c_str());
        if (!folder)
            return false;
        while (const smbc_dirent* entry = smbc_getFunctionReaddir(context_)(context_, folder)) {
            NetworkResource resource;
            resource.remoteName = entry->name;
            if (entry->smbc_type == SMBC_SERVER) {
                resource.kind = NetworkResource::Kind::Server;
                resource.remoteName = "\\\\" + resource.remoteName;
            } else if (entry->smbc_type == SMBC_WORKGROUP) {
                resource.kind = NetworkResource::Kind::Container;
            } else {
                continue; // shares, printers, files: nothing of the network's own shape
            }
            entries.push_back(std::move(resource));
        }
        smbc_getFunctionClosedir(context_)(context_, folder);
        return true;
    }

private:
    SMBCCTX* context_ = nullptr;
};

} // namespace

std::unique_ptr<NetworkBrowser> makeSambaBrowser()
{
    return std::make_unique<SambaBrowser>();
}

} // namespace Gateway
