// cv-polkit-dialog FOLDER: the world's authentication agent with a person answering, for the
// demo on a display: each of polkit's prompts opens a small dialog (the action, its message and
// details, the requesting program) whose Allow grants, Deny refuses and Cancel or closing
// dismisses. FOLDER is cv-polkit-agent's (tools/world/polkit-start makes it); its answer file is
// not read.
#include "tools/polkit-agent/agent.h"
#include "tools/polkit-agent/dialog/prompt_dialog.h"

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sdbus-c++/sdbus-c++.h>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cv-polkit-dialog FOLDER\n");
        return 64;
    }
    const std::filesystem::path folder = argv[1];
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    cv::world_agent::DialogDecider decider;
    try {
        cv::world_agent::Agent agent(
            folder, [&decider](const cv::world_agent::Prompt& p) { return decider.ask(p); },
            [&decider](const std::string& cookie) { decider.withdraw(cookie); });
        { std::ofstream(folder / "ready.tmp") << "ok\n"; }
        std::filesystem::permissions(folder / "ready.tmp", std::filesystem::perms(0644));
        std::filesystem::rename(folder / "ready.tmp", folder / "ready");
        std::atomic<bool> stop{false};
        std::thread requests([&] { agent.serve_requests(stop); });
        const int status = QApplication::exec();
        stop = true;
        requests.join();
        return status;
    } catch (const sdbus::Error& e) {
        std::fprintf(stderr, "cv-polkit-dialog: %s: %s\n", e.getName().c_str(),
                     e.getMessage().c_str());
        return 1;
    }
}
