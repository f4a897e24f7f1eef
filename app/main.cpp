// The application's entry: everything is the window's.
#include "app/ui/application.h"

int main(int argc, char** argv) {
    return cv::ui::run_application(argc, argv);
}
