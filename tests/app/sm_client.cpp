// A program that is not Clearvane asking the service manager directly:
//   sm_client bless LABEL | sm_client script COMMANDS
// prints the reply "<code> <message>".
#include "platform/servicemanagement/servicemanagement.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    namespace sm = cv::servicemanagement;
    if (argc != 3) {
        return 64;
    }
    const sm::Reply reply = std::string_view(argv[1]) == "bless"
                                ? sm::job_bless(argv[2])
                                : sm::run_administrator_script(argv[2]);
    std::printf("%s\n", sm::format_reply(reply).c_str());
    return 0;
}
