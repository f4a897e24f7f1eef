// The helper's listener object: the delegate of its one XPC listener and the exported object of
// every connection it accepts. It serves the removal request and the self-removal request.
#pragma once

#include "platform/xpc/xpc.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace cv {

class NSObj_Daemon_NSXPCListener : public xpc::ListenerDelegate {
public:
    using Reply = std::function<void(const std::string&)>;

    // The six paths and the listener of the Mach service named by the helper label; none when
    // the service socket can be neither taken over nor created.
    static std::unique_ptr<NSObj_Daemon_NSXPCListener> init();

    // Resumes the listener, logs the version and runs the run loop until the process is told to
    // terminate.
    void mpu_pro_Listener_Run();
    void mpu_pro_Listener_GetSelfVersion();

    bool should_accept(const xpc::Peer& peer) override;

    // Both answer through `reply` once, after the work is done, on the connection's thread.
    void Listener_Msg_DeleteFoldersFiles(const Reply& reply);
    void Listener_Msg_KillSelf(const Reply& reply);
    // The system's leftovers of removed applications named in items, one path a line.
    void Listener_Msg_DeleteOrphans(const std::string& items, const Reply& reply);

    // The user of the connection served on the calling thread, while the process that connected
    // still passes the check it was accepted with: one that has exec'd another program, is
    // traced, or has gone and left its socket to another process is no longer the application.
    struct Client {
        uid_t uid = 0;
        gid_t gid = 0;
    };
    static std::optional<Client> current_client();

    const std::string mpr_str_FoldersAndFiles_FilePath;
    const std::string mpr_str_RemovalCml_FilePath;
    const std::string mpr_str_RemovalCmlShell_FilePath;
    const std::string mpr_str_RemovalCmlAllYes_FilePath;
    const std::string mpr_str_HelperTool_FilePath;
    const std::string mpr_str_HelperTool_PlistFilePath;

private:
    NSObj_Daemon_NSXPCListener();
    std::unique_ptr<xpc::Listener> mpr_Listener;
};

} // namespace cv
