#include "shell/requests.hpp"

#include <fmt/format.h>

#include "shell/file_actions.hpp"
#include "shell/log.hpp"
#include "shell/tray.hpp"

namespace tamrik::app {

void on_file_action(HWND window, FileActionRequest request) {
    log(fmt::format("file action {} on {} item(s)", log_form(request.action),
                    request.files.size()));
    auto outcome = run_file_action(window, request.action, request.files);
    if (!outcome) {
        std::string error = outcome.error().full();
        log(fmt::format("file action failed: {}", error));
        show_balloon(window, "Couldn't finish", error, true);
    } else if (*outcome) {
        show_balloon(window, (*outcome)->title, (*outcome)->text, false);
    }
}

void on_open_custom(HWND window, CustomRequest request) {
    log(fmt::format("no custom window for {}", log_form(request.tool)));
    show_balloon(window, "Couldn't finish",
                 "custom settings aren't available in this version of Tamrik yet", true);
}

}  // namespace tamrik::app
