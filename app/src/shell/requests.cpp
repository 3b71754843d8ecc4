#include "shell/requests.hpp"

#include <fmt/format.h>

#include "shell/log.hpp"
#include "shell/tray.hpp"

namespace tamrik::app {

void on_file_action(HWND window, FileActionRequest request) {
    log(fmt::format("file action {} on {} item(s)", log_form(request.action),
                    request.files.size()));
    // The file actions come with a later version; say so rather than pretend.
    std::string error = "file actions aren't available in this version of Tamrik yet";
    log(fmt::format("file action failed: {}", error));
    show_balloon(window, "Couldn't finish", error, true);
}

void on_open_custom(HWND window, CustomRequest request) {
    log(fmt::format("no custom window for {}", log_form(request.tool)));
    show_balloon(window, "Couldn't finish",
                 "custom settings aren't available in this version of Tamrik yet", true);
}

}  // namespace tamrik::app
